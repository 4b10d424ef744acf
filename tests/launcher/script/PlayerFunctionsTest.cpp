// The car script functions on the car tests' scene: cars on the recording
// physics kit, the level's followed car and opponent list, recording script
// objects and silent weapon sounds.
#include "PCamera.h"
#include "PChaseCamera.h"
#include "PInterface.h"
#include "PLauncherContext.h"
#include "PScriptArgs.h"
#include "PScriptState.h"
#include "PWindow.h"
#include "PlayerScene.h"

#include <cmath>
#include <cstdio>

namespace {

using player_test::PlayerScene;

// Fixture that builds a fresh ScriptState on top of the car scene, plus a ScriptObject in category
// "main" that collects the category commands the car functions send.
class PlayerFunctions : public PlayerScene {
  protected:
    // Where the scene's process state files its parts.
    LauncherContext& Context() { return state_->Context(); }
    void SetUp() override
    {
        PlayerScene::SetUp();
        // If the scene failed to set up, nothing here is built, and TearDown resets empty
        // pointers.
        if (HasFatalFailure())
            return;
        // The category "main" hears "player_dead".
        mainCategory_ = std::make_unique<ScriptObject>(ProcessContext().objects, "race_rules",
                                                       std::vector<std::string>{"main"}, Context().commands);
        // Begin is called so the category object accepts commands; the object tests show that an
        // ended receiver loses what is sent to it.
        mainCategory_->Begin();
        scripts_.reset();
        scripts_ = std::make_unique<ScriptState>(Context());
        L = scripts_->State();
        ASSERT_NE(L, nullptr);
    }

    void TearDown() override
    {
        // Teardown runs in the reverse order of SetUp: script state first, then the category
        // object, then the scene.
        scripts_.reset();
        mainCategory_.reset();
        PlayerScene::TearDown();
    }

    // Every result of the chunk as text, joined by ","; an error as
    // "error: ...". Numbers print with %g, handles as "car<i>" for the cars
    // the test named (and "null", "object" otherwise).
    std::string Results(const std::string& code)
    {
        // Clearing the stack first means only this chunk's results are counted.
        lua_settop(L, 0);
        if (luaL_loadbuffer(L, code.data(), code.size(), "test") != 0 ||
            lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            const char* m = lua_tostring(L, -1);
            return std::string("error: ") + (m ? m : "?");
        }
        std::string out;
        for (int i = 1; i <= lua_gettop(L); ++i) {
            if (i > 1)
                out += ",";
            char number[32];
            switch (lua_type(L, i)) {
            case LUA_TNUMBER:
                // %g prints 12.5 as "12.5" and 80 as "80", so whole numbers carry no decimals in
                // the expected strings.
                std::snprintf(number, sizeof number, "%g", lua_tonumber(L, i));
                out += number;
                break;
            case LUA_TBOOLEAN:
                out += lua_toboolean(L, i) ? "true" : "false";
                break;
            case LUA_TSTRING:
                out += lua_tostring(L, i);
                break;
            case LUA_TLIGHTUSERDATA:
                // Object handles reach scripts as light userdata, which HandleName maps back to
                // "car<i>".
                out += HandleName(ArgObjectBase(L, i));
                break;
            default:
                // Any other type prints its type name, so a nil result shows as "nil", as in
                // "nil,nil,0".
                out += lua_typename(L, lua_type(L, i));
            }
        }
        lua_settop(L, 0);
        return out;
    }

    // Files the car as a global handle "car<i>".
    CPPlayer* Named(CPPlayer* car)
    {
        named_.push_back(car);
        PushObject(L, car);
        // The index is the car's position in named_, so the first car named is "car0".
        lua_setglobal(L, ("car" + std::to_string(named_.size() - 1)).c_str());
        return car;
    }

    std::string HandleName(void* handle) const
    {
        if (!handle)
            return "null";
        for (size_t i = 0; i < named_.size(); ++i)
            if (static_cast<CPObject*>(named_[i]) == handle)
                return "car" + std::to_string(i);
        return "object";
    }

    CPPlayer* Opponent(const Vector3& at, int32_t side, float damage = 0.0f, const char* model = "tvr")
    {
        CPPlayer* car = Car(at, 100.0f, false);
        car->SetName(model);
        car->sideFlags = side;
        car->damage = damage;
        // Opponents keep the order in which they are added, which the per-index checks and the
        // "later car" cases rely on.
        level->AddOpponent(car);
        return car;
    }

    CPPlayer* Followed(CPPlayer* car)
    {
        level->SetPlayerCar(car);
        level->SetFollowedCar(car);
        return car;
    }

