// Script functions of the level and the race. Most read or write one value of
// the current level or of the game data; a function that works on the level
// does nothing and gives nothing while there is none.
#include "PScriptLevelFunctions.h"

#include "PClock.h"
#include "PCommand.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PObjectGroups.h"
#include "PParticleRegistry.h"
#include "PPlayer.h"
#include "PRandom.h"
#include "PRender.h"
#include "PScriptArgs.h"
#include "PScriptPaths.h"
#include "PScriptState.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace script {

namespace {
// Pushes minutes, seconds and hundredths in that order; every caller returns 3 after it.
void PushSplit(lua_State* L, float seconds)
{
    const ScoreRecord split = SplitRaceTime(seconds);
    lua_pushnumber(L, split.minutes);
    lua_pushnumber(L, split.seconds);
    lua_pushnumber(L, split.hundredths);
}

// Entry `index` of the player's round times; 0 for a round not recorded.
float RoundTimeAt(const GameData& data, int64_t index)
{
    // Bounds are checked in 64 bits, so GetTime's round minus one may be -1 without wrapping, and
    // it reads as 0.
    if (index < 0 || index >= static_cast<int64_t>(data.roundTimes.size()))
        return 0.0f;
    return data.roundTimes[static_cast<size_t>(index)];
}

const MissionInfo* MissionAt(const GameData* data, int32_t index)
{
    // Null when there is no game data or the index lies outside the mission list; callers then
    // return nothing.
    if (!data || index < 0 || static_cast<size_t>(index) >= data->missions.size())
        return nullptr;
    return &data->missions[static_cast<size_t>(index)];
}
} // namespace

ScoreRecord SplitRaceTime(float seconds)
{
    ScoreRecord r;
    // Example: 125.5 gives seconds 125 and hundredths 50; since 125 is at least 60, minutes =
    // trunc(125 * 0.016666668) = 2 and seconds become 5, which reads 2:05.50.
    r.seconds = TruncateSaturated(seconds);
    r.hundredths = TruncateSaturated((seconds - static_cast<float>(r.seconds)) * 100.0f);
    // Under a minute, minutes keep the record's default value.
    if (r.seconds >= 60) {
        r.minutes = TruncateSaturated(static_cast<float>(r.seconds) * 0.016666668f);
        r.seconds -= 60 * r.minutes;
    }
    return r;
}

// ----- level life -----

int InitLevel(lua_State* L)
{
    std::string name;
    // The name must be a string that IsGameFolderPath accepts; otherwise no level is made.
    if (!ArgString(L, 1, name) || !IsGameFolderPath(name))
        return 0;
    const bool single = lua_toboolean(L, 2) != 0;
    // The single flag comes from argument 2 and is false when absent. The time flag is read only
    // when a third argument is present.
    const bool time = lua_gettop(L) >= 3 && lua_toboolean(L, 3) != 0;
    // The state's owner holds the level; a state nobody owns makes none.
    ScriptState* owner = ScriptOwner(L);
    if (!owner)
        return 0;
    // The new level is filed as the running one; one made before stays as it
    // is.
    auto& levels = owner->Levels();
    // Levels are owned by the state's owner and appended in order; the newest is made current
    // before Load runs.
    levels.push_back(std::make_unique<CPLevel>(ScriptContext(L)));
    levels.back()->MakeCurrent();
    // The level stays, empty, when its file cannot be read; the script is not
    // told, but the log says so when the file was not named as refused.
    const std::string path = "Data\\Levels\\" + name + ".lvl";
    // A failed load is logged only when the path is not among the refused files. Either way, the
    // empty level stays current.
    if (!levels.back()->Load(name, single, time) && !IsFileRefused(ScriptContext(L).files, path))
        ScriptLog(ScriptContext(L), "InitLevel: no level file " + path + " to read: the level is empty");
    return 0;
}

