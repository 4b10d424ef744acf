// The race HUD's script functions on the demo HUD screen, over the first demo
// level with its player car as the followed car.
#include "PChaseCamera.h"
#include "PFont.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "PScriptState.h"
#include "ScriptTestUtil.h"
#include "world_harness.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

using testsupport::WorldHarness;

// Fixture that gives each test a headless world on level1, a script state with the "small" font
// loaded, the HUD screen made by the script call CreateInterface('hud', 0), and the followed car
// as the Lua global `car`; the helpers read visibility, text and quad counts straight from the
// screen object.
class HudFunctions : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The interface files and texts go into the world's folder and game data before anything
        // reads them; the screen is created from script only after the level is loaded and its
        // followed car found.
        world_ = std::make_unique<WorldHarness>();
        std::string error;
        ASSERT_TRUE(gamedata::WriteFiles(world_->Folder().string(), gamedata::Interface(), &error)) << error;
        for (const auto& [key, text] : gamedata::InterfaceTexts())
            Context().gameData->texts[key] = text;
        world_->State().Provide(StatePart::kFonts, std::make_unique<CPFontManager>(Context(), Context()),
                                &LauncherContext::fonts);
        ASSERT_TRUE(Context().fonts->LoadFont("small"));
        // Any earlier state is released before the new one is made, so two script states never
        // exist on the context at once.
        scripts_.reset();
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        ASSERT_NE(L, nullptr);
        level_ = world_->InitLevel("level1");
        ASSERT_TRUE(world_->loaded);
        car_ = level_->GetFollowedCar();
        ASSERT_NE(car_, nullptr);
        Run("hud = CreateInterface('hud', 0)");
        lua_getglobal(L, "hud");
        // The global is read back and cast, so a script value that is not a CPInterface leaves
        // hud_ null and the next check stops the test.
        hud_ = dynamic_cast<CPInterface*>(ArgObjectBase(L, -1));
        ASSERT_NE(hud_, nullptr);
        // Checks that the loaded layout has the weapon slot windows the tests below rely on.
        ASSERT_NE(hud_->FindWindow("slot2"), nullptr);
        // The followed car goes in as a script handle named `car`, the argument GetHelthBarCoord
        // gets in the health bar test.
        PushObject(L, car_);
        lua_setglobal(L, "car");
    }
    void TearDown() override
    {
        scripts_.reset();
        world_.reset();
    }
    LauncherContext& Context() { return world_->State().Context(); }
    // The stack is emptied first so a chunk's returned values start at index 1; a failing chunk
    // reports its Lua error text. An ASSERT inside this helper ends only the helper, not the
    // calling test.
    void Run(const std::string& code)
    {
        lua_settop(L, 0);
        ASSERT_EQ(luaL_dostring(L, code.c_str()), 0) << lua_tostring(L, -1);
    }
    // The expression becomes a "return" chunk; StackNumbers reads the values it leaves, in stack
    // order.
    std::vector<double> Numbers(const std::string& expression)
    {
        Run("return " + expression);
        return StackNumbers(L);
    }
    bool Visible(const std::string& name) const { return hud_->FindWindow(name)->visible; }
    // The visible windows among the names.
    std::set<std::string> VisibleOf(const std::vector<std::string>& names) const
    {
        std::set<std::string> out;
        for (const std::string& n : names)
            if (hud_->FindWindow(n) && hud_->FindWindow(n)->visible)
                out.insert(n);
        return out;
    }
    // Counts how many of the windows prefix1 .. prefix<count> are visible; VisibleBar("bullet",
    // 17) reads the 17-step ammunition bar.
    int VisibleBar(const char* prefix, int count) const
    {
        int shown = 0;
        for (int i = 1; i <= count; ++i)
            shown += Visible(prefix + std::to_string(i)) ? 1 : 0;
        return shown;
    }
    std::string Shown(const std::string& text) const { return hud_->FindText(text)->text; }
    // Each drawn window takes four vertices, so comparing Quads() with VisibleWindows() checks
    // that the mesh was rebuilt with one quad for each visible window in the draw list.
    size_t Quads() const { return hud_->renderObject->GetVertexList().size() / 4; }
    size_t VisibleWindows() const
    {
        return static_cast<size_t>(std::count_if(hud_->drawList.begin(), hud_->drawList.end(),
                                                 [](const CPWindow* w) { return w->visible; }));
    }

    std::unique_ptr<WorldHarness> world_;
    std::unique_ptr<ScriptState> scripts_;
    lua_State* L = nullptr;
    CPLevel* level_ = nullptr;
    CPPlayer* car_ = nullptr;
    CPInterface* hud_ = nullptr;
};

