#include "PScriptHudFunctions.h"

#include "PChaseCamera.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PInterface.h"
#include "PInterfaceCommon.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PScriptArgs.h"
#include "PScriptScreenFunctions.h"
#include "PStringUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

namespace script {

namespace {

constexpr const char* kWeaponIcons[] = {"lgun",  "lgun2x",    "gauss",       "shotgun", "mgun",        "mgun2x",
                                        "hmgun", "rlauncher", "ssrlauncher", "plasma",  "firethrower", "autoshotgun"};
constexpr const char* kEquipmentIcons[] = {
    "krest",    "steel",  "steelfibre",   "titan",     "energy",  "engine1", "engine2",  "engine3",
    "analyzer", "repair", "laser",        "bullets",   "firerate", "damage", "regeneration",
    "analyzer2", "repair2", "laser2",     "bullets2",  "firerate2", "damage2", "regeneration2",
    "noequipment1", "noequipment2"};
constexpr const char* kStatusIcons[] = {"contact", "emcontact", "timer",   "nocontact", "emnocontact", "cassette",
                                        "no_mina", "mines",     "slot1",   "slot2",     "slot3",       "nosuper1",
                                        "nosuper2", "nosuper3", "super1",  "super2",    "super3"};
constexpr int kBulletWindows = 17;
constexpr int kOverheatWindows = 12;

void Show(CPInterface& screen, const std::string& name, bool visible)
{
    if (CPWindow* window = screen.FindWindow(name))
        window->SetVisible(visible);
}

// "<prefix><i>" for i = 1..count shown while i <= shown.
void ShowBar(CPInterface& screen, const char* prefix, int count, int64_t shown)
{
    for (int i = 1; i <= count; ++i)
        Show(screen, prefix + std::to_string(i), i <= shown);
}

std::string Format(const char* format, int32_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Rounded half up, saturating like every float-to-int of the engine.
int64_t RoundHalfUp(double value)
{
    return TruncToInt(std::floor(value + 0.5));
}

// The icon takes the place of the anchor window; without one it stays where
// it is.
void PlaceAt(CPInterface& screen, const std::string& icon, const std::string& anchor)
{
    CPWindow* window = screen.FindWindow(icon);
    const CPWindow* place = screen.FindWindow(anchor);
    if (window && place)
        window->position = place->position;
}

// The cursor of a weapon kind; null for kinds that have none.
const char* CursorOfWeaponKind(int32_t kind)
{
    switch (kind) {
    case 0: case 1: case 2: case 6: return "bullet";
    case 3: case 4: return "rocket";
    case 5: case 7: return "plazma";
    case 8: return "shotgun";
    default: return nullptr;
    }
}

} // namespace

int InitGameInterface(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    GameData* data = GetGameData();
    if (!screen || !data)
        return 0;
    for (const char* name : kEquipmentIcons)
        Show(*screen, name, false);
    const CarInfo& car = data->drivenCar;
    Show(*screen, car.armour.empty() ? "krest" : car.armour, true);
    if (!car.engine.empty())
        Show(*screen, car.engine, true);
    Show(*screen, car.equipment[0].empty() ? "noequipment1" : car.equipment[0], true);
    Show(*screen, car.equipment[1].empty() ? "noequipment2" : car.equipment[1] + "2", true);
    return 0;
}

int UpdateGameInterface(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    CPLevel* level = GetCurrentLevel();
    GameData* data = GetGameData();
    CPPlayer* car = level ? level->followedCar : nullptr;
    if (!screen || !car || !data)
        return 0;
    const CarInfo& info = data->drivenCar;

    for (const char* name : kWeaponIcons) {
        Show(*screen, name, false);
        Show(*screen, std::string(name) + "_off", false);
    }
    for (const char* name : kStatusIcons)
        Show(*screen, name, false);

    for (int i = 1; i <= 3; ++i)
        Show(*screen, (i <= info.superWeaponCount ? "super" : "nosuper") + std::to_string(i), true);

    LayOutText(*screen, "life", Format("%03d", TruncToInt(car->life)));

    for (int k = 1; k <= 3; ++k) {
        const std::string slot = "slot" + std::to_string(k);
        const std::string& weapon = info.weapon[k - 1];
        if (weapon.empty()) {
            Show(*screen, slot, true);
            continue;
        }
        const std::string icon = car->weaponIndex == k - 1 ? weapon : weapon + "_off";
        PlaceAt(*screen, icon, slot);
        Show(*screen, icon, true);
    }

    if (car->minesAvailable) {
        Show(*screen, "mines", true);
        LayOutText(*screen, "mines",
                   Format("%02d", TruncToInt(static_cast<float>(car->mineStock) * car->mineFactor)));
        PlaceAt(*screen, car->mineTypeName, "no_mina");
        Show(*screen, car->mineTypeName, true);
        Show(*screen, "mines", true);
    } else {
        Show(*screen, "no_mina", true);
        LayOutText(*screen, "mines", "00");
    }

    // A weapon index outside the three slots reads as no weapon.
    const int32_t slot = car->weaponIndex;
    const float ammunition = slot >= 0 && slot < 3 ? car->ammunition[slot] : 0.0f;
    ShowBar(*screen, "bullet", kBulletWindows, RoundHalfUp(ammunition * 17.0));

    if (const char* cursor = CursorOfWeaponKind(car->weaponKind))
        SelectCursor(*screen, cursor);

    screen->UpdateBuffers();
    return 0;
}

int UpdateTime(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    CPLevel* level = GetCurrentLevel();
    if (!screen || !level)
        return 0;
    const float t = level->raceTimeLimit;
    const int32_t minutes = TruncToInt(t * 0.016666668f);
    const int32_t seconds = TruncToInt(t - 60.0f * static_cast<float>(minutes));
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes, seconds);
    LayOutText(*screen, "time", text);

