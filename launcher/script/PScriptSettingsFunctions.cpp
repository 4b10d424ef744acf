// Script functions of the settings the menus show, the player's progress, the
// score tables, key bindings and a few utilities.
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PHostPath.h"
#include "PInputBindings.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PScriptArgs.h"
#include "PScriptFunctions.h"
#include "PScriptLevelFunctions.h"
#include "PScriptObject.h"
#include "PScriptPaths.h"
#include "PScriptState.h"
#include "PSoundManager.h"
#include "win_api.h"
#include "win_shell.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace script {

namespace {
void OpenWithShell(const std::string& file)
{
    ShellExecuteA(nullptr, "open", file.c_str(), "", "", SW_SHOWNORMAL);
}

} // namespace

int GetSoundVolume(lua_State* L)
{
    lua_pushnumber(L, ScriptContext(L).settings.SoundVolume);
    return 1;
}

int SetSoundVolume(lua_State* L)
{
    const float volume = ArgFloat(L, 1);
    ScriptContext(L).settings.SoundVolume = volume;
    if (CPSoundManager* sounds = ScriptContext(L).sounds)
        sounds->SetSoundVolume(volume);
    return 0;
}

int GetMusicVolume(lua_State* L)
{
    lua_pushnumber(L, ScriptContext(L).settings.MusicVolume);
    return 1;
}

int SetMusicVolume(lua_State* L)
{
    const float volume = ArgFloat(L, 1);
    ScriptContext(L).settings.MusicVolume = volume;
    if (CPSoundManager* sounds = ScriptContext(L).sounds)
        sounds->SetMusicVolume(volume, ScriptContext(L).music);
    return 0;
}

int GetMouse(lua_State* L)
{
    lua_pushnumber(L, ScriptContext(L).settings.Mouse);
    return 1;
}

int SetMouse(lua_State* L)
{
    ScriptContext(L).settings.Mouse = ArgFloat(L, 1);
    return 0;
}

int GetBrightness(lua_State* L)
{
    lua_pushnumber(L, ScriptContext(L).settings.Brightness);
    return 1;
}

int GetCurrentResolution(lua_State* L)
{
    lua_pushnumber(L, ScriptContext(L).settings.ScreenWidth);
    return 1;
}

int SetDifficulty(lua_State* L)
{
    ScriptContext(L).settings.Difficulty = ArgInt(L, 1);
    return 0;
}

int GetDifficulty(lua_State* L)
{
    lua_pushboolean(L, ScriptContext(L).settings.Difficulty != 0);
    return 1;
}

int SetDifficult(lua_State* L)
{
    const bool flag = lua_toboolean(L, 1) != 0;
    LauncherContext& context = ScriptContext(L);
    if (GameData* data = context.gameData) {
        data->difficultyFlag = flag ? 1 : 0;
        data->SetDifficult(context.settings.Difficulty);
    }
    return 0;
}

int GetDifficult(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->difficultyFlag ? 1 : 0);
    return 1;
}

int SetCurrentMission(lua_State* L)
{
    const int32_t mission = ArgInt(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        data->currentMission = mission;
    return 0;
}

int GetCurrentMission(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->currentMission);
    return 1;
}

int SetNumRacesPassed(lua_State* L)
{
    const int32_t count = ArgInt(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        data->racesPassed = count;
    return 0;
}

int GetNumRacesPassed(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->racesPassed);
    return 1;
}

