// The level and race script functions: round times split for display, the
// lap table, the game data's race values, missions, the bonus list and the
// random bonus drop without a level; the level's life, modes, flags and the
// checkpoint display on a demo level of the headless world.
#include "PCheckpointPointer.h"
#include "PClock.h"
#include "PFileRefusals.h"
#include "PFramePass.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PObjectGroups.h"
#include "PParticleDesc.h"
#include "PParticleRegistry.h"
#include "PScriptFunctions.h"
#include "PScriptLevelFunctions.h"
#include "PScriptState.h"
#include "ScriptTestUtil.h"
#include "WorldScriptTest.h"

#include <algorithm>
#include <map>

namespace {

// Fixture on ScriptTest, whose Run returns the Lua error text or an empty string; the helpers read
// the game data and the values a call returns.
class LevelFunctions : public ScriptTest {
  protected:
    GameData& Data() { return *Context().gameData; }

    // The numbers a call returns, in order; "error" when it failed.
    std::vector<double> Numbers(const std::string& call)
    {
        // Any error gives the single value -12345, which no expected list holds; booleans read as
        // 1 or 0.
        if (!Run("return " + call).empty())
            return {-12345};
        std::vector<double> out;
        for (int i = 1; i <= lua_gettop(L); ++i)
            out.push_back(lua_type(L, i) == LUA_TBOOLEAN ? lua_toboolean(L, i) : lua_tonumber(L, i));
        return out;
    }
    // Counts the values a call returns, failing the test if the call raises an error.
    int Results(const std::string& call)
    {
        EXPECT_EQ(Run("return " + call), "") << call;
        return lua_gettop(L);
    }
};

using Split = std::vector<double>;

TEST_F(LevelFunctions, RoundTimesSplitIntoMinutesSecondsAndHundredths)
{
    struct Case {
        std::vector<float> roundTimes;
        int32_t currentRound;
        const char* call;
        Split split;
    };
    // Traced: 59.999 s gives 0:59 and 99 hundredths, the fraction truncated; GetTime reads the
    // current round's entry counted from 1, so round 2 of {10, 125.25} gives 2:05.25. GetTimeBest
    // takes the least non-zero time among the first currentRound entries: 61 over three rounds,
    // 75.2 over two, which as a float lies just under 75.2 and so shows 19 hundredths.
    const Case cases[] = {
        {{59.999f}, 1, "GetTime()", {0, 59, 99}},
        {{60.5f}, 1, "GetTime()", {1, 0, 50}},
        {{125.25f}, 1, "GetTime()", {2, 5, 25}},
        {{10.0f, 125.25f}, 2, "GetTime()", {2, 5, 25}}, // the running round
        {{125.25f, 10.0f}, 2, "GetTimeAttack()", {2, 5, 25}},
        {{0.0f, 75.2f, 61.0f}, 3, "GetTimeBest()", {1, 1, 0}}, // the zero round is skipped
        {{0.0f, 75.2f, 61.0f}, 2, "GetTimeBest()", {1, 15, 19}},
        {{0.0f, 75.2f, 61.0f}, 0, "GetTimeBest()", {0, 0, 0}},
        {{100000.0f, 250000.0f}, 2, "GetTimeBest()", {0, 0, 0}},
        {{30.5f}, 7, "GetTimeBest()", {0, 30, 50}}, // only the rounds recorded
        // Rounds not recorded read as 0, never outside the list.
        {{}, 1, "GetTime()", {0, 0, 0}},
        {{}, 1, "GetTimeAttack()", {0, 0, 0}},
        {{}, 3, "GetTimeBest()", {0, 0, 0}},
        {{12.0f}, 0, "GetTime()", {0, 0, 0}},
        {{12.0f}, 5, "GetTime()", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " round " + std::to_string(c.currentRound));
        Data().roundTimes = c.roundTimes;
        Data().currentRound = c.currentRound;
        // With {125.25, 10} in round 2, GetTimeAttack reads the first entry, 2:05.25.
        EXPECT_EQ(Numbers(c.call), c.split);
    }
}

TEST_F(LevelFunctions, TheLapTableHasTenRoundsAndMarksOnlyTheRoundsDriven)
{
    // Keys 4i-3 .. 4i: minutes, seconds, hundredths, reached.
    const char* table = "local n, t = UpdateRoundsTime(%s) local s = n .. ':' "
                        "for k = 1, 40 do s = s .. ' ' .. tostring(t[k]) end return s";
    // Formats the chunk with the given arguments and returns its result string, or the error text.
    auto lapTable = [&](const char* arguments) {
        char code[256];
        std::snprintf(code, sizeof code, table, arguments);
        const std::string error = Run(code);
        return error.empty() ? std::string(lua_tostring(L, 1)) : error;
    };
    // Eight unreached rounds of zeros, each group ending in false.
    const std::string rest = " 0 0 0 false 0 0 0 false 0 0 0 false 0 0 0 false 0 0 0 false"
                             " 0 0 0 false 0 0 0 false 0 0 0 false";
    Data().roundTimes = {61.5f, 30.25f};
    Data().currentRound = 2;
    // 61.5 s is 1:01.50 and 30.25 s is 0:30.25; both rounds up to the current one read as reached.
    EXPECT_EQ(lapTable(""), "40: 1 1 50 true 0 30 25 true" + rest);
    EXPECT_EQ(lapTable("'x', {}, 3"), lapTable("")); // arguments change nothing
    // Rounds past the recorded list are not reached whatever the counter says.
    Data().currentRound = 5;
    EXPECT_EQ(lapTable(""), "40: 1 1 50 true 0 30 25 true" + rest);
    Data().roundTimes = {61.5f, 30.25f, 5.0f};
    Data().currentRound = 2;
    // With three times and round 2, the third round's time shows but reads false, so the tail
    // drops one of its eight groups.
    EXPECT_EQ(lapTable(""),
              "40: 1 1 50 true 0 30 25 true 0 5 0 false" + rest.substr(std::string(" 0 0 0 false").size()));
    Data().roundTimes.clear();
    // An empty list gives ten rounds of zeros, none reached.
    EXPECT_EQ(lapTable(""), "40: 0 0 0 false 0 0 0 false" + rest);
}

TEST_F(LevelFunctions, RaceValuesAreTruncatedOrKeptInSinglePrecision)
{
    // The integer values are truncated as they are stored: 3.9 rounds, -7.5 points, 12.2 kills and
    // 4.99 transports become 3, -7, 12 and 4, the negative toward zero.
    ASSERT_EQ(Run("SetNumRounds(3.9) SetPoints(-7.5) SetKills(12.2) SetLevelTransportCount(4.99) "
                  "SetRoundTime(0.3) SetTemp(0.1) SetLevelStarted(1)"),
              "");
    EXPECT_EQ(Numbers("GetRoundsNumber(), GetPoints(), GetCurrentRound()"), (Split{3, -7, 1}));
    EXPECT_EQ(Data().kills, 12);
    EXPECT_EQ(Data().transportCount, 4);
    // The expected values are the floats 0.3f and 0.1f widened to double, so the round time and
    // temperature must come back in single precision.
    EXPECT_EQ(Numbers("GetRoundTime(), GetTemp()"), (Split{0.3f, 0.1f}));
    EXPECT_EQ(Numbers("IsLevelStarted(), IsWeather()"), (Split{1, 1}));
    // nil clears the started flag.
    ASSERT_EQ(Run("SetLevelStarted(nil)"), "");
    EXPECT_EQ(Numbers("IsLevelStarted()"), (Split{0}));
    Data().levelTimer = 42;
    ASSERT_EQ(Run("ClearLevelTimers()"), "");
    EXPECT_EQ(Data().levelTimer, 0);
}

TEST_F(LevelFunctions, TheGlobalTimerRunsBetweenStartAndStopAndBothClearsZeroTheFrame)
{
    CPKernel& kernel = *Context().kernel;
    // Starting adds the global timer to the kernel and sets it running.
    ASSERT_EQ(Run("StartGlobalTimer()"), "");
    EXPECT_TRUE(kernel.Contains(Context().globalTimer));
    EXPECT_TRUE(Context().globalTimer->IsRunning());
    // GetFullTime reads the engine clock as it stands.
    ProcessContext().clocks.engineClock = 12.5;
    EXPECT_EQ(Numbers("GetFullTime()"), (Split{12.5}));
    // Each of the three calls must zero the frame time, which is set to 0.25 before each.
    for (const char* clear : {"ClearTimer()", "ClearGlobalTimer()", "StopGlobalTimer()"}) {
        SCOPED_TRACE(clear);
        ProcessContext().clocks.frameTime = 0.25f;
        ASSERT_EQ(Run(clear), "");
        EXPECT_EQ(ProcessContext().clocks.frameTime, 0.0f);
    }
    EXPECT_FALSE(Context().globalTimer->IsRunning());
}

TEST_F(LevelFunctions, WithoutALevelTheLevelRowsGiveNothingAndTheFlagsFalse)
{
    // With no level these return no values, except IsDamageMsg, which gives one false.
    const std::pair<const char*, int> calls[] = {
        {"IsSingleMode()", 0},  {"IsTimeMode()", 0},        {"GetLevelSize()", 0},
        {"IsRaceStarted()", 0}, {"GetCheckpointTime()", 0}, {"IsDamageMsg()", 1},
    };
    for (const auto& [call, results] : calls)
        EXPECT_EQ(Results(call), results) << call;
    EXPECT_EQ(Numbers("IsDamageMsg()"), (Split{0}));
    // The setters and level commands must all run without a script error when no level exists.
    ASSERT_EQ(
        Run("SetUpdateTime(true) SetReversed(true) SetPlaceToFinish(2) SetLevelTime(30) ShowCheckPoint() "
            "ChangeCheckpointPosition(1, 2) StartLevel() StopLevel() DeleteLevel() SetTimeBonus(nil)"),
        "");
}

// A state made with a context of its own reaches that context's parts and
// no other: its game data, and the level it makes is that context's.
TEST_F(LevelFunctions, AStateReachesThePartsOfTheContextItWasMadeWith)
{
    // A context of its own with its own game data; the state made on it must not touch the
    // fixture's context.
    LauncherContext own;
    GameData data{own.files};
    own.gameData = &data;
    scripts_.reset();
    scripts_ = std::make_unique<ScriptState>(own);
    L = scripts_->State();
    ASSERT_NE(L, nullptr);
    // 'nolevel' has no file, so the level made is empty.
    ASSERT_EQ(Run("SetPoints(7) InitLevel('nolevel', true)"), "");
    EXPECT_EQ(data.points, 7);
    EXPECT_EQ(Context().gameData->points, 0) << "the process's game data is not the state's";
    ASSERT_NE(own.level, nullptr);
    EXPECT_EQ(Context().level, nullptr) << "the level is filed in the state's context only";
    EXPECT_EQ(Numbers("IsSingleMode()"), (Split{1}));
    // The state and its levels go while the context they use still lives.
    scripts_.reset();
    // Releasing the state deletes the level it made and clears the context's pointer to it.
    EXPECT_EQ(own.level, nullptr);
}

// What the scripts make belongs to the owner of their state: a finalizer that
// runs as the state closes still makes its level, which goes with the state;
// a Lua state nobody owns makes no level and keeps no object.
TEST_F(LevelFunctions, LevelsAndObjectsBelongToTheOwnerOfTheirState)
{
    const size_t before = Context().scriptLog.size();
    // A userdata whose finalizer calls InitLevel; closing the state runs it.
    ASSERT_EQ(Run("closing = newproxy(true) "
                  "getmetatable(closing).__gc = function() InitLevel('nolevel', true) end"),
              "");
    scripts_.reset();
    // The finalizer's InitLevel adds exactly one log line.
    ASSERT_EQ(Context().scriptLog.size(), before + 1) << "the finalizer made its level";
    EXPECT_EQ(Context().level, nullptr) << "and it went with the state";

    // A level made elsewhere stays as it is: it is not the state's to delete.
    CPLevel other(Context());
    // A level on the stack, made current outside any script.
    other.MakeCurrent();
    // A state with only the base library, the context and the script functions, and no owner.
    lua_State* bare = luaL_newstate();
    ASSERT_NE(bare, nullptr);
    luaopen_base(bare);
    SetScriptContext(bare, Context());
    RegisterScriptFunctions(bare);
    // DeleteLevel leaves the stack level current; InitLevel gives back no values; StartLighting
    // gives a handle to no object.
    ASSERT_EQ(luaL_dostring(bare, "DeleteLevel() "
                                  "return select('#', InitLevel('nolevel', true)), "
                                  "StartLighting('bolt', 0, 0, 0, 0, 0, 1)"),
              0)
        << lua_tostring(bare, -1);
    // No new log line: without an owner InitLevel made no level.
    EXPECT_EQ(Context().scriptLog.size(), before + 1);
    EXPECT_EQ(CurrentLevel(Context()), &other);
    // Index -2 holds select's count of InitLevel's results.
    EXPECT_EQ(lua_tonumber(bare, -2), 0) << "InitLevel gives nothing back";
    EXPECT_EQ(ArgObjectBase(bare, -1), nullptr);
    lua_close(bare);

    // The same in a state with an owner, beside a level of its own.
    OpenScripts();
    // This state has an owner, which records the level InitLevel makes.
    ASSERT_EQ(Run("InitLevel('nolevel', true)"), "");
    ASSERT_EQ(ScriptOwner(L)->Levels().size(), 1u);
    other.MakeCurrent();
    // With another level current, DeleteLevel leaves it current and the owner's one level stays
    // listed.
    ASSERT_EQ(Run("DeleteLevel()"), "");
    EXPECT_EQ(CurrentLevel(Context()), &other);
    EXPECT_EQ(ScriptOwner(L)->Levels().size(), 1u);
}

TEST_F(LevelFunctions, MissionRecordsAreReadByIndexWithinTheList)
{
    // Each line is one record; its first number comes back last from GetCheckPointInfo, after the
    // next three.
    WriteFile("data/levels/mission1", "10 1 2 3 tvr,30;democar,70 50 bonus_remont,50;glow3,50\n"
                                      "20.5 2 3 4 tvr,100 25 glow4,100\n");
    ASSERT_EQ(Run("LoadMissionInfo('mission1')"), "");
    EXPECT_EQ(Numbers("GetCheckPointsCount()"), (Split{2}));
    EXPECT_EQ(Numbers("GetCheckPointInfo(0)"), (Split{1, 2, 3, 10}));
    // The index 1.9 is truncated to 1, the second record.
    EXPECT_EQ(Numbers("GetCheckPointInfo(1.9)"), (Split{2, 3, 4, 20.5}));
    // 2, -1 and 1e300 lie outside the two records and give nothing; nil gives four values.
    for (const char* outside : {"2", "-1", "1e300", "nil"})
        EXPECT_EQ(Results(std::string("GetCheckPointInfo(") + outside + ")"),
                  outside == std::string("nil") ? 4 : 0)
            << outside;
    // A name that leaves the game folder reads nothing.
    WriteFile("elsewhere", "1 1 1 1 a,1 1 b,1\n");
    // A name climbing out with .. or starting at the root reads nothing, and the two records
    // loaded before stay.
    ASSERT_EQ(Run("LoadMissionInfo('..\\\\elsewhere') LoadMissionInfo('/elsewhere')"), "");
    EXPECT_EQ(Numbers("GetCheckPointsCount()"), (Split{2}));
}

using TestObject = CPGameObject;

// The text form of an object's handle, which StringToPointer in a script turns back into the
// handle.
std::string Address(CPObject* object)
{
    return HandleText(object);
}

TEST_F(LevelFunctions, TheBonusListKeepsCountedEntriesInOrder)
{
    TestObject a(Context().objects, "a"), b(Context().objects, "b");
    const auto handle = [](CPObject* o) { return "StringToPointer('" + Address(o) + "')"; };
    EXPECT_EQ(Text("tostring(#GetBonusList())"), "0");
    EXPECT_EQ(Numbers("GetBonusesCount()"), (Split{0}));

    // 2.7 is stored as 2; a nil object is listed with a null handle; a second entry for a is kept
    // beside the first, not merged.
    ASSERT_EQ(Run("AddBonus(" + handle(&a) + ", 2.7) AddBonus(nil, -1) AddBonus(" + handle(&b) +
                  ", 3) AddBonus(" + handle(&a) + ", 4)"),
              "");
    EXPECT_EQ(Numbers("GetBonusesCount()"), (Split{4}));
    // Lists each entry as handle=count, with '-' for the null handle.
    const std::string listing =
        "local s = '' for i, e in ipairs(GetBonusList()) do "
        "s = s .. (e[1] == StringToPointer('0') and '-' or PointerToString(e[1])) .. '=' .. "
        "e[2] .. ' ' end return s";
    const std::string pa = Address(&a);
    const std::string pb = Address(&b);
    EXPECT_EQ(Text("(function() " + listing + " end)()"), pa + "=2 -=-1 " + pb + "=3 " + pa + "=4 ");

    // The first entry of the object goes; one not listed changes nothing.
    TestObject stranger(Context().objects, "c");
    // Only a's first entry goes; the later a=4 remains.
    ASSERT_EQ(Run("EraseBonus(" + handle(&a) + ") EraseBonus(" + handle(&stranger) + ")"), "");
    EXPECT_EQ(Text("(function() " + listing + " end)()"), "-=-1 " + pb + "=3 " + pa + "=4 ");
    // nil removes the entry with the null handle.
    ASSERT_EQ(Run("EraseBonus(nil)"), "");
    EXPECT_EQ(Text("(function() " + listing + " end)()"), pb + "=3 " + pa + "=4 ");

    ASSERT_EQ(Run("ClearBonuses()"), "");
    EXPECT_EQ(Numbers("GetBonusesCount()"), (Split{0}));
    EXPECT_EQ(Text("tostring(#GetBonusList())"), "0");
}

// A bonus that records where it was launched.
class RecordingBonus : public SpawnableObject {
  public:
    // One recorded Launch: the kind and the launch arguments.
    struct Drop {
        std::string kind;
        Vector3 position, direction;
        float value;
    };
    RecordingBonus(std::string kind, std::vector<Drop>* log)
        : SpawnableObject(ProcessContext().objects, kind), kind_(std::move(kind)), log_(log)
    {
    }
    // The clone records into the same log under the same kind, so a launched clone is still seen.
    std::unique_ptr<SpawnableObject> Clone() override
    {
        return std::make_unique<RecordingBonus>(kind_, log_);
    }
    void Launch(const Vector3& position, const Vector3& direction, float value, CPObjectRef, int32_t) override
    {
        log_->push_back({kind_, position, direction, value});
    }

