// Weapons: mounting, aiming, the trigger, firing by kind with cost and
// cooldown, muzzle flares, spent cases, the spread and the flame's burning.
#include "PEnemyController.h"
#include "PLauncherContext.h"
#include "PRandom.h"
#include "PlayerScene.h"
#include "test_math.h"

#include <cmath>

using namespace player_test;

namespace {

// Records the damage an object takes.
struct DamageLog : EnemyController {
    DamageLog() : EnemyController(ProcessContext().settings) {}
    void OnAnimationStopped() override {}
    void OnEnemyAttack() override {}
    void OnEnemyDeath(const Vector3&, const Vector3& direction, float amount, bool, bool) override
    {
        amounts.push_back(amount);
        directions.push_back(direction);
    }
    std::vector<float> amounts;
    std::vector<Vector3> directions;
};

ItemRecord Weapon(int32_t perShot, float damage, int32_t perLoad, float shotsPerSecond)
{
    ItemRecord r;
    r.numbers = {{false, perShot, 0},       {true, 0, 0}, {false, 0, 0},
                 {true, 0, damage},         {true, 0, 0}, {false, perLoad, 0},
                 {true, 0, shotsPerSecond}, {true, 0, 0}};
    return r;
}

class WeaponsTest : public PlayerScene {
  protected:
    // A car at the origin facing -y, carrying a weapon model 1 up with its
    // four flares in slot 0 (or without the flares named).
    CPPlayer* Armed(const std::string& weapon, const ItemRecord& record,
                    std::vector<std::string> missingFlares = {})
    {
        GameData& data = *Context().gameData;
        data.weapons.Add(weapon, record);
        data.drivenCar.weapon[0] = weapon;
        CPPlayer* car = Car({0, 0, 0});
        model = Object(weapon, {0, 0, 1}, {0.2f, 0.5f, 0.2f}, car);
        const std::string base = "flare_" + weapon;
        for (const char* suffix : {"", "_01", "_02", "_03"}) {
            if (std::find(missingFlares.begin(), missingFlares.end(), suffix) != missingFlares.end())
                continue;
            flares.push_back(Object(base + suffix, {0, -1, 0}, {0.1f, 0.1f, 0.1f}, model));
        }
        car->SetPosition({0, 0, 0});
        car->UpdateTransform();
        car->weaponIndex = 0;
        car->ApplyWeapon();
        return car;
    }

    // Pulls the trigger and runs one weapon update of the frame time.
    void Fire(CPPlayer* car, const Vector3& aim = {0, -20, 0}, int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            car->SetShot(true);
            car->UpdateWeapon(aim, {});
        }
    }

    size_t Shots(const std::string& group) const
    {
        size_t n = 0;
        for (const Launched& l : launches)
            n += l.group == group;
        return n;
    }

    int VisibleFlare() const
    {
        int found = -1;
        for (size_t i = 0; i < flares.size(); ++i)
            if (flares[i]->IsVisible()) {
                EXPECT_EQ(found, -1) << "two flares shown";
                found = static_cast<int>(i);
            }
        return found;
    }

    CPGameObject* model = nullptr;
    std::vector<CPGameObject*> flares;
};

} // namespace

TEST_F(WeaponsTest, MountingShowsTheModelHidesTheFlaresAndTakesTheRecord)
{
    CPPlayer* car = Armed("mgun", Weapon(1, 5, 200, 10));
    EXPECT_EQ(car->weaponModel.Get(), model);
    EXPECT_TRUE(model->IsVisible());
    EXPECT_EQ(car->weaponKind, CPPlayer::kTracer);
    EXPECT_EQ(car->flareIndex, 3);
    EXPECT_EQ(VisibleFlare(), -1);
    EXPECT_EQ(car->weaponRecord.numbers.size(), 8u);

    struct Case {
        int32_t index;
        bool mounted;
    } cases[] = {{0, true}, {-1, false}, {3, false}, {1, false} /* slot 1 names no child */};
    for (const Case& c : cases) {
        car->weaponIndex = c.index;
        car->ApplyWeapon();
        EXPECT_EQ(car->weaponModel.IsValid(), c.mounted) << c.index;
        EXPECT_EQ(model->IsVisible(), c.mounted) << c.index;
    }
}

