// The score exports as a host reaches them: through libengine.so, and through
// engine_host's `scores` command, with the service named by the settings.
#include "ohs_fixtures.h"
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>

extern char** environ;

namespace {

using scoreserver::Behaviour;

// Before each test the score server is started with the sample tables and the key file is written
// into the test's own folder.
class ScoreExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp ends the test before its body runs.
        ASSERT_TRUE(server.start());
        server.setTables(ohstest::sampleTables(""));
        // The host and the library find this file through PD_SCORE_KEY_FILE.
        enginetest::writeFile(dir.path() / "score.key", "000102030405060708090a0b0c0d0e0f\n");
    }

    struct Run {
        // Stays -1 when the spawn fails or the child ends other than by exiting.
        int exitCode = -1;
        std::string output;
    };

    // engine_host with `args`, the settings naming `url` and the test key.
    Run host(const std::vector<std::string>& args, const std::string& url)
    {
        // The child's environment is built from nothing: the library path, the server URL, the key
        // file and no_proxy=*, which keeps requests to the local server from going through a
        // proxy.
        std::vector<std::string> env = {"PD_ENGINE_LIBRARY=" ENGINE_LIBRARY_PATH, "PD_SCORE_URL=" + url,
                                        "PD_SCORE_KEY_FILE=" + dir / "score.key", "no_proxy=*"};
        // Sanitizer options are the only variables passed on from the test's own environment.
        for (char** e = environ; *e; ++e) {
            const std::string v = *e;
            if (v.rfind("ASAN_OPTIONS=", 0) == 0 || v.rfind("UBSAN_OPTIONS=", 0) == 0 || v.rfind("TSAN_OPTIONS=", 0) == 0)
                env.push_back(v);
        }
        // envp and argv point into env and all, which must stay alive until posix_spawn has
        // returned.
        std::vector<char*> envp;
        for (auto& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::vector<std::string> all = {ENGINE_HOST_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const std::string out = dir / "host-output";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stdout goes to a truncated file and stderr is duplicated onto it, so one
        // file holds both streams in the order they were written.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        Run run;
        pid_t pid = 0;
        // If the spawn fails, no child is waited for and the output read below is whatever the
        // file holds.
        if (posix_spawn(&pid, ENGINE_HOST_PATH, &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            // Blocks with no time limit until engine_host exits.
            waitpid(pid, &status, 0);
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after waitpid, so the file holds everything the child wrote.
        std::ifstream in(out);
        run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return run;
    }

    // The server accepts the same test key that SetUp writes to score.key.
    scoreserver::ScoreServer server{{ohstest::kTestKey}};
    enginetest::TempDir dir;
};

} // namespace

TEST_F(ScoreExportsTest, ThroughTheLibrary)
{
    // The settings are read when the score client is first used.
    ASSERT_EQ(setenv("PD_SCORE_URL", server.baseUrl().c_str(), 1), 0);
    ASSERT_EQ(setenv("PD_SCORE_KEY_FILE", (dir / "score.key").c_str(), 1), 0);
    enginetest::EngineLibrary lib;
    // Before any update the status is 2, the same value it returns after the abort below.
    EXPECT_EQ(lib.number("ohsUpdateGetStat"), 2);
    EXPECT_EQ(lib.text("ohsGetTime"), "");
    lib.number("ohsInit");
    lib.number("ohsSetName", "b");
    ASSERT_EQ(lib.number("ohsUpdateTable"), 1);
    // The update runs in the background, so the test polls until the status turns to 1 before
    // reading the tables.
    ASSERT_TRUE(ohstest::waitUntil([&] { return lib.number("ohsUpdateGetStat") == 1; }));
    EXPECT_EQ(lib.number("ohsTableGetRows", 7.0), 3);
    EXPECT_EQ(lib.text("ohsTableGetName", 7.0, 1.0), "b");
    EXPECT_EQ(lib.number("ohsTableGetCar", 7.0, 1.0), 4);
    EXPECT_EQ(lib.text("ohsTableGetTime", 7.0, 0.0), "01:23.25");
    EXPECT_EQ(lib.text("ohsTableGetDate", 23.0, 0.0), "2099-12-31");
    EXPECT_EQ(lib.number("ohsTableGetMaxRows"), 25);
    EXPECT_EQ(lib.number("ohsGetPosition"), -1); // no track, no table
    EXPECT_EQ(lib.number("ohsGetRecord"), 0);
    // A table with no rows gives an empty name.
    EXPECT_EQ(lib.text("ohsTableGetName", 24.0, 0.0), "");

    // With EndlessSlow the second update never completes; the test waits until the server has the
    // request, so the abort cuts off a request in flight.
    server.setBehaviour(Behaviour::EndlessSlow);
    ASSERT_EQ(lib.number("ohsUpdateTable"), 1);
    ASSERT_TRUE(ohstest::waitUntil([&] { return server.requests().size() == 2; }));
    lib.number("ohsUpdateAbort");
    EXPECT_EQ(lib.number("ohsUpdateGetStat"), 2);
    // The aborted update leaves the tables from the first update in place.
    EXPECT_EQ(lib.text("ohsTableGetName", 7.0, 1.0), "b");
    // Unset so later tests in the same process do not pick up this server's URL.
    unsetenv("PD_SCORE_URL");
    unsetenv("PD_SCORE_KEY_FILE");
}

TEST_F(ScoreExportsTest, HostScoresCommand)
{
    const Run ok = host({"scores", "--name", "b"}, server.baseUrl());
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_NE(ok.output.find("position: -1\n"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("table 7: 3 rows\n"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("   1. a                car   3  01:23.25  2010-03-07\n"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("table 23: 1 rows\n"), std::string::npos);
    // Table 1 is not in the default listing, but asked for by --table it is printed with 0 rows.
    EXPECT_EQ(ok.output.find("table 1:"), std::string::npos);
    // The key never shows.
    EXPECT_EQ(ok.output.find("000102030405060708090a0b0c0d0e0f"), std::string::npos);

    const Run one = host({"scores", "--table", "1"}, server.baseUrl());
    EXPECT_EQ(one.exitCode, 0) << one.output;
    EXPECT_NE(one.output.find("table 1: 0 rows\n"), std::string::npos) << one.output;
    EXPECT_EQ(one.output.find("table 7:"), std::string::npos);

    server.setBehaviour(Behaviour::EndlessSlow);
    // A slow server and a 0.3 timeout make the command exit with 1 and report that no answer came.
    const Run slow = host({"scores", "--timeout", "0.3"}, server.baseUrl());
    EXPECT_EQ(slow.exitCode, 1);
    EXPECT_NE(slow.output.find("no answer"), std::string::npos) << slow.output;
}