// Every equipment window InitGameInterface may show or hide; an item in the second slot shows
// under its name with "2" added, and noequipment1 and noequipment2 stand for the empty first and
// second slots.
const std::vector<std::string> kEquipment = {
    "krest",    "steel",     "steelfibre",   "titan",         "energy",       "engine1",
    "engine2",  "engine3",   "analyzer",     "repair",        "laser",        "bullets",
    "firerate", "damage",    "regeneration", "analyzer2",     "repair2",      "laser2",
    "bullets2", "firerate2", "damage2",      "regeneration2", "noequipment1", "noequipment2"};

TEST_F(HudFunctions, EquipmentIconsFollowTheDrivenConfiguration)
{
    struct Case {
        const char* armour;
        const char* engine;
        const char* first;
        const char* second;
        std::set<std::string> shown;
    };
    // Traced: an empty configuration shows krest and both empty-slot icons; "repair" in the second
    // slot shows repair2 and leaves noequipment1; titan armour and engine2 take the place of
    // krest. In the last case no name has a window, so only noequipment2 stays, and krest is
    // hidden because the armour is not empty.
    const Case cases[] = {
        {"", "", "", "", {"krest", "noequipment1", "noequipment2"}},
        {"", "", "", "repair", {"krest", "noequipment1", "repair2"}},
        {"titan", "engine2", "analyzer", "laser", {"titan", "engine2", "analyzer", "laser2"}},
        {"gold", "engine9", "jetpack", "", {"noequipment2"}}, // names without windows are passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.armour + std::string("/") + c.second);
        // Every window starts visible, so the expected set is exactly what InitGameInterface
        // leaves shown, and anything it fails to hide shows up in the comparison.
        for (const std::string& name : kEquipment)
            hud_->FindWindow(name)->SetVisible(true);
        CarInfo& info = Context().gameData->drivenCar;
        info.armour = c.armour;
        info.engine = c.engine;
        info.equipment[0] = c.first;
        info.equipment[1] = c.second;
        Run("InitGameInterface(hud)");
        EXPECT_EQ(VisibleOf(kEquipment), c.shown);
    }
    // A nil screen must be accepted without a script error, since Run asserts success.
    Run("InitGameInterface(nil)");
}

