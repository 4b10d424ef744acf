#pragma once
// Script functions of the race HUD: equipment and weapon icons, life, mines,
// ammunition, time, overheating, kills, score, the places panel and the
// health bar of a car on screen.
#include <lua.hpp>

namespace script {

int InitGameInterface(lua_State* L);
int UpdateGameInterface(lua_State* L);
int UpdateTime(lua_State* L);
int UpdateScore(lua_State* L);
int SetPlayersPanel(lua_State* L);
int GetHelthBarCoord(lua_State* L);

} // namespace script