TEST_F(WeaponsTest, KindsFollowTheWeaponName)
{
    const std::pair<const char*, int32_t> cases[] = {
        {"lgun", 0},        {"mgun", 0},        {"mgun2x", 0}, {"lgun2x", 1},  {"hmgun", 2},
        {"ssrlauncher", 3}, {"rlauncher", 4},   {"plasma", 5}, {"shotgun", 6}, {"autoshotgun", 6},
        {"gauss", 7},       {"firethrower", 8}, {"laser", 9},  {"", 9}};
    for (const auto& [name, kind] : cases)
        EXPECT_EQ(CPPlayer::KindOfWeapon(name), kind) << name;
}

TEST_F(WeaponsTest, TheTriggerNeedsAWeaponAndAmmunition)
{
    CPPlayer* car = Armed("firethrower", Weapon(1, 5, 200, 10));
    car->burnTimer = 0.15f;
    car->SetShot(true);
    EXPECT_TRUE(car->fireRequest);
    EXPECT_FLOAT_EQ(car->burnTimer, 0.0f); // the flame thrower's tick starts again
    car->SetShot(false);
    EXPECT_FALSE(car->fireRequest);
    car->weaponIndex = -1;
    car->SetShot(true);
    EXPECT_FALSE(car->fireRequest);
    car->weaponIndex = 0;
    car->weaponEmpty = true;
    car->SetShot(true);
    EXPECT_FALSE(car->fireRequest);
}

// One projectile a shot from a load of 200: 200 shots, the last of which
// leaves the weapon empty; each shot sets the cooldown to 1 / (shots per
// second) and shows the next flare.
TEST_F(WeaponsTest, ALoadOf200Gives200ShotsWithCooldownAndFlaresInTurn)
{
    CPPlayer* car = Armed("mgun", Weapon(1, 5, 200, 10));
    ProcessContext().clocks.frameTime = 0.2f;
    const int expectedFlares[] = {0, 1, 2, 3, 0};
    for (int shot = 0; shot < 5; ++shot) {
        Fire(car);
        EXPECT_EQ(VisibleFlare(), expectedFlares[shot]);
        EXPECT_FLOAT_EQ(car->fireCooldown, 0.1f);
    }
    Fire(car, {0, -20, 0}, 400);
    EXPECT_EQ(Shots("trasser11"), 200u);
    EXPECT_EQ(CountParticles("gilze"), 200u);
    EXPECT_TRUE(car->weaponEmpty);
    EXPECT_FALSE(car->fireRequest && !car->weaponEmpty);
    const std::vector<std::string> menu = Menu();
    ASSERT_EQ(menu.size(), 200u);
    EXPECT_EQ(menu.back(), "update_game_interface");

    // The tracer leaves the current flare along the aim, with the damage of a
    // shot and the weapon model as owner.
    ASSERT_FALSE(launches.empty());
    const Launched& first = launches.front();
    EXPECT_NEAR(first.position.y, -1.0f, 1e-5f);
    EXPECT_NEAR(first.position.z, 1.0f, 1e-5f);
    EXPECT_NEAR(first.direction.y, -1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(first.value, 5.0f);
    EXPECT_EQ(first.owner, model);
}

// The weapon empties on the shot that leaves less than one shot's cost, not
// on the one that leaves exactly that much; a weapon mounted with a load
// below 0 (not at 0) is empty from the start.
TEST_F(WeaponsTest, TheEmptyFlagsBoundaries)
{
    CPPlayer* car = Armed("mgun", Weapon(1, 5, 4, 10)); // a shot costs 0.25
    car->ammunition[0] = 0.5f;
    ProcessContext().clocks.frameTime = 0.2f;
    Fire(car);
    EXPECT_FLOAT_EQ(car->ammunition[0], 0.25f);
    EXPECT_FALSE(car->weaponEmpty);
    Fire(car);
    EXPECT_EQ(Shots("trasser11"), 2u);
    EXPECT_TRUE(car->weaponEmpty);

    car->SetShot(false);
    for (const auto& [load, empty] : {std::pair{0.0f, false}, std::pair{-0.01f, true}}) {
        car->weaponEmpty = false;
        car->ammunition[0] = load;
        car->ApplyWeapon();
        EXPECT_EQ(car->weaponEmpty, empty) << load;
    }
}

TEST_F(WeaponsTest, TheCooldownHoldsFireBetweenShots)
{
    CPPlayer* car = Armed("mgun", Weapon(1, 5, 200, 10));
    ProcessContext().clocks.frameTime = 0.03f;
    Fire(car, {0, -20, 0}, 10); // 0.3 s: shots at 0.03, then every 0.12 s
    EXPECT_EQ(Shots("trasser11"), 3u);
}

TEST_F(WeaponsTest, RocketsRiseOnTheirBallisticElevation)
{
    struct Case {
        float distance;
        float elevation;
    } cases[] = {
        {20.0f, kPi / 2 - 0.5f * std::asin(9.8f * 20.0f / 289.0f)}, {29.5f, kPi / 4}, {100.0f, kPi / 4}};
    EXPECT_NEAR(cases[0].elevation, 1.198f, 0.001f);
    CPPlayer* car = Armed("rlauncher", Weapon(1, 50, 20, 1));
    ProcessContext().clocks.frameTime = 2.0f;
    for (const Case& c : cases) {
        launches.clear();
        // The aim is measured from the mount, one unit above the car.
        Fire(car, {0, -c.distance, 1});
        ASSERT_EQ(Shots("rocket1"), 1u) << c.distance;
        EXPECT_NEAR(launches[0].direction.z, c.elevation, 1e-4f) << c.distance;
        EXPECT_NEAR(launches[0].direction.y, -1.0f, 1e-5f) << c.distance;
    }
}

// Each kind fires its own shot group.
TEST_F(WeaponsTest, EachKindFiresItsOwnShot)
{
    const std::pair<const char*, const char*> cases[] = {
        {"mgun", "trasser11"}, {"hmgun", "trasser12"}, {"ssrlauncher", "srocket1"}, {"rlauncher", "rocket1"}};
    ProcessContext().clocks.frameTime = 2.0f;
    for (const auto& [weapon, group] : cases) {
        SCOPED_TRACE(weapon);
        launches.clear();
        Fire(Armed(weapon, Weapon(1, 5, 20, 1)));
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].group, group);
    }
}

