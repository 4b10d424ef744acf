// The score client against the score server on loopback: what it sends, what
// it accepts, and how updates end.
#include "held_port.h"
#include "ohs_fixtures.h"
#include "race_world.h"
#include "test_support.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>

using namespace engine;
using ohstest::ScoreServerTest;
using ohstest::waitUntil;
using scoreserver::Behaviour;

namespace {

// Every row of every table as last published.
std::string shown(Engine& e)
{
    // Flattens the counts and every row into one string, so that two snapshots can be compared
    // with a single assertion.
    const ScoreTables tables = e.state<ScoreClient>().tables();
    std::string text;
    for (int t = 0; t < kScoreTables; ++t) {
        // Each table's count is written too, so a change in the count alone still alters the text.
        text += "table " + std::to_string(tables.counts[t]) + "\n";
        for (const ScoreRow& r : tables.rows[t])
            text += std::string(r.nameText()) + " " + std::to_string(r.car) + " " + std::to_string(r.time) +
                    " " + scoreDateText(r) + "\n";
    }
    return text;
}

} // namespace

TEST_F(ScoreServerTest, ATableFetchShowsEveryRow)
{
    server.setTables(ohstest::sampleTables(""));
    api::ohsInit(e);
    EXPECT_EQ(updateAndWait(), HttpDownload::kFinished);
    // The sample set gives table 7 three rows. Its first row, at 83.25 s, is shown as "01:23.25".
    EXPECT_EQ(api::ohsTableGetRows(e, 7), 3);
    EXPECT_EQ(api::ohsTableGetName(e, 7, 0), "a");
    EXPECT_EQ(api::ohsTableGetCar(e, 7, 0), 3);
    EXPECT_EQ(api::ohsTableGetTime(e, 7, 0), "01:23.25");
    EXPECT_EQ(api::ohsTableGetDate(e, 7, 0), "2010-03-07");
    EXPECT_EQ(api::ohsTableGetTime(e, 0, 1), "01:01.50");
    EXPECT_EQ(api::ohsTableGetDate(e, 23, 0), "2099-12-31");
    // A row past the table's count but within the 25 rows reads as blank, with a zeroed time. This
    // differs from the empty strings returned outside the tables.
    EXPECT_EQ(api::ohsTableGetName(e, 7, 3), ""); // an unused row
    EXPECT_EQ(api::ohsTableGetTime(e, 7, 3), "00:00.00");
    EXPECT_EQ(api::ohsTableGetMaxRows(e), 25);
    // Indices truncate toward zero; outside the tables nothing is read.
    EXPECT_EQ(api::ohsTableGetName(e, 7.9, 0.5), "a");
    // -0.5 truncates to table 0 and 1.2 to row 1, which is table 0's second row.
    EXPECT_EQ(api::ohsTableGetName(e, -0.5, 1.2), "second");
    // Table 24 and row 25 are each one past the last valid index. NaN and 1e300 have no usable
    // integer value.
    const std::pair<double, double> outside[] = {{24, 0}, {0, 25}, {-1, 0}, {std::nan(""), 0}, {1e300, 0}};
    for (auto [t, r] : outside) {
        EXPECT_EQ(api::ohsTableGetName(e, t, r), "");
        EXPECT_EQ(api::ohsTableGetCar(e, t, r), 0);
        EXPECT_EQ(api::ohsTableGetTime(e, t, r), "");
        EXPECT_EQ(api::ohsTableGetDate(e, t, r), "");
        // For {0, 25}, only the row is outside, so table 0 still reports its two rows.
        EXPECT_EQ(api::ohsTableGetRows(e, t), t == 0 ? 2 : 0);
    }
}