    if (const CPPlayer* car = level->followedCar)
        ShowBar(*screen, "overheat", kOverheatWindows, RoundHalfUp(car->engineTemperature * 12.0f));

    if (const GameData* data = GetGameData())
        LayOutText(*screen, "kills", Format("%05d", data->kills));
    screen->UpdateBuffers();
    return 0;
}

int UpdateScore(lua_State* L)
{
    if (auto* screen = ArgObject<CPInterface>(L, 1))
        LayOutText(*screen, "score", Format("%05d", ArgInt(L, 2)));
    return 0;
}

// The keys of the five racing opponents and the player ("10"), from last
// place to first by round x progress; equal scores keep the key order.
int SetPlayersPanel(lua_State* L)
{
    GameData* data = GetGameData();
    if (!GetCurrentLevel() || !data)
        return 0;
    struct Entry {
        const char* key;
        int64_t score;
    };
    std::array<Entry, 6> entries{};
    const char* keys[] = {"0", "1", "2", "3", "4"};
    for (size_t i = 0; i < 5; ++i) {
        const OpponentProgress& record = data->opponentRounds[keys[i]];
        entries[i] = {keys[i], static_cast<int64_t>(record.round) * record.progress};
    }
    entries[5] = {"10", static_cast<int64_t>(data->currentRound) * data->playerProgress};
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.score < b.score; });

    lua_settop(L, 0);
    lua_newtable(L);
    for (size_t i = 0; i < entries.size(); ++i) {
        lua_pushnumber(L, static_cast<double>(i + 1));
        lua_pushstring(L, entries[i].key);
        lua_settable(L, 1);
    }
    return 1;
}

// The screen place of the top-left corner of the car's box as the level's
// main view sees it, and the length of its health bar; off screen when the
// car lies outside the view's angle. The box's world corners are projected
// as they are.
int GetHelthBarCoord(lua_State* L)
{
    CPLevel* level = GetCurrentLevel();
    if (!level)
        return 0;
    auto* car = ArgObject<CPPlayer>(L, 1);
    CPCamera* camera = level->chaseCamera.Get();
    const CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr;
    if (!car || !view) {
        lua_pushnumber(L, -100.0);
        lua_pushnumber(L, -100.0);
        lua_pushnumber(L, 0.0);
        return 3;
    }

    D3DXVECTOR3 look = view->target - view->eye;
    const Vector3& position = car->GetPositionRef();
    D3DXVECTOR3 toCar = D3DXVECTOR3(position.x, position.y, position.z) - view->eye;
    D3DXVec3Normalize(&look, &look);
    D3DXVec3Normalize(&toCar, &toCar);
    if (SafeAcos(D3DXVec3Dot(&look, &toCar)) > view->fieldOfView) {
        lua_pushnumber(L, -100.0);
        lua_pushnumber(L, -100.0);
        lua_pushnumber(L, 0.0);
        return 3;
    }

    const CPBoundingBox& box = car->GetOwnBox();
    float left = 0, top = 0;
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3& corner = box.GetCorner(i);
        const D3DXVECTOR4 point(corner.x, corner.y, corner.z, 1.0f);
        D3DXVECTOR4 projected;
        D3DXVec4Transform(&projected, &point, &view->viewProjection);
        const float x = projected.x / projected.w;
        const float y = -(projected.y / projected.w);
        left = i == 0 ? x : std::min(left, x);
        top = i == 0 ? y : std::min(top, y);
    }
    const float width = static_cast<float>(g_EngineSettings.ScreenWidth);
    const float height = static_cast<float>(g_EngineSettings.ScreenHeight);
    lua_pushnumber(L, (left + 1.0f) * width * 0.5f);
    lua_pushnumber(L, (top + 1.0f) * height * 0.5f);
    lua_pushnumber(L, (100.0f - car->damage) * 0.47001317f);
    return 3;
}

} // namespace script