    std::vector<std::string> Impulses() const
    {
        std::vector<std::string> out;
        // This reads the log of the most recently made fake physics object, and each entry is cut
        // to begin at "ApplyImpulse".
        for (const std::string& entry : ne_fake::Made().back()->log)
            if (entry.find("ApplyImpulse") != std::string::npos)
                out.push_back(entry.substr(entry.find("ApplyImpulse")));
        return out;
    }

    std::vector<std::string> MainCategory() const
    {
        std::vector<std::string> out;
        // This drains the category queue, so a second call returns only commands sent since the
        // first.
        while (mainCategory_->SetNextCommand())
            out.push_back(mainCategory_->GetCurrentCommand()->command);
        return out;
    }

    uint32_t Plays(const char* sound)
    {
        CNSound* s = Sound(sound);
        // Returns 0 when the sound was never added or its buffer has no recorded state.
        const auto state = s ? dsound_standin::Buffer(s->GetBuffer()) : std::nullopt;
        return state ? state->plays : 0;
    }

    std::unique_ptr<ScriptState> scripts_;
    lua_State* L = nullptr;
    std::unique_ptr<ScriptObject> mainCategory_;
    std::vector<CPPlayer*> named_;
};

// A quarter turn about z: the nose (0, -1, 0) turns to (1, 0, 0).
D3DXQUATERNION QuarterTurn()
{
    return D3DXQUATERNION(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f));
}

TEST_F(PlayerFunctions, WithoutLevelCarOrPhysicsEveryFunctionAnswersNeutrally)
{
    CPPlayer* bare = Named(Car({0, 0, 1}, 100.0f, false)); // no physics data, no car simulation
    bare->sideFlags = CPPlayer::kLightSide;
    const struct {
        const char* call;
        const char* results;
    } withoutLevel[] = {
        {"GetPlayerPosition()", "0,0,0"},
        {"GetPlayerDirection()", ""},
        {"GetPlayerSpeed()", "0"},
        {"GetPlayerSlide()", "1"},
        {"GetPlayerMass()", ""},
        {"GetPlayerMass(nil)", "0"},
        {"GetPlayerMass(car0)", "0"},
        {"GetPlayerDamage()", ""},
        {"IsDead()", "true"},
        {"IsPlayerDead('volk_t')", ""},
        {"IsInGloom(nil)", "false"},
        {"IsPlayerMoveForward()", ""},
        {"IsPlayerMovingBackwards()", ""},
        {"GetNitro()", ""},
        {"IsNitro()", ""},
        {"DamagePlayer(nil, 50)", "true"},
        {"GetAICount()", ""},
        {"GetAIPositions()", ""},
        {"GetAIDamage('bmw_i745')", ""},
        {"IsDarkLeft(), IsLightLeft()", "0,0"},
        {"GetNearestDawnPatrolPlayer(0, 0, 0, true)", ""},
        {"GetNearestDuskPatrolPlayer(0, 0, 0)", ""},
        {"ActivateAbilities()", ""},
        {"GetCameraPlayer()", ""},
        {"GetPlayerSpeedAI(car0)", ""},
        {"ActivateAbilitiesAI(nil)", ""},
        {"GetPlayerDirectionAI(nil)", ""},
    };
    // With no current level, every listed call must either return nothing ("") or a neutral value.
    // Note that GetPlayerMass() returns nothing while GetPlayerMass(nil) returns 0.
    level.reset();
    for (const auto& row : withoutLevel)
        EXPECT_EQ(Results(std::string("return ") + row.call), row.results) << row.call;
    // Nothing to act on: no effect and no error.
    EXPECT_EQ(
        Results(
            "PlayerNitro(1) LockPlayer(true) LockPlayers(true) StopPlayerCar() PlayerApplyImpulse(1, 2, 3) "
            "PlayerShot() SetWeaponPos(1, 2, 3, nil) SetAbilitiesCount(3) SetCameraPlayer(true) "
            "SetCarParams(nil, 1, 1) SetBrake(nil, true) Spawn(car0) SetPrevWeapon(nil) PlayerNitroAI(nil, "
            "2) EngineState(nil, true)"),
        "");

    // A car without physics data is neither thrown nor taken out of the race.
    level = std::make_unique<CPLevel>(Context());
    // The new level is made current so the script functions find it.
    level->MakeCurrent();
    Followed(bare);
    EXPECT_EQ(Results("ThrowPlayer(car0) KillPlayer(car0) Jump(car0, 0, 0, 9) return GetPlayerMass()"), "");
    EXPECT_TRUE(bare->IsVisible());
    EXPECT_TRUE(bare->GetCollision());
    // The bare car has no car simulation, so the nitro queries return nil, and its mass reads 0.
    EXPECT_EQ(Results("return GetNitro(), IsNitro(), GetPlayerMass(car0)"), "nil,nil,0");
}

