/*
 * Updates the race HUD of interface screens from the followed car, the level and the game data,
 * through functions that scripts call with the screen as the first argument. Window and text
 * lookups by name are cached per screen in HudElements, found through the HudIndex of the calling
 * script state. The screen adopts each HudElements; its destructor removes it from the index, and
 * the index's destructor detaches any entries still there. An entry is resolved again when the
 * screen's window or text table has changed size. Missing windows are stored as null, which Show
 * and ShowNumber skip.
 */
#include "PScriptHudFunctions.h"

#include "PChaseCamera.h"
#include "PEngineSettings.h"
#include "PFont.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PInterface.h"
#include "PInterfaceCommon.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PScriptArgs.h"
#include "PScriptScreenFunctions.h"
#include "PScriptState.h"
#include "PStringUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>

namespace script {

namespace {

constexpr const char* kWeaponIcons[] = {"lgun",        "lgun2x", "gauss",       "shotgun",
                                        "mgun",        "mgun2x", "hmgun",       "rlauncher",
                                        "ssrlauncher", "plasma", "firethrower", "autoshotgun"};
constexpr const char* kEquipmentIcons[] = {
    "krest",    "steel",     "steelfibre",   "titan",         "energy",       "engine1",
    "engine2",  "engine3",   "analyzer",     "repair",        "laser",        "bullets",
    "firerate", "damage",    "regeneration", "analyzer2",     "repair2",      "laser2",
    "bullets2", "firerate2", "damage2",      "regeneration2", "noequipment1", "noequipment2"};
constexpr const char* kStatusIcons[] = {
    "contact", "emcontact", "timer",    "nocontact", "emnocontact", "cassette", "no_mina", "mines", "slot1",
    "slot2",   "slot3",     "nosuper1", "nosuper2",  "nosuper3",    "super1",   "super2",  "super3"};
// kWeapons and kStatus must equal the lengths of kWeaponIcons and kStatusIcons, since Resolve
// indexes those arrays up to them.
constexpr int kWeapons = 12;
constexpr int kStatus = 17;
// UpdateGameInterface scales ammunition by 17 and UpdateTime scales engine temperature by 12, so a
// value of 1 lights every window of the bar.
constexpr int kBulletWindows = 17;
constexpr int kOverheatWindows = 12;

} // namespace

// The HUD's fixed elements of one screen, in the index of one script state.
// The screen owns it (it is deleted with the screen, and leaves the index
// then); it is looked up again when the screen's tables grew.
class HudElements : public CPObject {
  public:
    HudElements(CPInterface& screen, HudIndex& index)
        : CPObject(screen.Records()), screen_(&screen), index_(&index)
    {
        // Resolving at once makes a fresh entry current and records the table sizes that Current
        // compares against.
        Resolve();
    }
    ~HudElements() override
    {
        // Null after LeaveIndex: the index is being destroyed and must not be touched.
        if (!index_)
            return;
        index_->entries.erase(screen_);
        // Clearing recent keeps Of from returning a pointer to a deleted entry.
        if (index_->recent == this)
            index_->recent = nullptr;
    }
    size_t GetObjectSize() const override { return sizeof(HudElements); }
    std::string GetTypeName() const override { return "HudElements"; }

    // The elements of the screen in the index, made when it has none.
    static HudElements& Of(HudIndex& index, CPInterface& screen)
    {
        // The recent entry is tried first; the map is searched only when recent belongs to another
        // screen.
        HudElements* found = index.recent;
        if (!found || found->screen_ != &screen) {
            const auto it = index.entries.find(&screen);
            found = it == index.entries.end() ? nullptr : it->second;
        }
        if (!found) {
            auto made = std::make_unique<HudElements>(screen, index);
            found = made.get();
            index.entries[&screen] = found;
            // The screen takes ownership. The map and recent keep raw pointers, which stay valid
            // until the screen deletes the object and its destructor erases them.
            screen.Adopt(std::move(made));
        } else if (!found->Current()) {
            found->Resolve();
        }
        index.recent = found;
        return *found;
    }
    // The index went first: the screen's going has none to leave.
    void LeaveIndex() { index_ = nullptr; }

    // Index 0 is the window named after the icon, index 1 the one with "_off" appended; either is
    // null where the screen has none.
    CPWindow* weapons[kWeapons][2]; // on, "_off"
    CPWindow* status[kStatus];
    CPWindow* supers[3];
    CPWindow* noSupers[3];
    CPWindow* slots[3];
    CPWindow* noMine;
    CPWindow* mines;
    CPWindow* bullets[kBulletWindows];
    CPWindow* overheat[kOverheatWindows];
    TextElementDesc* lifeText;
    TextElementDesc* minesText;
    TextElementDesc* timeText;
    TextElementDesc* killsText;