int SetLevelTransportCount(lua_State* L)
{
    const int32_t count = ArgInt(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        data->transportCount = count;
    return 0;
}

int StartLevel(lua_State* L)
{
    if (CPLevel* level = CurrentLevel(ScriptContext(L)))
        level->Start();
    return 0;
}

int StopLevel(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    // Particles are cleared before the level stops.
    if (PParticleRegistry* particles = ScriptContext(L).particles)
        particles->Clear();
    level->Stop();
    return 0;
}

int DeleteLevel(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    ScriptState* owner = ScriptOwner(L);
    if (!level || !owner)
        return 0;
    auto& levels = owner->Levels();
    // Only a level held by this state's owner is erased; a current level owned elsewhere is left
    // alone.
    const auto owned =
        std::find_if(levels.begin(), levels.end(), [level](const auto& l) { return l.get() == level; });
    if (owned != levels.end())
        levels.erase(owned);
    return 0;
}

int IsSingleMode(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushboolean(L, level->IsSingleMode());
    return 1;
}

int IsTimeMode(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushboolean(L, level->IsTimeMode());
    return 1;
}

int GetLevelSize(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushnumber(L, level->GetWidth());
    lua_pushnumber(L, level->GetDepth());
    return 2;
}

int InitWarning(lua_State* L)
{
    const int32_t percent = ArgInt(L, 1);
    if (PRender* render = ScriptContext(L).render)
        render->ShowLoadingScreen(percent);
    return 0;
}

int IsWeather(lua_State* L)
{
    lua_pushboolean(L, ScriptContext(L).settings.WeatherEnabled != 0);
    return 1;
}

int SetTemp(lua_State* L)
{
    ScriptContext(L).settings.TempValue = ArgFloat(L, 1);
    return 0;
}

int GetTemp(lua_State* L)
{
    lua_pushnumber(L, ScriptContext(L).settings.TempValue);
    return 1;
}

// ----- race rules and state -----

int SetUpdateTime(lua_State* L)
{
    if (CPLevel* level = CurrentLevel(ScriptContext(L)))
        level->SetRaceStarted(lua_toboolean(L, 1) != 0);
    return 0;
}

int IsRaceStarted(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    lua_pushboolean(L, level->IsRaceStarted());
    return 1;
}

int SetLevelStarted(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->levelStarted = lua_toboolean(L, 1) ? 1 : 0;
    return 0;
}

int IsLevelStarted(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushboolean(L, data->levelStarted != 0);
    return 1;
}

int SetReversed(lua_State* L)
{
    if (CPLevel* level = CurrentLevel(ScriptContext(L)))
        level->SetReversed(lua_toboolean(L, 1) != 0);
    return 0;
}

int SetPlaceToFinish(lua_State* L)
{
    if (CPLevel* level = CurrentLevel(ScriptContext(L)))
        level->SetPlaceToFinish(ArgInt(L, 1));
    return 0;
}

int SetLevelTime(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    const GameData* data = ScriptContext(L).gameData;
    // Example: a limit of 120 with a timeFactor of 1.5 becomes 180. Without game data the factor
    // is 1.
    level->SetRaceTimeLimit(ArgFloat(L, 1) * (data ? data->timeFactor : 1.0f));
    return 0;
}

int ClearLevelTimers(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->ClearLevelTimers();
    return 0;
}

int GetPoints(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->points);
    return 1;
}