TEST_F(HudFunctions, WeaponSlotsSupersLifeAndCursor)
{
    // The driven car has only the gauss, in its second slot, two super weapons, 57.9 life, and the
    // gauss current at index 1.
    CarInfo& info = Context().gameData->drivenCar;
    info.weapon[0] = "";
    info.weapon[1] = "gauss";
    info.weapon[2] = "";
    info.superWeaponCount = 2;
    car_->life = 57.9f;
    car_->weaponIndex = 1;
    car_->weaponKind = CPPlayer::kGauss;
    const D3DXVECTOR2 slot2 = hud_->FindWindow("slot2")->position;
    // The gauss icon starts away from slot2, so the equality after the update proves the update
    // moved it there.
    ASSERT_NE(hud_->FindWindow("gauss")->position, slot2);

    Run("UpdateGameInterface(hud)");
    EXPECT_TRUE(Visible("gauss"));
    EXPECT_FALSE(Visible("gauss_off"));
    EXPECT_EQ(hud_->FindWindow("gauss")->position, slot2);
    // The current weapon's icon takes slot2's place, which is hidden, while the empty slots 1 and
    // 3 stay shown.
    EXPECT_TRUE(Visible("slot1"));
    EXPECT_FALSE(Visible("slot2"));
    EXPECT_TRUE(Visible("slot3"));
    // superWeaponCount 2 lights super1 and super2 and leaves nosuper3 for the third place.
    EXPECT_EQ(VisibleOf({"super1", "super2", "super3", "nosuper1", "nosuper2", "nosuper3"}),
              (std::set<std::string>{"super1", "super2", "nosuper3"}));
    // Life 57.9 is truncated to 57 and padded to three digits.
    EXPECT_EQ(Shown("life"), "057");
    EXPECT_EQ(hud_->cursorName, "plazma");
    for (const char* hidden :
         {"contact", "emcontact", "timer", "nocontact", "emnocontact", "cassette", "lgun"})
        EXPECT_FALSE(Visible(hidden)) << hidden;
    EXPECT_EQ(Quads(), VisibleWindows()) << "the quads are rebuilt";

    // Another slot current: the weapon shows its "_off" icon in its slot.
    car_->weaponIndex = 0;
    // With slot 0 current the gauss stays in slot 2 but is not current, so its "_off" icon takes
    // the place instead.
    Run("UpdateGameInterface(hud)");
    EXPECT_FALSE(Visible("gauss"));
    EXPECT_TRUE(Visible("gauss_off"));
    EXPECT_EQ(hud_->FindWindow("gauss_off")->position, slot2);

    struct CursorCase {
        int32_t kind;
        const char* cursor;
    };
    // Kinds 0, 2 and 6 give bullet, 3 and 4 rocket, 5 plazma, 8 and 9 shotgun; -1 follows 9, so
    // the cursor it keeps is shotgun.
    const CursorCase cursors[] = {{0, "bullet"},  {2, "bullet"},  {6, "bullet"},
                                  {3, "rocket"},  {4, "rocket"},  {5, "plazma"},
                                  {8, "shotgun"}, {9, "shotgun"}, {-1, "shotgun"}};
    for (const CursorCase& c : cursors) {
        car_->weaponKind = c.kind;
        Run("UpdateGameInterface(hud)");
        EXPECT_EQ(hud_->cursorName, c.cursor) << c.kind; // kinds without a cursor keep the last
    }
}

// The current slot's ammunition fraction times 17 steps is rounded half up: 0.5 gives 8.5 and 9
// steps, 0.02 gives 0.34 and none, 0.03 gives 0.51 and one, 1.0 all 17. An index outside 0 to 2
// shows an empty bar.
TEST_F(HudFunctions, AmmunitionBarRoundsHalfUp)
{
    struct Case {
        int32_t weaponIndex;
        float ammunition;
        int bullets;
    };
    const Case cases[] = {
        {0, 0.5f, 9}, {1, 1.0f, 17}, {2, 0.0f, 0}, {0, 0.02f, 0}, {0, 0.03f, 1}, {-1, 1.0f, 0}, {7, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.weaponIndex) + " " + std::to_string(c.ammunition));
        car_->weaponIndex = c.weaponIndex;
        // The other slots hold 0.9, which would light 15 steps (0.9 x 17 = 15.3), so a bar read
        // from the wrong slot fails the case.
        std::fill(std::begin(car_->ammunition), std::end(car_->ammunition), 0.9f);
        if (c.weaponIndex >= 0 && c.weaponIndex < 3)
            car_->ammunition[c.weaponIndex] = c.ammunition;
        Run("UpdateGameInterface(hud)");
        EXPECT_EQ(VisibleBar("bullet", 17), c.bullets);
        // The step named by the count must be among those lit.
        if (c.bullets > 0) {
            EXPECT_TRUE(Visible("bullet" + std::to_string(c.bullets)));
        }
    }
}