// The weapon model turns toward the aim, whichever side it lies on.
TEST_F(WeaponsTest, TheModelTurnsTowardTheAim)
{
    CPPlayer* car = Armed("mgun", Weapon(1, 5, 200, 10));
    const Vector3 aims[] = {{0, -10, 1}, {5, -10, 1}, {-5, -10, 1}, {10, 0, 1}, {-3, 8, 1}};
    for (const Vector3& aim : aims) {
        car->UpdateWeapon(aim, {});
        const D3DXVECTOR3 ahead(0, -1, 0);
        D3DXVECTOR3 facing;
        D3DXVec3TransformNormal(&facing, &ahead, &model->GetWorldMatrix());
        Vector3 want(aim.x, aim.y, 0);
        D3DXVec3Normalize(&want, &want);
        EXPECT_NEAR(facing.x, want.x, 1e-4f) << aim.x << "," << aim.y;
        EXPECT_NEAR(facing.y, want.y, 1e-4f) << aim.x << "," << aim.y;
    }
}

TEST_F(WeaponsTest, AShotgunFiresEachProjectileWithItsCase)
{
    CPPlayer* car = Armed("shotgun", Weapon(8, 3, 80, 1));
    ProcessContext().clocks.frameTime = 2.0f;
    Fire(car);
    EXPECT_EQ(Shots("trasser13"), 8u);
    EXPECT_EQ(CountParticles("gilze"), 8u);
    EXPECT_FLOAT_EQ(car->ammunition[0], 0.9f);
    // The lowered aim is not normalised again, so the spread turns about
    // its level heading: straight ahead here.
    const Vector3 aim(0, -1, 0);
    for (const Launched& l : launches) {
        Vector3 d;
        D3DXVec3Normalize(&d, &l.direction);
        EXPECT_LE(std::acos(std::min(1.0f, Vec3Dot(d, aim))), 0.4f + 1e-3f);
    }

    // Aimed to the side, the lowered aim tips the spread down by about 0.2.
    launches.clear();
    car->fireCooldown = -1;
    Fire(car, {20, -1, 1});
    ASSERT_EQ(Shots("trasser13"), 8u);
    float z = 0;
    for (const Launched& l : launches) {
        Vector3 d;
        D3DXVec3Normalize(&d, &l.direction);
        z += d.z / 8;
    }
    EXPECT_NEAR(z, -0.2f, 0.08f);
}

