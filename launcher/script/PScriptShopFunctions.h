#pragma once
// Script functions of the shop and the garage: the seven catalogues' items
// and lists, the two car configurations, the money and the automatic
// equipment.
#include <lua.hpp>

namespace script {
int GetWeaponInfo(lua_State* L);
int GetMineInfo(lua_State* L);
int GetSuperWeaponInfo(lua_State* L);
int GetBumperInfo(lua_State* L);
int GetEquipmentInfo(lua_State* L);
int GetArmorInfo(lua_State* L);
int GetEngineInfo(lua_State* L);
int GetWeaponNames(lua_State* L);
int GetMineNames(lua_State* L);
int GetSuperWeaponNames(lua_State* L);
int GetBumperNames(lua_State* L);
int GetEquipmentNames(lua_State* L);
int GetArmorNames(lua_State* L);
int GetEngineNames(lua_State* L);
int IsValidGameDataName(lua_State* L);
int GetCarInfo(lua_State* L);
int SetCarInfo(lua_State* L);
int CommitCarSettings(lua_State* L);
int GetRealCarInfo(lua_State* L);
int SetMoney(lua_State* L);
int GetMoney(lua_State* L);
int AutoSetting(lua_State* L);
} // namespace script