TEST_F(ScoreServerTest, RepliesAcceptedAndRefused)
{
    struct Case {
        Behaviour behaviour;
        int status;
        bool applied;
    } cases[] = {
        {Behaviour::Normal, 1, true},
        {Behaviour::Chunked, 1, true},
        {Behaviour::NotFound, 2, false}, // a body of the right length under an error status
        {Behaviour::ShortReply, 2, false},
        {Behaviour::LongReply, 2, false},
        {Behaviour::RowCount26, 2, false}, // nothing at all applied
        {Behaviour::Redirect, 2, false},   // not followed
        {Behaviour::CloseBeforeReply, 2, false},
        {Behaviour::CloseMidReply, 2, false},
        {Behaviour::Oversize, 2, false},
    };
    // The index feeds SCOPED_TRACE and prefixes the table names. Each round's old and new sets
    // therefore differ from every other round's, so before and after cannot match by accident.
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i);
        // A first fetch puts one set of tables in place; the server then holds
        // another, and the reply under test decides which the client shows.
        server.setBehaviour(Behaviour::Normal);
        server.setTables(ohstest::sampleTables("old" + std::to_string(i)));
        ASSERT_EQ(updateAndWait(), 1);
        const auto before = shown(e);
        server.setTables(ohstest::sampleTables("new" + std::to_string(i)));
        const auto requestsBefore = server.requests().size();

        server.setBehaviour(c.behaviour);
        // Here status 1 is a completed, accepted update and 2 is a failed one. On failure the
        // client must keep the tables from the first fetch.
        EXPECT_EQ(updateAndWait(), c.status);
        const auto after = shown(e);
        if (c.applied) {
            EXPECT_NE(after, before);
            EXPECT_EQ(api::ohsTableGetName(e, 7, 0), "new" + std::to_string(i) + "a");
        } else {
            EXPECT_EQ(after, before);
        }
        // Each case costs exactly one request. In particular, the redirect is not followed with a
        // second one.
        EXPECT_EQ(server.requests().size(), requestsBefore + 1);
        ++i;
    }
}

TEST_F(ScoreServerTest, AClosedPortFails)
{
    // The URL names a port the recording server is not listening on. The update fails before any
    // request reaches it, and no position is found.
    const testsupport::HeldPort nobody;
    client().settings.baseUrl = "http://127.0.0.1:" + std::to_string(nobody.port()) + "/corvan/ohs/";
    EXPECT_EQ(updateAndWait(), 2);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(api::ohsGetPosition(e), -1);
}

TEST_F(ScoreServerTest, WithoutAWaitingTimeTheBarePathIsFetched)
{
    // Nothing has set a time, not even ohsInit.
    EXPECT_EQ(api::ohsGetTime(e), "");
    // Before any update has run, the status already reads 2.
    EXPECT_EQ(api::ohsUpdateGetStat(e), 2);
    ohsSetRace(e, 4, 7);
    api::ohsSetName(e, "a");
    EXPECT_EQ(updateAndWait(), 1);
    ASSERT_EQ(server.requests().size(), 1u);
    // With no waiting time, the request carries no data parameter, even though a car, a table and
    // a name are set.
    EXPECT_EQ(server.requests()[0].target, "/corvan/ohs/");
    EXPECT_FALSE(server.requests()[0].hasData);
}

TEST_F(ScoreServerTest, AWaitingTimeIsSubmittedAndThePositionFound)
{
    server.setTables(ohstest::sampleTables(""));
    api::ohsInit(e);
    ohsSetRace(e, 9, 7);
    // 85.5 s is shown as 01:25.50. It is sent as 85 whole seconds plus a 32-bit fraction of
    // 0x80000000, which is half of 2^32.
    ohsSetWaitingTime(e, 85.5);
    api::ohsSetName(e, "A player named at length"); // sent and found by its first 15 bytes
    EXPECT_EQ(api::ohsGetTime(e), "01:25.50");
    EXPECT_EQ(updateAndWait(), 1);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The submission travels as 64 hex digits in the data parameter, and the server decodes it
    // into the fields checked below.
    EXPECT_TRUE(std::regex_match(requests[0].target, std::regex("/corvan/ohs/\\?data=[0-9a-f]{64}")))
        << requests[0].target;
    ASSERT_TRUE(requests[0].submission) << requests[0].problem;
    const auto& s = *requests[0].submission;
    EXPECT_EQ(s.name, "A player named ");
    EXPECT_EQ(s.car, 9);
    EXPECT_EQ(s.seconds, 85u);
    EXPECT_EQ(s.fraction, 0x80000000u);
    EXPECT_EQ(s.table, 7);

    // The server ranks 85.5 s after 83.25 s.
    EXPECT_EQ(api::ohsTableGetName(e, 7, 1), "A player named ");
    EXPECT_EQ(api::ohsTableGetRows(e, 7), 4);
    EXPECT_EQ(api::ohsGetPosition(e), 1);

    // Reset withdraws the time and the table: the next request only fetches,
    // and the name no longer finds a row.
    api::ohsUpdateReset(e);
    EXPECT_EQ(api::ohsGetTime(e), "");
    EXPECT_EQ(updateAndWait(), 1);
    EXPECT_EQ(server.requests().back().target, "/corvan/ohs/");
    EXPECT_EQ(api::ohsGetPosition(e), -1);
}