// {name, "mm:ss:hh"} per record of the level's score table; a nameless record
// gives two empty texts, a level without a table an empty table.
int GetRecords(lua_State* L)
{
    const int32_t level = ArgInt(L, 1);
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_newtable(L);
    if (level < 1 || level > static_cast<int32_t>(data->scoreTables.size()))
        return 1;
    int index = 1;
    for (const ScoreRecord& record : data->scoreTables[static_cast<size_t>(level - 1)]) {
        lua_newtable(L);
        if (record.name.empty()) {
            lua_pushstring(L, "");
            lua_rawseti(L, -2, 1);
            lua_pushstring(L, "");
            lua_rawseti(L, -2, 2);
        } else {
            char time[48];
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", record.minutes, record.seconds,
                          record.hundredths);
            PushString(L, record.name);
            lua_rawseti(L, -2, 1);
            lua_pushstring(L, time);
            lua_rawseti(L, -2, 2);
        }
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

// Offers the player's best lap of the race to the level's score table. Only
// laps the player closed in the race's rounds count, where the race's best
// lap on screen (GetTimeBest) counts the running one too: the round still
// running when a race ends early is a part of a lap, and a round never
// driven has no time. Without a closed lap nothing is offered and the answer
// is false.
int CheckPlayerRecords(lua_State* L)
{
    const int32_t level = ArgInt(L, 1);
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    const int64_t closed = std::min<int64_t>(data->roundsNumber, int64_t{data->currentRound} - 1);
    const float fastest = data->FastestLap(static_cast<int32_t>(std::max<int64_t>(closed, 0)));
    if (!(fastest > 0.0f)) {
        lua_pushboolean(L, false);
        return 1;
    }
    ScoreRecord candidate = SplitRaceTime(fastest);
    candidate.name = data->profileName;
    lua_pushboolean(L, data->CheckPlayerRecords(level, candidate));
    return 1;
}

int SaveScore(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->SaveScore();
    return 0;
}

int GetScore(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->kills);
    return 1;
}

int AddScore(lua_State* L)
{
    lua_tonumber(L, 1);
    return ReturnTop(L, 1);
}

int IsInTable(lua_State* L)
{
    lua_pushboolean(L, 0);
    return 1;
}

int SetScoreLine(lua_State*)
{
    return 0;
}

int GetScoreLine(lua_State* L)
{
    lua_pushstring(L, "");
    lua_pushnumber(L, 0);
    return 2;
}

// Only http and https links are opened.
int GoURLlink(lua_State* L)
{
    const std::string link = ArgStrictString(L, 1);
    if (IsWebLink(link))
        OpenWithShell(link);
    return 0;
}

// Opens a regular file of the game folder with the desktop's program for it.
int GoURL(lua_State* L)
{
    const std::string path = ArgStrictString(L, 1);
    const GameFiles& files = ScriptContext(L).files;
    if (IsGameFolderPath(path) && IsRegularFile(HostPath(files, path)))
        OpenWithShell(HostPath(files, path));
    return 0;
}

int IsFileExists(lua_State* L)
{
    const std::string path = ArgStrictString(L, 1);
    lua_pushboolean(L, IsGameFolderPath(path) && IsRegularFile(HostPath(ScriptContext(L).files, path)));
    return 1;
}

int StopScript(lua_State* L)
{
    if (ScriptObject* object = ArgObject<ScriptObject>(L, 1))
        object->SetDead();
    return 0;
}

int SaveLog(lua_State*)
{
    return 0;
}

// A write that fails keeps the old file and is said in the script log.
int SaveActions(lua_State* L)
{
    std::string why;
    if (InputBindings* bindings = ScriptContext(L).inputBindings;
        bindings && ::SaveActions(ScriptContext(L).files, *bindings, "Actions.cfg", &why) != 0)
        ScriptLog(ScriptContext(L), "could not write Actions.cfg: " + why);
    return 0;
}

int UpdateActions(lua_State* L)
{
    std::string why;
    if (InputBindings* bindings = ScriptContext(L).inputBindings;
        bindings && ::UpdateActions(ScriptContext(L).files, *bindings, "Actions.cfg", &why) != 0 &&
        !why.empty())
        ScriptLog(ScriptContext(L), "could not write Actions.cfg: " + why);
    return 0;
}

int SetAction(lua_State* L)
{
    std::string caption;
    std::string key;
    if (!ArgString(L, 1, caption) || !ArgString(L, 2, key))
        return 0;
    const bool flag = lua_toboolean(L, 3) != 0;
    if (InputBindings* bindings = ScriptContext(L).inputBindings)
        ::SetAction(*bindings, caption, key, flag);
    return 0;
}

// The running level's best time of the time mode as minutes, seconds and
// hundredths; nothing without a running level or for a level number that
// has no time record (numbers 1 to 10 have one).
int GetBestTimeAttack(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    const CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!data || !level)
        return 0;
    const int32_t number = level->GetLevelNumber();
    if (number < 1 || static_cast<size_t>(number) > data->levelTimes.size())
        return 0;
    const ScoreRecord best = SplitRaceTime(data->levelTimes[static_cast<size_t>(number - 1)].bestTime);
    lua_pushnumber(L, best.minutes);
    lua_pushnumber(L, best.seconds);
    lua_pushnumber(L, best.hundredths);
    return 3;
}

} // namespace script
