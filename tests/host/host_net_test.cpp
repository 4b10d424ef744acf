// engine_host net-host and net-join, end to end: three programs, each with its
// own data, temporary folder and profile, meet in the lobby on 127.0.0.1,
// chat, choose car and track, race three laps in lock-step and print the same
// results.
#include "built_path.h"
#include "held_port.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a program may race before it gives up, and how long a test waits
// for the programs it started: failure guards only, generous enough for the
// ThreadSanitizer build on a busy two-core machine.
constexpr const char* kRaceLimit = "600";
constexpr auto kWaitLimit = 660s;

using HostRun = testsupport::ProgramRun;
using testsupport::HeldPort;

class HostNetTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "engine-net-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override
    {
        // A test that stopped early leaves no program running; what they
        // said shows why it stopped.
        for (const auto& [name, pid] : running) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (HasFailure()) {
            for (const auto& [name, pid] : everyone)
                std::printf("--- %s:\n%s", name.c_str(),
                            testsupport::ReadOutput(dir / (name + ".out")).c_str());
        }
        fs::remove_all(dir);
    }

    // Starts engine_host in the scratch folder; its output goes to a file.
    pid_t start(const std::string& name, const std::vector<std::string>& args)
    {
        const pid_t pid = testsupport::StartProgram(
            testsupport::BesideThisProgram(ENGINE_HOST_PATH), args,
            {"PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH),
             "PD_PAK_PASSWORD=demo", "PD_NET_FRAME_RATE=" + std::to_string(frameRate)},
            dir, dir / (name + ".out"));
        if (pid > 0) {
            running.emplace_back(name, pid);
            everyone.emplace_back(name, pid);
        }
        return pid;
    }

    // Sleeps until one of the programs ends or `watch` (an inotify descriptor,
    // or -1) has news, at most until `end`.
    static void waitForEvent(const std::vector<pid_t>& pids, int watch,
                             std::chrono::steady_clock::time_point end)
    {
        std::vector<pollfd> fds;
        for (pid_t p : pids) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, p, 0));
            if (fd >= 0)
                fds.push_back({fd, POLLIN, 0});
        }
        const size_t programs = fds.size();
        if (watch >= 0)
            fds.push_back({watch, POLLIN, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left > 0 && !fds.empty())
            ::poll(fds.data(), fds.size(), static_cast<int>(left));
        for (size_t i = 0; i < programs; ++i)
            ::close(fds[i].fd);
        if (watch >= 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }

    // Waits for a program killed or ended.
    void reap(pid_t pid)
    {
        waitpid(pid, nullptr, 0);
        forget(pid);
    }
    void forget(pid_t pid)
    {
        std::erase_if(running, [&](const auto& r) { return r.second == pid; });
    }

    // Waits for the programs started, killing those still running at the
    // limit.
    std::vector<HostRun> finish(const std::vector<std::pair<std::string, pid_t>>& started,
                                std::chrono::seconds limit,
                                std::vector<std::chrono::steady_clock::time_point>* endedAt = nullptr)
    {
        std::vector<HostRun> runs(started.size());
        if (endedAt)
            endedAt->assign(started.size(), std::chrono::steady_clock::time_point::max());
        std::vector<bool> done(started.size(), false);
        const auto end = std::chrono::steady_clock::now() + limit;
        for (std::size_t left = started.size(); left > 0;) {
            for (std::size_t i = 0; i < started.size(); ++i) {
                int status = 0;
                if (done[i] || started[i].second <= 0 ||
                    waitpid(started[i].second, &status, WNOHANG) != started[i].second) {
                    if (!done[i] && started[i].second <= 0) {
                        done[i] = true;
                        --left;
                    }
                    continue;
                }
                runs[i].exitCode = testsupport::ExitCode(status);
                forget(started[i].second);
                if (endedAt)
                    (*endedAt)[i] = std::chrono::steady_clock::now();
                done[i] = true;
                --left;
            }
            if (left > 0 && std::chrono::steady_clock::now() > end) {
                for (std::size_t i = 0; i < started.size(); ++i) {
                    if (!done[i]) {
                        ::kill(started[i].second, SIGKILL);
                        reap(started[i].second);
                    }
                }
                break;
            }
            std::vector<pid_t> waiting;
            for (std::size_t i = 0; i < started.size(); ++i)
                if (!done[i] && started[i].second > 0)
                    waiting.push_back(started[i].second);
            waitForEvent(waiting, -1, end);
        }
        for (std::size_t i = 0; i < started.size(); ++i)
            runs[i].output = testsupport::ReadOutput(dir / (started[i].first + ".out"));
        return runs;
    }

    // Waits until the output of the program started as `name` holds `text`;
    // false when the program ended first or the limit passed.
    bool waitForOutput(const std::string& name, pid_t pid, const std::string& text,
                       std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        // Woken by each write to the program's output and by its end.
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch >= 0)
            ::inotify_add_watch(watch, dir.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE);
        bool found = false;
        for (;;) {
            if (testsupport::ReadOutput(dir / (name + ".out")).find(text) != std::string::npos) {
                found = true;
                break;
            }
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) {
                forget(pid);
                break;
            }
            if (pid <= 0 || std::chrono::steady_clock::now() > end)
                break;
            waitForEvent({pid}, watch, end);
        }
        if (watch >= 0)
            ::close(watch);
        return found;
    }

    fs::path dir;
    // The race of three players of ThreePlayersMeetRaceThreeLapsAndSeeTheSameResults.
    void threePlayersRace();
    int frameRate = 300;                                 // the lock-step clock of the programs started
    std::vector<std::pair<std::string, pid_t>> running;  // started, not yet waited for
    std::vector<std::pair<std::string, pid_t>> everyone; // every program started
};

// A connection to a host on 127.0.0.1, for a program of our own on the wire.
class RawPeer {
  public:
    explicit RawPeer(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RawPeer()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return fd_ >= 0; }

    // Reads the host's ident and echoes it.
    bool echoIdent(const std::string& ident)
    {
        std::string got(ident.size(), '\0');
        for (std::size_t have = 0; have < got.size();) {
            const ssize_t n = ::recv(fd_, got.data() + have, got.size() - have, 0);
            if (n <= 0)
                return false;
            have += static_cast<std::size_t>(n);
        }
        return got == ident && send(got);
    }

    // A data unit to everyone: its length word (twice the length), address 0,
    // the payload.
    bool sendUnit(const std::string& payload)
    {
        return send(words(static_cast<uint32_t>(payload.size() * 2), 0) + payload);
    }