int SetPoints(lua_State* L)
{
    const int32_t points = ArgInt(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        data->points = points;
    return 0;
}

int SetKills(lua_State* L)
{
    const int32_t kills = ArgInt(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        data->kills = kills;
    return 0;
}

int IsDamageMsg(lua_State* L)
{
    bool damage = false;
    if (const CPLevel* level = CurrentLevel(ScriptContext(L))) {
        const CPPlayer* player = level->GetPlayerCar().Get();
        // True when the game is over or the player car has reported a loss; false when there is no
        // level.
        damage = level->IsGameOver() || (player && player->lossReported);
    }
    lua_pushboolean(L, damage);
    return 1;
}

// Takes its arguments, ignores them and returns nothing.
int SetTimeBonus(lua_State*)
{
    return 0;
}

// ----- laps, times and timers -----

int GetRoundsNumber(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->roundsNumber);
    return 1;
}

int SetNumRounds(lua_State* L)
{
    const int32_t rounds = ArgInt(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        data->roundsNumber = rounds;
    return 0;
}

int GetCurrentRound(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->currentRound);
    return 1;
}

// The running round.
int GetTime(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    // currentRound counts from 1, so round 1 reads entry 0; round 0 reads index -1, which
    // RoundTimeAt turns into 0.
    PushSplit(L, RoundTimeAt(*data, static_cast<int64_t>(data->currentRound) - 1));
    return 3;
}

// The first round.
int GetTimeAttack(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    PushSplit(L, RoundTimeAt(*data, 0));
    return 3;
}

// The fastest lap so far, shown during the race: unlike the score table's
// offer (CheckPlayerRecords) it counts the running lap too. Rounds of 0 (not
// driven) and of 100000 or more never count.
int GetTimeBest(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    constexpr float kNone = 100000.0f;
    const float fastest = data->FastestLap(data->currentRound);
    // A fastest lap of kNone or more is shown as 0:00.00.
    PushSplit(L, fastest >= kNone ? 0.0f : fastest);
    return 3;
}

// Ten rounds of four entries: minutes, seconds, hundredths and whether the
// round was reached. A round not recorded shows 0, 0, 0 and false.
int UpdateRoundsTime(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    // Leaves room for the count, the table and the one value pushed before each lua_rawseti.
    luaL_checkstack(L, 4, "UpdateRoundsTime");
    // The first result is the entry count: 10 rounds times 4 values.
    lua_pushnumber(L, 40);
    lua_newtable(L);
    for (int32_t i = 1; i <= 10; ++i) {
        const bool recorded = static_cast<size_t>(i) <= data->roundTimes.size();
        const ScoreRecord split = SplitRaceTime(RoundTimeAt(*data, i - 1));
        const int32_t values[3] = {split.minutes, split.seconds, split.hundredths};
        for (int32_t k = 0; k < 3; ++k) {
            lua_pushnumber(L, values[k]);
            // Example: round 3 writes minutes, seconds and hundredths at keys 9, 10 and 11, and
            // its flag at 12.
            lua_rawseti(L, -2, 4 * i - 3 + k);
        }
        // A round counts as reached only when it is recorded and not after the running round.
        lua_pushboolean(L, recorded && i <= data->currentRound);
        lua_rawseti(L, -2, 4 * i);
    }
    return 2;
}

int SetRoundTime(lua_State* L)
{
    const float seconds = ArgFloat(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        data->roundTime = seconds;
    return 0;
}

int GetRoundTime(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->roundTime);
    return 1;
}

int GetFullTime(lua_State* L)
{
    lua_pushnumber(L, ScriptContext(L).clocks.engineClock);
    return 1;
}

int GetCheckpointTime(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    PushSplit(L, level->GetCheckpointTimeLeft());
    return 3;
}

int StartGlobalTimer(lua_State* L)
{
    ::StartGlobalTimer(ScriptContext(L));
    return 0;
}

int StopGlobalTimer(lua_State* L)
{
    ::StopGlobalTimer(ScriptContext(L)); // also zeroes the frame time
    return 0;
}

int ClearTimer(lua_State* L)
{
    // Only the frame time is zeroed, not the engine clock.
    ScriptContext(L).clocks.frameTime = 0.0f;
    return 0;
}

// ----- missions and checkpoints -----

int LoadMissionInfo(lua_State* L)
{
    std::string name;
    GameData* data = ScriptContext(L).gameData;
    if (!data || !ArgString(L, 1, name) || !IsGameFolderPath(name))
        return 0;
    const CPLevel* level = CurrentLevel(ScriptContext(L));
    // Mission data is read with the current level's sources when a level exists, and with null
    // otherwise.
    data->LoadMissionInfo(name, level ? &level->GetSources() : nullptr);
    return 0;
}

int GetCheckPointsCount(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, static_cast<double>(data->missions.size()));
    return 1;
}

int GetCheckPointInfo(lua_State* L)
{
    // The index counts from 0 into the mission list; the four values are pushed as stored.
    const MissionInfo* mission = MissionAt(ScriptContext(L).gameData, ArgInt(L, 1));
    if (!mission)
        return 0;
    lua_pushnumber(L, mission->a);
    lua_pushnumber(L, mission->b);
    lua_pushnumber(L, mission->c);
    lua_pushnumber(L, mission->value);
    return 4;
}

