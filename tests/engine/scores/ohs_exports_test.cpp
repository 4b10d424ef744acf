// The score exports as a host reaches them: through libengine.so, and through
// engine_host's `scores` command, with the service named by the settings.
#include "built_path.h"
#include "held_port.h"
#include "ohs_fixtures.h"
#include "program_run.h"
#include "test_support.h"

namespace {

using scoreserver::Behaviour;

// Each test gets a started recording server serving the sample tables, and a temporary directory
// holding a key file whose hex text spells the bytes 0 to 15, the same bytes as kTestKey, which
// the server was built with, so client and server share one key.
class ScoreExportsTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // An ASSERT in SetUp ends the test before its body runs, so no test talks to a server that
        // failed to start.
        ASSERT_TRUE(server.start());
        // With an empty tag the row names are plain: table 7 holds "a", "b" and "c" with cars 3 to
        // 5, and table 23 holds one row dated 2099-12-31, which the tests below look for.
        server.setTables(ohstest::sampleTables(""));
        enginetest::writeFile(dir.path() / "score.key", "000102030405060708090a0b0c0d0e0f\n");
    }

    using Run = testsupport::ProgramRun;

    // engine_host with `args`, the settings naming `url` and the test key.
    Run host(const std::vector<std::string>& args, const std::string& url)
    {
        // Runs engine_host from beside this test program, with settings only in its environment:
        // the library to load, the service address, the key file, and no_proxy=* so that a proxy
        // set in the environment is not used for the loopback request.
        return testsupport::RunProgram(
            testsupport::BesideThisProgram(ENGINE_HOST_PATH), args,
            {"PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH),
             "PD_SCORE_URL=" + url, "PD_SCORE_KEY_FILE=" + (dir.path() / "score.key").string(), "no_proxy=*"},
            {}, dir.path() / "host-output");
    }

    ohstest::RecordingServer server{ohstest::kTestKey};
    enginetest::TempDir dir;
};

} // namespace

// Drives the exported functions of the library in this process, with the settings taken from this
// process's environment.
TEST_F(ScoreExportsTest, ThroughTheLibrary)
{
    // The settings are read when the score client is first used.
    ASSERT_EQ(setenv("PD_SCORE_URL", server.baseUrl().c_str(), 1), 0);
    // Both variables must be set before lib is built, because the score client reads them on first
    // use.
    ASSERT_EQ(setenv("PD_SCORE_KEY_FILE", (dir / "score.key").c_str(), 1), 0);
    enginetest::EngineLibrary lib;
    // Before any update the status reads 2, the same value seen after an abort below, and the time
    // text is empty.
    EXPECT_EQ(lib.number("ohsUpdateGetStat"), 2);
    EXPECT_EQ(lib.text("ohsGetTime"), "");
    lib.number("ohsInit");
    lib.number("ohsSetName", "b");
    // A return of 1 means an update was started. The transfer runs on, so the test polls until the
    // status turns 1.
    ASSERT_EQ(lib.number("ohsUpdateTable"), 1);
    ASSERT_TRUE(ohstest::waitUntil([&] { return lib.number("ohsUpdateGetStat") == 1; }));
    // Row indexes start at 0: row 1 of table 7 is "b".
    EXPECT_EQ(lib.number("ohsTableGetRows", 7.0), 3);
    EXPECT_EQ(lib.text("ohsTableGetName", 7.0, 1.0), "b");
    EXPECT_EQ(lib.number("ohsTableGetCar", 7.0, 1.0), 4);
    // Row 0 of table 7 was sent as 83 seconds and a fraction of 0x40000000, a quarter of 2^32, so
    // 83.25 s, shown as minutes:seconds.hundredths, 01:23.25.
    EXPECT_EQ(lib.text("ohsTableGetTime", 7.0, 0.0), "01:23.25");
    EXPECT_EQ(lib.text("ohsTableGetDate", 23.0, 0.0), "2099-12-31");
    // 25 rows is also the most a table may hold before a reply is refused.
    EXPECT_EQ(lib.number("ohsTableGetMaxRows"), 25);
    EXPECT_EQ(lib.number("ohsGetPosition"), -1); // no track, no table
    EXPECT_EQ(lib.number("ohsGetRecord"), 0);
    // Table 24 is past the last table, and it reads as an empty name rather than an error.
    EXPECT_EQ(lib.text("ohsTableGetName", 24.0, 0.0), "");

    server.setBehaviour(Behaviour::EndlessSlow);
    ASSERT_EQ(lib.number("ohsUpdateTable"), 1);
    // EndlessSlow keeps the second request unanswered. Waiting until the server has recorded two
    // requests makes sure the abort below hits a transfer that is under way.
    ASSERT_TRUE(ohstest::waitUntil([&] { return server.requests().size() == 2; }));
    lib.number("ohsUpdateAbort");
    // After the abort the status is 2 again, and the tables from the first update stay readable.
    EXPECT_EQ(lib.number("ohsUpdateGetStat"), 2);
    EXPECT_EQ(lib.text("ohsTableGetName", 7.0, 1.0), "b");
    // These variables were set in this test process, so they are cleared for the tests that
    // follow.
    unsetenv("PD_SCORE_URL");
    unsetenv("PD_SCORE_KEY_FILE");
}