TEST_F(HudFunctions, MinesShowTheStockOnlyWhileAvailable)
{
    // With no mines available the no_mina icon shows and the mines counter is hidden but still
    // reads "00".
    Run("UpdateGameInterface(hud)");
    EXPECT_TRUE(Visible("no_mina"));
    EXPECT_FALSE(Visible("mines"));
    EXPECT_EQ(Shown("mines"), "00");

    car_->minesAvailable = true;
    car_->mineStock = 3;
    car_->mineFactor = 2.5f;
    car_->mineTypeName = "cassette";
    Run("UpdateGameInterface(hud)");
    EXPECT_FALSE(Visible("no_mina"));
    EXPECT_TRUE(Visible("mines"));
    // Three in stock times the factor 2.5 is 7.5, shown truncated and padded to two digits as
    // "07".
    EXPECT_EQ(Shown("mines"), "07");
    EXPECT_TRUE(Visible("cassette"));
    // The mine type's icon takes the place of no_mina.
    EXPECT_EQ(hud_->FindWindow("cassette")->position, hud_->FindWindow("no_mina")->position);
}

TEST_F(HudFunctions, IconsStayPutOnAScreenWithoutTheirPlaces)
{
    // A screen with only the gauss and cassette windows, hidden at load, and none of the slot or
    // no_mina windows the HUD has.
    const std::string text =
        "game_interface\nhud.tga,256,256\nlight,off\n"
        "window\ngauss 20,20,8,8,0,0,8,8,false\nwindow\ncassette 40,40,8,8,0,0,8,8,false\n";
    // bare lives on the stack; the script global naming it is cleared at the end, before it leaves
    // scope.
    CPInterface bare(Context(), Context(), Context());
    bare.LoadText("bare", 0, text.data(), text.size());
    PushObject(L, &bare);
    lua_setglobal(L, "bare");
    Context().gameData->drivenCar.weapon[1] = "gauss";
    car_->weaponIndex = 1;
    car_->minesAvailable = true;
    car_->mineTypeName = "cassette";
    Run("UpdateGameInterface(bare)");
    EXPECT_TRUE(bare.FindWindow("gauss")->visible);
    // The window loaded at 20,20 reads 19.5,19.5; the update shows the icon and leaves that
    // position, having no slot window to move it to.
    EXPECT_EQ(bare.FindWindow("gauss")->position, D3DXVECTOR2(19.5f, 19.5f));
    EXPECT_TRUE(bare.FindWindow("cassette")->visible);
    EXPECT_EQ(bare.FindWindow("cassette")->position, D3DXVECTOR2(39.5f, 39.5f));
    Run("bare = nil");
}

TEST_F(HudFunctions, EveryScreenRefreshesItsOwnWindows)
{
    // Screens come and go, a new one often where the last one lay; one
    // screen's layout may also grow.
    const std::string first =
        "game_interface\nhud.tga,256,256\nlight,off\nwindow\nbullet1 0,0,8,8,0,0,8,8,false\n";
    const std::string second = "game_interface\nhud.tga,256,256\nlight,off\nwindow\nslot1 0,0,8,8,0,0,8,8\n"
                               "window\nbullet1 0,0,8,8,0,0,8,8,false\n";
    // A full first slot lights bullet1, the only bar step these screens have.
    car_->weaponIndex = 0;
    car_->ammunition[0] = 1.0f;
    for (int round = 0; round < 3; ++round) {
        auto screen = std::make_unique<CPInterface>(Context(), Context(), Context());
        screen->LoadText("hud", 0, first.data(), first.size());
        PushObject(L, screen.get());
        lua_setglobal(L, "other");
        // UpdateTime runs on a screen without time, kills or overheat windows and must not fail.
        Run("UpdateGameInterface(other) UpdateTime(other)");
        EXPECT_TRUE(screen->FindWindow("bullet1")->visible);
        // The same screen is reloaded with a layout that puts slot1 before bullet1; hiding bullet1
        // afterwards means only the next update can show it again.
        screen->LoadText("hud", 0, second.data(), second.size());
        screen->FindWindow("bullet1")->SetVisible(false);
        Run("UpdateGameInterface(other)");
        EXPECT_TRUE(screen->FindWindow("bullet1")->visible)
            << "the window the grown layout files under the name";
    }
    // After the loop the real HUD still updates in full: with the first slot full its 17th step
    // shows.
    Run("other = nil UpdateGameInterface(hud)");
    EXPECT_TRUE(Visible("bullet17"));
}