    // The icon of the weapon in a slot, on or off ("_off"); looked up again
    // when the slot's weapon changes.
    CPWindow* SlotIcon(int slot, const std::string& weapon, bool on)
    {
        // The cache is per slot: lookups happen only when the slot's weapon name changes. Resolve
        // empties the cache, so the next call looks up again.
        if (weapon != slotWeapons_[slot]) {
            slotWeapons_[slot] = weapon;
            slotIcons_[slot][0] = screen_->FindWindow(weapon);
            slotIcons_[slot][1] = screen_->FindWindow(weapon + "_off");
        }
        return slotIcons_[slot][on ? 0 : 1];
    }

  private:
    bool Current() const
    {
        // Currency is judged only by the two table sizes, compared with those stored by the last
        // Resolve.
        return screen_->windowTable.size() == windowCount_ && screen_->textTable.size() == textCount_;
    }
    void Resolve()
    {
        CPInterface& s = *screen_;
        for (int i = 0; i < kWeapons; ++i) {
            weapons[i][0] = s.FindWindow(kWeaponIcons[i]);
            weapons[i][1] = s.FindWindow(std::string(kWeaponIcons[i]) + "_off");
        }
        for (int i = 0; i < kStatus; ++i)
            status[i] = s.FindWindow(kStatusIcons[i]);
        for (int i = 0; i < 3; ++i) {
            supers[i] = s.FindWindow("super" + std::to_string(i + 1));
            noSupers[i] = s.FindWindow("nosuper" + std::to_string(i + 1));
            slots[i] = s.FindWindow("slot" + std::to_string(i + 1));
        }
        noMine = s.FindWindow("no_mina");
        mines = s.FindWindow("mines");
        for (int i = 0; i < kBulletWindows; ++i)
            bullets[i] = s.FindWindow("bullet" + std::to_string(i + 1));
        for (int i = 0; i < kOverheatWindows; ++i)
            overheat[i] = s.FindWindow("overheat" + std::to_string(i + 1));
        lifeText = s.FindText("life");
        minesText = s.FindText("mines");
        timeText = s.FindText("time");
        killsText = s.FindText("kills");
        // The slot cache is cleared because its pointers came from the older tables; SlotIcon
        // refills it on its next call.
        for (int i = 0; i < 3; ++i) {
            slotWeapons_[i].clear();
            slotIcons_[i][0] = slotIcons_[i][1] = nullptr;
        }
        windowCount_ = s.windowTable.size();
        textCount_ = s.textTable.size();
    }

    CPInterface* screen_;
    HudIndex* index_;
    std::string slotWeapons_[3];
    CPWindow* slotIcons_[3][2] = {};
    size_t windowCount_ = 0;
    size_t textCount_ = 0;
};

namespace {

// The HUD index of L's state; null for a state nobody owns, which draws no
// HUD.
HudIndex* IndexOf(lua_State* L)
{
    // A state without an owner gives a null index, and the update functions then draw nothing.
    ScriptState* owner = ScriptOwner(L);
    return owner ? &owner->Hud() : nullptr;
}

void Show(CPWindow* window, bool visible)
{
    if (window)
        window->SetVisible(visible);
}

void Show(CPInterface& screen, const std::string& name, bool visible)
{
    Show(screen.FindWindow(name), visible);
}

// The windows of a bar shown up to the count.
template <size_t N> void ShowBar(CPWindow* (&bar)[N], int64_t shown)
{
    // Example: with N = 17 and shown = 5, windows 0 to 4 are shown and 5 to 16 hidden; a shown
    // value of 0 or below hides them all.
    for (size_t i = 0; i < N; ++i)
        Show(bar[i], static_cast<int64_t>(i) < shown);
}

// The value in decimal, zero-padded to the width as "%0<width>d" writes it.
void AppendPadded(std::string& out, int32_t value, int width)
{
    // Negative values go to snprintf, whose "%0*d" puts the sign before the zeros, e.g. -5 at
    // width 3 gives "-05".
    if (value < 0) {
        char text[32];
        std::snprintf(text, sizeof text, "%0*d", width, value);
        out += text;
        return;
    }
    char digits[12];
    int n = 0;
    // Digits are collected lowest first. The do loop writes one digit even for 0.
    auto v = static_cast<uint32_t>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    // Example: 7 at width 3 gives the digit "7" plus two pad zeros, "007". A value wider than the
    // width, like 1234 at width 2, is written in full.
    for (int i = n; i < width; ++i)
        out += '0';
    while (n > 0)
        out += digits[--n];
}

// The element shows its new text, laid out in its own font.
void ShowText(lua_State* L, TextElementDesc* element)
{
    if (CPFontManager* fonts = ScriptContext(L).fonts)
        fonts->BuildText(element->textObject, element->x, element->y, element->fontName, element->text);
}

void ShowNumber(lua_State* L, TextElementDesc* element, int32_t value, int width)
{
    if (!element)
        return;
    element->text.clear();
    AppendPadded(element->text, value, width);
    ShowText(L, element);
}

// Rounded half up, saturating like every float-to-int of the engine.
int64_t RoundHalfUp(double value)
{
    // Example: 4.5 gives floor(5.0) = 5, 4.49 gives 4, and -0.5 gives 0.
    return TruncToInt(std::floor(value + 0.5));
}

// The icon takes the place of the anchor window; without one it stays where
// it is.
void PlaceAt(CPWindow* icon, const CPWindow* anchor)
{
    if (icon && anchor)
        icon->position = anchor->position;
}

// The cursor of a weapon kind; null for kinds that have none.
const char* CursorOfWeaponKind(int32_t kind)
{
    // Kinds outside these cases return null, and UpdateGameInterface then leaves the cursor as it
    // was.
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 6:
        return "bullet";
    case 3:
    case 4:
        return "rocket";
    case 5:
    case 7:
        return "plazma";
    case 8:
        return "shotgun";
    default:
        return nullptr;
    }
}

} // namespace