TEST_F(ScoreServerTest, ARequestUnderAnotherKeyIsRefusedByTheServer)
{
    // The built-in key differs from the one the server expects. The server records a problem
    // instead of a submission, adds no row to table 2, and the client ends with status 2.
    client().settings.key = ScoreSettings::builtInScoreKey();
    ohsSetRace(e, 1, 2);
    ohsSetWaitingTime(e, 70);
    api::ohsSetName(e, "b");
    EXPECT_EQ(updateAndWait(), 2);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].submission);
    EXPECT_FALSE(server.requests()[0].problem.empty());
    EXPECT_TRUE(server.tables()[2].empty());
}

TEST_F(ScoreServerTest, AnUnusableKeyFileSubmitsNothing)
{
    enginetest::TempDir dir;
    enginetest::writeFile(dir.path() / "key", "not a key\n");
    enginetest::writeFile(dir.path() / "good", "000102030405060708090a0b0c0d0e0f\n");
    ASSERT_EQ(setenv("PD_SCORE_KEY_FILE", (dir / "key").c_str(), 1), 0);
    ASSERT_EQ(setenv("PD_SCORE_URL", server.baseUrl().c_str(), 1), 0);
    // Each call reads the two environment variables at that moment, so the settings are captured
    // between the setenv calls. The bad key file still leaves the URL in effect.
    const ScoreSettings bad = scoreSettingsFromEnvironment();
    ASSERT_EQ(setenv("PD_SCORE_KEY_FILE", (dir / "good").c_str(), 1), 0);
    const ScoreSettings good = scoreSettingsFromEnvironment();
    unsetenv("PD_SCORE_KEY_FILE");
    unsetenv("PD_SCORE_URL");
    const ScoreSettings defaults = scoreSettingsFromEnvironment();

    EXPECT_FALSE(bad.keyUsable);
    EXPECT_EQ(bad.baseUrl, server.baseUrl());
    EXPECT_TRUE(good.keyUsable);
    // The hex key file parses to the fixture's test key, as the engine holds it. With neither
    // variable set, the built-in key and the default URL apply.
    EXPECT_EQ(good.key, ohstest::engineKey(ohstest::kTestKey));
    EXPECT_TRUE(defaults.keyUsable);
    EXPECT_EQ(defaults.key, ScoreSettings::builtInScoreKey());
    EXPECT_EQ(defaults.baseUrl, kDefaultScoreUrl);

    client().settings = bad;
    ohsSetWaitingTime(e, 70);
    // With an unusable key and a waiting time, the update is refused at once, with return 0 and
    // status 2. The single request counted later shows that nothing was sent here.
    EXPECT_EQ(api::ohsUpdateTable(e), 0);
    EXPECT_EQ(api::ohsUpdateGetStat(e), 2);
    // Fetching alone needs no key.
    ohsSetWaitingTime(e, -1);
    EXPECT_EQ(updateAndWait(), 1);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ScoreServerTest, TheNameAndTableAreThoseOfTheRequest)
{
    server.setTables(ohstest::sampleTables(""));
    // The server holds its reply, so the name and race can change before the answer arrives.
    server.setBehaviour(Behaviour::Hold);
    ohsSetRace(e, 0, 7);
    api::ohsSetName(e, "b");
    ASSERT_EQ(api::ohsUpdateTable(e), 1);
    ASSERT_TRUE(waitUntil([&] { return !server.requests().empty(); }));
    // The game moves on while the reply is held back.
    api::ohsSetName(e, "first");
    ohsSetRace(e, 0, 0);
    server.release();
    ASSERT_TRUE(waitUntil([&] { return api::ohsUpdateGetStat(e) == 1; }));
    // Position 1 is found with the name and table the request was made with, not the "first" and
    // table 0 set while it was held.
    EXPECT_EQ(api::ohsGetPosition(e), 1);
}