    bool send(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Reads and drops what arrives until the host closes the connection.
    bool waitUntilClosed()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n == 0)
                return true;
            if (n < 0 && errno != EINTR)
                return errno == ECONNRESET;
        }
    }

    static std::string words(uint32_t a, uint32_t b)
    {
        std::string out;
        for (uint32_t w : {a, b})
            for (int shift = 24; shift >= 0; shift -= 8)
                out += static_cast<char>((w >> shift) & 0xff);
        return out;
    }

  private:
    int fd_ = -1;
};

// A player of our own on the wire, for what net-join never does: it joins,
// names itself and then answers, forges, leaves or stops reading as a test
// tells it. A thread of its own reads everything the host sends (unless it is
// told not to read), answers pings with the host's last frame (or with frame
// 0), and says goodbye when the host does; the test waits for what it has
// received.
class HostilePeer {
  public:
    // A data unit as it came: the slot it came from and its payload; a
    // control unit: its word and operand.
    struct Unit {
        bool data = false;
        uint32_t word = 0;
        uint32_t operand = 0; // a data unit's slot
        std::string payload;
    };
    static constexpr uint32_t kPing = 1, kPingReply = 3, kStart = 5, kOwnSlot = 9, kSlotLeft = 13;

    // `reads`: false for a peer that never reads past the greeting, with a
    // small receive buffer.
    explicit HostilePeer(int port, bool reads = true) : reads_(reads)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!reads) {
            const int small = 4096;
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HostilePeer()
    {
        leave();
        if (reader_.joinable())
            reader_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    // Echoes the ident, names itself (ready or not) and says `chat`; the
    // reader starts.
    bool join(const std::string& name, bool ready, const std::string& chat = "hi")
    {
        return greet() && sendUnit(clientInfo(name, ready)) && (chat.empty() || sendUnit(chatLine(chat)));
    }
    // Echoes the ident; the reader starts.
    bool greet()
    {
        const std::string ident = "pebble-drivers-demo";
        std::string got(ident.size(), '\0');
        for (std::size_t have = 0; fd_ >= 0 && have < got.size();) {
            const ssize_t n = ::recv(fd_, got.data() + have, got.size() - have, 0);
            if (n <= 0)
                return false;
            have += static_cast<std::size_t>(n);
        }
        if (got != ident || !send(got))
            return false;
        if (reads_)
            reader_ = std::thread([this] { readLoop(); });
        return true;
    }

    static std::string clientInfo(const std::string& name, bool ready)
    {
        return std::string(1, '\0') + word(ready ? 1 : 0) + name + std::string(1, '\0');
    }
    static std::string chatLine(const std::string& text) { return "\x01" + text + std::string(1, '\0'); }
    static std::string finished(double raceTime, double bestLap)
    {
        std::string out = "\x07";
        for (double v : {raceTime, bestLap}) {
            char bytes[8];
            std::memcpy(bytes, &v, 8); // little-endian, as the host reads it
            out.append(bytes, 8);
        }
        return out;
    }
    static inline const std::string kAccept{"\x03\x01", 2}, kRefuse{"\x03\x02", 2}, kGameReady{"\x04"},
        kGiveUp{"\x06"};

    bool sendUnit(const std::string& payload, uint32_t address = 0)
    {
        return send(word(static_cast<uint32_t>(payload.size() * 2)) + word(address) + payload);
    }

    // Waits until what has come holds `count` units for which `match` holds;
    // false when the connection ended first or the limit passed.
    bool waitFor(const std::function<bool(const Unit&)>& match, std::chrono::seconds limit, int count = 1)
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, limit, [&] {
            return std::count_if(units_.begin(), units_.end(), match) >= count || closed_;
        }) && std::count_if(units_.begin(), units_.end(), match) >= count;
    }
    // A data unit from the host (`fromHost`) or from another player, whose
    // payload begins with `head`.
    std::function<bool(const Unit&)> dataFrom(bool fromHost, const std::string& head)
    {
        return [this, fromHost, head](const Unit& u) {
            return u.data && (u.operand == 0) == fromHost && u.operand != ownSlot_ &&
                   u.payload.compare(0, head.size(), head) == 0;
        };
    }
    static std::function<bool(const Unit&)> control(uint32_t word, std::optional<uint32_t> operand = {})
    {
        return
            [=](const Unit& u) { return !u.data && u.word == word && (!operand || u.operand == *operand); };
    }
    // Waits until the host has closed the connection.
    bool waitUntilClosed(std::chrono::seconds limit)
    {
        std::unique_lock lock(lock_);
        return changed_.wait_for(lock, limit, [&] { return closed_; });
    }
    uint32_t ownSlot()
    {
        std::lock_guard lock(lock_);
        return ownSlot_;
    }

    // Answers every ping with frame 0 from now on.
    void answerFrameZero() { frameZero_ = true; }
    // Sends a car state for each of the host's from now on.
    void race() { racing_ = true; }
    // Ends the connection.
    void leave()
    {
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
    }

    bool send(const std::string& bytes)
    {
        std::lock_guard lock(sendLock_);
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }
    static std::string word(uint32_t w)
    {
        std::string out;
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((w >> shift) & 0xff);
        return out;
    }

  private:
    static uint32_t wordAt(const std::string& b, std::size_t at)
    {
        uint32_t w = 0;
        for (std::size_t i = 0; i < 4; ++i)
            w = (w << 8) | static_cast<uint8_t>(b[at + i]);
        return w;
    }

    void readLoop()
    {
        std::string in;
        char buffer[65536];
        uint32_t hostFrame = 0; // the stamp of the host's last car state
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
            if (n > 0)
                in.append(buffer, static_cast<std::size_t>(n));
            std::size_t at = 0;
            for (;;) {
                if (in.size() - at < 4)
                    break;
                Unit u;
                u.word = wordAt(in, at);
                const bool operand = u.word == kPingReply || u.word == kOwnSlot || u.word == 11 ||
                                     u.word == kSlotLeft || u.word % 2 == 0;
                const std::size_t size = (operand ? 8 : 4) + (u.word % 2 == 0 ? u.word / 2 : 0);
                if (in.size() - at < size)
                    break;
                u.data = u.word % 2 == 0;
                if (operand)
                    u.operand = wordAt(in, at + 4);
                if (u.data)
                    u.payload = in.substr(at + 8, u.word / 2);
                at += size;
                if (u.data && u.operand == 0 && u.payload.size() >= 5 && u.payload[0] == 5)
                    hostFrame = wordAt(u.payload, 1);
                if (racing_ && u.data && u.operand == 0 && u.payload.size() >= 5 && u.payload[0] == 5)
                    sendUnit("\x05" + word(hostFrame) + std::string(24, '\0'));
                if (!u.data && u.word == kPing)
                    send(word(kPingReply) + word(frameZero_ ? 0 : hostFrame > 0 ? hostFrame - 1 : 0));
                if (u.data && u.operand == 0 && u.payload == chatLine("gg"))
                    sendUnit(chatLine("gg"));
                std::lock_guard lock(lock_);
                if (!u.data && u.word == kOwnSlot)
                    ownSlot_ = u.operand;
                units_.push_back(std::move(u));
                changed_.notify_all();
            }
            in.erase(0, at);
        }
        std::lock_guard lock(lock_);
        closed_ = true;
        changed_.notify_all();
    }

    int fd_ = -1;
    const bool reads_;
    std::atomic<bool> frameZero_{false};
    std::atomic<bool> racing_{false};
    std::mutex sendLock_;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Unit> units_;
    uint32_t ownSlot_ = 0xffffffff;
    bool closed_ = false;
};