int InitGameInterface(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    GameData* data = ScriptContext(L).gameData;
    if (!screen || !data)
        return 0;
    // Every equipment icon is hidden first, then only the car's pieces are shown. An empty armour
    // or first equipment slot shows its placeholder window instead.
    for (const char* name : kEquipmentIcons)
        Show(*screen, name, false);
    const CarInfo& car = data->drivenCar;
    Show(*screen, car.armour.empty() ? "krest" : car.armour, true);
    if (!car.engine.empty())
        Show(*screen, car.engine, true);
    Show(*screen, car.equipment[0].empty() ? "noequipment1" : car.equipment[0], true);
    // The second equipment slot uses the window named with "2" appended, e.g. "laser" becomes
    // "laser2".
    Show(*screen, car.equipment[1].empty() ? "noequipment2" : car.equipment[1] + "2", true);
    return 0;
}

int UpdateGameInterface(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    CPLevel* level = CurrentLevel(ScriptContext(L));
    GameData* data = ScriptContext(L).gameData;
    CPPlayer* car = level ? level->GetFollowedCar() : nullptr;
    HudIndex* index = IndexOf(L);
    // Nothing is drawn without a screen, a followed car, game data and an index of an owned state.
    if (!screen || !car || !data || !index)
        return 0;
    const CarInfo& info = data->drivenCar;
    HudElements& hud = HudElements::Of(*index, *screen);

    // Every weapon and status icon is hidden before the ones that apply are shown again, so the
    // icon of a weapon no longer held disappears.
    for (auto& icon : hud.weapons) {
        Show(icon[0], false);
        Show(icon[1], false);
    }
    for (CPWindow* window : hud.status)
        Show(window, false);

    // Example: a superWeaponCount of 2 shows super1, super2 and nosuper3.
    for (int i = 0; i < 3; ++i)
        Show(i < info.superWeaponCount ? hud.supers[i] : hud.noSupers[i], true);

    ShowNumber(L, hud.lifeText, TruncToInt(car->life), 3);

    for (int k = 0; k < 3; ++k) {
        const std::string& weapon = info.weapon[k];
        if (weapon.empty()) {
            Show(hud.slots[k], true);
            continue;
        }
        // The slot's icon is the "on" one only for the selected slot, and it is moved onto the
        // slot's placeholder window. An empty slot shows the placeholder itself.
        CPWindow* icon = hud.SlotIcon(k, weapon, car->weaponIndex == k);
        PlaceAt(icon, hud.slots[k]);
        Show(icon, true);
    }

    if (car->minesAvailable) {
        Show(hud.mines, true);
        // Shows stock times factor, truncated, in two digits; e.g. a stock of 3 and a factor of
        // 2.5 give 7, shown as "07".
        ShowNumber(L, hud.minesText, TruncToInt(static_cast<float>(car->mineStock) * car->mineFactor), 2);
        // The mine type's window is found by name on every call and placed where the no-mine
        // window sits.
        CPWindow* mine = screen->FindWindow(car->mineTypeName);
        PlaceAt(mine, hud.noMine);
        Show(mine, true);
        Show(hud.mines, true);
    } else {
        Show(hud.noMine, true);
        ShowNumber(L, hud.minesText, 0, 2);
    }

    // A weapon index outside the three slots reads as no weapon.
    const int32_t slot = car->weaponIndex;
    const float ammunition = slot >= 0 && slot < 3 ? car->ammunition[slot] : 0.0f;
    // Example: ammunition 0.5 gives 8.5, which rounds up to 9 of the 17 bullet windows.
    ShowBar(hud.bullets, RoundHalfUp(ammunition * 17.0));

    if (const char* cursor = CursorOfWeaponKind(car->weaponKind))
        SelectCursor(*screen, cursor);

    screen->UpdateBuffers();
    return 0;
}

