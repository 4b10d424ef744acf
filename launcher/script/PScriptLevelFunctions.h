#pragma once
// Script functions of the level and the race: the level's life, its modes and
// flags, rounds and times, the global timer, missions and checkpoints, and the
// bonus list.
#include "PGameData.h"

#include <lua.hpp>

namespace script {

// A time in seconds as whole minutes, seconds and hundredths, each truncated
// toward zero in single precision.
ScoreRecord SplitRaceTime(float seconds);

// The levels InitLevel made: DeleteLevel deletes the current one; a level
// left behind by a second InitLevel lives on until this call, which deletes
// them all (newest first). The script state's destruction makes it.

// Level life.
int InitLevel(lua_State* L);
int SetLevelTransportCount(lua_State* L);
int StartLevel(lua_State* L);
int StopLevel(lua_State* L);
int DeleteLevel(lua_State* L);
int IsSingleMode(lua_State* L);
int IsTimeMode(lua_State* L);
int GetLevelSize(lua_State* L);
int InitWarning(lua_State* L);
int IsWeather(lua_State* L);
int SetTemp(lua_State* L);
int GetTemp(lua_State* L);

// Race rules and state.
int SetUpdateTime(lua_State* L);
int IsRaceStarted(lua_State* L);
int SetLevelStarted(lua_State* L);
int IsLevelStarted(lua_State* L);
int SetReversed(lua_State* L);
int SetPlaceToFinish(lua_State* L);
int SetLevelTime(lua_State* L);
int ClearLevelTimers(lua_State* L);
int GetPoints(lua_State* L);
int SetPoints(lua_State* L);
int SetKills(lua_State* L);
int IsDamageMsg(lua_State* L);
int SetTimeBonus(lua_State* L);

// Laps, times and timers.
int GetRoundsNumber(lua_State* L);
int SetNumRounds(lua_State* L);
int GetCurrentRound(lua_State* L);
int GetTime(lua_State* L);
int GetTimeAttack(lua_State* L);
int GetTimeBest(lua_State* L);
int UpdateRoundsTime(lua_State* L);
int SetRoundTime(lua_State* L);
int GetRoundTime(lua_State* L);
int GetFullTime(lua_State* L);
int GetCheckpointTime(lua_State* L);
int StartGlobalTimer(lua_State* L);
int StopGlobalTimer(lua_State* L);
int ClearTimer(lua_State* L);

// Missions and checkpoints.
int LoadMissionInfo(lua_State* L);
int GetCheckPointsCount(lua_State* L);
int GetCheckPointInfo(lua_State* L);
int ShowCheckPoint(lua_State* L);
int ChangeCheckpointPosition(lua_State* L);

// Bonuses.
int AddBonus(lua_State* L);
int EraseBonus(lua_State* L);
int GetBonusesCount(lua_State* L);
int ClearBonuses(lua_State* L);
int GetBonusList(lua_State* L);
int SetBonus(lua_State* L);

} // namespace script