// The lines from "results:" to "winner: ...".
std::string resultsOf(const std::string& output)
{
    const auto from = output.find("results:\n");
    const auto winner = output.find("winner: ", from);
    if (from == std::string::npos || winner == std::string::npos)
        return {};
    return output.substr(from, output.find('\n', winner) - from);
}

// The finish time the player `name` printed for itself is the one
// `results` list for it, driving `car`.
void expectOwnFinishListed(const std::string& results, const std::string& playerOutput,
                           const std::string& name, int car)
{
    std::smatch own;
    ASSERT_TRUE(std::regex_search(playerOutput, own, std::regex(R"(\nfinished: (\d\d:\d\d\.\d\d))")))
        << playerOutput;
    EXPECT_TRUE(std::regex_search(results, std::regex("\\d\\. " + name + " +car " + std::to_string(car) +
                                                      "  finished  " + own[1].str())))
        << own[1] << "\n"
        << results;
}

} // namespace

// At 1,000 frames a second the host sees each player's car states well behind
// that player's clock: every finish is still taken as counted.
TEST_F(HostNetTest, ThreePlayersMeetRaceThreeLapsAndSeeTheSameResults)
{
    for (const int rate : {300, 1000}) {
        SCOPED_TRACE(rate);
        frameRate = rate;
        threePlayersRace();
    }
}

void HostNetTest::threePlayersRace()
{
    const HeldPort held(HeldPort::kForAHost);
    const std::string port = std::to_string(held.port());
    std::vector<std::pair<std::string, pid_t>> started;
    started.emplace_back(
        "host", start("host", {"net-host", "--data", "hana", "--name", "Hana", "--car", "0", "--port", port,
                               "--players", "3", "--track", "rome", "--laps", "3", "--timeout", kRaceLimit}));
    started.emplace_back("abe", start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--car", "1",
                                              "--port", port, "--timeout", kRaceLimit}));
    started.emplace_back("bea", start("bea", {"net-join", "--data", "bea", "--name", "Bea", "--car", "2",
                                              "--port", port, "--timeout", kRaceLimit}));
    const auto runs = finish(started, kWaitLimit);

    const std::vector<std::string> names{"Hana", "Abe", "Bea"};
    const std::vector<std::string> greetings{"chat: Hana: hello from Hana", "chat: Abe: hi from Abe",
                                             "chat: Bea: hi from Bea"};
    const std::string expectedResults = resultsOf(runs[0].output);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const HostRun& r = runs[i];
        ASSERT_EQ(r.exitCode, 0) << names[i] << ":\n" << r.output;
        for (const auto& g : greetings)
            EXPECT_NE(r.output.find(g), std::string::npos) << names[i] << " missed " << g << ":\n"
                                                           << r.output;
        EXPECT_NE(r.output.find("track: rome, variant 0, forward, 3 laps"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("lap 3: "), std::string::npos) << r.output;
        EXPECT_EQ(resultsOf(r.output), expectedResults) << names[i];

        // The own finish time is the one everyone else has for this player.
        std::smatch own;
        ASSERT_TRUE(std::regex_search(r.output, own, std::regex(R"(\nfinished: (\d\d:\d\d\.\d\d))")))
            << r.output;
        const std::regex row("\\d\\. " + names[i] + " +car " + std::to_string(i) + "  finished  " +
                             own[1].str() + "  best lap \\d\\d:\\d\\d\\.\\d\\d");
        EXPECT_TRUE(std::regex_search(expectedResults, row)) << names[i] << " " << own[1] << "\n"
                                                             << expectedResults;
        // Each player keeps its own profile in its own folder.
        EXPECT_TRUE(fs::exists(dir / (i == 0 ? "hana" : i == 1 ? "abe" : "bea") / "game" / "car.pro"));
    }
    EXPECT_NE(expectedResults.find("winner: "), std::string::npos) << runs[0].output;
}

// Abe's clock runs up to a second of frames ahead of the host's. The host is
// stopped once Abe has run a lap and goes on once Abe has finished: Abe's car
// states and finish all reach it late, far ahead of its clock, and the finish
// is taken as counted, with the same results everywhere.
TEST_F(HostNetTest, AFinishThatReachesTheHostLateIsTaken)
{
    frameRate = 1000;
    const HeldPort held(HeldPort::kForAHost);
    const std::string port = std::to_string(held.port());
    const pid_t host =
        start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", port, "--players", "2",
                       "--track", "rome", "--laps", "2", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", 120s));
    const pid_t abe = start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--car", "1", "--port",
                                    port, "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("abe", abe, "lap 1: ", 240s));
    ::kill(host, SIGSTOP);
    const bool finished = waitForOutput("abe", abe, "\nfinished: ", 240s);
    ::kill(host, SIGCONT);
    ASSERT_TRUE(finished);
    const auto runs = finish({{"host", host}, {"abe", abe}}, kWaitLimit);
    for (const auto& r : runs)
        EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(runs[0].output.find("refused"), std::string::npos) << runs[0].output;
    expectOwnFinishListed(resultsOf(runs[0].output), runs[1].output, "Abe", 1);
    EXPECT_EQ(resultsOf(runs[0].output), resultsOf(runs[1].output));
}

