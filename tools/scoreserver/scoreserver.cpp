/*
 * Serves score tables over HTTP on the loopback address and takes submitted times, with selectable
 * misbehaviours for exercising a client. start binds, reads back the bound port and runs
 * acceptLoop on its own thread; each accepted connection gets a thread running serve, which reads
 * the head, parses it through parseRequest and decodeSubmission, enters any time with enterTime,
 * reports to the observer and answers according to the current Behaviour. mutex_ guards the
 * tables, behaviour, flags, counters and connection list, while reportMutex_ only orders observer
 * calls and request numbers. stop sets stopping_, shuts every socket down, wakes all waits and
 * joins every thread.
 */
#include "scoreserver.h"

#include "terminal_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <system_error>
#include <tuple>

namespace scoreserver {

namespace {

// Set as both receive and send timeouts on each accepted socket, so a blocked recv in drain or a
// blocked send in sendAll fails after this long.
constexpr int kTimeoutSeconds = 5;
// What is read and dropped of a refused head's rest, so that the refusal is
// not lost to a reset of the connection.
constexpr std::size_t kMaxDrainBytes = 1 << 20;
// RowCount26 overwrites the first two bytes of this table's block, which starts at byte 5 *
// kScoreTableBytes of the reply.
constexpr int kRowCountTable = 5; // the table that claims 26 rows
// Oversize answers with this many zero bytes as a 200 body.
constexpr std::size_t kOversizeBytes = 1 << 20;
// EndlessSlow's wait between single bytes.
constexpr auto kDripInterval = std::chrono::milliseconds(20);

// Loops because send may take fewer bytes than asked; MSG_NOSIGNAL turns a write to a closed peer
// into an error return instead of SIGPIPE, and an error or zero-byte send ends with false.
bool sendAll(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool sendText(int fd, std::string_view text)
{
    return sendAll(fd, text.data(), text.size());
}

// Every head built here closes the connection and gives the exact Content-Length, so the client
// knows where the body ends.
std::string head(const char* status, std::size_t length)
{
    return std::string("HTTP/1.1 ") + status +
           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
}

bool sendReply(int fd, const char* status, const std::vector<uint8_t>& body)
{
    return sendText(fd, head(status, body.size())) && sendAll(fd, body.data(), body.size());
}

bool sendShort(int fd, const char* status, std::string_view text)
{
    return sendText(fd, head(status, text.size())) && sendText(fd, text);
}

enum class HeadRead {
    Complete,
    TooLong,   // no blank line within kMaxRequestHead bytes
    Incomplete // the client left, or sent no complete head in time
};

// The request head, up to and with its blank line, within `deadline` in all.
HeadRead readHead(int fd, std::string& head, std::chrono::milliseconds deadline)
{
    std::string data;
    char buffer[1024];
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const auto blank = data.find("\r\n\r\n");
        if (blank != std::string::npos) {
            // blank + 4 is the head's length with its blank line; a blank line found past the
            // limit still counts as too long.
            if (blank + 4 > kMaxRequestHead)
                return HeadRead::TooLong;
            // Anything after the blank line is dropped; only the head is parsed.
            data.resize(blank + 4);
            head = std::move(data);
            return HeadRead::Complete;
        }
        if (data.size() >= kMaxRequestHead)
            return HeadRead::TooLong;
        // A head that trickles in a byte at a time ends at the deadline too.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        // poll gets only the time still left, so the whole read, not each wait, is bounded by
        // deadline.
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) == 0)
            return HeadRead::Incomplete;
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the client closed its side.
        if (got <= 0)
            return HeadRead::Incomplete;
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

// Reads and drops what the client still sends, up to a bound, until it closes
// or goes quiet.
void drain(int fd)
{
    char buffer[4096];
    // Ends on close, on error, on the socket's receive timeout, or once about 1 MiB has been
    // dropped.
    for (std::size_t total = 0; total < kMaxDrainBytes;) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return;
        total += static_cast<std::size_t>(got);
    }
}

// Today's UTC date as month, day and year; tm_mon counts from 0 and tm_year from 1900, hence the
// offsets.
std::tuple<uint8_t, uint8_t, uint16_t> today()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return {static_cast<uint8_t>(utc.tm_mon + 1), static_cast<uint8_t>(utc.tm_mday),
            static_cast<uint16_t>(utc.tm_year + 1900)};
}

