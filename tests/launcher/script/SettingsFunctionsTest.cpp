/*
 * Drives the settings, progress, score, link, key-binding and script-stop functions through Lua on
 * the fixture's fresh script state. It then checks what they store in the process context and game
 * data, or what they leave on the stack. Each test runs a chunk with Run and reads results by
 * stack index or from the C++ fields directly, so a change in a field's type or in which field a
 * function reads shows up as a changed number. The engine settings live in the process context
 * rather than in the fixture's own state, which is why this fixture's teardown wipes them.
 */
#include "PEngineSettings.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PScriptArgs.h"
#include "PScriptObject.h"
#include "PScriptState.h"
#include "ScriptTestUtil.h"

#include <cstring>

namespace {

class SettingsFunctions : public ScriptTest {
  protected:
    // The settings belong to the process context, which outlives every fixture; resetting them
    // before the base teardown keeps one test's volumes and difficulty from reaching the next.
    void TearDown() override
    {
        ProcessContext().settings = EngineSettings{};
        ScriptTest::TearDown();
    }
    // The game data provided by the base SetUp, valid until TearDown resets the process state.
    GameData& Data() { return *Context().gameData; }
};

TEST_F(SettingsFunctions, SettingsKeepTheirFieldTypes)
{
    // Each value goes into a field of its own type: 0.3 is kept as a float, so it reads back as
    // the widened float rather than the double 0.3, and 2.9 is kept as an integer, 2; brightness
    // and resolution show the values of a fresh settings record.
    ASSERT_EQ(Run("SetSoundVolume(0.3) SetMusicVolume(0.75) SetMouse(-2) SetDifficulty(2.9)"), "");
    EXPECT_EQ(Number("GetSoundVolume()"), static_cast<double>(0.3f)); // 0.30000001192...
    EXPECT_NE(Number("GetSoundVolume()"), 0.3);
    EXPECT_EQ(Number("GetMusicVolume()"), 0.75);
    EXPECT_EQ(Number("GetMouse()"), -2);
    EXPECT_EQ(ProcessContext().settings.Difficulty, 2);
    EXPECT_EQ(Number("GetBrightness()"), 0.5);
    EXPECT_EQ(Number("GetCurrentResolution()"), 640);
}

TEST_F(SettingsFunctions, TheTwoDifficultiesReadDifferentValues)
{
    // GetDifficult: the game data's flag as a number; GetDifficulty: the
    // settings number as a boolean.
    ASSERT_EQ(Run("SetDifficulty(0) SetDifficult(true) return GetDifficult(), GetDifficulty()"), "");
    // The flag comes back as the number 1, while difficulty 0 reads as false; after the swap,
    // difficulty 3 reads as true and the cleared flag as 0.
    EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_EQ(lua_type(L, 2), LUA_TBOOLEAN);
    EXPECT_FALSE(lua_toboolean(L, 2));
    ASSERT_EQ(Run("SetDifficulty(3) SetDifficult(false) return GetDifficult(), GetDifficulty()"), "");
    EXPECT_EQ(lua_tonumber(L, 1), 0);
    EXPECT_TRUE(lua_toboolean(L, 2));
    // Difficulty number and flag set: every factor becomes 1.
    Data().damageFactor = 3;
    // With difficulty 3 still set, raising the flag resets the damage factor from 3 to 1.
    ASSERT_EQ(Run("SetDifficult(true)"), "");
    EXPECT_EQ(Data().damageFactor, 1.0f);
}

TEST_F(SettingsFunctions, ProgressCountersAndTheScoreStubs)
{
    // Race and mission share one field, so 4.8 sets the mission to 4; the passed count truncates
    // toward zero, -3.5 becoming -3.
    ASSERT_EQ(Run("SetCurrentRace(4.8) SetNumRacesPassed(-3.5)"), "");
    EXPECT_EQ(Data().currentMission, 4);
    EXPECT_EQ(Number("GetCurrentMission()"), 4);
    EXPECT_EQ(Number("GetCurrentRace()"), 4);
    EXPECT_EQ(Number("GetNumRacesPassed()"), -3);
    ASSERT_EQ(Run("SetCurrentMission(6.9)"), "");
    EXPECT_EQ(Data().currentMission, 6);
    EXPECT_EQ(Number("GetCurrentRace()"), 6);
    // The score is the game data's kill count.
    Data().kills = 12;
    EXPECT_EQ(Number("GetScore()"), 12);
    // Neither the score line nor the log is kept anywhere.
    std::filesystem::create_directories(root_ + "/data");
    // Each call is returned, so a stack depth of 0 shows that neither yields a value.
    for (const char* call : {"SetScoreLine('Bob', 3, 99)", "SaveLog('race over')"}) {
        ASSERT_EQ(Run(std::string("return ") + call), "");
        EXPECT_EQ(lua_gettop(L), 0) << call;
    }
    for (const auto& table : Data().scoreTables)
        EXPECT_TRUE(table.empty());
    EXPECT_TRUE(std::filesystem::is_empty(root_ + "/data"));
    // IsInTable gives false and GetScoreLine gives an empty text and 0, three values in all.
    ASSERT_EQ(Run("return IsInTable(1), GetScoreLine(3)"), "");
    ASSERT_EQ(lua_gettop(L), 3);
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "");
    EXPECT_EQ(lua_tonumber(L, 3), 0);
}