TEST_F(HostNetTest, RefusesBadArgumentsAndGivesUpWithoutAHost)
{
    const HeldPort nobody;
    for (std::vector<std::string> args : {std::vector<std::string>{"net-host", "--players", "7"},
                                          {"net-host", "--track", "madrid"},
                                          {"net-join", "--players", "3"},
                                          {"net-join", "--car", "3"},
                                          {"net-join", "--name", "../x"},
                                          {"net-host", "--name", "a\\b"},
                                          // Names the lobby could not use.
                                          {"net-host", "--name", "a: b"},
                                          {"net-host", "--name", "\u200b\u202e"},
                                          {"net-host", "--name", std::string(65529, 'x')},
                                          {"net-join", "--name", std::string(70000, 'x')}}) {
        // Let through, a program would end at once, and not for its arguments.
        args.insert(args.end(), {"--port", std::to_string(nobody.port()), "--timeout", "1"});
        const auto runs = finish({{"bad", start("bad", args)}}, kWaitLimit);
        EXPECT_EQ(runs[0].exitCode, 2) << args[1] << "\n" << runs[0].output;
    }
    const auto runs = finish({{"alone", start("alone", {"net-join", "--data", "alone", "--port",
                                                        std::to_string(nobody.port()), "--timeout", "1"})}},
                             kWaitLimit);
    EXPECT_EQ(runs[0].exitCode, 1) << runs[0].output;
    EXPECT_NE(runs[0].output.find("no host"), std::string::npos) << runs[0].output;
}

// ---------------------------------------------------------------- players who vanish

// The host and two players, racing one lap.
class HostNetVanishTest : public HostNetTest {
  protected:
    void startThree()
    {
        port = std::to_string(held.port());
        host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", port, "--players",
                              "3", "--track", "rome", "--laps", "1", "--timeout", kRaceLimit});
        abe = start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--car", "1", "--port", port,
                            "--timeout", kRaceLimit});
        bea = start("bea", {"net-join", "--data", "bea", "--name", "Bea", "--car", "2", "--port", port,
                            "--timeout", kRaceLimit});
    }

    const HeldPort held{HeldPort::kForAHost};
    std::string port;
    pid_t host = -1, abe = -1, bea = -1;
};

TEST_F(HostNetVanishTest, TheHostKilledMidRaceEndsBothPlayersAtOnce)
{
    startThree();
    ASSERT_TRUE(waitForOutput("abe", abe, "race started", 240s));
    ASSERT_TRUE(waitForOutput("bea", bea, "race started", 240s));
    ::kill(host, SIGKILL);
    reap(host);
    const auto killed = std::chrono::steady_clock::now();

    std::vector<std::chrono::steady_clock::time_point> ended;
    const auto runs = finish({{"abe", abe}, {"bea", bea}}, kWaitLimit, &ended);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].exitCode, 1) << runs[i].output;
        EXPECT_NE(runs[i].output.find("the host left"), std::string::npos) << runs[i].output;
        // Far below the race's limit, which is what a player who missed the
        // host's going would wait out.
        EXPECT_LT(ended[i] - killed, 60s) << runs[i].output;
    }
}

TEST_F(HostNetVanishTest, APlayerKilledMidRaceLetsTheOthersFinishWithoutWaitingForIt)
{
    startThree();
    ASSERT_TRUE(waitForOutput("abe", abe, "race started", 240s));
    ::kill(abe, SIGKILL);
    reap(abe);
    ASSERT_TRUE(waitForOutput("host", host, "winner: ", 240s));
    const auto results = std::chrono::steady_clock::now();

    std::vector<std::chrono::steady_clock::time_point> ended;
    const auto runs = finish({{"host", host}, {"bea", bea}}, kWaitLimit, &ended);
    for (const auto& r : runs) {
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // The list shrank under the lobby's and the race's reads, and nothing
        // was asked that is not there.
        EXPECT_EQ(r.output.find("engine: "), std::string::npos) << r.output;
        // Numbered by place, the finishers first; Abe after them, with no time.
        EXPECT_TRUE(std::regex_search(
            resultsOf(r.output), std::regex(R"(results:\n  1\. \S+ +car \d  finished  .*\n)"
                                            R"(  2\. \S+ +car \d  finished  .*\n   - Abe +car 1  left\n)")))
            << r.output;
    }
    EXPECT_EQ(resultsOf(runs[0].output), resultsOf(runs[1].output));
    // Nobody waits out the farewell for the player who left.
    EXPECT_LT(ended[0] - results, 20s) << runs[0].output;
}