TEST_F(ScoreServerTest, AbortEndsAnEndlessReplyPromptly)
{
    server.setTables(ohstest::sampleTables(""));
    ASSERT_EQ(updateAndWait(), 1);
    const auto before = shown(e);
    server.setBehaviour(Behaviour::EndlessSlow);
    ASSERT_EQ(api::ohsUpdateTable(e), 1);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
    // Status 0 marks an update still in progress.
    EXPECT_EQ(api::ohsUpdateGetStat(e), 0);

    const auto start = std::chrono::steady_clock::now();
    // The reply never ends, so the two-second bound shows the abort cuts the transfer short.
    // Afterwards the status is 2 and the previously shown tables are untouched.
    api::ohsUpdateAbort(e);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(api::ohsUpdateGetStat(e), 2);
    EXPECT_EQ(shown(e), before);
    // The server sees the connection end without having answered it.
    EXPECT_TRUE(waitUntil([&] { return server.requests()[1].ended; }));
    EXPECT_FALSE(server.requests()[1].answered);
}

TEST_F(ScoreServerTest, ASecondUpdateAbortsTheFirst)
{
    server.setTables(ohstest::sampleTables(""));
    server.setBehaviour(Behaviour::EndlessSlow);
    // The first update is left hanging on an endless reply. Starting another must abort it; its
    // request ends unanswered while the second is served normally.
    ASSERT_EQ(api::ohsUpdateTable(e), 1);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));

    server.setBehaviour(Behaviour::Normal);
    EXPECT_EQ(updateAndWait(), 1);
    EXPECT_EQ(api::ohsTableGetName(e, 7, 0), "a");
    // The client may finish before the server has recorded its answer.
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return server.requests()[1].ended; }));
    EXPECT_TRUE(server.requests()[1].answered);
    EXPECT_TRUE(waitUntil([&] { return server.requests()[0].ended; }));
    EXPECT_FALSE(server.requests()[0].answered);
}

TEST(ScoreClient, RaceHandOver)
{
    Engine e;
    // Before ohsInit: no time waits and no table is named.
    EXPECT_EQ(e.state<ScoreClient>().waitingTime, -1);
    EXPECT_EQ(e.state<ScoreClient>().tableIndex, kNoScoreTable);
    EXPECT_EQ(api::ohsGetPosition(e), -1);
    EXPECT_EQ(api::ohsGetRecord(e), 0);
    ohsSetWaitingTime(e, 83.25);
    ohsSetRecordBeaten(e);
    EXPECT_EQ(api::ohsGetTime(e), "01:23.25");
    // The flag is the race's own.
    EXPECT_EQ(api::ohsGetRecord(e), 1);
    // Clearing the race world's flag directly changes what ohsGetRecord returns.
    e.state<RaceWorld>().flags.recordBeaten = 0;
    EXPECT_EQ(api::ohsGetRecord(e), 0);
    // 59.999 rounds to 6000 hundredths instead of truncating to 59.99.
    ohsSetWaitingTime(e, 59.999); // hundredths carried into the seconds
    EXPECT_EQ(api::ohsGetTime(e), "01:00.00");
    ohsSetWaitingTime(e, 83.25);
    // Values that are no lap time leave the waiting time alone.
    for (double bad : {-0.5, -2.0, std::nan(""), HUGE_VAL, 4294967296.0})
        ohsSetWaitingTime(e, bad);
    EXPECT_EQ(api::ohsGetTime(e), "01:23.25");
    // A new track withdraws the time.
    ohsSetRace(e, 2, 11);
    EXPECT_EQ(api::ohsGetTime(e), "");
    EXPECT_EQ(e.state<ScoreClient>().carModel, 2);
    EXPECT_EQ(e.state<ScoreClient>().tableIndex, 11);
    // ohsInit sets the table back to kNoScoreTable, undoing the table set by ohsSetRace.
    api::ohsInit(e);
    EXPECT_EQ(e.state<ScoreClient>().tableIndex, kNoScoreTable);
}