TEST_F(SettingsFunctions, SaveScoreWritesTheScoreTables)
{
    std::filesystem::create_directories(root_ + "/data");
    Data().scoreTables[0] = {{"Ann", 1, 4, 50}};
    Data().scoreTables[4] = {{"Bob", 0, 59, 9}, {"Cy", 2, 0, 0}};
    // Three records of five four-byte fields (table, name length, three numbers) make 60 bytes,
    // plus names of 3, 3 and 2 characters, for 68 bytes; the call itself returns nothing.
    ASSERT_EQ(Run("return SaveScore()"), "");
    EXPECT_EQ(lua_gettop(L), 0);
    // Per record: table, name length, name, three numbers.
    EXPECT_EQ(std::filesystem::file_size(root_ + "/data/scores.dat"), 3u * 4 * 5 + 3 + 3 + 2);
}

TEST_F(SettingsFunctions, RecordsAreListedAsNameAndTime)
{
    // GetRecords takes a one-based level, so GetRecords(2) reads table 1; the middle record has an
    // empty name, and its time lists as empty too.
    Data().scoreTables[1] = {{"Ann", 1, 4, 50}, {"", 9, 9, 9}, {"Bob", 12, 0, 7}};
    const char* listing = "local t = GetRecords(%s) local s = #t .. ':' "
                          "for i, r in ipairs(t) do s = s .. '[' .. r[1] .. '|' .. r[2] .. ']' end return s";
    // Formats the listing chunk with the given arguments and returns its text, or the error
    // message if the chunk failed.
    auto records = [&](const char* arguments) {
        char code[512];
        std::snprintf(code, sizeof code, listing, arguments);
        const std::string error = Run(code);
        return error.empty() ? std::string(lua_tostring(L, 1)) : error;
    };
    // Times print as two-digit minutes, seconds and hundredths: 1, 4, 50 gives 01:04:50.
    EXPECT_EQ(records("2"), "3:[Ann|01:04:50][|][Bob|12:00:07]");
    EXPECT_EQ(records("2, 'x', {}"), records("2")); // extra arguments change nothing
    EXPECT_EQ(records("1"), "0:");
    // Levels without a table: an empty table.
    EXPECT_EQ(records("0"), "0:");
    // Level 11 and the NaN from 0/0 also fall outside the tables.
    EXPECT_EQ(records("11"), "0:");
    EXPECT_EQ(records("0/0"), "0:");
}