// A peer that passes the handshake, names itself and chats with terminal
// control sequences, sends what only the host sends or only a racer sends (a
// track, a finish in 5 s, a give-up), then a unit longer than any the host
// takes and is dropped. The host names each of these. A player who comes
// later takes its slot clean: it still hears the host's greeting, the lobby
// starts with those present on the host's track, its result is its own, and
// nobody's terminal got the sequences.
TEST_F(HostNetTest, APlayerDroppedFromTheLobbyDoesNotStallItAndPeerTextIsEscaped)
{
    const HeldPort held(HeldPort::kForAHost);
    const std::string port = std::to_string(held.port());
    const pid_t host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", port,
                                      "--players", "2", "--laps", "1", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", 120s));
    {
        RawPeer eve(std::stoi(port));
        ASSERT_TRUE(eve.connected());
        ASSERT_TRUE(eve.echoIdent("pebble-drivers-demo"));
        // Client info: type 0, car x 2 + ready, the name and its zero; a chat.
        ASSERT_TRUE(eve.sendUnit(std::string("\0", 1) + RawPeer::words(0, 0).substr(4) +
                                 std::string("Eve\x1b[31m\0", 9)));
        ASSERT_TRUE(eve.sendUnit(std::string("\x01\x1b]0;owned\x07hi\x9b\0", 15)));
        ASSERT_TRUE(waitForOutput("host", host, "chat: Hana: hello from Hana", 120s));
        ASSERT_TRUE(waitForOutput("host", host, R"(chat: Eve\x1b[31m: \x1b]0;owned\x07hi\x9b)", 120s));
        ASSERT_TRUE(eve.sendUnit(std::string("\x02\x03\x02\x01\x09", 5)));
        ASSERT_TRUE(eve.sendUnit(std::string("\x07\0\0\0\0\0\0\x14\x40\0\0\0\0\0\0\x14\x40", 17)));
        ASSERT_TRUE(eve.sendUnit(std::string("\x06", 1)));
        ASSERT_TRUE(eve.send(RawPeer::words(0xfffffffe, 0)));
        ASSERT_TRUE(eve.waitUntilClosed());
    }
    const pid_t bea =
        start("bea", {"net-join", "--data", "bea", "--name", "Bea", "--port", port, "--timeout", kRaceLimit});
    const auto runs = finish({{"host", host}, {"bea", bea}}, kWaitLimit);
    for (const auto& r : runs) {
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_NE(r.output.find("chat: Hana: hello from Hana"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("chat: Bea: hi from Bea"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("track: paris, variant 0, forward, 1 laps"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << r.output;
    }
    EXPECT_NE(runs[0].output.find(R"(lobby: Hana (car 0, me), Eve\x1b[31m (car 0))"), std::string::npos)
        << runs[0].output;
    // The host names what it refused and whom it dropped, and nothing else.
    const std::string eve = R"(engine: net: slot 1 (Eve\x1b[31m): )";
    const std::vector<std::string> named{
        eve + "refused a track selection: only the host sends it\n",
        eve + "refused a finished report: not while in the lobby\n",
        eve + "refused a give-up: not while in the lobby\n",
        eve + "dropped: a unit of 2147483647 bytes, more than the 65536 a unit may hold\n"};
    std::string engineLines;
    for (std::size_t at = 0; (at = runs[0].output.find("engine: ", at)) != std::string::npos;) {
        const std::size_t end = runs[0].output.find('\n', at) + 1;
        engineLines += runs[0].output.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(engineLines, named[0] + named[1] + named[2] + named[3]);
    EXPECT_EQ(runs[1].output.find("engine: "), std::string::npos) << runs[1].output;
    // Bea's result, as the host has it, is the one she raced.
    expectOwnFinishListed(resultsOf(runs[0].output), runs[1].output, "Bea", 0);
}

// Connections that never answer hold nobody up: a player joining while they
// are open is greeted at once, and the race runs.
TEST_F(HostNetTest, SilentConnectionsDoNotDelayAJoin)
{
    const HeldPort held(HeldPort::kForAHost), nobody;
    const std::string port = std::to_string(held.port());
    // The player's data first, so that it joins soon after it starts.
    EXPECT_EQ(finish({{"abe", start("abe", {"net-join", "--data", "abe", "--port",
                                            std::to_string(nobody.port()), "--timeout", "1"})}},
                     kWaitLimit)[0]
                  .exitCode,
              1);
    const pid_t host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", port,
                                      "--players", "2", "--laps", "1", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", 120s));
    // Three silent connections stay open all along.
    std::vector<std::unique_ptr<RawPeer>> silent;
    for (int i = 0; i < 3; ++i) {
        silent.push_back(std::make_unique<RawPeer>(std::stoi(port)));
        ASSERT_TRUE(silent.back()->connected());
    }
    const pid_t abe =
        start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--port", port, "--timeout", kRaceLimit});
    const auto runs = finish({{"host", host}, {"abe", abe}}, kWaitLimit);
    EXPECT_EQ(runs[0].exitCode, 0) << runs[0].output;
    EXPECT_EQ(runs[1].exitCode, 0) << runs[1].output;
    EXPECT_EQ(runs[1].output.find("no greeting"), std::string::npos) << runs[1].output;
}

// A thousand connections read the host's ident and never echo it, one after
// another; a player arrives once half of them are in and joins at its first
// try, while the rest come: the oldest silent ones give way to newer ones,
// and the host names the flood once.
TEST_F(HostNetTest, APlayerBehindAThousandSilentConnectionsJoinsAndTheFloodIsNamedOnce)
{
    constexpr int kFlood = 1000;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit raised = old;
    raised.rlim_cur = std::max<rlim_t>(old.rlim_cur, std::min<rlim_t>(old.rlim_max, 4096));
    if (raised.rlim_cur < kFlood + 200)
        GTEST_SKIP() << "needs " << kFlood + 200 << " descriptors, the hard limit is " << old.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &raised), 0);
    struct Restore {
        rlimit limit;
        ~Restore() { ::setrlimit(RLIMIT_NOFILE, &limit); }
    } restore{old};

    const HeldPort held(HeldPort::kForAHost), nobody;
    const int port = held.port();
    // The player's data first, so that it joins soon after it starts.
    EXPECT_EQ(finish({{"abe", start("abe", {"net-join", "--data", "abe", "--port",
                                            std::to_string(nobody.port()), "--timeout", "1"})}},
                     kWaitLimit)[0]
                  .exitCode,
              1);
    // A third player never comes: the host listens all along, while the rest
    // of the flood comes after the player.
    const pid_t host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port",
                                      std::to_string(port), "--players", "3", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", 120s));

    std::vector<int> flood;
    std::mutex lock;
    std::condition_variable halfIn;
    bool failed = false;
    std::thread flooding([&] {
        const std::string ident = "pebble-drivers-demo";
        for (int k = 0; k < kFlood; ++k) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const timeval guard{120, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof guard);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            std::string got(ident.size(), '\0');
            bool greeted = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            for (std::size_t have = 0; greeted && have < got.size();) {
                const ssize_t n = ::recv(fd, got.data() + have, got.size() - have, 0);
                greeted = n > 0;
                have += greeted ? static_cast<std::size_t>(n) : 0;
            }
            std::lock_guard hold(lock);
            flood.push_back(fd);
            failed = failed || !greeted || got != ident;
            if (k + 1 == kFlood / 2 || failed) {
                halfIn.notify_all();
                if (failed)
                    return;
            }
        }
    });
    {
        std::unique_lock hold(lock);
        halfIn.wait(hold, [&] { return failed || flood.size() >= kFlood / 2; });
    }
    const pid_t abe = start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--port",
                                    std::to_string(port), "--timeout", kRaceLimit});
    flooding.join();
    const bool joined = waitForOutput("host", host, "Abe (car 0)", 120s);
    for (const int fd : flood)
        ::close(fd);
    EXPECT_FALSE(failed) << flood.size() << " connections greeted";
    EXPECT_EQ(flood.size(), static_cast<std::size_t>(kFlood));
    ASSERT_TRUE(joined);
    ::kill(abe, SIGKILL);
    reap(abe);
    ::kill(host, SIGKILL);
    reap(host);
    const std::string abeSaid = testsupport::ReadOutput(dir / "abe.out");
    EXPECT_EQ(abeSaid.find("no greeting"), std::string::npos) << abeSaid;
    const std::string hostSaid = testsupport::ReadOutput(dir / "host.out");
    const std::string named =
        "engine: net: more than 256 connections have not echoed the ident: the oldest give way to new ones\n";
    EXPECT_NE(hostSaid.find(named), std::string::npos) << hostSaid;
    EXPECT_EQ(hostSaid.find(named), hostSaid.rfind(named)) << hostSaid;
}