  private:
    std::string kind_;
    std::vector<Drop>* log_;
};

class BonusDrop : public LevelFunctions {
  protected:
    void SetUp() override
    {
        LevelFunctions::SetUp();
        // The launcher clock reads the fixture's millis, which each test sets to a value found by
        // ClockWhere.
        SetLauncherClock(ProcessContext(), [this] { return millis; });
        // One group each for repair and nitro, filed in groups, which the context then uses as its
        // object groups.
        for (const char* kind : {"repair", "nitro"})
            groups.AddToGroup(kind, std::make_unique<RecordingBonus>(kind, &launches));
        Context().objectGroups = &groups;
        MissionInfo record;
        // Both records carry repair 30, nitro 40; each test sets the chance on the record it uses.
        record.bonuses = ParseWeightedList("repair,30;nitro,40");
        Data().missions = {record, record};
    }
    // The context's pointer to groups and the clock hook are cleared before the fixture goes, so
    // nothing refers to them afterward.
    void TearDown() override
    {
        Context().objectGroups = nullptr;
        SetLauncherClock(ProcessContext(), {});
        LevelFunctions::TearDown();
    }
    // The first clock reading from `from` on whose draws after seeding
    // satisfy the test.
    template <class Test> uint32_t ClockWhere(Test test, uint32_t from = 1)
    {
        // Seeds CrtRandom with each clock value in turn and takes its first two draws mod 100; the
        // search has no upper bound and ends only at a value that passes.
        for (uint32_t t = from;; ++t) {
            CrtRandom r(t);
            const int first = r.Next() % 100;
            const int second = r.Next() % 100;
            if (test(first, second))
                return t;
        }
    }

