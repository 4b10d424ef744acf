// engine_host net-host and net-join, end to end: three programs, each with its
// own data, temporary folder and profile, meet in the lobby on 127.0.0.1,
// chat, choose car and track, race three laps in lock-step and print the same
// results.
#include "program_run.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A port nobody listens on just now.
int freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

using HostRun = testsupport::ProgramRun;

class HostNetTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "engine-net-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts engine_host in the scratch folder; its output goes to a file.
    pid_t start(const std::string& name, const std::vector<std::string>& args)
    {
        return testsupport::StartProgram(
            ENGINE_HOST_PATH, args,
            {"PD_ENGINE_LIBRARY=" ENGINE_LIBRARY_PATH, "PD_PAK_PASSWORD=demo", "PD_NET_FRAME_RATE=300"}, dir,
            dir / (name + ".out"));
    }

    // Waits for the programs started, killing those still running at the
    // limit.
    std::vector<HostRun> finish(const std::vector<std::pair<std::string, pid_t>>& started,
                                std::chrono::seconds limit)
    {
        std::vector<HostRun> runs(started.size());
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
                done[i] = true;
                --left;
            }
            if (left > 0 && std::chrono::steady_clock::now() > end) {
                for (std::size_t i = 0; i < started.size(); ++i) {
                    if (!done[i]) {
                        ::kill(started[i].second, SIGKILL);
                        waitpid(started[i].second, nullptr, 0);
                    }
                }
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        for (std::size_t i = 0; i < started.size(); ++i)
            runs[i].output = testsupport::ReadOutput(dir / (started[i].first + ".out"));
        return runs;
    }

    fs::path dir;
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
    const std::string port = std::to_string(freePort());
    std::vector<std::pair<std::string, pid_t>> started;
    started.emplace_back(
        "host", start("host", {"net-host", "--data", "hana", "--name", "Hana", "--car", "0", "--port", port,
                               "--players", "3", "--track", "rome", "--laps", "3", "--timeout", "240"}));
    started.emplace_back("abe", start("abe", {"net-join", "--data", "abe", "--name", "Abe", "--car", "1",
                                              "--port", port, "--timeout", "240"}));
    started.emplace_back("bea", start("bea", {"net-join", "--data", "bea", "--name", "Bea", "--car", "2",
                                              "--port", port, "--timeout", "240"}));
    const auto runs = finish(started, 280s);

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
        const auto runs = finish({{"bad", start("bad", args)}}, 60s);
        EXPECT_EQ(runs[0].exitCode, 2) << args[1] << "\n" << runs[0].output;
    }
    const auto runs = finish({{"alone", start("alone", {"net-join", "--data", "alone", "--port",
                                                        std::to_string(freePort()), "--timeout", "1"})}},
                             60s);
    EXPECT_EQ(runs[0].exitCode, 1) << runs[0].output;
    EXPECT_NE(runs[0].output.find("no host"), std::string::npos) << runs[0].output;
}
