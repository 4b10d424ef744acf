// Script functions of the shop and the garage. Everything lives in the game
// data; none of them needs a level.
#include "PScriptShopFunctions.h"

#include "PCommand.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PScriptArgs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace script {

namespace {

// An item's record in order: its display text, cost, the numbers of the
// catalogue's layout, its second display text and level. Nothing for an
// item the catalogue lacks.
int PushItem(lua_State* L, Catalogue GameData::*catalogue, const char* layout)
{
    std::string name;
    GameData* data = ScriptContext(L).gameData;
    if (!ArgString(L, 1, name) || !data)
        return 0;
    const ItemRecord* item = (data->*catalogue).Find(name);
    if (!item)
        return 0;
    const size_t numbers = std::strlen(layout);
    PushString(L, data->GetText(item->textId));
    lua_pushnumber(L, item->cost);
    for (size_t k = 0; k < numbers; ++k) {
        const ItemNumber value = k < item->numbers.size() ? item->numbers[k] : ItemNumber{};
        if (layout[k] == 'f')
            lua_pushnumber(L, value.AsFloat());
        else
            lua_pushnumber(L, value.AsInt());
    }
    PushString(L, data->GetText(item->secondTextId));
    lua_pushnumber(L, item->level);
    return static_cast<int>(numbers) + 4;
}

// The count and the table of the names on sale: level at most the shop
// level (the current mission, or 15 with the difficulty flag), none of the
// fitted ones.
int PushNames(lua_State* L, Catalogue GameData::*catalogue, std::initializer_list<const std::string*> fitted)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    const int32_t shopLevel = data->difficultyFlag ? 15 : data->currentMission;
    auto listed = [&](const std::pair<std::string, ItemRecord>& entry) {
        if (entry.second.level > shopLevel)
            return false;
        for (const std::string* name : fitted)
            if (*name == entry.first)
                return false;
        return true;
    };
    const auto& entries = (data->*catalogue).order;
    int count = 0;
    for (const auto& entry : entries)
        count += listed(entry) ? 1 : 0;
    lua_pushnumber(L, count);
    lua_newtable(L);
    int i = 0;
    for (const auto& entry : entries) {
        if (!listed(entry))
            continue;
        PushString(L, entry.first);
        lua_rawseti(L, -2, ++i);
    }
    return 2;
}

int PushCar(lua_State* L, const CarInfo& car)
{
    for (const std::string* slot :
         {&car.weapon[0], &car.weapon[1], &car.weapon[2], &car.equipment[0], &car.equipment[1], &car.bumper,
          &car.engine, &car.armour, &car.superWeapon})
        PushString(L, *slot);
    lua_pushnumber(L, car.superWeaponCount);
    PushString(L, car.mine);
    return 11;
}

// Sets the money and tells the game menu, in two decimals.
void ChangeMoney(lua_State* L, GameData& data, float money)
{
    data.money = money;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(money));
    if (CPCommandDispatcher* commands = ScriptContext(L).commands)
        commands->SendCommandByName("gamemenu", "change_money", text);
}

} // namespace

int GetWeaponInfo(lua_State* L)
{
    return PushItem(L, &GameData::weapons, ItemLayout::kWeapon);
}

int GetMineInfo(lua_State* L)
{
    return PushItem(L, &GameData::mines, ItemLayout::kMine);
}

int GetSuperWeaponInfo(lua_State* L)
{
    return PushItem(L, &GameData::superWeapons, ItemLayout::kSuperWeapon);
}

int GetBumperInfo(lua_State* L)
{
    return PushItem(L, &GameData::bumpers, ItemLayout::kPart);
}

int GetEquipmentInfo(lua_State* L)
{
    return PushItem(L, &GameData::equipment, ItemLayout::kPart);
}

int GetArmorInfo(lua_State* L)
{
    return PushItem(L, &GameData::armour, ItemLayout::kPart);
}

int GetEngineInfo(lua_State* L)
{
    return PushItem(L, &GameData::engines, ItemLayout::kEngine);
}

