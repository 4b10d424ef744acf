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
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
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
             "PD_PAK_PASSWORD=demo", "PD_NET_FRAME_RATE=300"},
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

// The lines from "results:" to "winner: ...".
std::string resultsOf(const std::string& output)
{
    const auto from = output.find("results:\n");
    const auto winner = output.find("winner: ", from);
    if (from == std::string::npos || winner == std::string::npos)
        return {};
    return output.substr(from, output.find('\n', winner) - from);
}

} // namespace

TEST_F(HostNetTest, ThreePlayersMeetRaceThreeLapsAndSeeTheSameResults)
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

TEST_F(HostNetTest, RefusesBadArgumentsAndGivesUpWithoutAHost)
{
    for (const std::vector<std::string>& args : {std::vector<std::string>{"net-host", "--players", "7"},
                                                 {"net-host", "--track", "madrid"},
                                                 {"net-join", "--players", "3"},
                                                 {"net-join", "--car", "3"},
                                                 {"net-join", "--name", "../x"}}) {
        const auto runs = finish({{"bad", start("bad", args)}}, kWaitLimit);
        EXPECT_EQ(runs[0].exitCode, 2) << args[1] << "\n" << runs[0].output;
    }
    const HeldPort nobody;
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
    std::smatch own;
    ASSERT_TRUE(std::regex_search(runs[1].output, own, std::regex(R"(\nfinished: (\d\d:\d\d\.\d\d))")))
        << runs[1].output;
    EXPECT_TRUE(std::regex_search(resultsOf(runs[0].output),
                                  std::regex("\\d\\. Bea +car 0  finished  " + own[1].str())))
        << own[1] << "\n"
        << runs[0].output;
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