TEST_F(PlayerFunctions, TheFollowedCarsPoseAndDriving)
{
    CPPlayer* car = Named(Followed(Car({1, 2, 3}, 80.0f)));
    car->GetRotationRef() = QuarterTurn();
    level->SetFollowedCarSpeed(12.5f);
    car->GetCar()->nitroAmount = 40.0f;

    EXPECT_EQ(Results("return GetPlayerPosition()"), "1,2,3");
    // Each component is rounded to five decimals to remove the float error that sqrt(0.5) brings
    // into the rotated nose.
    EXPECT_EQ(Results("local x, y, z = GetPlayerDirection() return math.floor(x * 1e5 + 0.5) / 1e5, "
                      "math.floor(y * 1e5 + 0.5) / 1e5, math.floor(z * 1e5 + 0.5) / 1e5"),
              "1,0,0");
    EXPECT_EQ(Results("local x, y, z = GetPlayerDirectionAI(car0) return math.floor(x * 1e5 + 0.5) / 1e5"),
              "1");
    EXPECT_EQ(Results("return GetPlayerSpeed(), GetPlayerMass(), GetPlayerMass(car0), GetNitro(), IsNitro()"),
              "12.5,80,80,40,false");

    EXPECT_EQ(Results("SetCarParams(car0, 0.75, -0.25)"), "");
    EXPECT_EQ(car->throttleInput, 0.75f);
    EXPECT_EQ(car->steeringInput, -0.25f);
    EXPECT_EQ(Results("PlayerNitro(2) return IsNitro()"), "true");
    // After this, PlayerNitro(0) leaves IsNitro true. Likewise, once LockPlayer(true) is called,
    // SetCarParams no longer changes the throttle.
    level->Race().SetGameOver(true); // after the race, nitro no longer changes
    EXPECT_EQ(Results("PlayerNitro(0) return IsNitro()"), "true");
    EXPECT_EQ(Results("LockPlayer(true) SetCarParams(car0, 1, 1)"), "");
    EXPECT_EQ(car->throttleInput, 0.75f);
}

TEST_F(PlayerFunctions, ThePlayerMovesForwardWithin90DegreesOfTheLineOfSight)
{
    CPPlayer* car = Followed(Car());
    // The eye at (0, 10, 2) looks at (0, 0, 2), along -y, while the in-car look-at point (0, 20,
    // 2) lies along +y. A velocity counts as forward when its angle to the active line of sight is
    // at most 90 degrees. For example, (1, 5, 0) points away from -y and gives false, while (5, 0,
    // 0) sits exactly at 90 degrees and gives true.
    level->SetCamera(level->Own(std::make_unique<CPCamera>(Context(), ProcessContext().viewCamera)));
    CPCamera& camera = *level->GetCamera().Get();
    camera.GetFirstView()->GetEyeRef() = Vector3(0, 10, 2);
    camera.targetPoint = Vector3(0, 0, 2); // looking along -y
    camera.inCarLookAt = Vector3(0, 20, 2);
    const struct {
        Vector3 velocity;
        bool inCar;
        const char* forward;
    } cases[] = {
        {{0, -5, 0}, false, "true"}, {{3, -5, 0}, false, "true"},
        {{5, 0, 0}, false, "true"}, // exactly 90 degrees
        {{1, 5, 0}, false, "false"}, {{0, 5, 0}, true, "true"},
        {{0, -5, 0}, true, "false"},
    };
    for (const auto& c : cases) {
        car->GetCar()->velocity = {c.velocity.x, c.velocity.y, c.velocity.z, 0};
        camera.inCarView = c.inCar;
        EXPECT_EQ(Results("return IsPlayerMoveForward()"), c.forward)
            << c.velocity.x << "," << c.velocity.y << " in car " << c.inCar;
    }
}