// The best lap the player closed goes to the score table: not the round a
// lost race ended in, nor a round never driven; with no lap closed nothing
// is offered.
TEST_F(SettingsFunctions, PlayerRecordsOfferTheBestLapClosed)
{
    // Only rounds below the current one count as closed laps, bounded by the round count and by
    // the times actually recorded; a zero time is a lap never driven and is skipped.
    struct Case {
        std::vector<float> roundTimes;
        int32_t rounds;
        int32_t currentRound;
        const char* offered; // null: nothing offered
    };
    // First case: laps 65, 64.5 and 70 are all closed and the best, 64.5, offers 01:04:50; with
    // one round only 65 counts, giving 01:05:00.
    const Case cases[] = {
        {{65.0f, 64.5f, 70.0f}, 3, 4, "01:04:50"},
        {{65.0f, 64.5f, 70.0f}, 1, 2, "01:05:00"},
        {{75.25f}, 1, 2, "01:15:25"},
        {{59.999f}, 1, 2, "00:59:99"},
        {{65.0f, 64.5f}, 40, 41, "01:04:50"}, // only the rounds there are
        {{65.0f, 64.5f, 70.0f}, 3, 9, "01:04:50"},
        // Lost in the second lap: the first is closed, the second is not a lap.
        {{75.41f, 12.18f, 0.0f}, 3, 2, "01:15:41"},
        {{65.0f, 0.0f, 70.0f}, 3, 4, "01:05:00"},
        {{12.18f, 0.0f, 0.0f}, 3, 1, nullptr},
        {{12.18f, 0.0f, 0.0f}, 3, 0, nullptr}, // no round begun yet
        {{0.0f, 0.0f, 0.0f}, 3, 4, nullptr},
        {{}, 3, 4, nullptr},
    };
    Data().profileName = "Pat";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered ? c.offered : "none");
        // Table 2 is level 3's table, cleared so each case sees at most the one record it offers.
        Data().scoreTables[2].clear();
        Data().roundTimes = c.roundTimes;
        Data().roundsNumber = c.rounds;
        Data().currentRound = c.currentRound;
        ASSERT_EQ(Run("return CheckPlayerRecords(3)"), "");
        EXPECT_EQ(lua_toboolean(L, 1) != 0, c.offered != nullptr);
        ASSERT_EQ(Data().scoreTables[2].size(), c.offered ? 1u : 0u);
        if (c.offered) {
            // The offered record carries the profile name and the best lap's time.
            EXPECT_EQ(Text("GetRecords(3)[1][1] .. ' ' .. GetRecords(3)[1][2]"),
                      std::string("Pat ") + c.offered);
        }
    }
    Data().roundTimes = {65.0f};
    Data().roundsNumber = 1;
    Data().currentRound = 2;
    // Level 99 has no table, so even a closed lap is not offered.
    ASSERT_EQ(Run("return CheckPlayerRecords(99)"), "");
    EXPECT_FALSE(lua_toboolean(L, 1));
}