// A joiner whose name another player has is told so by the host, and says so
// as it ends.
TEST_F(HostNetTest, AJoinerWhoseNameIsTakenIsToldWhy)
{
    const HeldPort held(HeldPort::kForAHost);
    const std::string port = std::to_string(held.port());
    const pid_t host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", port,
                                      "--players", "3", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", 120s));
    const pid_t abe =
        start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--port", port, "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "Abe (car 0)", 120s));
    const auto twin = finish({{"twin", start("twin", {"net-join", "--data", "twin", "--name", "Abe", "--port",
                                                      port, "--timeout", kRaceLimit})}},
                             kWaitLimit);
    EXPECT_EQ(twin[0].exitCode, 1) << twin[0].output;
    EXPECT_NE(
        twin[0].output.find("net-join: the host left: it refused the name \"Abe\": another player has it"),
        std::string::npos)
        << twin[0].output;
    ::kill(abe, SIGKILL);
    reap(abe);
    ::kill(host, SIGKILL);
    reap(host);
}

// ---------------------------------------------------------------- a player of our own

// The host, Abe (net-join) and Mal, a player of our own, racing one lap.
class HostNetHostileTest : public HostNetTest {
  protected:
    static constexpr auto kStep = 120s; // failure guard of each wait

    // The host and Abe start, and Mal joins, ready for the track; with
    // `greetHostOnly` Mal's one chat line goes to the host alone.
    void startWithMal(int players = 3, bool greetHostOnly = false)
    {
        port = held.port();
        host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", std::to_string(port),
                              "--players", std::to_string(players), "--track", "rome", "--laps", "1",
                              "--timeout", kRaceLimit});
        ASSERT_TRUE(waitForOutput("host", host, "hosting on port", kStep));
        abe = start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--car", "1", "--port",
                            std::to_string(port), "--timeout", kRaceLimit});
        mal = std::make_unique<HostilePeer>(port);
        ASSERT_TRUE(mal->join("Mal", false, greetHostOnly ? "" : "hi"));
        if (greetHostOnly) {
            ASSERT_TRUE(mal->sendUnit(HostilePeer::chatLine("psst"), 1));
        }
        // A track clears everyone's ready flag: Mal gets ready once it has it,
        // and greets Abe once Abe has greeted.
        ASSERT_TRUE(mal->waitFor(mal->dataFrom(true, "\x02"), kStep));
        ASSERT_TRUE(mal->waitFor(mal->dataFrom(false, "\x01"), kStep));
        ASSERT_TRUE(mal->sendUnit(HostilePeer::clientInfo("Mal", true)));
        if (!greetHostOnly) {
            ASSERT_TRUE(mal->sendUnit(HostilePeer::chatLine("hi Abe")));
        }
    }
    bool waitForStartRequest(int count = 1)
    {
        return mal->waitFor(mal->dataFrom(true, std::string("\x03\x00", 2)), kStep, count);
    }
    // The host's and Abe's game ready have come.
    bool waitForTheOthersReady()
    {
        return mal->waitFor(mal->dataFrom(true, HostilePeer::kGameReady), kStep) &&
               mal->waitFor(mal->dataFrom(false, HostilePeer::kGameReady), kStep);
    }
    // The host and Abe run to their end.
    std::vector<HostRun> finishBoth() { return finish({{"host", host}, {"abe", abe}}, kWaitLimit); }
    // Both printed the same results, with Mal's row `malRow` after the two
    // finishers, and ended within the race.
    static void expectRaceWithout(const std::vector<HostRun>& runs, const std::string& malRow)
    {
        for (const auto& r : runs) {
            EXPECT_TRUE(
                std::regex_search(resultsOf(r.output),
                                  std::regex(R"(results:\n  1\. (Hana|Abe) +car \d  finished  .*\n)"
                                             R"(  2\. (Hana|Abe) +car \d  finished  .*\n   - Mal +car 0  )" +
                                             malRow + "\nwinner: (Hana|Abe) in ")))
                << r.output;
            EXPECT_EQ(r.output.find("did not"), std::string::npos) << r.output;
        }
        EXPECT_EQ(resultsOf(runs[0].output), resultsOf(runs[1].output));
    }
    // The lines of `output` the library wrote about peers.
    static std::string engineLines(const std::string& output)
    {
        std::string lines;
        for (std::size_t at = 0; (at = output.find("engine: ", at)) != std::string::npos;) {
            const std::size_t end = output.find('\n', at) + 1;
            lines += output.substr(at, end - at);
            at = end;
        }
        return lines;
    }

    const HeldPort held{HeldPort::kForAHost};
    int port = 0;
    pid_t host = -1, abe = -1;
    std::unique_ptr<HostilePeer> mal;
};

// Mal accepts the start and leaves once the host and Abe have sent game
// ready: they start without it.
TEST_F(HostNetHostileTest, AGuestWhoAcceptsAndLeavesAfterTheOthersAreReadyLetsThemStart)
{
    ASSERT_NO_FATAL_FAILURE(startWithMal());
    ASSERT_TRUE(waitForStartRequest());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(waitForTheOthersReady());
    mal->leave();
    const auto runs = finishBoth();
    for (const auto& r : runs)
        EXPECT_EQ(r.exitCode, 0) << r.output;
    expectRaceWithout(runs, "left");
}

// Mal accepts and gives up while the others load: they start, and Mal is
// listed as having given up (a race not everyone present finished fails).
TEST_F(HostNetHostileTest, AGuestWhoGivesUpWhileLoadingLetsTheOthersStart)
{
    ASSERT_NO_FATAL_FAILURE(startWithMal());
    ASSERT_TRUE(waitForStartRequest());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGiveUp));
    const auto runs = finishBoth();
    for (const auto& r : runs)
        EXPECT_EQ(r.exitCode, 1) << r.output;
    expectRaceWithout(runs, "gave up");
}