TEST_F(PlayerFunctions, DamageTakesTheLifeDownAndReportsTheDeathOnce)
{
    // The new life is life minus amount times factor; for example, 25 - 2.5 x 4 = 15.
    // "say_critical" is sent only when life goes from above 20 to 20 or less: 21 to 20 warns, but
    // 20 to 10 does not. Every call updates the interface once.
    const struct {
        float life;
        float amount;
        float factor;
        const char* result;
        float lifeAfter;
        bool critical;
    } cases[] = {
        {25, 10, 1, "true", 15, true},   {20, 10, 1, "true", 10, false}, // from exactly 20: no warning
        {25, 2.5f, 4, "true", 15, true}, {40, 10, 1, "true", 30, false}, // the damage factor multiplies
        {21, 1, 1, "true", 20, true},    {10, 10, 1, "true", 0, false},  // exactly 0 is still alive
    };
    CPPlayer* car = Named(Car());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.life << " - " << c.amount << " x " << c.factor);
        car->life = c.life;
        Context().gameData->damageFactor = c.factor;
        EXPECT_EQ(Results("return DamagePlayer(car0, " + std::to_string(c.amount) + ")"), c.result);
        EXPECT_EQ(car->life, c.lifeAfter);
        EXPECT_EQ(Main(), c.critical ? std::vector<std::string>{"say_critical"} : std::vector<std::string>{});
        EXPECT_EQ(Menu(), std::vector<std::string>{"update_game_interface"});
    }

    // Below 0: life 0 and "player_dead" to the category once; every later
    // call answers false and updates the interface again.
    Context().gameData->damageFactor = 1;
    car->life = 5;
    // 5 - 10 falls below 0, so life is set to 0 and the call returns false. The second call, from
    // 0, also returns false, but "player_dead" is still sent only once.
    EXPECT_EQ(Results("return DamagePlayer(car0, 10), DamagePlayer(car0, 10)"), "false,false");
    EXPECT_EQ(car->life, 0.0f);
    EXPECT_EQ(MainCategory(), std::vector<std::string>{"player_dead"});
    EXPECT_EQ(Menu(), (std::vector<std::string>{"update_game_interface", "update_game_interface"}));
    EXPECT_EQ(car->damage, 0.0f); // damage is a separate quantity
}

TEST_F(PlayerFunctions, WeaponCyclingRestsOnFilledSlotsAndSaysWhetherItMoved)
{
    AddSounds({"undo_weapon", "change_weapon"});
    const struct {
        // Cycling moves among filled weapon slots and wraps around the three. With no other filled
        // slot, the index stays and "undo_weapon" plays. From -1, next goes to the first filled
        // slot and prev to the last. From 2 with all slots empty, prev gives -1 and counts as a
        // change. From 7, prev lands on the only filled slot, 1.
        const char* slots[3];
        int32_t from;
        const char* call;
        int32_t to;
        const char* sound;
    } cases[] = {
        {{"", "x", ""}, 1, "SetNextWeapon", 1, "undo_weapon"},
        {{"", "x", ""}, 1, "SetPrevWeapon", 1, "undo_weapon"},
        {{"", "", ""}, -1, "SetNextWeapon", -1, "undo_weapon"},
        {{"", "", ""}, 2, "SetPrevWeapon", -1, "change_weapon"},
        {{"a", "b", "c"}, 0, "SetPrevWeapon", 2, "change_weapon"},
        {{"a", "b", "c"}, 2, "SetNextWeapon", 0, "change_weapon"},
        {{"a", "", "c"}, 0, "SetNextWeapon", 2, "change_weapon"},
        {{"a", "b", "c"}, -1, "SetPrevWeapon", 2, "change_weapon"},
        {{"a", "b", "c"}, -1, "SetNextWeapon", 0, "change_weapon"},
        {{"", "b", ""}, 7, "SetPrevWeapon", 1, "change_weapon"},
    };
    CPPlayer* car = Named(Car());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.call << " from " << c.from << " over " << c.slots[0] << "|"
                                        << c.slots[1] << "|" << c.slots[2]);
        for (int i = 0; i < 3; ++i)
            Context().gameData->drivenCar.weapon[i] = c.slots[i];
        // The slots after the weapons are filled: a step past the third
        // weapon slot must not take them for a fourth.
        Context().gameData->drivenCar.equipment[0] = "shield";
        Context().gameData->drivenCar.equipment[1] = "nitro";
        car->weaponIndex = c.from;
        // The counts are taken before each call, so each row checks that exactly one of the two
        // sounds played once.
        const uint32_t undo = Plays("undo_weapon"), change = Plays("change_weapon");
        EXPECT_EQ(Results(std::string(c.call) + "(car0)"), "");
        EXPECT_EQ(car->weaponIndex, c.to);
        const bool undone = std::string(c.sound) == "undo_weapon";
        EXPECT_EQ(Plays("undo_weapon"), undo + (undone ? 1 : 0));
        EXPECT_EQ(Plays("change_weapon"), change + (undone ? 0 : 1));
    }
}