// Over many pellets the random spread averages out: their mean height shows
// how far the aim was lowered, which eight pellets cannot.
TEST_F(WeaponsTest, TheShotgunsLoweredAimShowsInTheMeanOfManyPellets)
{
    CPPlayer* car = Armed("shotgun", Weapon(2000, 3, 4000, 1));
    ProcessContext().clocks.frameTime = 2.0f;
    LauncherSrand(ProcessContext().random, 52);
    Fire(car, {20, -1, 1});
    ASSERT_EQ(Shots("trasser13"), 2000u);
    double z = 0;
    for (const Launched& l : launches) {
        Vector3 d;
        D3DXVec3Normalize(&d, &l.direction);
        z += d.z / 2000.0;
    }
    EXPECT_NEAR(z, -0.19, 0.015); // -0.2 tipped by the spread's mean cosine
}

TEST_F(WeaponsTest, AnUnknownWeaponFlashesButNeverFires)
{
    CPPlayer* car = Armed("laser", Weapon(1, 5, 200, 10));
    ProcessContext().clocks.frameTime = 0.2f;
    Fire(car);
    EXPECT_EQ(VisibleFlare(), 0);
    Fire(car);
    EXPECT_EQ(VisibleFlare(), 1);
    EXPECT_TRUE(launches.empty());
    EXPECT_TRUE(particles.empty());
    EXPECT_FLOAT_EQ(car->ammunition[0], 1.0f);
    EXPECT_FALSE(car->weaponEmpty);
}

// Plasma leaves the current flare, which owns it; without that flare the
// shot leaves from the weapon model, as every other shot does.
TEST_F(WeaponsTest, AMissingMuzzleFlareFiresFromTheWeaponModel)
{
    CPPlayer* car = Armed("gauss", Weapon(1, 5, 200, 10), {""});
    ProcessContext().clocks.frameTime = 0.2f;
    Fire(car);
    ASSERT_EQ(Shots("gauss1"), 1u);
    EXPECT_NEAR(launches[0].position.y, 0.0f, 1e-5f);
    EXPECT_NEAR(launches[0].position.z, 1.0f, 1e-5f);
    Fire(car);
    EXPECT_NEAR(launches[1].position.y, -1.0f, 1e-5f); // flare _01 is there

    GameData& data = *Context().gameData;
    data.weapons.Add("plasma", Weapon(1, 5, 200, 10));
    data.drivenCar.weapon[1] = "plasma";
    CPGameObject* plasma = Object("plasma", {0, 0, 1}, {0.2f, 0.2f, 0.2f}, car);
    CPGameObject* flare = Object("flare_plasma", {0, -1, 0}, {0.1f, 0.1f, 0.1f}, plasma);
    car->SetShot(false);
    car->weaponIndex = 1;
    car->ApplyWeapon();
    car->UpdateTransform();
    launches.clear();
    Fire(car);
    ASSERT_EQ(Shots("plazma"), 1u);
    EXPECT_EQ(launches[0].owner, flare);
    EXPECT_EQ(launches[0].position, Vector3(0, 0, 0));
    EXPECT_EQ(launches[0].direction, Vector3(0, -1, 0));
}

TEST_F(WeaponsTest, TheHeavyGunsBarrelSpinsWhileTheTriggerIsHeld)
{
    CPPlayer* car = Armed("hmgun", Weapon(1, 5, 200, 10));
    CPGameObject* barrel = Object("stvol", {}, {0.1f, 0.1f, 0.1f}, model);
    ProcessContext().clocks.frameTime = 0.1f;
    car->UpdateWeapon({0, -10, 0}, {});
    EXPECT_FLOAT_EQ(car->barrelAngle, 0.0f);
    Fire(car, {0, -10, 0}, 2);
    EXPECT_FLOAT_EQ(car->barrelAngle, 2.1f);
    EXPECT_NEAR(std::fabs(barrel->GetRotationRef().y), std::sin(2.1f / 2), 1e-5f);
    EXPECT_EQ(Shots("trasser12"), 1u); // the second frame is still cooling down
}