int GetWeaponNames(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    const CarInfo& car = data->setupCar;
    return PushNames(L, &GameData::weapons, {&car.weapon[0], &car.weapon[1], &car.weapon[2]});
}

int GetMineNames(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    return data ? PushNames(L, &GameData::mines, {&data->setupCar.mine}) : 0;
}

// Nothing is on sale while three or more super weapons are fitted.
int GetSuperWeaponNames(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    if (data->setupCar.superWeaponCount >= 3) {
        lua_pushnumber(L, 0);
        lua_newtable(L);
        return 2;
    }
    return PushNames(L, &GameData::superWeapons, {});
}

int GetBumperNames(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    return data ? PushNames(L, &GameData::bumpers, {&data->setupCar.bumper}) : 0;
}

int GetEquipmentNames(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    return PushNames(L, &GameData::equipment, {&data->setupCar.equipment[0], &data->setupCar.equipment[1]});
}

int GetArmorNames(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    return data ? PushNames(L, &GameData::armour, {&data->setupCar.armour}) : 0;
}

int GetEngineNames(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    return data ? PushNames(L, &GameData::engines, {&data->setupCar.engine}) : 0;
}

int IsValidGameDataName(lua_State* L)
{
    std::string name;
    const GameData* data = ScriptContext(L).gameData;
    bool found = false;
    if (ArgString(L, 1, name) && data)
        for (const Catalogue* catalogue : {&data->weapons, &data->mines, &data->superWeapons, &data->bumpers,
                                           &data->equipment, &data->armour, &data->engines})
            found = found || catalogue->Find(name) != nullptr;
    lua_pushboolean(L, found);
    return 1;
}

int GetCarInfo(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    return data ? PushCar(L, data->setupCar) : 0;
}

// A missing or non-text slot stores an empty text, a missing count 0.
int SetCarInfo(lua_State* L)
{
    CarInfo car;
    int index = 1;
    for (std::string* slot : {&car.weapon[0], &car.weapon[1], &car.weapon[2], &car.equipment[0],
                              &car.equipment[1], &car.bumper, &car.engine, &car.armour, &car.superWeapon})
        ArgString(L, index++, *slot);
    car.superWeaponCount = ArgInt(L, 10);
    ArgString(L, 11, car.mine);
    if (GameData* data = ScriptContext(L).gameData)
        data->SetCarInfo(car);
    return 0;
}

int CommitCarSettings(lua_State* L)
{
    if (GameData* data = ScriptContext(L).gameData)
        data->CommitCarSettings();
    return 0;
}

int GetRealCarInfo(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    return data ? PushCar(L, data->drivenCar) : 0;
}

int SetMoney(lua_State* L)
{
    const float money = ArgFloat(L, 1);
    if (GameData* data = ScriptContext(L).gameData)
        ChangeMoney(L, *data, money);
    return 0;
}

int GetMoney(lua_State* L)
{
    const GameData* data = ScriptContext(L).gameData;
    if (!data)
        return 0;
    lua_pushnumber(L, data->money);
    return 1;
}

// Trades the fitted equipment in at its full cost and fits the best preset
// of the campaign step that the money then buys: presets come three to a
// step, and the search walks down from the current step's last one (from
// the last preset when the step lies beyond them).
int AutoSetting(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!data || data->carPresets.empty())
        return 0;
    const float budget = data->money + data->SumItemValues(data->setupCar);
    const int64_t last = static_cast<int64_t>(data->carPresets.size()) - 1;
    const int64_t start = std::min<int64_t>(3 * int64_t{data->currentMission} - 1, last);
    for (int64_t i = start; i >= 0; --i) {
        const CarInfo& preset = data->carPresets[static_cast<size_t>(i)];
        const float value = data->SumItemValues(preset);
        if (value <= budget) {
            data->SetCarInfo(preset);
            ChangeMoney(L, *data, budget - value);
            return 0;
        }
    }
    return 0;
}

} // namespace script
