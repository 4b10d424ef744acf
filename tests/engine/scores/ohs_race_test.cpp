// engine_host race --scores: the autopiloted car's best lap of a race goes
// to the score service with the race's table and car, and the tables come
// back printed.
#include "built_path.h"
#include "ohs_fixtures.h"
#include "program_run.h"
#include "test_support.h"

#include <regex>

// Runs a one-lap race with only the autopiloted car and no traffic, then checks the printed best
// lap against the single submission the server received.
TEST(RaceScores, TheBestLapOfTheRaceIsSubmitted)
{
    ohstest::RecordingServer server{ohstest::kTestKey};
    ASSERT_TRUE(server.start());
    server.setTables(ohstest::sampleTables(""));
    enginetest::TempDir dir;
    // The key file spells the bytes 0 to 15, matching the server's kTestKey.
    enginetest::writeFile(dir.path() / "score.key", "000102030405060708090a0b0c0d0e0f\n");

    // Rome (track 2), variant 1, reversed: table 1 + 6 × 2 + 2 × 1 = 15.
    const auto run = testsupport::RunProgram(
        testsupport::BesideThisProgram(ENGINE_HOST_PATH),
        {"race", "--data", dir.path() / "data", "--track", "rome", "--variant", "1", "--reversed", "--laps",
         "1", "--drivers", "0", "--traffic", "0", "--model", "2", "--scores", "alice"},
        {"PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH),
         "PD_SCORE_URL=" + server.baseUrl(), "PD_SCORE_KEY_FILE=" + (dir.path() / "score.key").string(),
         "PD_PAK_PASSWORD=demo", "no_proxy=*"},
        {}, dir.path() / "host-output");
    const std::string& output = run.output;
    ASSERT_EQ(run.exitCode, 0) << output;
    std::smatch best;
    // Captures the best lap's minutes, seconds and hundredths as printed for car 0.
    ASSERT_TRUE(std::regex_search(output, best,
                                  std::regex(R"(best lap: (\d\d):(\d\d)\.(\d\d) by car 0 \(autopilot\))")))
        << output;
    // The host must report submitting the very time it printed as the best lap.
    EXPECT_NE(output.find("submitted " + best[1].str() + ":" + best[2].str() + "." + best[3].str()),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("table 7: 3 rows"), std::string::npos) << output;

    const auto requests = server.requests();
    // Exactly one request reached the server: the submission, with the tables as its reply.
    ASSERT_EQ(requests.size(), 1u);
    // A request the server could not read has no submission, and its problem text explains why.
    ASSERT_TRUE(requests[0].submission) << requests[0].problem;
    const scoreserver::Submission& s = *requests[0].submission;
    EXPECT_EQ(s.name, "alice");
    // The car comes from --model 2.
    EXPECT_EQ(s.car, 2);
    EXPECT_EQ(s.table, 15);
    // The printed time converts back to seconds, e.g. 01:23.25 gives 60 + 23 + 0.25 = 83.25.
    const double shown = std::stoi(best[1]) * 60 + std::stoi(best[2]) + std::stoi(best[3]) / 100.0;
    // The submitted time is whole seconds plus a fraction of 2^32. The tolerance, just over half a
    // hundredth, holds only if the printed time is the submitted one rounded to hundredths.
    EXPECT_NEAR(s.seconds + s.fraction / 4294967296.0, shown, 0.0051);
}