    uint32_t millis = 0;
    std::vector<RecordingBonus::Drop> launches;
    CPObjectGroups groups;
};

TEST_F(BonusDrop, ChanceZeroDropsOnlyWhenTheFirstDrawIsAMultipleOfAHundred)
{
    // Index 1.7 below reads record 1, whose chance is zero here.
    Data().missions[1].bonusChance = 0;
    // First draw 1 with a repair draw: nothing drops at chance 0.
    millis = ClockWhere([](int first, int second) { return first == 1 && second < 30; });
    ASSERT_EQ(Run("SetBonus(5, 6, 1)"), "");
    EXPECT_TRUE(launches.empty());

    // First draw 0 drops even at chance 0.
    millis = ClockWhere([](int first, int second) { return first == 0 && second < 30; });
    ASSERT_EQ(Run("SetBonus(5, 6, 1.7)"), "");
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].kind, "repair");
    // The drop sits at the given x, y with z 0, the same vector is its direction, and its value is
    // -1.
    EXPECT_EQ(launches[0].position, (Vector3{5, 6, 0}));
    EXPECT_EQ(launches[0].direction, (Vector3{5, 6, 0}));
    EXPECT_EQ(launches[0].value, -1.0f);
}

TEST_F(BonusDrop, TheSecondDrawPicksTheKindAndTheDifficultyScalesTheChance)
{
    struct Case {
        int32_t chance;
        float factor;
        bool (*draws)(int, int);
        const char* kind; // "" for no drop
    };
    // The second draw walks the list: below 30 repair, 30 to 69 nitro, 70 and above nothing. The
    // first draw drops when at most chance x factor: at 30, 30 drops and 31 not; 30 x 2 = 60 lets
    // 60 drop; 30 x 0.5 = 15 stops 16.
    const Case cases[] = {
        {100, 1.0f, [](int, int s) { return s < 30; }, "repair"},
        {100, 1.0f, [](int, int s) { return s == 30; }, "nitro"},
        {100, 1.0f, [](int, int s) { return s == 69; }, "nitro"},
        {100, 1.0f, [](int, int s) { return s >= 70; }, ""}, // past the weighted list
        {30, 1.0f, [](int f, int s) { return f == 30 && s < 30; }, "repair"},
        {30, 1.0f, [](int f, int s) { return f == 31 && s < 30; }, ""},
        {30, 2.0f, [](int f, int s) { return f == 60 && s < 30; }, "repair"},
        {30, 0.5f, [](int f, int s) { return f == 16 && s < 30; }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chance) + " x " + std::to_string(c.factor) + " " + c.kind);
        launches.clear();
        Data().missions[0].bonusChance = c.chance;
        Data().bonusFactor = c.factor;
        // The clock is searched again for each case's draws.
        millis = ClockWhere(c.draws);
        ASSERT_EQ(Run("SetBonus(1, 2, 0)"), "");
        ASSERT_EQ(launches.size(), *c.kind ? 1u : 0u);
        if (*c.kind) {
            EXPECT_EQ(launches[0].kind, c.kind);
        }
    }
}