TEST_F(SettingsFunctions, LinksAndFilesOpenOnlyWhatIsSafe)
{
    WriteFile("docs/manual.txt", "read me");
    std::filesystem::create_directories(root_ + "/data");
    struct Case {
        const char* call;
        const char* opened; // the file handed to the shell, or "" for none
    };
    // In the Lua text each doubled backslash is one backslash, and \\0 puts a NUL byte inside the
    // name. GoURLlink takes the https and upper-case HTTP links and refuses the file scheme, a
    // dash, a bare path and a script scheme; GoURL takes only the existing file.
    const Case cases[] = {
        {"GoURLlink('https://portal.example/a?b=1')", "https://portal.example/a?b=1"},
        {"GoURLlink('HTTP://portal.example')", "HTTP://portal.example"},
        {"GoURLlink('file:///bin/sh')", ""},
        {"GoURLlink('-h')", ""},
        {"GoURLlink('docs/manual.txt')", ""},
        {"GoURLlink('javascript:alert(1)')", ""},
        {"GoURL('Docs\\\\Manual.txt')", "docs/manual.txt"},
        {"GoURL('data')", ""},
        {"GoURL('docs/../docs/manual.txt')", ""},
        {"GoURL('/etc/passwd')", ""},
        {"GoURL('C:\\\\x.txt')", ""},
        {"GoURL('-h')", ""},
        {"GoURL('docs/manual.txt\\0x')", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ClearShellRequests();
        ASSERT_EQ(Run(c.call), "");
        // The shell receives the file's full path under the game folder, so only its ending is
        // compared; the backslash and capitals given resolve to the file's own name on disk.
        if (*c.opened == '\0') {
            EXPECT_TRUE(ShellRequests().empty());
        } else {
            ASSERT_EQ(ShellRequests().size(), 1u);
            const std::string& file = ShellRequests()[0].file;
            EXPECT_EQ(file.substr(file.size() - std::strlen(c.opened)), c.opened);
            EXPECT_EQ(ShellRequests()[0].verb, "open");
        }
    }
    EXPECT_NE(Run("GoURLlink()"), ""); // strict

    ASSERT_EQ(
        Run("return IsFileExists('DOCS\\\\manual.txt'), IsFileExists('data'), IsFileExists('none.txt'), "
            "IsFileExists('../' .. 'x'), IsFileExists('')"),
        "");
    // IsFileExists finds the file despite capitals and a backslash, and is false for a folder, a
    // missing file, a parent step and an empty name.
    EXPECT_TRUE(lua_toboolean(L, 1));
    for (int i = 2; i <= 5; ++i)
        EXPECT_FALSE(lua_toboolean(L, i)) << i;
}

TEST_F(SettingsFunctions, KeyBindingsAreSetSavedAndReadBack)
{
    // Each line holds the action id, display name, key text and a flag, ended by CR LF.
    const char* actions = "fire;Fire;Space;false\r\njump;Jump;A;false\r\n";
    Context().inputBindings->ReadActions(actions, std::strlen(actions));
    // SetAction finds the action by its display name; the saved jump line keeps its false flag
    // although true was passed.
    ASSERT_EQ(Run("SetAction('Jump', 'Enter', true) SaveActions()"), "");
    std::ifstream in(root_ + "/actions.cfg", std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "fire;Fire;Space;false\r\njump;Jump;Enter;false\r\n");

    ASSERT_EQ(Run("SetAction('Fire', 'Enter') UpdateActions()"), ""); // Enter moves from Jump to Fire
    EXPECT_EQ(Context().inputBindings->Action("fire").keyText, "Enter");
    // A key belongs to one action at a time, so jump's key code drops to 0.
    EXPECT_EQ(Context().inputBindings->Action("jump").code, 0);
    // A missing text does nothing.
    ASSERT_EQ(Run("SetAction('Fire') SetAction(nil, 'A')"), "");
    EXPECT_EQ(Context().inputBindings->Action("fire").keyText, "Enter");
}

// A key-binding file that cannot be replaced is kept, and the failed write is
// said in the script log with why.
TEST_F(SettingsFunctions, AKeyBindingFileThatCannotBeWrittenIsKeptAndSaid)
{
    const char* actions = "fire;Fire;Space;false\r\n";
    Context().inputBindings->ReadActions(actions, std::strlen(actions));
    // A folder in place of actions.cfg makes every write fail, and the folder inside it shows that
    // nothing replaced it.
    std::filesystem::create_directories(root_ + "/actions.cfg/inside");
    for (const char* call : {"SaveActions()", "UpdateActions()"}) {
        SCOPED_TRACE(call);
        const size_t before = Context().scriptLog.size();
        ASSERT_EQ(Run(call), "");
        // Exactly one log line per failed call, naming the file and the system's reason.
        ASSERT_EQ(Context().scriptLog.size(), before + 1);
        EXPECT_EQ(Context().scriptLog.back(), "could not write Actions.cfg: Is a directory");
        EXPECT_TRUE(std::filesystem::is_directory(root_ + "/actions.cfg/inside"));
        // The bindings in memory keep Space after the failure.
        EXPECT_EQ(Context().inputBindings->Action("fire").keyText, "Space");
    }
    // With the folder gone, both calls write and add no log line.
    std::filesystem::remove_all(root_ + "/actions.cfg");
    const size_t before = Context().scriptLog.size();
    ASSERT_EQ(Run("SaveActions() UpdateActions()"), "");
    EXPECT_EQ(Context().scriptLog.size(), before);
}

TEST_F(SettingsFunctions, StopScriptSetsTheDeadFlagOfAScriptObjectOnly)
{
    // A script object named s, handed to Lua as the global s.
    ScriptObject script(ProcessContext().objects, "s", {}, Context().commands);
    PushObject(L, &script);
    lua_setglobal(L, "s");
    // Nil, a null pointer and a userdata that is not a script object are each passed over without
    // error.
    ASSERT_EQ(Run("StopScript(nil) StopScript(StringToPointer('0')) StopScript(io.stdout)"), "");
    EXPECT_FALSE(script.IsDead());
    ASSERT_EQ(Run("StopScript(s)"), "");
    EXPECT_TRUE(script.IsDead());
}

} // namespace

namespace {

// The best time of the running level's time record, split; nothing without a
// level or for a level number without a record.
TEST_F(SettingsFunctions, TheBestTimeAttackIsThatOfTheRunningLevel)
{
    // Level 3's record sits at index 2; with no level current the call returns nothing.
    Context().gameData->levelTimes[2].bestTime = 65.25f;
    ASSERT_EQ(Run("return GetBestTimeAttack()"), "");
    EXPECT_EQ(lua_gettop(L), 0);

    // Once a level is current its number picks the record: 3 splits 65.25 seconds into 1, 5, 25; 1
    // reads an unset record's zeros; 0 and 11 have no record and return nothing.
    CPLevel level(Context());
    level.MakeCurrent();
    struct Case {
        int32_t number;
        int results;
        double minutes, seconds, hundredths;
    };
    const Case cases[] = {{3, 3, 1, 5, 25}, {1, 3, 0, 0, 0}, {0, 0, 0, 0, 0}, {11, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        level.SetLevelNumber(c.number);
        ASSERT_EQ(Run("return GetBestTimeAttack()"), "");
        ASSERT_EQ(lua_gettop(L), c.results);
        if (c.results == 3) {
            EXPECT_EQ(lua_tonumber(L, 1), c.minutes);
            EXPECT_EQ(lua_tonumber(L, 2), c.seconds);
            EXPECT_EQ(lua_tonumber(L, 3), c.hundredths);
        }
    }
}

} // namespace