// The flame thrower damages what its flames touched once per 0.2 s tick and
// forgets, after every weapon update, what was not touched again.
TEST_F(WeaponsTest, TheBurnTickDamagesTouchedObjectsOncePerTick)
{
    CPPlayer* car = Armed("firethrower", Weapon(1, 7, 200, 10));
    CPGameObject* barrel = Object("barrel", {3, 0, 0});
    DamageLog log;
    barrel->SetEnemyController(&log);
    ProcessContext().clocks.frameTime = 0.05f;
    car->SetShot(true); // the tick starts at 0
    std::vector<int> damagedAt;
    for (int frame = 0; frame < 10; ++frame) {
        car->AddToBurnSet(barrel);
        car->AddToBurnSet(barrel); // once only
        const size_t before = log.amounts.size();
        car->UpdateWeapon({0, -10, 0}, {});
        EXPECT_TRUE(car->burnSet.empty());
        if (log.amounts.size() > before)
            damagedAt.push_back(frame);
        EXPECT_LE(log.amounts.size() - before, 1u);
    }
    ASSERT_EQ(damagedAt, (std::vector<int>{0, 4, 8}));
    EXPECT_FLOAT_EQ(log.amounts[0], 7.0f);
    EXPECT_EQ(log.directions[0], Vector3(3, 0, 0));

    // Touched while the tick has not run out: forgotten, never damaged.
    log.amounts.clear();
    car->burnTimer = 0.15f;
    car->AddToBurnSet(barrel);
    car->UpdateWeapon({0, -10, 0}, {});
    car->UpdateWeapon({0, -10, 0}, {});
    car->UpdateWeapon({0, -10, 0}, {});
    EXPECT_TRUE(log.amounts.empty());
    barrel->SetEnemyController(nullptr);
}

TEST_F(WeaponsTest, FlamesCarryTheirCallbackAndOwner)
{
    CPPlayer* car = Armed("firethrower", Weapon(1, 7, 200, 10));
    ProcessContext().clocks.frameTime = 0.2f;
    Fire(car);
    ASSERT_EQ(CountParticles("firethrower"), 1u);
    const Particle& flame = particles.back();
    EXPECT_EQ(flame.callback, &FlameHitCallback);
    EXPECT_EQ(flame.owner, car);
    EXPECT_GE(flame.lifeTime, 0.8f);
    EXPECT_LE(flame.lifeTime, 1.1f);
    EXPECT_NEAR(std::sqrt(Vec3Dot(flame.velocity, flame.velocity)), 14.0f, 1e-3f);
    EXPECT_LT(flame.velocity.y, -13.0f);
}

TEST(Spread, StaysWithinTheAngleAndGoesAllAround)
{
    LauncherSrand(ProcessContext().random, 11);
    const Vector3 ds[] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0.6f, 0, 0.8f}};
    for (const Vector3& d : ds) {
        float largest = 0;
        Vector3 sum;
        for (int i = 0; i < 500; ++i) {
            const Vector3 s = SpreadDirection(ProcessContext().random, d, 0.4f);
            EXPECT_NEAR(std::sqrt(Vec3Dot(s, s)), 1.0f, 1e-4f);
            const float off = std::acos(std::clamp(Vec3Dot(s, d), -1.0f, 1.0f));
            EXPECT_LE(off, 0.4f + 1e-3f);
            largest = std::max(largest, off);
            sum += s - d * Vec3Dot(s, d);
        }
        EXPECT_GT(largest, 0.3f);
        EXPECT_LT(std::sqrt(Vec3Dot(sum, sum)) / 500, 0.1f); // spread around d, not to one side
    }

    // The first draw is the angle off d, the second the turn around it.
    LauncherSrand(ProcessContext().random, 5);
    CrtRandom replay(5);
    const float off = replay.Next() / 32767.0f * 0.4f;
    const float around = replay.Next() / 32767.0f * 2.0f * kPi;
    const Vector3 s = SpreadDirection(ProcessContext().random, {0, 1, 0}, 0.4f);
    EXPECT_NEAR(std::acos(std::clamp(s.y, -1.0f, 1.0f)), off, 1e-4f);
    EXPECT_NEAR(std::atan2(s.z, -s.x), around > kPi ? around - 2 * kPi : around, 1e-3f);
}