TEST_F(BonusDrop, AnIndexOutsideTheMissionRecordsDropsNothing)
{
    Data().missions[0].bonusChance = 100;
    Data().missions[1].bonusChance = 100;
    millis = ClockWhere([](int, int s) { return s < 30; });
    // 2, -1 and 1e10 fall outside the two records, even with both at chance 100 and a repair draw
    // ready.
    for (const char* index : {"2", "-1", "1e10"}) {
        ASSERT_EQ(Run(std::string("SetBonus(1, 2, ") + index + ")"), "");
        EXPECT_TRUE(launches.empty()) << index;
    }
    // With no records at all nothing drops.
    Data().missions.clear();
    ASSERT_EQ(Run("SetBonus(1, 2, 0)"), "");
    EXPECT_TRUE(launches.empty());
}

// ----- on a demo level -----

class LevelScript : public OnAWorld<LevelFunctions> {};

TEST_F(LevelScript, InitLevelLoadsInTheModesGivenAndDeleteLevelEndsIt)
{
    // The second argument sets single mode; the third, in the next call, sets time mode.
    ASSERT_EQ(Run("InitLevel('level1', true)"), "");
    CPLevel* first = CurrentLevel(Context());
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetPlayerCar().IsValid());
    EXPECT_EQ(Numbers("IsSingleMode(), IsTimeMode()"), (Split{1, 0}));
    // The demo level is 3000 by 3000 as loaded.
    EXPECT_EQ(Numbers("GetLevelSize()"), (Split{3000, 3000}));
    first->SetDepth(1250);
    EXPECT_EQ(Numbers("GetLevelSize()"), (Split{3000, 1250})) << "along x, then along y";

    // A second level becomes current; the first is left as it was.
    ASSERT_EQ(Run("InitLevel('level1', false, true)"), "");
    // InitLevel with a level current makes a new one current without deleting the first.
    CPLevel* second = CurrentLevel(Context());
    ASSERT_NE(second, first);
    EXPECT_EQ(Numbers("IsSingleMode(), IsTimeMode()"), (Split{0, 1}));
    EXPECT_TRUE(first->IsSingleMode());

    // DeleteLevel ends only the current level; the first, no longer current, stays valid.
    ASSERT_EQ(Run("DeleteLevel()"), "");
    EXPECT_EQ(CurrentLevel(Context()), nullptr);
    EXPECT_TRUE(first->GetPlayerCar().IsValid()) << "the level left behind is still alive";
    EXPECT_EQ(Results("IsSingleMode()"), 0);

    // A name that leaves the levels' folder makes no level.
    ASSERT_EQ(Run("InitLevel('..\\\\level1', true) InitLevel(nil, true)"), "");
    // Neither a name with .. nor nil makes a level.
    EXPECT_EQ(CurrentLevel(Context()), nullptr);
}

