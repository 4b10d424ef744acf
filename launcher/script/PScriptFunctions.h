#pragma once
// The script functions: three registration tables, registered in the order
// T1, T2, T3 and each in table order, so that a name standing in two tables
// (SetCursor, GetWindowPosition) keeps the body of the later one.
#include <lua.hpp>

#include <cstddef>
#include <span>

struct ScriptFunctionTable {
    const char* name;
    lua_CFunction function;
};

std::span<const ScriptFunctionTable> ScriptTable1(); // 230 entries
std::span<const ScriptFunctionTable> ScriptTable2(); // 51 entries
std::span<const ScriptFunctionTable> ScriptTable3(); // 30 entries

// Stores every entry as a global function of its name: T1, then T2, then T3.
// Each entry but the empty body runs through Guarded: one script function at
// a time (see ScriptState).
void RegisterScriptFunctions(lua_State* L);

namespace script {
// One empty body for SetBrightness, DumpAIInfo, CreateArrow and DrawArrow.
int DoNothing(lua_State* L);

// Objects and commands.
int SetText(lua_State* L);
int SetTextString(lua_State* L);
int LockButton(lua_State* L);
int UnlockButton(lua_State* L);
int LoadRenderObject(lua_State* L);
int DrawDynamicObject(lua_State* L);
int GetBestTimeAttack(lua_State* L);
int GetDeltaTime(lua_State* L);
int AddRef(lua_State* L);
int Release(lua_State* L);
int DumpObjects(lua_State* L);
int SendCommandByName(lua_State* L);
int SendCommandByCategory(lua_State* L);
int SetNextCommand(lua_State* L);
int GetCurrentCommand(lua_State* L);
int GetCurrentParams(lua_State* L);
int PointerToString(lua_State* L);
int StringToPointer(lua_State* L);
int CheckString(lua_State* L);
int SplitString(lua_State* L);
int KillAllTasks(lua_State* L);
int ToInt(lua_State* L);
int PlayMusic(lua_State* L);
int SetFade(lua_State* L);

// Game objects.
int SendCommandByObject(lua_State* L);
int GetChildObject(lua_State* L);
int GetParentObject(lua_State* L);
int SetVisible(lua_State* L);
int SetCollision(lua_State* L);
int SetAnimation(lua_State* L);
int SetPTransformation(lua_State* L);
int ActivateObject(lua_State* L);
int DeactivateObject(lua_State* L);

// Settings, progress, records and utilities.
int GetSoundVolume(lua_State* L);
int SetSoundVolume(lua_State* L);
int GetMusicVolume(lua_State* L);
int SetMusicVolume(lua_State* L);
int GetMouse(lua_State* L);
int SetMouse(lua_State* L);
int GetBrightness(lua_State* L);
int GetCurrentResolution(lua_State* L);
int SetDifficulty(lua_State* L);
int GetDifficulty(lua_State* L);
int SetDifficult(lua_State* L);
int GetDifficult(lua_State* L);
int SetCurrentMission(lua_State* L);
int GetCurrentMission(lua_State* L);
int SetNumRacesPassed(lua_State* L);
int GetNumRacesPassed(lua_State* L);
int GetRecords(lua_State* L);
int CheckPlayerRecords(lua_State* L);
int SaveScore(lua_State* L);
int GetScore(lua_State* L);
int AddScore(lua_State* L);
int IsInTable(lua_State* L);
int SetScoreLine(lua_State* L);
int GetScoreLine(lua_State* L);
int GoURLlink(lua_State* L);
int GoURL(lua_State* L);
int IsFileExists(lua_State* L);
int StopScript(lua_State* L);
int SaveLog(lua_State* L);

// Key bindings.
int SaveActions(lua_State* L);
int UpdateActions(lua_State* L);
int SetAction(lua_State* L);
} // namespace script