// The tables in uneven chunks, then the last chunk.
bool sendChunked(int fd, const std::vector<uint8_t>& body)
{
    bool sent = sendText(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n");
    // Chunk sizes cycle through these, the last cut to what is left: a 1000-byte body goes out as
    // 1, 700, 3 and 296.
    static constexpr std::size_t kSizes[] = {1, 700, 3, 4096, 27};
    std::size_t at = 0;
    for (std::size_t i = 0; sent && at < body.size(); ++i) {
        const std::size_t n = std::min(kSizes[i % std::size(kSizes)], body.size() - at);
        char size[16];
        // Chunk sizes are written in hex, so 700 becomes "2bc".
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        sent = sendText(fd, size) && sendAll(fd, body.data() + at, n) && sendText(fd, "\r\n");
        at += n;
    }
    // The zero-length chunk ends the body.
    return sent && sendText(fd, "0\r\n\r\n");
}

} // namespace

// Only the request line is read; other header lines are ignored, and the first problem found wins
// over later checks.
ParsedRequest parseRequest(std::string_view requestHead, const std::string& servedPath, const Key& key)
{
    ParsedRequest read;
    Request& request = read.request;
    const std::string_view line = requestHead.substr(0, requestHead.find("\r\n"));
    const auto firstSpace = line.find(' ');
    // Without a first space the search starts at 0, but the check below refuses that line anyway.
    const auto secondSpace = line.find(' ', firstSpace == std::string_view::npos ? 0 : firstSpace + 1);
    if (firstSpace == std::string_view::npos || secondSpace == std::string_view::npos ||
        line.substr(0, firstSpace) != "GET") {
        request.problem = "not a GET request";
    } else {
        request.target = std::string(line.substr(firstSpace + 1, secondSpace - firstSpace - 1));
    }
    const std::string_view target = request.target;
    const auto question = target.find('?');
    const std::string_view path = target.substr(0, question);
    std::optional<std::string_view> query;
    if (question != std::string_view::npos)
        query = target.substr(question + 1);
    // Computed even for a refused request, whose empty target gives no query.
    request.hasData = query && query->starts_with("data=");

    if (!request.problem.empty()) {
        // already refused
    } else if (path != servedPath) {
        request.problem = "unknown path";
        read.notFound = true;
    } else if (query && !request.hasData) {
        request.problem = "unknown query";
    } else if (request.hasData) {
        // substr(5) skips "data="; on failure decodeSubmission leaves its reason in problem.
        request.submission = decodeSubmission(query->substr(5), key, request.problem);
    }
    return read;
}

std::string describe(const Request& r)
{
    // A request with no target, refused before or while its line was read, is named by its number
    // instead.
    std::string line =
        r.target.empty() ? "request " + std::to_string(r.number) : "GET " + host::escaped(r.target);
    line += ": ";
    if (!r.problem.empty()) {
        line += "refused (" + r.problem + ")";
    } else if (r.submission) {
        char time[32];
        // fraction is in units of 2^-32 s: seconds 61 with fraction 2147483648 prints 61.5000.
        std::snprintf(time, sizeof time, "%.4f",
                      r.submission->seconds + r.submission->fraction / 4294967296.0);
        line += std::string("time ") + time + " s by \"" + host::escaped(r.submission->name) + "\", car " +
                std::to_string(r.submission->car) + ", table " + std::to_string(r.submission->table);
    } else {
        line += "tables";
    }
    return line;
}