// A level without a file is made empty, as the script is not told; the log
// names the file it looked for. A file named as refused is not said twice.
TEST_F(LevelScript, ALevelWithoutAFileIsEmptyAndSaidInTheLog)
{
    const size_t before = Context().scriptLog.size();
    ASSERT_EQ(Run("InitLevel('nolevel', false)"), "");
    ASSERT_NE(CurrentLevel(Context()), nullptr);
    EXPECT_FALSE(CurrentLevel(Context())->GetPlayerCar().IsValid());
    ASSERT_EQ(Context().scriptLog.size(), before + 1);
    // The message gives the path it tried: the name under Data\Levels with .lvl added.
    EXPECT_EQ(Context().scriptLog.back(),
              "InitLevel: no level file Data\\Levels\\nolevel.lvl to read: the level is empty");

    RefuseFile(ProcessContext().files, "Data\\Levels\\broken.lvl", "damaged");
    // Loading level1, which exists, and 'Broken', whose file is refused, add no line beyond the
    // one before.
    ASSERT_EQ(Run("DeleteLevel() InitLevel('level1', false) DeleteLevel() InitLevel('Broken', false)"), "");
    EXPECT_EQ(Context().scriptLog.size(), before + 1);
}

TEST_F(LevelScript, ALevelReplacedWithinOneFrameLeavesTheKernelNothingFreed)
{
    // The race's tasks end with the level; the next load must not free them
    // before the kernel has let go of them at its next frame.
    ASSERT_EQ(
        Run("InitLevel('level1', false) StartLevel() StopLevel() DeleteLevel() InitLevel('level1', false) "
            "StartLevel()"),
        "");
    // Three frames let the kernel run the second level's race; its clock must then have advanced.
    for (int frame = 0; frame < 3; ++frame)
        world->RunFrame();
    ASSERT_NE(CurrentLevel(Context()), nullptr);
    EXPECT_GT(CurrentLevel(Context())->Race().GetRaceClock(), 0.0f);
    ASSERT_EQ(Run("DeleteLevel() InitLevel('level1', false)"), "");
    world->RunFrame();
}

