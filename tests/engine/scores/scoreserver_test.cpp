// The score server through its own request path: raw requests on loopback,
// submissions enciphered as a client enciphers them, the tables read back.
#include "byte_io.h"
#include "ohs_fixtures.h"
#include "socket_queue.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <thread>

namespace {

using ohstest::RecordingServer;
using scoreserver::Row;

struct Reply {
    std::string statusLine; // empty when the connection closed without one
    std::string whole;
    bool reset = false; // the connection ended in an error, not in an orderly close
};

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that never ends its answer fails the test instead of hanging it.
    const timeval limit{60, 0};
    if (fd >= 0 && (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
                    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendWhole(int fd, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        at += static_cast<std::size_t>(sent);
    }
    return true;
}

// Reads to the end of what the server sends.
void readToEnd(int fd, Reply& reply)
{
    char buffer[4096];
    ssize_t got;
    while ((got = ::recv(fd, buffer, sizeof buffer, 0)) > 0)
        reply.whole.append(buffer, static_cast<std::size_t>(got));
    reply.reset = got < 0;
    reply.statusLine = reply.whole.substr(0, reply.whole.find("\r\n"));
}

// The descriptors this process holds open.
std::size_t openDescriptors()
{
    std::error_code ec;
    const auto entries = std::filesystem::directory_iterator("/proc/self/fd", ec);
    return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

// Sends `request` as it stands, ends the sending side and reads the reply to
// its end.
Reply exchange(uint16_t port, const std::string& request)
{
    Reply reply;
    const int fd = connectTo(port);
    if (fd < 0)
        return reply;
    sendWhole(fd, request);
    ::shutdown(fd, SHUT_WR);
    readToEnd(fd, reply);
    ::close(fd);
    return reply;
}

std::string get(const std::string& target)
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// The request target that submits these fields, enciphered under the test key;
// the table index is written as it is given, in range or not.
std::string submissionTarget(const std::string& name, uint32_t seconds, uint32_t fraction, uint16_t table,
                             int car = 1)
{
    engine::RequestBlock block = engine::buildRequestBlock({name, car, 0, 0});
    const auto put = [&](std::size_t at, uint32_t value, int n) {
        for (int i = 0; i < n; ++i)
            block[at + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
    };
    put(engine::kRequestSecondsAt, seconds, 4);
    put(engine::kRequestFractionAt, fraction, 4);
    put(engine::kRequestTableAt, table, 2);
    const auto enciphered = engine::encipherRequestBlock(block, ohstest::engineKey(ohstest::kTestKey));
    return "/corvan/ohs/?data=" + engine::hexText(*enciphered);
}

class ScoreServerRequests : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }

    // Submits a time and gives the status line of the answer.
    std::string submit(const std::string& name, uint32_t seconds, uint32_t fraction = 0, uint16_t table = 3)
    {
        return exchange(server.port(), get(submissionTarget(name, seconds, fraction, table))).statusLine;
    }

    // Names and whole seconds of a table, fastest first.
    std::vector<std::pair<std::string, uint32_t>> listed(int table) const
    {
        std::vector<std::pair<std::string, uint32_t>> out;
        const scoreserver::Tables tables = server.tables();
        for (const Row& r : tables[table])
            out.emplace_back(r.name, r.seconds);
        return out;
    }

    RecordingServer server{ohstest::kTestKey};
};

using Listing = std::vector<std::pair<std::string, uint32_t>>;

} // namespace

// Which times and tables a submission may carry: a time needs whole seconds
// or a fraction, and the table index runs to one below the table count.
TEST_F(ScoreServerRequests, TimesAndTablesAtTheirBounds)
{
    const struct {
        uint32_t seconds, fraction;
        uint16_t table;
        bool accepted;
    } cases[] = {
        {83, 0, 3, true}, // whole seconds, no fraction
        {0, 1, 3, true},  // a fraction alone
        {0, 0, 3, false}, // no time
        {60, 0, scoreserver::kTables - 1, true},
        {60, 0, scoreserver::kTables, false}, // the table count
        {60, 0, 0xFFFF, false},
    };
    for (const auto& c : cases) {
        const std::string name =
            std::to_string(c.seconds) + "." + std::to_string(c.fraction) + "-" + std::to_string(c.table);
        const std::string status = submit(name, c.seconds, c.fraction, c.table);
        SCOPED_TRACE(name);
        EXPECT_EQ(status, c.accepted ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request");
        const auto request = server.requests().back();
        EXPECT_EQ(request.problem.empty(), c.accepted) << request.problem;
        if (c.table < scoreserver::kTables) {
            const auto tables = server.tables();
            const auto& rows = tables[c.table];
            const bool entered =
                std::any_of(rows.begin(), rows.end(), [&](const Row& r) { return r.name == name; });
            EXPECT_EQ(entered, c.accepted);
        }
    }
    EXPECT_EQ(server.requests()[2].problem, "no time");
    EXPECT_EQ(server.requests()[4].problem, "table out of range");
}

// A name keeps its best time: a faster one replaces it, listed once in its
// new place; a slower or equal one changes nothing.
TEST_F(ScoreServerRequests, ANameKeepsItsBestTime)
{
    ASSERT_EQ(submit("ann", 90), "HTTP/1.1 200 OK");
    ASSERT_EQ(submit("bob", 85), "HTTP/1.1 200 OK");
    EXPECT_EQ(listed(3), (Listing{{"bob", 85}, {"ann", 90}}));
    ASSERT_EQ(submit("ann", 80), "HTTP/1.1 200 OK");
    EXPECT_EQ(listed(3), (Listing{{"ann", 80}, {"bob", 85}}));
    for (uint32_t slower : {95u, 80u}) {
        ASSERT_EQ(submit("ann", slower), "HTTP/1.1 200 OK");
        EXPECT_EQ(listed(3), (Listing{{"ann", 80}, {"bob", 85}})) << slower;
    }
    // The fraction counts too.
    ASSERT_EQ(submit("bob", 80, 1), "HTTP/1.1 200 OK");
    EXPECT_EQ(listed(3), (Listing{{"ann", 80}, {"bob", 80}}));
    EXPECT_EQ(server.tables()[3].at(1).fraction, 1u);
    EXPECT_TRUE(listed(2).empty());
}

// Equal times keep the order they came in: a later one goes after those
// there, and into a full table whose slowest it only equals, not at all.
TEST_F(ScoreServerRequests, EqualTimesKeepTheirFirstComeOrder)
{
    for (const char* name : {"ann", "bob", "cid"})
        ASSERT_EQ(submit(name, 90, 7), "HTTP/1.1 200 OK") << name;
    ASSERT_EQ(submit("dan", 90, 6), "HTTP/1.1 200 OK");
    EXPECT_EQ(listed(3), (Listing{{"dan", 90}, {"ann", 90}, {"bob", 90}, {"cid", 90}}));

    scoreserver::Tables full;
    for (int k = 0; k < scoreserver::kRows; ++k)
        full[4].push_back(ohstest::row("r" + std::to_string(k), 0, 100 + k, 0));
    server.setTables(full);
    ASSERT_EQ(submit("tie", 124, 0, 4), "HTTP/1.1 200 OK");
    EXPECT_EQ(listed(4).back(), std::make_pair(std::string("r24"), 124u));
    ASSERT_EQ(submit("mid", 110, 0, 4), "HTTP/1.1 200 OK");
    const auto rows = listed(4);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows[10], std::make_pair(std::string("r10"), 110u));
    EXPECT_EQ(rows[11], std::make_pair(std::string("mid"), 110u));
    EXPECT_EQ(rows.back(), std::make_pair(std::string("r23"), 123u));
}

// The data of a submission is exactly 64 lower-case hex digits: one more or
// one less is refused for that, before any deciphering.
TEST_F(ScoreServerRequests, SubmissionDataOfAnyOtherLengthIsRefusedForIt)
{
    const std::string target = submissionTarget("len", 60, 0, 3);
    const std::string data = target.substr(target.find('=') + 1);
    ASSERT_EQ(data.size(), 64u);
    std::string upper = data;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return std::toupper(c); });
    const struct {
        std::string data;
        bool accepted;
    } cases[] = {
        {data, true}, {data + "0", false}, {data + data, false}, {data.substr(0, 63), false}, {upper, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(exchange(server.port(), get("/corvan/ohs/?data=" + c.data)).statusLine,
                  c.accepted ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 Bad Request");
        ASSERT_TRUE(ohstest::waitUntil([&] { return server.requests().back().ended; }));
        EXPECT_EQ(server.requests().back().problem, c.accepted ? "" : "data is not 64 lower-case hex digits");
    }
}

// A full table keeps its 25 fastest: a slower time is left out, a faster one
// pushes the slowest out.
TEST_F(ScoreServerRequests, AFullTableKeepsItsFastest)
{
    scoreserver::Tables full;
    for (int k = 0; k < scoreserver::kRows; ++k)
        full[3].push_back(ohstest::row("r" + std::to_string(k), 0, 100 + k, 0));
    server.setTables(full);
    ASSERT_EQ(submit("late", 200), "HTTP/1.1 200 OK");
    EXPECT_EQ(listed(3).size(), 25u);
    EXPECT_EQ(listed(3).back(), std::make_pair(std::string("r24"), 124u));
    ASSERT_EQ(submit("quick", 50), "HTTP/1.1 200 OK");
    const auto rows = listed(3);
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(rows.front(), std::make_pair(std::string("quick"), 50u));
    EXPECT_EQ(rows.back(), std::make_pair(std::string("r23"), 123u));
    // The reply carries what the table holds.
    const Reply reply = exchange(server.port(), get("/corvan/ohs/"));
    const std::string body = reply.whole.substr(reply.whole.find("\r\n\r\n") + 4);
    ASSERT_EQ(body.size(), scoreserver::kReplyBytes);
    const auto* table3 = reinterpret_cast<const uint8_t*>(body.data()) + 3 * engine::kScoreTableBytes;
    EXPECT_EQ(engine::loadBigEndian(table3, 2), 25u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(table3 + 2)), "quick");
}