std::optional<Submission> decodeSubmission(std::string_view hex, const Key& key, std::string& problem)
{
    const bool lowerHex = std::all_of(
        hex.begin(), hex.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
    // Exactly 64 digits, lower case only; "A" or a 63-digit string is refused before any
    // deciphering.
    if (hex.size() != 64 || !lowerHex) {
        problem = "data is not 64 lower-case hex digits";
        return std::nullopt;
    }
    engine::RequestBlock enciphered{};
    engine::parseHex(hex, enciphered);
    const auto block = engine::decipherRequestBlock(enciphered, key);
    if (!block) {
        problem = "cannot decipher";
        return std::nullopt;
    }
    auto s = engine::parseRequestBlock(*block, problem);
    if (!s)
        return std::nullopt;
    // A zero time is refused, as is a table index at or past kTables, so enterTime is never given
    // an out-of-range table.
    if (s->seconds == 0 && s->fraction == 0) {
        problem = "no time";
        return std::nullopt;
    }
    if (s->table >= kTables) {
        problem = "table out of range";
        return std::nullopt;
    }
    return s;
}

// Each table becomes one block appended in table order; reserve avoids regrowth when the reply is
// kReplyBytes long.
std::vector<uint8_t> encodeTables(const Tables& tables)
{
    std::vector<uint8_t> out;
    out.reserve(kReplyBytes);
    std::vector<engine::ScoreRecord> records;
    for (const auto& table : tables) {
        records.clear();
        for (const Row& r : table)
            records.push_back({r.name, r.car, r.seconds, r.fraction, r.month, r.day, r.year});
        engine::appendScoreTable(out, records);
    }
    return out;
}

// A name keeps only its best time: an equal or slower new time leaves the table as it is, a faster
// one replaces its old row.
void enterTime(std::vector<Row>& table, const Submission& s, uint8_t month, uint8_t day, uint16_t year)
{
    auto faster = [](uint32_t seconds, uint32_t fraction, const Row& row) {
        return std::tie(seconds, fraction) < std::tie(row.seconds, row.fraction);
    };
    auto same = std::find_if(table.begin(), table.end(), [&](const Row& r) { return r.name == s.name; });
    if (same != table.end()) {
        if (!faster(s.seconds, s.fraction, *same))
            return;
        table.erase(same);
    }
    Row row{s.name, s.car, s.seconds, s.fraction, month, day, year};
    // Inserted before the first strictly slower row, so times 10 and 12 with a new 11 give 10, 11,
    // 12, and an equal time goes after the earlier one.
    auto at = std::find_if(table.begin(), table.end(),
                           [&](const Row& r) { return faster(s.seconds, s.fraction, r); });
    table.insert(at, std::move(row));
    // A full table drops its slowest row, which may be the new one.
    if (table.size() > static_cast<std::size_t>(kRows))
        table.resize(kRows);
}

ScoreServer::ScoreServer(Options options) : options_(std::move(options)) {}

ScoreServer::~ScoreServer()
{
    stop();
}

bool ScoreServer::start()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return false;
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    // Binds to loopback only.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // getsockname reads back the port the system picked when options_.port is 0.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    // Started only once port_ is set, so baseUrl is right as soon as start returns true.
    acceptThread_ = std::thread(&ScoreServer::acceptLoop, this);
    return true;
}

// Can run twice, from main and then the destructor: the second pass finds the descriptor at -1 and
// no thread joinable.
void ScoreServer::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        if (listenFd_ >= 0)
            ::shutdown(listenFd_, SHUT_RDWR);
        for (auto& c : connections_) {
            if (c.fd >= 0)
                ::shutdown(c.fd, SHUT_RDWR);
        }
    }
    // Wakes the accept pause, the drip loop and Hold, all of which wait on released_.
    released_.notify_all();
    if (acceptThread_.joinable())
        acceptThread_.join();
    // No thread starts any more: wait for the connections without the lock,
    // which they take to finish.
    for (auto& c : connections_) {
        if (c.thread.joinable())
            c.thread.join();
    }
    // Closed only after the accept thread has ended, so accept4 never runs on a released
    // descriptor.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

std::string ScoreServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + options_.path;
}

void ScoreServer::setBehaviour(Behaviour behaviour)
{
    std::lock_guard lock(mutex_);
    behaviour_ = behaviour;
    // A new behaviour clears releasedFlag_, so a following Hold waits for a fresh release.
    releasedFlag_ = false;
}

void ScoreServer::release()
{
    {
        std::lock_guard lock(mutex_);
        releasedFlag_ = true;
    }
    released_.notify_all();
}