TEST_F(PlayerFunctions, TheTriggersHoldOnlyWithSomethingToFire)
{
    CPPlayer* car = Named(Car());
    car->weaponIndex = -1;
    // With no weapon selected (-1), the trigger is not held.
    EXPECT_EQ(Results("SetShot(car0, true)"), "");
    EXPECT_FALSE(car->fireRequest);
    car->weaponIndex = 0;
    car->weaponKind = CPPlayer::kFlame;
    // A flame weapon's burn timer is reset to 0 when the trigger is pulled.
    car->burnTimer = 3;
    EXPECT_EQ(Results("SetShot(car0, true)"), "");
    EXPECT_TRUE(car->fireRequest);
    EXPECT_EQ(car->burnTimer, 0.0f);
    car->minesAvailable = true;
    // With mines empty, the mine trigger is not held even though mines are available.
    car->minesEmpty = true;
    EXPECT_EQ(Results("SetMineShot(car0, true)"), "");
    EXPECT_FALSE(car->mineRequest);
    car->minesEmpty = false;
    // SetMineShot accepts 1 as true, and PlayerShot raises the race's fire request.
    EXPECT_EQ(Results("SetMineShot(car0, 1) PlayerShot()"), "");
    EXPECT_TRUE(car->mineRequest);
    EXPECT_TRUE(level->Race().HasFireRequest());
    // SetCurrentWeapon looks up the object named "gun_a" under the car; an unknown name such as
    // 'none' leaves the weapon model invalid.
    CPGameObject* gun = Object("gun_a", {}, {1, 1, 1}, car);
    EXPECT_EQ(Results("SetCurrentWeapon(car0, 'gun_a')"), "");
    EXPECT_EQ(car->weaponModel.Get(), gun);
    EXPECT_EQ(Results("SetCurrentWeapon(car0, 'none')"), "");
    EXPECT_FALSE(car->weaponModel.IsValid());
    EXPECT_NE(Results("SetCurrentWeapon(car0, {})"), ""); // a strict text
}

// Cars on the x axis at the given distances from the origin; the search point
// is the origin.
struct PatrolCar {
    // The distance along x from the origin, where the nearest-car searches look.
    float x;
    // The car's side flags, such as kLightSide, kDarkSide or kAllHazards.
    int32_t side;
    // Damage 100 marks a wrecked car in the light-side search.
    float damage = 0;
};