TEST_F(ScoreExportsTest, HostScoresCommand)
{
    // With --name the host looks for "b", row 1 of table 7, and prints it as position 2: positions
    // and row numbers shown start at 1.
    const Run ok = host({"scores", "--name", "b"}, server.baseUrl());
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    // The player's row, in the table that holds it.
    EXPECT_NE(ok.output.find("position: 2 in table 7\n"), std::string::npos) << ok.output;
    EXPECT_NE(ok.output.find("table 7: 3 rows\n"), std::string::npos) << ok.output;
    // The row number is right-aligned, then the name padded to a fixed width, the car, the time
    // and the date, which here is the row's default date.
    EXPECT_NE(ok.output.find("   1. a                car   3  01:23.25  2010-03-07\n"), std::string::npos)
        << ok.output;
    EXPECT_NE(ok.output.find("table 23: 1 rows\n"), std::string::npos);
    // Table 1 is empty and, without --table, is not listed.
    EXPECT_EQ(ok.output.find("table 1:"), std::string::npos);
    // The key never shows.
    EXPECT_EQ(ok.output.find("000102030405060708090a0b0c0d0e0f"), std::string::npos);

    // With --table only that table is printed, even when it has no rows (see also the check for
    // table 7 below).
    const Run one = host({"scores", "--table", "1"}, server.baseUrl());
    EXPECT_EQ(one.exitCode, 0) << one.output;
    EXPECT_NE(one.output.find("table 1: 0 rows\n"), std::string::npos) << one.output;
    EXPECT_NE(one.output.find("position: none (no --name given)\n"), std::string::npos) << one.output;
    const Run nobody = host({"scores", "--name", "zed", "--table", "1"}, server.baseUrl());
    EXPECT_NE(nobody.output.find("position: none (zed is in no table)\n"), std::string::npos)
        << nobody.output;
    EXPECT_EQ(one.output.find("table 7:"), std::string::npos);

    // An error status is a failed update, whatever the length of its body.
    server.setBehaviour(Behaviour::NotFound);
    // The status 404 makes the host exit 1 and print no table at all.
    const Run missing = host({"scores", "--table", "7"}, server.baseUrl());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.output.find("no tables received"), std::string::npos) << missing.output;
    EXPECT_EQ(missing.output.find("table 7:"), std::string::npos) << missing.output;

    server.setBehaviour(Behaviour::EndlessSlow);
    // The host stops waiting after 0.3 s of EndlessSlow and reports "no answer" with exit code 1.
    const Run slow = host({"scores", "--timeout", "0.3"}, server.baseUrl());
    EXPECT_EQ(slow.exitCode, 1);
    EXPECT_NE(slow.output.find("no answer"), std::string::npos) << slow.output;
}