// A request head of 8 KB is read; one byte more is answered 431, and the
// request is reported with why.
TEST_F(ScoreServerRequests, RequestHeadsUpToTheirBound)
{
    const std::string start = "GET /corvan/ohs/ HTTP/1.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    for (std::size_t size : {scoreserver::kMaxRequestHead, scoreserver::kMaxRequestHead + 1}) {
        const std::string head = start + std::string(size - start.size() - end.size(), 'a') + end;
        ASSERT_EQ(head.size(), size);
        const Reply reply = exchange(server.port(), head);
        const bool fits = size <= scoreserver::kMaxRequestHead;
        EXPECT_EQ(reply.statusLine, fits ? "HTTP/1.1 200 OK" : "HTTP/1.1 431 Request Header Fields Too Large")
            << size;
        ASSERT_TRUE(ohstest::waitUntil([&] { return server.requests().back().ended; }));
        const auto request = server.requests().back();
        EXPECT_TRUE(request.answered);
        EXPECT_EQ(request.problem, fits ? "" : "request head over 8192 bytes");
    }
    // A head without its blank line: one byte short of the bound, and the
    // client gone, is left unanswered; at the bound it is refused.
    for (std::size_t size : {scoreserver::kMaxRequestHead - 1, scoreserver::kMaxRequestHead}) {
        const Reply reply = exchange(server.port(), "GET /" + std::string(size - 5, 'c'));
        EXPECT_EQ(reply.statusLine,
                  size < scoreserver::kMaxRequestHead ? "" : "HTTP/1.1 431 Request Header Fields Too Large")
            << size;
        EXPECT_FALSE(reply.reset) << size;
    }
    // A head that never ends is refused the same way, long before the client
    // stops sending; what it sent on is read, so the refusal ends in an
    // orderly close and not in a reset.
    const Reply endless = exchange(server.port(), "GET /" + std::string(64 * 1024, 'b'));
    EXPECT_EQ(endless.statusLine, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_FALSE(endless.reset);
}