TEST_F(PlayerFunctions, TheNearestLightSideCar)
{
    constexpr int32_t kLight = CPPlayer::kLightSide, kDark = CPPlayer::kDarkSide,
                      kAll = CPPlayer::kAllHazards;
    const struct {
        const char* what;
        std::vector<PatrolCar> opponents;
        PatrolCar followed;
        bool wide;
        // For the light side, the rows show these rules. Only the first five opponents are
        // searched unless wide is true. A car with damage 100 is skipped, but one with 99 is not.
        // kAllHazards with wide accepts any side and any damage. A tie goes to the later opponent.
        // The followed car wins only when strictly nearer, with its damage not tested. A distance
        // of 10000 still counts, but 10001 does not.
        const char* nearest; // "car<i>" (the followed car is the last) and its distance
    } cases[] = {
        {"nearest light car", {{50, kLight}, {30, kLight}, {10, kDark}}, {40, kLight}, false, "car1,30"},
        {"the sixth only when wide",
         {{50, kLight}, {60, 0}, {60, 0}, {60, 0}, {60, 0}, {20, kLight}},
         {90, 0},
         false,
         "car0,50"},
        {"the sixth when wide",
         {{50, kLight}, {60, 0}, {60, 0}, {60, 0}, {60, 0}, {20, kLight}},
         {90, 0},
         true,
         "car5,20"},
        {"wrecked skipped", {{10, kLight, 100}, {30, kLight, 99}}, {90, 0}, false, "car1,30"},
        {"wrecked skipped when wide without flag 4",
         {{10, kLight, 100}, {30, kLight}},
         {90, 0},
         true,
         "car1,30"},
        {"flag 4 whatever side and damage when wide",
         {{10, kDark | kAll, 100}, {30, kLight}},
         {90, 0},
         true,
         "car0,10"},
        {"flag 4 alone not without wide", {{10, kAll}, {30, kLight}}, {90, 0}, false, "car1,30"},
        {"a tie goes to the later car", {{30, kLight}, {-30, kLight}}, {90, 0}, false, "car1,30"},
        {"the followed car only when strictly nearer", {{30, kLight}}, {-30, kLight, 100}, false, "car0,30"},
        {"the followed car nearer, damage not tested", {{30, kLight}}, {-29, kLight, 100}, false, "car1,29"},
        {"the followed car of the other side", {{30, kLight}}, {5, kDark}, false, "car0,30"},
        {"none within 10000", {{10001, kLight}}, {20000, kLight}, true, ""},
        {"10000 exactly", {{10000, kLight}}, {20000, kLight}, false, "car0,10000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The opponents and names are cleared so each row starts at "car0", with the followed car
        // named last.
        level->SetOpponents({});
        named_.clear();
        for (const PatrolCar& o : c.opponents)
            Named(Opponent({o.x, 0, 0}, o.side, o.damage));
        CPPlayer* followed = Named(Followed(Car({c.followed.x, 0, 0}, 100.0f, false)));
        followed->sideFlags = c.followed.side;
        followed->damage = c.followed.damage;
        const std::string found =
            Results(std::string("local r = {GetNearestDawnPatrolPlayer(0, 0, 0, ") +
                    (c.wide ? "true" : "false") + ")} if #r > 0 then return r[4], r[5] end");
        EXPECT_EQ(found, c.nearest);
    }
    // The position comes with the car: the last case's opponent.
    EXPECT_EQ(Results("return GetNearestDawnPatrolPlayer(0, 0, 0)"), "10000,0,0,car0,10000");
}

TEST_F(PlayerFunctions, TheNearestDarkSideCar)
{
    constexpr int32_t kLight = CPPlayer::kLightSide, kDark = CPPlayer::kDarkSide;
    const struct {
        const char* what;
        std::vector<PatrolCar> opponents;
        PatrolCar followed;
        // For the dark side, a wrecked car still counts, and the sixth opponent is never searched
        // even with wide true. A tie between opponents goes to the later one, but the followed car
        // must be strictly nearer, so at equal distance the opponent wins.
        const char* nearest;
    } cases[] = {
        {"wrecked cars count", {{50, kDark}, {20, kDark, 100}, {5, kLight}}, {90, 0}, "car1,20"},
        {"never the sixth", {{50, kDark}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, kDark}}, {90, 0}, "car0,50"},
        {"a tie goes to the later car", {{-7, kDark}, {7, kDark}}, {90, 0}, "car1,7"},
        {"the followed car strictly nearer", {{7, kDark}}, {6, kDark}, "car1,6"},
        {"the followed car at the same distance", {{7, kDark}}, {-7, kDark}, "car0,7"},
        {"no dark car", {{7, kLight}}, {1, kLight}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        level->SetOpponents({});
        named_.clear();
        for (const PatrolCar& o : c.opponents)
            Named(Opponent({o.x, 0, 0}, o.side, o.damage));
        CPPlayer* followed = Named(Followed(Car({c.followed.x, 0, 0}, 100.0f, false)));
        followed->sideFlags = c.followed.side;
        EXPECT_EQ(
            Results(
                "local r = {GetNearestDuskPatrolPlayer(0, 0, 0, true)} if #r > 0 then return r[4], r[5] end"),
            c.nearest);
    }
}

TEST_F(PlayerFunctions, SidesLeftCountTheFirstFiveLivingCars)
{
    for (int i = 0; i < 5; ++i)
        Opponent({0, 0, 0}, 0);
    // The sixth opponent is light-side but not counted, because only the first five are counted.
    Opponent({0, 0, 0}, CPPlayer::kLightSide); // the sixth is traffic
    EXPECT_EQ(Results("return IsLightLeft(), IsDarkLeft()"), "0,0");
    level->GetOpponents()[2]->sideFlags = CPPlayer::kDarkSide;
    level->GetOpponents()[3]->sideFlags = CPPlayer::kLightSide;
    // With damage 100 the light car is not counted; with 99 it is.
    level->GetOpponents()[3]->damage = 100;
    EXPECT_EQ(Results("return IsLightLeft(), IsDarkLeft()"), "0,1");
    level->GetOpponents()[3]->damage = 99;
    EXPECT_EQ(Results("return IsLightLeft(), IsDarkLeft()"), "1,1");
}

TEST_F(PlayerFunctions, TheRadarPlacesTheOpponentsAroundTheFollowedCar)
{
    CPPlayer* followed = Followed(Car({10, 20, 0}, 100.0f, false));
    followed->sideFlags = CPPlayer::kLightSide;
    level->SetCamera(level->Own(std::make_unique<CPCamera>(Context(), ProcessContext().viewCamera)));
    level->SetWidth(100);
    // Each opponent entry adds three values, x, y and a flag, so six entries make n and #t both
    // 18. Both entries placed at the followed car's own position (10, 20) draw at (531, 100).
    level->SetDepth(40); // the larger extent scales: 5 pixels a unit
    const char* listing = "local n, t = GetAIPositions() local s = n .. ':' .. #t "
                          "for i = 1, #t, 3 do s = s .. string.format(' %.2f,%.2f,', t[i], t[i + 1]) .. "
                          "tostring(t[i + 2]) end return s";
    EXPECT_EQ(Results(std::string("return ") + "GetAICount()"), "");
    EXPECT_EQ(Results(listing), "0:0");

    // Heading pi/2 (straight up the screen) turns nothing; y grows downwards.
    level->GetCamera()->heading = 1.5707964f;
    auto& positions = Context().gameData->opponentPositions;
    positions["0"] = {12, 10};  // 2 right, 10 up: (541, 150)
    positions["1"] = {-10, 20}; // 20 left: x 431 < 435, off screen
    positions["2"] = {10, -1};  // 21 down: y 205 > 200, off screen
    positions["3"] = {10, 0};   // 20 down: y 200 stays
    positions["uaz"] = {10, 20};
    positions["bmw"] = {10, 20};
    EXPECT_EQ(Results(listing), "18:18 541.00,150.00,false 690.00,100.00,false 690.00,205.00,false "
                                "531.00,200.00,false 531.00,100.00,false 531.00,100.00,true");

    // A quarter turn more: what lies right of the car shows above it.
    positions.clear();
    positions["0"] = {14, 20};
    // Turning the heading and setting a screen width of 1024 move the single entry to (915, 120).
    level->GetCamera()->heading = 3.1415927f;
    ProcessContext().settings.ScreenWidth = 1024;
    EXPECT_EQ(Results(listing), "3:3 915.00,120.00,false");
}

TEST_F(PlayerFunctions, ModelsShowUnderTheirDisplayNames)
{
    const struct {
        const char* model;
        const char* display;
    } names[] = {{"bmw", "bmw_i745"}, {"zil_130_", "zil_130"}, {"volswagen_toureg", "volk_t"},
                 {"uaz", "uaz_469"},  {"audi_tt", "audi_tt"},  {"gaz_3110_main", "gaz_z110"},
                 {"tvr", "tvr"}};
    for (const auto& n : names) {
        Context().gameData->playerName = n.model;
        EXPECT_EQ(Results("return GetActiveCar()"), n.display);
    }

    CPPlayer* followed = Followed(Car({}, 100.0f, false));
    followed->SetName("bmw");
    // The followed car is a bmw, so 'volk_t' finds no car: not dead, damage 0.
    EXPECT_EQ(Results("return IsPlayerDead('volk_t'), GetAIDamage('volk_t')"), "false,0");
    followed->SetName("volswagen_toureg");
    followed->damage = 100;
    EXPECT_EQ(Results("return IsPlayerDead('volk_t'), IsPlayerDead()"), "true,true");
    // The first opponent of the model decides.
    Opponent({}, 0, 30, "volswagen_toureg");
    Opponent({}, 0, 100, "volswagen_toureg");
    EXPECT_EQ(
        Results("return IsPlayerDead('volk_t'), GetAIDamage('volk_t'), GetAIDamage('volswagen_toureg')"),
        "false,30,30");
    level->GetOpponents()[0]->damage = 100;
    EXPECT_EQ(Results("return IsPlayerDead('volk_t')"), "true");
}

TEST_F(PlayerFunctions, NitroForOpponentsTakesThreeForms)
{
    CPPlayer* car = Named(Car());
    car->GetCar()->nitroStrength = 1;
    // With no amount given, the strength is set to 0.
    EXPECT_EQ(Results("PlayerNitroAI(car0)"), "");
    EXPECT_EQ(car->GetCar()->nitroStrength, 0.0f);
    EXPECT_EQ(Results("PlayerNitroAI(car0, 2.5)"), "");
    EXPECT_EQ(car->GetCar()->nitroStrength, 2.5f);
    EXPECT_FALSE(car->throttleBlocked);
    // A third argument blocks the throttle and leaves the strength at 2.5 instead of setting it to
    // 4.
    EXPECT_EQ(Results("PlayerNitroAI(car0, 4, 1)"), "");
    EXPECT_EQ(car->GetCar()->nitroStrength, 2.5f);
    EXPECT_TRUE(car->throttleBlocked);

    // The count of 3.9 is stored as the whole number 3.
    EXPECT_EQ(Results("SetAbilitiesCountAI(car0, 3.9) return ActivateAbilitiesAI(car0)"), "3");
    car->GetCar()->speed = 17;
    EXPECT_EQ(Results("return GetPlayerSpeedAI(car0)"), "17");
}

TEST_F(PlayerFunctions, ThrowingLiftsTheTailOfLightSideCarsOnly)
{
    CPPlayer* zil = Named(Car({0, 0, 1}, 100.0f));
    zil->SetName("zil_130_");
    zil->sideFlags = CPPlayer::kLightSide;
    CPPlayer* other = Named(Car({5, 0, 1}, 10.0f));
    other->sideFlags = CPPlayer::kLightSide | CPPlayer::kUserCar;
    other->GetRotationRef() = D3DXQUATERNION(0, 0, 1, 0); // half a turn: nose along +y
    CPPlayer* dark = Named(Car({9, 0, 1}, 100.0f));
    dark->sideFlags = CPPlayer::kDarkSide;

    // A dark-side car and nil are not thrown, so no impulse is logged.
    EXPECT_EQ(Results("ThrowPlayer(car2) ThrowPlayer(nil)"), "");
    EXPECT_TRUE(Impulses().empty());
    // Each light-side car is pushed straight up at a point behind it along its heading. For the
    // unturned zil at (0, 0, 1), that point is (0, 2, 1). For the half-turned car at (5, 0, 1), it
    // is (5, -1, 1).
    EXPECT_EQ(Results("ThrowPlayer(car0) ThrowPlayer(car1)"), "");
    EXPECT_EQ(Impulses(),
              (std::vector<std::string>{"ApplyImpulse 0,0,3125 at 0,2,1", "ApplyImpulse 0,0,625 at 5,-1,1"}));
}

TEST_F(PlayerFunctions, PushesAndTheRemovalOfACar)
{
    CPPlayer* car = Named(Followed(Car({1, 2, 3}, 50.0f)));
    car->GetCar()->velocity = {1, -2, 0, 0};
    // StopPlayerCar pushes against the velocity (1, -2, 0), logged as -4,8,-0. Three arguments
    // push at the car's position, and six give the point first, then the impulse.
    EXPECT_EQ(Results("StopPlayerCar() PlayerApplyImpulse(0, 0, 7) PlayerApplyImpulse(4, 5, 6, 0, 0, 8) "
                      "ApplyImpulse(car0, 1, 0, 0) Jump(car0, 0, 0, 9)"),
              "");
    EXPECT_EQ(Impulses(),
              (std::vector<std::string>{"ApplyImpulse -4,8,-0 at 1,2,3", "ApplyImpulse 0,0,7 at 1,2,3",
                                        "ApplyImpulse 0,0,8 at 4,5,6", "ApplyImpulse 1,0,0 at 1,2,3",
                                        "ApplyImpulse 0,0,9 at 1,2,3"}));

    // KillPlayer hides the car, turns off its collision, takes its physics data out of the world
    // and drops its rigid body.
    EXPECT_EQ(Results("KillPlayer(car0)"), "");
    EXPECT_FALSE(car->IsVisible());
    EXPECT_FALSE(car->GetCollision());
    EXPECT_FALSE(car->GetPhysicData()->IsRegistered());
    EXPECT_EQ(car->GetPhysicData()->GetRigidBody(), nullptr);
}

TEST_F(PlayerFunctions, AbilitiesManaSideAndCamera)
{
    CPPlayer* car = Followed(Car());
    // The fractional values are cut toward zero: 2.7 gives 2 abilities, and -3.5 gives mana -3.
    EXPECT_EQ(Results("SetAbilitiesCount(2.7) SetMaxAbilityCount(5) SetPlayerMana(-3.5) "
                      "return GetPlayerMana()"),
              "-3");
    // ActivateAbilities returns the current count and then the maximum.
    EXPECT_EQ(Results("return ActivateAbilities()"), "2,5");
    EXPECT_EQ(car->abilityCount, 2);
    EXPECT_EQ(Results("SetPlayerType(true)"), "");
    // A true argument sets side 10, and nil sets side 9.
    EXPECT_EQ(Context().gameData->playerSide, 10);
    EXPECT_EQ(Results("SetPlayerType(nil)"), "");
    EXPECT_EQ(Context().gameData->playerSide, 9);
    EXPECT_EQ(Results("SetCameraPlayer(true) return GetCameraPlayer()"), "1");
    EXPECT_EQ(Results("SetCameraPlayer(false) return GetCameraPlayer()"), "0");
    EXPECT_EQ(Results("LockPlayers(true)"), "");
    EXPECT_TRUE(car->locked);
}

TEST_F(PlayerFunctions, TheEngineWindowShowsOnlyForAFittedEngine)
{
    // EngineState hides the window only when the driven car's engine names a window in the table
    // and the argument is false. An empty or unlisted engine leaves the window visible, and true
    // shows it again.
    CPInterface screen(Context(), Context(), Context());
    CPWindow engine(Context().objects, &screen);
    screen.windowTable["v8"] = &engine;
    PushObject(L, &screen);
    lua_setglobal(L, "screen");
    Context().gameData->drivenCar.engine = "";
    EXPECT_EQ(Results("EngineState(screen, false)"), "");
    EXPECT_TRUE(engine.visible);
    Context().gameData->drivenCar.engine = "v6";
    EXPECT_EQ(Results("EngineState(screen, false)"), "");
    EXPECT_TRUE(engine.visible);
    Context().gameData->drivenCar.engine = "v8";
    EXPECT_EQ(Results("EngineState(screen, false)"), "");
    EXPECT_FALSE(engine.visible);
    EXPECT_EQ(Results("EngineState(screen, true)"), "");
    EXPECT_TRUE(engine.visible);
}

} // namespace