// Shows the marker at the level's next marker position (which only the race
// start moves) and points the checkpoint display at it; past the last marker
// nothing is shown and the display loses its target.
int ShowCheckPoint(lua_State* L)
{
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    // The "main" category is told only when ShowNextMarker reports a marker shown; the display is
    // aimed either way.
    if (level->ShowNextMarker())
        if (CPCommandDispatcher* dispatcher = ScriptContext(L).commands)
            dispatcher->SendCommandByCategory("main", "say_show", "");
    level->AimCheckpointDisplay();
    return 0;
}

int ChangeCheckpointPosition(lua_State* L)
{
    const float x = ArgFloat(L, 1);
    const float y = ArgFloat(L, 2);
    CPLevel* level = CurrentLevel(ScriptContext(L));
    CPGameObject* marker = level ? level->GetCurrentMarker().Get() : nullptr;
    if (!marker)
        return 0;
    // z is set to 0 whatever the marker had before.
    marker->SetPosition({x, y, 0.0f});
    marker->UpdateTransform();
    return 0;
}

// ----- bonuses -----

int AddBonus(lua_State* L)
{
    CPObject* object = ArgObjectBase(L, 1);
    const int32_t kind = ArgInt(L, 2);
    // Duplicates are not checked, so the same object may be listed twice; EraseBonus removes only
    // the first match.
    if (GameData* data = ScriptContext(L).gameData)
        data->bonuses.push_back({CPObjectRef(object), kind});
    return 0;
}

int EraseBonus(lua_State* L)
{
    CPObject* object = ArgObjectBase(L, 1);
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    auto& bonuses = data->bonuses;
    const auto entry = std::find_if(bonuses.begin(), bonuses.end(),
                                    [object](const BonusEntry& e) { return e.object.Get() == object; });
    if (entry != bonuses.end())
        bonuses.erase(entry);
    return 0;
}

int GetBonusesCount(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, static_cast<double>(data->bonuses.size()));
    return 1;
}

int ClearBonuses(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->bonuses.clear();
    return 0;
}

int GetBonusList(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    // Leaves room for the outer table, one inner table and one value.
    luaL_checkstack(L, 3, "GetBonusList");
    lua_newtable(L);
    int key = 1;
    for (const BonusEntry& entry : data->bonuses) {
        lua_newtable(L);
        PushObject(L, entry.object.Get());
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, entry.kind);
        lua_rawseti(L, -2, 2);
        // Pops the inner table {object, kind} into the outer one under keys 1, 2, 3 and so on, in
        // list order.
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

// The random bonus drop of a checkpoint: the generator is reseeded from the
// millisecond clock, the first draw decides whether anything drops at all
// (against the record's chance scaled by the difficulty), the second picks the
// kind from the record's weighted list.
int SetBonus(lua_State* L)
{
    const float x = ArgFloat(L, 1);
    const float y = ArgFloat(L, 2);
    const GameData* data = ScriptContext(L).gameData;
    const MissionInfo* mission = MissionAt(data, ArgInt(L, 3));
    if (!mission)
        return 0;
    // Example: a bonusFactor of 1.5 and a bonusChance of 20 give a chance of 30.
    const int32_t chance = TruncateSaturated(data->bonusFactor * static_cast<float>(mission->bonusChance));
    LauncherSrand(ScriptContext(L).random, LauncherMillis(ScriptContext(L)));
    // A first draw above the chance drops nothing; with a chance of 30, only remainders 0 to 30 go
    // on.
    if (LauncherRand(ScriptContext(L).random) % 100 > chance)
        return 0;
    const int32_t r = LauncherRand(ScriptContext(L).random) % 100;
    const auto kind = std::find_if(mission->bonuses.begin(), mission->bonuses.end(),
                                   [r](const WeightedName& w) { return w.lower <= r && r < w.upper; });
    if (kind == mission->bonuses.end())
        return 0;
    if (CPObjectGroups* groups = ScriptContext(L).objectGroups) {
        const Vector3 at{x, y, 0.0f};
        // Without object groups nothing spawns; otherwise the named kind is spawned at (x, y, 0),
        // which is passed twice.
        groups->Spawn(kind->name, at, at, -1.0f, CPObjectRef(), 0);
    }
    return 0;
}

} // namespace script