// A head whose blank line comes in a later read than the rest is measured
// whole: 8,192 bytes are taken, 8,193 to 8,196 refused, where the first read
// held less than the bound and no blank line.
TEST_F(ScoreServerRequests, HeadsReadInPiecesAreMeasuredWhole)
{
    const std::string start = "GET /corvan/ohs/ HTTP/1.1\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    for (std::size_t size = scoreserver::kMaxRequestHead; size <= scoreserver::kMaxRequestHead + 4; ++size) {
        SCOPED_TRACE(size);
        const std::string head = start + std::string(size - start.size() - end.size(), 'a') + end;
        const int fd = connectTo(server.port());
        ASSERT_GE(fd, 0);
        // All but the last five bytes at most, read by the server, then the
        // rest with the blank line.
        const std::size_t first = std::min(head.size() - 5, scoreserver::kMaxRequestHead - 1);
        ASSERT_TRUE(sendWhole(fd, head.substr(0, first)));
        ASSERT_TRUE(ohstest::waitUntil([&] { return testsupport::ReadByPeer(fd); }));
        ASSERT_TRUE(sendWhole(fd, head.substr(first)));
        ::shutdown(fd, SHUT_WR);
        Reply reply;
        readToEnd(fd, reply);
        ::close(fd);
        const bool fits = size <= scoreserver::kMaxRequestHead;
        EXPECT_EQ(reply.statusLine,
                  fits ? "HTTP/1.1 200 OK" : "HTTP/1.1 431 Request Header Fields Too Large");
        ASSERT_TRUE(ohstest::waitUntil([&] { return server.requests().back().ended; }));
        EXPECT_EQ(server.requests().back().problem, fits ? "" : "request head over 8192 bytes");
    }
}