// Any order of the four level functions, a frame drawn after each call as
// the runner draws it: the kernel first (the race step queues the scene),
// then the script, then the frame pass. Only the current level's race draws
// its static meshes; one stopped in the frame that queued them draws nothing
// it released, and one started again draws them again.
TEST_F(LevelScript, EveryOrderOfTheLevelFunctionsDrawsOnlyTheRunningCurrentLevel)
{
    // Counts the static render objects drawn in the last frame pass.
    auto staticsDrawn = [this] {
        size_t n = 0;
        for (const FrameDrawPass::Drawn& d : Context().render->FramePass()->LastFrame())
            if (const auto* mesh = dynamic_cast<const CPRenderObject*>(d.renderable);
                mesh && mesh->IsStatic())
                ++n;
        return n;
    };
    // One frame as the runner draws it, returning the number of static meshes drawn.
    auto frame = [&](const std::string& call) {
        PRender* render = Context().render;
        render->BeginFrame();
        const CPLevel* before = CurrentLevel(Context());
        world->RunFrame();
        EXPECT_EQ(Run(call), "") << call;
        if (before && CurrentLevel(Context()) != before)
            render->BeginFrame(); // the queue held the level that went
        render->RenderFrame(1.0f / 30.0f);
        return staticsDrawn();
    };

    // All 24 orders of the four calls, from the sorted starting order, plus three with repeated
    // calls.
    std::vector<std::vector<std::string>> orders;
    std::vector<std::string> calls = {"DeleteLevel", "InitLevel", "StartLevel", "StopLevel"};
    do {
        orders.push_back(calls);
    } while (std::next_permutation(calls.begin(), calls.end()));
    orders.push_back({"InitLevel", "StartLevel", "StopLevel", "StartLevel", "StopLevel", "StartLevel"});
    orders.push_back({"InitLevel", "StartLevel", "InitLevel", "StartLevel", "StopLevel", "DeleteLevel"});
    orders.push_back({"InitLevel", "InitLevel", "StartLevel", "StopLevel", "DeleteLevel"});

    for (const std::vector<std::string>& order : orders) {
        std::string trace;
        // The levels made, each running or not; the current one is the last
        // made unless it was deleted.
        std::vector<bool> running;
        // True while the last level made is current; running.back() is read only while this holds.
        bool current = false;
        for (const std::string& call : order) {
            trace += call + " ";
            // Whether the current level was running at the frame's kernel step, which comes before
            // the call.
            const bool runningBefore = current && running.back();
            // InitLevel gets the level name with single mode off; the others take no arguments.
            const size_t drawn = frame(call + (call == "InitLevel" ? "('level1', false)" : "()"));
            // Updates the model after the frame: InitLevel pushes a stopped level and makes it
            // current; Start and Stop change only the current one; DeleteLevel removes it and
            // leaves none current.
            if (call == "InitLevel")
                running.push_back(false), current = true;
            else if (call == "StartLevel" && current)
                running.back() = true;
            else if (call == "StopLevel" && current)
                running.back() = false;
            else if (call == "DeleteLevel" && current)
                running.pop_back(), current = false;
            // A stop drops what the kernel step queued in the same frame; a start draws only if
            // the level already ran at the kernel step. Frames of InitLevel and DeleteLevel are
            // not checked.
            if (call == "StopLevel") {
                EXPECT_EQ(drawn, 0u) << trace << ": a level stopped after its scene was queued";
            } else if (call != "InitLevel" && call != "DeleteLevel") {
                EXPECT_EQ(drawn > 0, runningBefore) << trace;
            }
            // A following frame with an empty chunk draws exactly when the current level runs.
            EXPECT_EQ(frame("") > 0, current && running.back()) << trace << "then a frame";
        }
        // Every level this order made goes before the next.
        scripts_.reset();
        // Closing the state deletes this order's levels; a frame lets the kernel let go before a
        // fresh state opens for the next order.
        world->RunFrame();
        scripts_.reset();
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        ASSERT_NE(L, nullptr);
    }
}