Tables ScoreServer::tables() const
{
    std::lock_guard lock(mutex_);
    return tables_;
}

void ScoreServer::setTables(const Tables& tables)
{
    std::lock_guard lock(mutex_);
    tables_ = tables;
}

std::size_t ScoreServer::acceptsFailed() const
{
    std::lock_guard lock(mutex_);
    return acceptsFailed_;
}

std::size_t ScoreServer::connectionsTurnedAway() const
{
    std::lock_guard lock(mutex_);
    return turnedAway_;
}

Behaviour ScoreServer::takeBehaviour()
{
    std::lock_guard lock(mutex_);
    const Behaviour b = behaviour_;
    // Redirect applies to a single request; the one that follows its Location gets Normal.
    if (b == Behaviour::Redirect)
        behaviour_ = Behaviour::Normal;
    return b;
}

// Runs without mutex_ held, so the observer may call tables or setBehaviour; numbers follow report
// order, not accept order.
void ScoreServer::report(Request& request)
{
    std::lock_guard lock(reportMutex_);
    request.number = nextNumber_++;
    if (options_.observer)
        options_.observer(request);
}

// The ended report keeps the number given by report; main's observer skips it.
void ScoreServer::reportEnd(Request& request, bool answered)
{
    request.answered = answered;
    request.ended = true;
    std::lock_guard lock(reportMutex_);
    if (options_.observer)
        options_.observer(request);
}

void ScoreServer::acceptLoop()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            // ECONNABORTED means the client left before it was accepted; the loop goes on.
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of descriptors or memory for now: the connection waits
                // in the backlog until some are free again.
                std::unique_lock lock(mutex_);
                ++acceptsFailed_;
                // true only when stopping_ became set within acceptPause.
                if (released_.wait_for(lock, options_.acceptPause, [&] { return stopping_; }))
                    return;
                continue;
            }
            return; // the listening socket was shut down, or cannot accept
        }
        // These timeouts bound every later blocking recv and send on this connection.
        timeval timeout{kTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        std::lock_guard lock(mutex_);
        // Checked under the lock stop takes, so no connection is added after stop has shut the
        // others down.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // A finished connection's thread no longer needs the lock.
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (it->done) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // The limit counts live connections only, after the reaping above.
        if (connections_.size() >= options_.maxConnections) {
            ++turnedAway_;
            ::close(fd);
            continue;
        }
        Connection& c = connections_.emplace_back();
        c.fd = fd;
        try {
            // Started with mutex_ held: serve's first step takes the lock, so it waits until fd is
            // stored.
            c.thread = std::thread(&ScoreServer::serve, this, &c);
        } catch (const std::system_error&) {
            // No thread to serve it: the connection is closed unanswered.
            ::close(fd);
            // Drops the element just added, leaving the list as before.
            connections_.pop_back();
        }
    }
}

void ScoreServer::dripUntilStopped(int fd)
{
    // No Content-Length, so the client can only learn of the end by the close.
    bool open = sendText(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                             "Connection: close\r\n\r\n");
    std::unique_lock lock(mutex_);
    while (open && !stopping_) {
        // The lock is let go around each send, so other threads are not held up by a slow peer.
        lock.unlock();
        open = sendText(fd, "x");
        lock.lock();
        released_.wait_for(lock, kDripInterval, [&] { return stopping_; });
    }
}