// The refusal of a head too long ends the answer at once, while the server
// still reads what the client sends; the connection is closed when the client
// is done.
TEST_F(ScoreServerRequests, ARefusedHeadIsAnsweredWhileTheClientStillSends)
{
    const std::size_t before = openDescriptors();
    const int fd = connectTo(server.port());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(sendWhole(fd, "GET /" + std::string(scoreserver::kMaxRequestHead, 'd')));
    Reply reply;
    readToEnd(fd, reply);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_FALSE(reply.reset);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests().back().ended); // still reading the client
    EXPECT_TRUE(sendWhole(fd, "more"));
    ::close(fd);
    ASSERT_TRUE(ohstest::waitUntil([&] { return server.requests().back().ended; }));
    EXPECT_TRUE(server.requests().back().answered);
    EXPECT_TRUE(ohstest::waitUntil([&] { return openDescriptors() <= before; }, std::chrono::seconds(20)))
        << openDescriptors() << " open, " << before << " before";
}

// A server that is told of no request answers them all the same.
TEST(ScoreServerWithoutObserver, Answers)
{
    scoreserver::ScoreServer::Options options;
    options.key = ohstest::kTestKey;
    scoreserver::ScoreServer server(options);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(exchange(server.port(), get("/corvan/ohs/")).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(exchange(server.port(), get("/elsewhere")).statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(exchange(server.port(), "GET /" + std::string(scoreserver::kMaxRequestHead, 'e')).statusLine,
              "HTTP/1.1 431 Request Header Fields Too Large");
}

// The log line of a request: whatever the client sent is escaped; the line
// holds no control byte.
TEST_F(ScoreServerRequests, TheLogEscapesWhatTheClientSent)
{
    const std::string title = "/\x1b]0;owned\x07/x\x9b\n";
    EXPECT_EQ(exchange(server.port(), get(title)).statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(submit("\x1b[2Jme", 70, 0x80000000u), "HTTP/1.1 200 OK");
    ASSERT_TRUE(ohstest::waitUntil([&] { return server.requests().size() == 2; }));
    const auto requests = server.requests();
    const std::string lines[] = {scoreserver::describe(requests[0]), scoreserver::describe(requests[1])};
    EXPECT_EQ(lines[0], "GET /\\x1b]0;owned\\x07/x\\x9b\\x0a: refused (unknown path)");
    EXPECT_NE(lines[1].find("time 70.5000 s by \"\\x1b[2Jme\", car 1, table 3"), std::string::npos)
        << lines[1];
    for (const std::string& line : lines)
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b < 0x20 || b == 0x7f || b >= 0x80;
        })) << line;

    scoreserver::Request tooLong;
    tooLong.number = 7;
    tooLong.problem = "request head over 8192 bytes";
    EXPECT_EQ(scoreserver::describe(tooLong), "request 7: refused (request head over 8192 bytes)");
}