TEST_F(LevelScript, RaceRulesGoToTheCurrentLevel)
{
    ASSERT_EQ(Run("InitLevel('level1', false)"), "");
    CPLevel& level = *CurrentLevel(Context());
    // The limit set is scaled by the time factor: 100 x 1.5 = 150.
    Data().timeFactor = 1.5f;
    // 2.8 places truncate to 2; 1 turns reversing on.
    ASSERT_EQ(Run("SetLevelTime(100) SetPlaceToFinish(2.8) SetReversed(1) SetUpdateTime(true)"), "");
    EXPECT_EQ(level.GetRaceTimeLimit(), 150.0f);
    EXPECT_EQ(level.Race().GetPlaceToFinish(), 2);
    EXPECT_TRUE(level.IsReversed());
    EXPECT_EQ(Numbers("IsRaceStarted()"), (Split{1}));
    ASSERT_EQ(Run("SetUpdateTime(false)"), "");
    EXPECT_EQ(Numbers("IsRaceStarted()"), (Split{0}));

    level.Race().SetCheckpointTimeLeft(65.5f);
    // 65.5 s splits as 1:05.50.
    EXPECT_EQ(Numbers("GetCheckpointTime()"), (Split{1, 5, 50}));

    // True when the player car reported its loss or the race is over.
    EXPECT_EQ(Numbers("IsDamageMsg()"), (Split{0}));
    level.GetPlayerCar()->lossReported = true;
    EXPECT_EQ(Numbers("IsDamageMsg()"), (Split{1}));
    level.GetPlayerCar()->lossReported = false;
    level.Race().SetGameOver(true);
    EXPECT_EQ(Numbers("IsDamageMsg()"), (Split{1}));
}