TEST_F(HudFunctions, TimeOverheatingKillsAndScore)
{
    struct Case {
        float timeLeft;
        float temperature;
        const char* time;
        int overheat;
    };
    // Traced: 125.7 s shows as 02:05 with the fraction dropped, 59.99 s as 00:59; the 12-step
    // overheat bar rounds temperature x 12 half up, so 0.05 gives 0.6 and one step, 0.04 gives
    // 0.48 and none, 0.5 gives six.
    const Case cases[] = {
        {125.7f, 0.05f, "02:05", 1}, {125.7f, 0.04f, "02:05", 0}, {59.99f, 1.0f, "00:59", 12},
        {60.0f, 0.5f, "01:00", 6},   {0.0f, 0.0f, "00:00", 0},
    };
    // Kills are read on each UpdateTime call and padded to five digits.
    Context().gameData->kills = 42;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        level_->SetRaceTimeLimit(c.timeLeft);
        car_->engineTemperature = c.temperature;
        Run("UpdateTime(hud)");
        EXPECT_EQ(Shown("time"), c.time);
        EXPECT_EQ(VisibleBar("overheat", 12), c.overheat);
        if (c.overheat > 0) {
            EXPECT_TRUE(Visible("overheat1"));
        }
        EXPECT_EQ(Shown("kills"), "00042");
        EXPECT_EQ(Quads(), VisibleWindows());
    }
    // The score 1234.9 is truncated and padded to five digits.
    Run("UpdateScore(hud, 1234.9)");
    EXPECT_EQ(Shown("score"), "01234");
    // nil screens raise no script error.
    Run("UpdateScore(nil, 5) UpdateTime(nil)");
}

TEST_F(HudFunctions, PlacesPanelOrdersByScoreKeepingTheKeyOrderOnTies)
{
    GameData& data = *Context().gameData;
    data.opponentRounds.clear();
    // Each call sets or creates the record for one key; the trailing numbers below are round x
    // progress.
    auto progress = [&](const char* key, int32_t round, int32_t p) {
        data.opponentRounds[key].round = round;
        data.opponentRounds[key].progress = p;
    };
    progress("0", 2, 10); // 20
    progress("1", 1, 5);  // 5
    progress("3", 1, 20); // 20
    progress("4", 3, 3);  // 9
    // The player's own score is current round times progress, 1 x 9 = 9.
    data.currentRound = 1;
    data.playerProgress = 9; // 9
    // The chunk returns the count and then six entries, seven values in all.
    Run("local t = SetPlayersPanel() return #t, t[1], t[2], t[3], t[4], t[5], t[6]");
    ASSERT_EQ(lua_gettop(L), 7);
    std::vector<std::string> order;
    for (int i = 2; i <= 7; ++i)
        order.push_back(lua_tostring(L, i));
    // Ascending by score: "2" at -1, "1" at 5, "4" and "10" tied at 9, "0" and "3" tied at 20;
    // each tie keeps the entry met first.
    EXPECT_EQ(order, (std::vector<std::string>{"2", "1", "4", "10", "0", "3"}));
    // SetPlayersPanel fills in key "2" with round 1 and progress -1, a score of -1, which ranks it
    // lowest.
    ASSERT_EQ(data.opponentRounds.count("2"), 1u) << "a key without a record gets one";
    EXPECT_EQ(data.opponentRounds["2"].round, 1);
    EXPECT_EQ(data.opponentRounds["2"].progress, -1);
}