// Mal's one chat line goes to the host alone: the host shows it, Abe never
// sees it and gets ready all the same, and the race runs.
TEST_F(HostNetHostileTest, AChatLineToTheHostAloneHoldsNoLobby)
{
    ASSERT_NO_FATAL_FAILURE(startWithMal(3, true));
    ASSERT_TRUE(waitForStartRequest());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGiveUp));
    const auto runs = finishBoth();
    expectRaceWithout(runs, "gave up");
    EXPECT_NE(runs[0].output.find("chat: Mal: psst\n"), std::string::npos) << runs[0].output;
    EXPECT_EQ(runs[1].output.find("psst"), std::string::npos) << runs[1].output;
    EXPECT_EQ(engineLines(runs[0].output), "") << runs[0].output;
}

// Mal refuses the start once Abe has accepted it, gets ready again, accepts
// the next request, sends 400 car states and claims a finish of 12.5 s as the
// race starts and gives up: the host asks again once, Abe accepts the second
// request too, the claim is refused and named, and the race runs.
TEST_F(HostNetHostileTest, OneRefusalAfterAnotherAcceptedIsAskedAgainOnce)
{
    ASSERT_NO_FATAL_FAILURE(startWithMal());
    ASSERT_TRUE(waitForStartRequest());
    ASSERT_TRUE(mal->waitFor(mal->dataFrom(false, HostilePeer::kAccept), kStep));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kRefuse));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::clientInfo("Mal", true)));
    ASSERT_TRUE(waitForStartRequest(2));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(mal->waitFor(mal->dataFrom(false, HostilePeer::kAccept), kStep, 2));
    ASSERT_TRUE(waitForTheOthersReady());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGameReady));
    ASSERT_TRUE(mal->waitFor(HostilePeer::control(HostilePeer::kStart), kStep));
    // A finish of 12.5 s at the start is no finish, not even after a burst
    // of car states.
    const std::string state = "\x05" + HostilePeer::word(1) + std::string(24, '\0');
    for (int i = 0; i < 400; ++i)
        ASSERT_TRUE(mal->sendUnit(state));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::finished(12.5, 12.5)));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGiveUp));
    const auto runs = finishBoth();
    expectRaceWithout(runs, "gave up");
    // Its states moved its car nowhere: no lap was counted.
    EXPECT_EQ(engineLines(runs[0].output),
              "engine: net: slot " + std::to_string(mal->ownSlot()) +
                  " (Mal): refused a finished report: its car has done 0 of 1 laps\n");
    const std::string refused = "the start was refused; the lobby is open again\n";
    const auto& hostOut = runs[0].output;
    EXPECT_NE(hostOut.find(refused), std::string::npos) << hostOut;
    EXPECT_EQ(hostOut.find(refused), hostOut.rfind(refused)) << hostOut;
    // Abe answered both requests, and no other.
    EXPECT_FALSE(mal->waitFor(mal->dataFrom(false, HostilePeer::kAccept), 0s, 3));
    EXPECT_FALSE(mal->waitFor(mal->dataFrom(false, HostilePeer::kRefuse), 0s));
}

// Mal sends its start accept to the host alone and a chat line to nobody, then
// its accept, game ready (before the host's, which alone does not start the
// race) and a finished report of 0 s: each forged unit is refused and named,
// and the winner is one who raced.
TEST_F(HostNetHostileTest, ForgedFinishesAndUnitsAddressedToOnePlayerAreRefusedAndNamed)
{
    ASSERT_NO_FATAL_FAILURE(startWithMal());
    ASSERT_TRUE(waitForStartRequest());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept, 1));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::chatLine("psst"), 0xffffffff));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGameReady));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::finished(0, 0)));
    ASSERT_TRUE(mal->waitFor(HostilePeer::control(HostilePeer::kStart), kStep));
    // Three frames into the race, racing, it claims 0.01 s.
    mal->race();
    ASSERT_TRUE(mal->waitFor(mal->dataFrom(true, "\x05"), kStep, 3));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::finished(0.01, 0.01)));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGiveUp));
    const auto runs = finishBoth();
    expectRaceWithout(runs, "gave up");
    const std::string slot = "engine: net: slot " + std::to_string(mal->ownSlot()) + " (Mal): ";
    EXPECT_EQ(engineLines(runs[0].output),
              slot + "refused a start accept addressed to the host only: it goes to everyone\n" + slot +
                  "refused a chat line addressed to nobody (address 4294967295) only: it goes to everyone\n" +
                  slot + "refused a finished report: not while ready to race\n");
    EXPECT_EQ(runs[0].output.find("psst"), std::string::npos) << runs[0].output;
    EXPECT_EQ(engineLines(runs[1].output), "") << runs[1].output;
}

// Mal races without end, sending its car states and a chat line: past
// --max-frames the race ends for the host, which lists Mal as not finished,
// prints the results and leaves.
TEST_F(HostNetHostileTest, PastMaxFramesTheHostEndsTheRaceWithAGuestStillRacing)
{
    port = held.port();
    host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", std::to_string(port),
                          "--players", "2", "--laps", "1", "--max-frames", "300", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", kStep));
    mal = std::make_unique<HostilePeer>(port);
    ASSERT_TRUE(mal->join("Mal", false));
    ASSERT_TRUE(mal->waitFor(mal->dataFrom(true, "\x02"), kStep));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::clientInfo("Mal", true)));
    ASSERT_TRUE(waitForStartRequest());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(mal->waitFor(mal->dataFrom(true, HostilePeer::kGameReady), kStep));
    mal->race();
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGameReady));
    ASSERT_TRUE(mal->waitFor(mal->dataFrom(true, "\x05"), kStep, 100));
    ASSERT_TRUE(mal->sendUnit(HostilePeer::chatLine("still here")));
    const auto runs = finish({{"host", host}}, kWaitLimit);
    const std::string& out = runs[0].output;
    EXPECT_EQ(runs[0].exitCode, 1) << out;
    EXPECT_NE(out.find("race ended after 301 frames\n"), std::string::npos) << out;
    EXPECT_TRUE(std::regex_search(resultsOf(out), std::regex(R"(   - Mal +car 0  not finished\n)"))) << out;
    EXPECT_NE(out.find("winner: "), std::string::npos) << out;
}