namespace {

// A server with short limits, built directly.
scoreserver::ScoreServer::Options limited(std::size_t maxConnections)
{
    scoreserver::ScoreServer::Options o;
    o.key = ohstest::kTestKey;
    o.maxConnections = maxConnections;
    o.headDeadline = std::chrono::milliseconds(300);
    o.acceptPause = std::chrono::milliseconds(5);
    return o;
}

} // namespace

// Out of descriptors, the server waits and accepts again: once some are free,
// it answers.
TEST(ScoreServerLimits, OutOfDescriptorsItWaitsAndServesAgain)
{
    scoreserver::ScoreServer server(limited(1000));
    ASSERT_TRUE(server.start());
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = openDescriptors() + 24;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Idle connections until this process runs out: the server's accepts
    // fail for want of descriptors.
    std::vector<int> idle;
    for (int fd; idle.size() < 64 && (fd = connectTo(server.port())) >= 0;)
        idle.push_back(fd);
    const bool failed = ohstest::waitUntil([&] { return server.acceptsFailed() > 0; });
    for (const int fd : idle)
        ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_TRUE(failed);
    EXPECT_EQ(exchange(server.port(), get("/corvan/ohs/")).statusLine, "HTTP/1.1 200 OK");
}

// Past its bound a connection is closed at once; a head that trickles in a
// byte at a time is closed at its deadline.
TEST(ScoreServerLimits, ConnectionsPastTheBoundAndTricklingHeadsAreClosed)
{
    scoreserver::ScoreServer server(limited(2));
    ASSERT_TRUE(server.start());
    const int first = connectTo(server.port()), second = connectTo(server.port());
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(sendWhole(first, "G"));
    Reply turnedAway = exchange(server.port(), get("/corvan/ohs/"));
    EXPECT_EQ(turnedAway.statusLine, "");
    EXPECT_EQ(server.connectionsTurnedAway(), 1u);

    // The first trickles on, a byte every 20 ms: it is closed once its head
    // has not come within the deadline.
    const auto from = std::chrono::steady_clock::now();
    bool open = true;
    while (open && std::chrono::steady_clock::now() - from < std::chrono::seconds(30)) {
        open = sendWhole(first, "E");
        pollfd closed{first, POLLIN, 0};
        if (::poll(&closed, 1, 20) > 0) {
            char byte;
            open = ::recv(first, &byte, 1, MSG_DONTWAIT) > 0;
        }
    }
    EXPECT_FALSE(open);
    EXPECT_LT(std::chrono::steady_clock::now() - from, std::chrono::seconds(5));
    ::close(first);
    ::close(second);
    // With both gone, a request is served.
    EXPECT_TRUE(ohstest::waitUntil(
        [&] { return exchange(server.port(), get("/corvan/ohs/")).statusLine == "HTTP/1.1 200 OK"; }));
}
