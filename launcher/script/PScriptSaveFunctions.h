#pragma once
// Script functions of the save slots, the profile and player names, and the
// key bindings; and the local clock the saves are stamped with.
#include "PSaveFile.h"

#include <lua.hpp>

#include <string>

// The system clock's local time now (day of week 0 is Sunday).
SaveTime SystemLocalTime();
// The local time L's saves are stamped with: from the source of the state's
// owner (ScriptState::SetLocalTimeSource), else the system clock's.
SaveTime LocalTime(lua_State* L);

// The slot of a save name: 0 to 5 for "save0.sav" to "save5.sav", -1 for
// any other name.
int SaveSlotOfName(const std::string& name);

namespace script {
int SaveGame(lua_State* L);
int LoadGame(lua_State* L);
int GetSaves(lua_State* L);
int DeleteSave(lua_State* L);
int NewPlayer(lua_State* L);
int SetPlayerName(lua_State* L);
int GetPlayerName(lua_State* L);
int SetProfileName(lua_State* L);
int GetProfileName(lua_State* L);
int InitPlayer(lua_State* L);
int ClearGameData(lua_State* L);
int LoadActions(lua_State* L);
int GetActionNames(lua_State* L);
int SetAssignKey(lua_State* L);
int SetActions(lua_State* L);
} // namespace script