// What went wrong is said: no answer, a reply too large, a reply that is not
// the tables, a refusal with its status.
TEST_F(ScoreExportsTest, HostScoresCommandSaysWhyAnUpdateFailed)
{
    // Each server behaviour is paired with the text expected after the host's failure prefix.
    // 16848 bytes is the exact length of a tables reply, so one byte more or less is refused.
    const struct {
        Behaviour behaviour;
        const char* said;
    } cases[] = {
        {Behaviour::NotFound, "refused with status 404"},
        {Behaviour::Redirect, "refused with status 302"},
        {Behaviour::Oversize, "a reply larger than 65536 bytes"},
        {Behaviour::ShortReply, "a reply that is not the score tables (16847 bytes, not 16848)"},
        {Behaviour::LongReply, "a reply that is not the score tables (16849 bytes, not 16848)"},
        {Behaviour::RowCount26, "a reply that is not the score tables (a table of more than 25 rows)"},
        {Behaviour::CloseBeforeReply, "no answer ("},
        {Behaviour::CloseMidReply, "an incomplete reply ("},
        {Behaviour::ResetMidReply, "an incomplete reply ("},
    };
    for (const auto& c : cases) {
        server.setBehaviour(c.behaviour);
        // Each case starts a new host process, so each sees only the behaviour set just before it.
        const Run run = host({"scores"}, server.baseUrl());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(std::string("engine: the score update failed: ") + c.said),
                  std::string::npos)
            << c.said << "\n"
            << run.output;
        EXPECT_EQ(run.output.find("table 7:"), std::string::npos) << run.output;
    }
    // No server answers on this port, so the connection fails and the message is "no answer"
    // followed by the client's own error text.
    const testsupport::HeldPort nobody;
    const Run closed = host({"scores"}, "http://127.0.0.1:" + std::to_string(nobody.port()) + "/corvan/ohs/");
    EXPECT_EQ(closed.exitCode, 1) << closed.output;
    EXPECT_NE(closed.output.find("the score update failed: no answer (Could"), std::string::npos)
        << closed.output;
}

// Table names come from the service: they reach the terminal escaped.
TEST_F(ScoreExportsTest, HostScoresCommandEscapesNames)
{
    scoreserver::Tables tables;
    // The first name holds an escape byte and a bell byte, and the second a newline. None of them
    // may reach the output raw.
    tables[4] = {ohstest::row("\x1b]0;pwn\x07", 1, 60, 0), ohstest::row("two\nlines", 2, 61, 0)};
    server.setTables(tables);
    const Run run = host({"scores", "--table", "4"}, server.baseUrl());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // Control bytes are printed as \x and two hex digits: 0x1b as \x1b, and the newline as \x0a.
    EXPECT_NE(run.output.find("   1. \\x1b]0;pwn\\x07"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("   2. two\\x0alines"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.output.find("two\n"), std::string::npos);
}

// --table takes 0 to 23: the last table is shown, the first number past it
// and a negative one are refused before the service is asked, named with
// what the option takes; so is an address the client cannot use.
TEST_F(ScoreExportsTest, TableOptionAtItsBounds)
{
    // 23 is the last table and is accepted.
    const Run last = host({"scores", "--table", "23"}, server.baseUrl());
    EXPECT_EQ(last.exitCode, 0) << last.output;
    EXPECT_NE(last.output.find("table 23: 1 rows\n"), std::string::npos) << last.output;
    // The request count is taken now, so that the check after the loop proves that no refused run
    // reached the service.
    const std::size_t asked = server.requests().size();
    const std::string authority = "127.0.0.1:" + std::to_string(server.port());
    // Each case holds the options after "scores", the address given as PD_SCORE_URL, and the text
    // the refusal must contain. Exit code 2 marks a refused command line or address, where 1 marks
    // a failed update.
    const struct {
        std::vector<std::string> args;
        std::string url;
        std::string said;
    } cases[] = {
        {{"--table", "24"}, server.baseUrl(), "scores: --table 24: not a table from 0 to 23"},
        {{"--table", "99"}, server.baseUrl(), "scores: --table 99: not a table from 0 to 23"},
        {{"--table", "-1"}, server.baseUrl(), "scores: --table -1: not a table from 0 to 23"},
        {{"--timeout", "soon"}, server.baseUrl(), "scores: --timeout soon: not a number of seconds"},
        {{"--table"}, server.baseUrl(), "scores: --table lacks its value"},
        {{"--tables", "1"}, server.baseUrl(), "scores: unknown option --tables"},
        {{}, "ftp://" + authority + "/corvan/ohs/", "scores: PD_SCORE_URL=ftp://" + authority},
        {{}, "http:/" + authority, "not an address of the score service (http://HOST/PATH)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"scores"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Run refused = host(args, c.url);
        EXPECT_EQ(refused.exitCode, 2) << c.said << ": " << refused.output;
        EXPECT_NE(refused.output.find(c.said), std::string::npos) << refused.output;
    }
    EXPECT_EQ(server.requests().size(), asked);
    // The scheme may be written in capitals.
    const Run capitals = host({"scores", "--table", "0"}, "HTTP://" + authority + "/corvan/ohs/");
    EXPECT_EQ(capitals.exitCode, 0) << capitals.output;
}