TEST_F(LevelScript, StopLevelClearsTheParticlesAndStopsTheLevel)
{
    // A particle registry with one kind, filed as the state's particles part.
    PParticleRegistry* particles =
        State().Provide(StatePart::kParticles, std::make_unique<PParticleRegistry>(Context(), Context()),
                        FileParticleRegistry);
    particles->RegisterType("spark",
                            std::make_unique<GenericParticleKind>(ProcessContext(), ProcessContext()));
    ASSERT_EQ(Run("InitLevel('level1', false) SetLevelStarted(true)"), "");
    PParticleDesc spark;
    spark.name = "spark";
    spark.lifeTime = 100.0f;
    // Spawning makes the spark's type active before StopLevel runs.
    particles->Spawn(spark);
    ASSERT_EQ(particles->GetActiveTypes().size(), 1u);

    // StopLevel clears the active particle types, blocks weapons, drops the player car and clears
    // the started flag.
    ASSERT_EQ(Run("StopLevel()"), "");
    EXPECT_TRUE(particles->GetActiveTypes().empty());
    EXPECT_TRUE(CurrentLevel(Context())->AreWeaponsBlocked());
    EXPECT_FALSE(CurrentLevel(Context())->GetPlayerCar().IsValid());
    EXPECT_EQ(Numbers("IsLevelStarted()"), (Split{0}));
    ASSERT_EQ(Run("DeleteLevel()"), "");
}

TEST_F(LevelScript, ShowCheckPointShowsTheNextMarkerWithoutMovingOn)
{
    ASSERT_EQ(Run("InitLevel('level1', false)"), "");
    CPLevel& level = *CurrentLevel(Context());
    // level1 has two markers.
    ASSERT_EQ(level.GetMarkers().size(), 2u);
    TestObject arrow1(Context().objects, "arrow1"), arrow2(Context().objects, "arrow2");
    // The display points at the current marker with one of the two arrows.
    auto display = std::make_unique<CheckpointPointer>(Context().objects, &arrow1, &arrow2);
    level.SetCheckpointDisplay(display.get());
    // Drains the messages already sent to the main menu.
    world->Received("main");

    // The race start puts the next marker on the first.
    ASSERT_EQ(Run("StartLevel()"), "");
    // Starting the race sends the game menu its money and the interface setup.
    EXPECT_EQ(world->Received("gamemenu"),
              (std::vector<std::string>{"set_money 0.00", "init_game_interface"}));
    CPGameObject* first = level.GetMarkers().front().object.Get();
    // The first marker is hidden, so the call must show it again.
    first->SetVisible(false);
    // Twice, to show the call does not move on to the second marker.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_EQ(Run("ShowCheckPoint()"), "");
        EXPECT_EQ(level.GetCurrentMarker().Get(), first);
        EXPECT_TRUE(first->IsVisible());
        EXPECT_EQ(world->Received("main"), std::vector<std::string>{"say_show"});
        EXPECT_EQ(display->GetTarget().Get(), first);
        EXPECT_EQ(display->GetActiveArrow(), &arrow1);
        EXPECT_TRUE(arrow1.IsVisible() && arrow2.IsVisible());
    }

    // Moves the current marker to x, y with z 0.
    ASSERT_EQ(Run("ChangeCheckpointPosition(5, 6.5)"), "");
    EXPECT_EQ(first->GetPositionRef(), (Vector3{5, 6.5f, 0}));

    // No marker left: nothing is shown and the second arrow hides.
    level.PassAllMarkers();
    // With all markers passed no marker is current, nothing is said, the display loses its target,
    // and only arrow1 stays visible.
    ASSERT_EQ(Run("ShowCheckPoint()"), "");
    EXPECT_FALSE(level.GetCurrentMarker().IsValid());
    EXPECT_TRUE(world->Received("main").empty());
    EXPECT_FALSE(display->GetTarget().IsValid());
    EXPECT_EQ(display->GetActiveArrow(), nullptr);
    EXPECT_TRUE(arrow1.IsVisible());
    EXPECT_FALSE(arrow2.IsVisible());
    ASSERT_EQ(Run("ChangeCheckpointPosition(1, 1)"), ""); // no marker to move
    // The display is detached before the test's objects go.
    level.SetCheckpointDisplay(CPObjectRef());
}

TEST_F(LevelScript, MissionSourcesAreLookedUpInTheCurrentLevel)
{
    const auto placed = [this] {
        size_t count = 0;
        for (const auto& [name, list] : Data().sources)
            count += list.size();
        return count;
    };
    // The mission file is read and its two records counted before any level exists.
    ASSERT_EQ(Run("LoadMissionInfo('mission1')"), "");
    EXPECT_EQ(Numbers("GetCheckPointsCount()"), (Split{2}));
    EXPECT_EQ(placed(), 0u) << "without a level no source is placed";
    // With level1 loaded, one source from the mission is placed.
    ASSERT_EQ(Run("InitLevel('level1', false) LoadMissionInfo('mission1')"), "");
    EXPECT_EQ(placed(), 1u);
}

} // namespace