bool ScoreServer::answerAccepted(int fd, Behaviour behaviour)
{
    // Built from a copy of the tables, which already hold this request's own time.
    std::vector<uint8_t> body = encodeTables(tables());
    switch (behaviour) {
    case Behaviour::Normal:
        return sendReply(fd, "200 OK", body);
    case Behaviour::ShortReply:
        body.pop_back();
        return sendReply(fd, "200 OK", body);
    case Behaviour::LongReply:
        body.push_back(0);
        return sendReply(fd, "200 OK", body);
    case Behaviour::RowCount26:
        body[kRowCountTable * engine::kScoreTableBytes] = 0;
        body[kRowCountTable * engine::kScoreTableBytes + 1] = 26;
        return sendReply(fd, "200 OK", body);
    case Behaviour::Chunked:
        return sendChunked(fd, body);
    case Behaviour::Redirect:
        // The Location is the served path itself.
        return sendText(fd, "HTTP/1.1 302 Found\r\nLocation: " + options_.path +
                                "\r\nContent-Length: 6\r\nConnection: close\r\n\r\nmoved\n");
    case Behaviour::NotFound:
        return sendReply(fd, "404 Not Found", body);
    case Behaviour::CloseBeforeReply:
        return false;
    case Behaviour::CloseMidReply:
        // Send results are ignored; returning false marks the reply unanswered.
        sendText(fd, head("200 OK", body.size()));
        sendAll(fd, body.data(), body.size() / 2);
        return false;
    case Behaviour::ResetMidReply: {
        sendText(fd, head("200 OK", body.size()));
        sendAll(fd, body.data(), body.size() / 2);
        // Closed with unsent data dropped: the client reads a reset.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
    }
    case Behaviour::Status299:
        return sendReply(fd, "299 Last Success", body);
    case Behaviour::Status300:
        return sendReply(fd, "300 Multiple Choices", body);
    case Behaviour::Oversize:
        return sendReply(fd, "200 OK", std::vector<uint8_t>(kOversizeBytes));
    case Behaviour::EndlessSlow:
        dripUntilStopped(fd);
        return false;
    case Behaviour::Hold: {
        std::unique_lock lock(mutex_);
        // Waits for release or stop, then encodes the tables again, so the reply shows them as
        // they stand then.
        released_.wait(lock, [&] { return releasedFlag_ || stopping_; });
        lock.unlock();
        return sendReply(fd, "200 OK", encodeTables(tables()));
    }
    }
    return false;
}

void ScoreServer::serve(Connection* connection)
{
    // Read under the lock because the accept thread wrote it.
    int fd;
    {
        std::lock_guard lock(mutex_);
        fd = connection->fd;
    }
    // The connection's last act under the lock: once it is marked done, the
    // accept loop may join this thread while holding the lock.
    auto finish = [&] {
        std::lock_guard lock(mutex_);
        ::close(connection->fd);
        connection->fd = -1;
        connection->done = true;
    };

    std::string requestHead;
    const HeadRead head = readHead(fd, requestHead, options_.headDeadline);
    if (head == HeadRead::Incomplete) {
        finish();
        return;
    }
    if (head == HeadRead::TooLong) {
        Request request;
        // Reported and answered with 431, then the write side is shut and the rest drained so the
        // reply is not lost to a reset.
        request.problem = "request head over " + std::to_string(kMaxRequestHead) + " bytes";
        report(request);
        const bool answered =
            sendShort(fd, "431 Request Header Fields Too Large", "request head too large\n");
        ::shutdown(fd, SHUT_WR);
        drain(fd);
        reportEnd(request, answered);
        finish();
        return;
    }
    ParsedRequest read = parseRequest(requestHead, options_.path, options_.key);
    Request& request = read.request;
    // Frees the head's memory before the possibly long reply.
    requestHead = std::string();
    const bool accepted = request.problem.empty();
    // The time is entered before any reply is tried, so it counts even when the behaviour fails
    // the reply.
    if (accepted && request.submission) {
        const auto [month, day, year] = today();
        std::lock_guard lock(mutex_);
        enterTime(tables_[request.submission->table], *request.submission, month, day, year);
    }
    // Taken before the request is reported, so that a test that sees the
    // request may change the behaviour for the next one.
    const Behaviour behaviour = accepted ? takeBehaviour() : Behaviour::Normal;
    report(request);

    bool answered = false;
    // Refused requests get 400 or 404 whatever the behaviour, and leave it untaken for the next
    // accepted request.
    if (!accepted)
        answered = read.notFound ? sendShort(fd, "404 Not Found", "not found\n")
                                 : sendShort(fd, "400 Bad Request", "bad request\n");
    else
        answered = answerAccepted(fd, behaviour);
    if (behaviour != Behaviour::ResetMidReply) // its close is the reset
        ::shutdown(fd, SHUT_WR);
    reportEnd(request, answered);
    finish();
}

} // namespace scoreserver