// Mal names itself and reads nothing while Flo chats 4 MB: the host shows
// every line, names Mal and drops it once a unit to it waits past the send
// limit; Abe, joining after, races with the host.
TEST_F(HostNetHostileTest, AGuestThatStopsReadingIsNamedAndDroppedWithoutStallingTheHost)
{
    port = held.port();
    host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", std::to_string(port),
                          "--players", "2", "--laps", "1", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", kStep));
    // Before its name comes, the lobby shows Mal as such.
    HostilePeer deaf(port, false);
    ASSERT_TRUE(deaf.greet());
    ASSERT_TRUE(waitForOutput("host", host, "lobby: Hana (car 0, me), (no name yet) (car 0)\n", kStep));
    ASSERT_TRUE(deaf.sendUnit(HostilePeer::clientInfo("Mal", false)));
    HostilePeer flo(port);
    ASSERT_TRUE(flo.join("Flo", false, ""));
    // Mal's slot is the one before Flo's.
    ASSERT_TRUE(flo.waitFor(HostilePeer::control(HostilePeer::kOwnSlot), kStep));
    const uint32_t deafSlot = flo.ownSlot() - 1;
    constexpr int kLines = 64;
    const std::string text(62000, 'x');
    for (int i = 0; i < kLines; ++i)
        ASSERT_TRUE(flo.sendUnit(HostilePeer::chatLine(std::to_string(i) + text)));
    ASSERT_TRUE(flo.waitFor(HostilePeer::control(HostilePeer::kSlotLeft, deafSlot), kStep));
    flo.leave();
    abe = start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--port", std::to_string(port),
                        "--timeout", kRaceLimit});
    const auto runs = finishBoth();
    for (const auto& r : runs)
        EXPECT_EQ(r.exitCode, 0) << r.output.substr(0, 2000);
    const std::string& out = runs[0].output;
    const auto dropped = out.find("engine: net: slot " + std::to_string(deafSlot) + " (Mal): dropped: ");
    ASSERT_NE(dropped, std::string::npos) << engineLines(out);
    // Every line was shown.
    EXPECT_NE(out.find("chat: Flo: " + std::to_string(kLines - 1) + "xxx"), std::string::npos)
        << engineLines(out);
}

// ---------------------------------------------------------------- waits that end at a limit

// Cases that end only at a limit of the programs, tens of seconds: they run
// when PD_NET_LONG_TESTS is set.
class HostNetLongTest : public HostNetHostileTest {
  protected:
    void SetUp() override
    {
        HostNetHostileTest::SetUp();
        if (!std::getenv("PD_NET_LONG_TESTS"))
            GTEST_SKIP() << "set PD_NET_LONG_TESTS to run it";
    }
    // Stops the host, as a program frozen with its connections open.
    void freezeHost()
    {
        ::kill(host, SIGSTOP);
        frozen = true;
    }
    void TearDown() override
    {
        if (frozen)
            ::kill(host, SIGCONT);
        HostNetHostileTest::TearDown();
    }
    bool frozen = false;
};

// A host stopped in the lobby, before any race clock: the player pings it
// once it has been quiet, names it when the ping goes unanswered and ends.
TEST_F(HostNetLongTest, AHostFrozenInTheLobbyIsNamedAndLeft)
{
    port = held.port();
    host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", std::to_string(port),
                          "--players", "3", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", kStep));
    abe = start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--port", std::to_string(port),
                        "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("abe", abe, "lobby: Hana (car 0), Abe (car 0, me)", kStep));
    freezeHost();
    const auto runs = finish({{"abe", abe}}, kWaitLimit);
    EXPECT_EQ(runs[0].exitCode, 1) << runs[0].output;
    EXPECT_NE(runs[0].output.find("engine: net: the host: leaving it: no answer to a ping for 20000 ms\n"
                                  "net-join: the host left\n"),
              std::string::npos)
        << runs[0].output;
}

// A host stopped mid-race: the player names it and ends.
TEST_F(HostNetLongTest, AHostFrozenInTheRaceIsNamedAndLeft)
{
    frameRate = 30;
    port = held.port();
    host = start("host", {"net-host", "--data", "hana", "--name", "Hana", "--port", std::to_string(port),
                          "--laps", "3", "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("host", host, "hosting on port", kStep));
    abe = start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--port", std::to_string(port),
                        "--timeout", kRaceLimit});
    ASSERT_TRUE(waitForOutput("abe", abe, "race started", kStep));
    freezeHost();
    const auto runs = finish({{"abe", abe}}, kWaitLimit);
    EXPECT_EQ(runs[0].exitCode, 1) << runs[0].output;
    // Named: its silence, or what waits for it to read.
    EXPECT_NE(runs[0].output.find("engine: net: the host: leaving it: "), std::string::npos)
        << runs[0].output;
    EXPECT_NE(runs[0].output.find("net-join: the host left during the race\n"), std::string::npos)
        << runs[0].output;
}

// Mal accepts and then stays silent: once the host has waited its limit for
// Mal's game ready, it names and drops Mal, and the race starts without it.
TEST_F(HostNetLongTest, AGuestSilentAfterAcceptingIsDroppedAndTheOthersStart)
{
    ASSERT_NO_FATAL_FAILURE(startWithMal());
    ASSERT_TRUE(waitForStartRequest());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(waitForTheOthersReady());
    const auto runs = finishBoth();
    for (const auto& r : runs)
        EXPECT_EQ(r.exitCode, 0) << r.output;
    expectRaceWithout(runs, "left");
    EXPECT_EQ(engineLines(runs[0].output), "engine: net: slot " + std::to_string(mal->ownSlot()) +
                                               " (Mal): dropped: no game ready for 60000 ms\n");
}

// Mal races, sending its car states, but answers every ping with frame 0:
// once a wait for it runs out, the host names it as the one the lock-step
// waits for, drops it once it has held the race past the limit (about 20 s
// in all, at the full frame rate), and the race ends without it.
TEST_F(HostNetLongTest, AGuestWhoseClockStaysAtFrameZeroIsNamedAndDropped)
{
    ASSERT_NO_FATAL_FAILURE(startWithMal());
    ASSERT_TRUE(waitForStartRequest());
    mal->answerFrameZero();
    mal->race();
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kAccept));
    ASSERT_TRUE(waitForTheOthersReady());
    ASSERT_TRUE(mal->sendUnit(HostilePeer::kGameReady));
    const auto runs = finishBoth();
    for (const auto& r : runs)
        EXPECT_EQ(r.exitCode, 0) << r.output;
    expectRaceWithout(runs, "left");
    const std::string who = "engine: net: slot " + std::to_string(mal->ownSlot()) + R"( \(Mal\): )";
    EXPECT_TRUE(std::regex_search(
        engineLines(runs[0].output),
        std::regex(who + R"(the lock-step waits for it \(its frame 0, the host's \d+\)\n)" + who +
                   R"(dropped: the lock-step waited for it for 10000 ms \(its frame 0, the host's \d+\)\n)")))
        << runs[0].output;
}