int UpdateTime(lua_State* L)
{
    auto* screen = ArgObject<CPInterface>(L, 1);
    CPLevel* level = CurrentLevel(ScriptContext(L));
    HudIndex* index = IndexOf(L);
    if (!screen || !level || !index)
        return 0;
    HudElements& hud = HudElements::Of(*index, *screen);
    const float t = level->GetRaceTimeLimit();
    // Example: t = 125.7 gives minutes = trunc(125.7 * 0.016666668) = 2 and seconds = trunc(125.7
    // - 120) = 5, shown as "02:05".
    const int32_t minutes = TruncToInt(t * 0.016666668f);
    const int32_t seconds = TruncToInt(t - 60.0f * static_cast<float>(minutes));
    if (TextElementDesc* element = hud.timeText) {
        element->text.clear();
        AppendPadded(element->text, minutes, 2);
        element->text += ':';
        AppendPadded(element->text, seconds, 2);
        ShowText(L, element);
    }

    if (const CPPlayer* car = level->GetFollowedCar())
        ShowBar(hud.overheat, RoundHalfUp(car->engineTemperature * 12.0f));

    if (const GameData* data = ScriptContext(L).gameData)
        ShowNumber(L, hud.killsText, data->kills, 5);
    screen->UpdateBuffers();
    return 0;
}

int UpdateScore(lua_State* L)
{
    if (auto* screen = ArgObject<CPInterface>(L, 1))
        ShowNumber(L, screen->FindText("score"), ArgInt(L, 2), 5);
    return 0;
}

// The keys of the five racing opponents and the player ("10"), from last
// place to first by round x progress; equal scores keep the key order.
int SetPlayersPanel(lua_State* L)
{
    GameData* data = ScriptContext(L).gameData;
    if (!CurrentLevel(ScriptContext(L)) || !data)
        return 0;
    struct Entry {
        const char* key;
        int64_t score;
    };
    std::array<Entry, 6> entries{};
    const char* keys[] = {"0", "1", "2", "3", "4"};
    for (size_t i = 0; i < 5; ++i) {
        const OpponentProgress& record = data->opponentRounds[keys[i]];
        // The round is widened to 64 bits before it is multiplied by the progress.
        entries[i] = {keys[i], static_cast<int64_t>(record.round) * record.progress};
    }
    entries[5] = {"10", static_cast<int64_t>(data->currentRound) * data->playerProgress};
    // An ascending stable sort puts the lowest score first; ties keep the order "0" to "4", then
    // "10".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.score < b.score; });

    // The stack is emptied so the new table sits at index 1, which lua_settable addresses; the
    // table maps 1 to 6 onto the keys.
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
    CPLevel* level = CurrentLevel(ScriptContext(L));
    if (!level)
        return 0;
    auto* car = ArgObject<CPPlayer>(L, 1);
    CPCamera* camera = level->GetCamera().Get();
    const CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr;
    // Without a car or a camera view, the result is (-100, -100, 0).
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
    // Both vectors are normalised, so the dot product is the cosine of the angle between them. The
    // car counts as outside when that angle exceeds fieldOfView.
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
        // Dividing by w gives normalised device coordinates. y is negated so that it grows
        // downward, and left and top keep the minimum over the eight corners.
        const float y = -(projected.y / projected.w);
        left = i == 0 ? x : std::min(left, x);
        top = i == 0 ? y : std::min(top, y);
    }
    const float width = static_cast<float>(ScriptContext(L).settings.ScreenWidth);
    const float height = static_cast<float>(ScriptContext(L).settings.ScreenHeight);
    // Maps -1..1 onto 0..width; e.g. left = -0.5 on a screen 1024 wide gives 0.5 * 1024 * 0.5 =
    // 256.
    lua_pushnumber(L, (left + 1.0f) * width * 0.5f);
    lua_pushnumber(L, (top + 1.0f) * height * 0.5f);
    // Example: damage 0 gives 47.001317 and damage 100 gives 0.
    lua_pushnumber(L, (100.0f - car->damage) * 0.47001317f);
    return 3;
}

} // namespace script

HudIndex::~HudIndex()
{
    // Entries outlive the index while their screens stay. LeaveIndex stops their destructors from
    // erasing from this map.
    for (const auto& [screen, elements] : entries)
        elements->LeaveIndex();
}