TEST_F(WeaponsTest, ASpentCaseFliesOffToTheSideOfTheWeapon)
{
    CPGameObject weapon(ProcessContext().objects, "mgun");
    weapon.SetPosition({1, 2, 3});
    weapon.UpdateTransform();
    EjectSpentCase(Context(), &weapon);
    ASSERT_EQ(particles.size(), 1u);
    const Particle& spent = particles[0];
    EXPECT_EQ(spent.name, "gilze");
    EXPECT_EQ(spent.position, Vector3(1, 2, 3));
    EXPECT_EQ(spent.acceleration, Vector3(0, 0, -24.8f));
    EXPECT_FLOAT_EQ(spent.size, 0.2f);
    EXPECT_GE(spent.lifeTime, 1.0f);
    EXPECT_LE(spent.lifeTime, 2.0f);
    const Vector3& velocity = spent.velocity;
    const float scale = velocity.z / 2.0f;
    EXPECT_GE(scale, 4.0f);
    EXPECT_LE(scale, 5.0f);
    EXPECT_FLOAT_EQ(velocity.x, -scale);
    EXPECT_FLOAT_EQ(velocity.y, 0.0f);
}

// A flame that touches only its own car flies on; touching anything else,
// or crossing it on its last step, it ends and sets that object burning.
TEST_F(WeaponsTest, FlamesStopAtAnythingButTheirOwnCar)
{
    CPPlayer* car = Armed("firethrower", Weapon(1, 7, 200, 10));
    car->GetPartBoxes().push_back(CPBoundingBox({}, {1, 2, 0.5f}));
    car->SetPosition({0, 0, 0});
    car->UpdateTransform();
    level->SetPlayerCar(car);
    CPGameObject* barrel = Object("barrel", {3, 0, 0});
    barrel->GetPartBoxes().push_back(CPBoundingBox({}, {1, 1, 1}));
    barrel->SetPosition({3, 0, 0});
    barrel->UpdateTransform();
    level->AddObject(barrel);

    struct Case {
        const char* what;
        Vector3 from, to;
        float size;
        bool stopped;
    } cases[] = {
        {"inside its own car", {-0.2f, 0, 0}, {0.2f, 0, 0}, 0.5f, false},
        {"in the open", {0, -6, 0}, {0, -7, 0}, 0.5f, false},
        {"touching the barrel", {1.0f, 0, 0}, {1.6f, 0, 0}, 0.5f, true},
        {"through the barrel", {1.5f, 0, 0}, {4.5f, 0, 0}, 0.01f, true},
    };
    for (const Case& c : cases) {
        LiveParticle flame;
        flame.previousPosition = c.from;
        flame.position = c.to;
        flame.size = c.size;
        flame.age = 0.3f;
        FlameHitCallback(car, flame);
        EXPECT_FLOAT_EQ(flame.age, c.stopped ? 1000.0f : 0.3f) << c.what;
        EXPECT_EQ(car->IsInBurnSet(barrel), c.stopped) << c.what;
        EXPECT_FALSE(car->IsInBurnSet(car)) << c.what;
        car->burnSet.clear();
    }
}

TEST_F(WeaponsTest, TheLevelHandsTheAimToItsPlayerCarOnly)
{
    CPPlayer* car = Armed("mgun", Weapon(1, 5, 200, 10));
    level->SetWeaponPos({7, 8, 9}, {});
    EXPECT_EQ(car->aimPoint, Vector3(0, 0, 0));
    level->SetPlayerCar(car);
    CPGameObject* target = Object("target");
    level->SetWeaponPos({7, 8, 9}, target);
    EXPECT_EQ(car->aimPoint, Vector3(7, 8, 9));
    EXPECT_EQ(target->AddRefsSinceRelease(), 0);
}