TEST_F(HudFunctions, HealthBarSitsOverACarFarFromTheOrigin)
{
    // The car is moved far from the origin and its transform updated before the camera is placed.
    car_->SetPosition({1200.0f, -1500.0f, 0.0f});
    car_->UpdateTransform();
    car_->damage = 40.0f;
    CPPerspectiveCamera& view = *level_->GetCamera()->GetFirstView();
    // The eye sits 15 units along y from the car and 6 up, looking at a point half a unit above
    // the car.
    view.eye = D3DXVECTOR3(1200.0f, -1500.0f + 15.0f, 6.0f);
    view.target = D3DXVECTOR3(1200.0f, -1500.0f, 0.5f);
    view.fieldOfView = 50.0f * CPCamera::kDegrees; // as the race step sets it
    // Both dirty flags are set so Update recomputes the view and the projection from the values
    // just written.
    view.viewDirty = 1;
    view.projectionDirty = 1;
    view.Update();

    // The box is copied before the calls so its corners can be compared afterward.
    const CPBoundingBox box = car_->GetOwnBox();
    // Three numbers come back: two screen coordinates and a third value checked against a fixed
    // product within 1e-5.
    const std::vector<double> bar = Numbers("GetHelthBarCoord(car)");
    ASSERT_EQ(bar.size(), 3u);
    // The car fills the middle of the 640 x 480 screen: its box's top-left
    // corner lies a little up and left of the centre.
    EXPECT_GT(bar[0], 200.0);
    EXPECT_LT(bar[0], 320.0);
    EXPECT_GT(bar[1], 100.0);
    EXPECT_LT(bar[1], 240.0);
    EXPECT_NEAR(bar[2], 60.0 * 0.47001317, 1e-5);
    EXPECT_EQ(Numbers("GetHelthBarCoord(car)"), bar) << "the same answer twice";
    for (int corner = 0; corner < 8; ++corner)
        EXPECT_EQ(car_->GetOwnBox().GetCorner(corner), box.GetCorner(corner))
            << "the car's box is left as it was";

    // Behind the camera.
    view.eye = D3DXVECTOR3(1200.0f, -1500.0f - 15.0f, 6.0f);
    // Eye and target are moved so the camera faces away along negative y with the car behind it;
    // the off-screen triple -100, -100, 0 comes back, as it does for a nil car.
    view.target = D3DXVECTOR3(1200.0f, -1500.0f - 30.0f, 6.0f);
    view.viewDirty = 1;
    view.Update();
    EXPECT_EQ(Numbers("GetHelthBarCoord(car)"), (std::vector<double>{-100, -100, 0}));
    EXPECT_EQ(Numbers("GetHelthBarCoord(nil)"), (std::vector<double>{-100, -100, 0}));
}

TEST_F(HudFunctions, WithoutALevelTheRaceFunctionsDoNothing)
{
    // With the level gone, texts are set to "keep" so any write by the race functions shows.
    world_->DeleteLevel();
    ASSERT_EQ(CurrentLevel(Context()), nullptr);
    hud_->FindText("time")->text = "keep";
    hud_->FindText("life")->text = "keep";
    Run("UpdateTime(hud) UpdateGameInterface(hud)");
    EXPECT_EQ(Shown("time"), "keep");
    EXPECT_EQ(Shown("life"), "keep");
    // SetPlayersPanel returns nothing at all here, not an empty table.
    Run("return SetPlayersPanel()");
    EXPECT_EQ(lua_gettop(L), 0);
    // A null handle gives no values, unlike the -100, -100, 0 given for nil while a level exists.
    Run("return GetHelthBarCoord(StringToPointer('0'))");
    EXPECT_EQ(lua_gettop(L), 0);
    // The score and the equipment need no level.
    Run("UpdateScore(hud, 7) InitGameInterface(hud)");
    EXPECT_EQ(Shown("score"), "00007");
    EXPECT_TRUE(Visible("krest"));
}

} // namespace
