// engine_host race --scores: the autopiloted car's best lap of a race goes
// to the score service with the race's table and car, and the tables come
// back printed.
#include "ohs_fixtures.h"
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <regex>

extern char** environ;

// A one-lap race with no other drivers or traffic is run in engine_host with --scores, and the
// submission that reaches the score server is checked against the lap time the host prints.
TEST(RaceScores, TheBestLapOfTheRaceIsSubmitted)
{
    scoreserver::ScoreServer server{{ohstest::kTestKey}};
    ASSERT_TRUE(server.start());
    server.setTables(ohstest::sampleTables(""));
    enginetest::TempDir dir;
    enginetest::writeFile(dir.path() / "score.key", "000102030405060708090a0b0c0d0e0f\n");

    // PD_PAK_PASSWORD is added for the race data; apart from sanitizer options, nothing else is
    // inherited from the test's environment.
    std::vector<std::string> env = {"PD_ENGINE_LIBRARY=" ENGINE_LIBRARY_PATH, "PD_SCORE_URL=" + server.baseUrl(),
                                    "PD_SCORE_KEY_FILE=" + dir / "score.key", "PD_PAK_PASSWORD=demo", "no_proxy=*"};
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("ASAN_OPTIONS=", 0) == 0 || v.rfind("UBSAN_OPTIONS=", 0) == 0 || v.rfind("TSAN_OPTIONS=", 0) == 0)
            env.push_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : env)
        envp.push_back(v.data());
    envp.push_back(nullptr);
    // Rome (track 2), variant 1, reversed: table 1 + 6 × 2 + 2 × 1 = 15.
    std::vector<std::string> args = {ENGINE_HOST_PATH, "race",    "--data",  dir / "data", "--track", "rome",
                                     "--variant",      "1",       "--reversed", "--laps", "1",       "--drivers",
                                     "0",              "--traffic", "0",      "--model",   "2",       "--scores",
                                     "alice"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = dir / "host-output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    // Stays -1 if the spawn fails, so the exit assertion below fails and shows the output.
    int status = -1;
    if (posix_spawn(&pid, ENGINE_HOST_PATH, &actions, nullptr, argv.data(), envp.data()) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(out);
    const std::string output{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    std::smatch best;
    // The groups capture the minutes, seconds and hundredths of the printed best lap.
    ASSERT_TRUE(std::regex_search(output, best, std::regex(R"(best lap: (\d\d):(\d\d)\.(\d\d) by car 0 \(autopilot\))")))
        << output;
    // The submitted time must read the same as the best lap printed above.
    EXPECT_NE(output.find("submitted " + best[1].str() + ":" + best[2].str() + "." + best[3].str()), std::string::npos)
        << output;
    EXPECT_NE(output.find("table 7: 3 rows"), std::string::npos) << output;

    const auto requests = server.requests();
    // Exactly one request, and it must parse as a submission; otherwise the server's problem text
    // is shown.
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(requests[0].submission) << requests[0].problem;
    const scoreserver::Submission& s = *requests[0].submission;
    EXPECT_EQ(s.name, "alice");
    EXPECT_EQ(s.car, 2);
    EXPECT_EQ(s.table, 15);
    // For example, 01:23.25 gives 60 + 23 + 0.25 = 83.25 seconds.
    const double shown = std::stoi(best[1]) * 60 + std::stoi(best[2]) + std::stoi(best[3]) / 100.0;
    // The submission carries whole seconds plus a 32-bit fraction, so fraction / 2^32 adds the
    // part below a second; the tolerance allows for the display rounding to hundredths.
    EXPECT_NEAR(s.seconds + s.fraction / 4294967296.0, shown, 0.0051);
}
