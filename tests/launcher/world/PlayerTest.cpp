// The car object: its set-up, driving inputs and locks, and the per-frame
// update with its timers and messages.
#include "PLauncherContext.h"
#include "PlayerScene.h"

#include <cmath>

using namespace player_test;

namespace {

class PlayerTest : public PlayerScene {};

} // namespace

TEST_F(PlayerTest, StartsAsTheLoaderExpects)
{
    CPPlayer car{Context()};
    EXPECT_EQ(car.GetName(), "PLAYER");
    EXPECT_EQ(car.GetTypeName(), "CPGameObject - PLAYER");
    EXPECT_EQ(car.GetCar(), nullptr);
    EXPECT_EQ(car.GetVelocity(), Vector4(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(car.life, 100000.0f);
    EXPECT_EQ(car.weaponIndex, 0);
    for (float ammo : car.ammunition)
        EXPECT_FLOAT_EQ(ammo, 1.0f);
    EXPECT_FLOAT_EQ(car.ammunitionFactor, 1.0f);
    EXPECT_FLOAT_EQ(car.fireRateFactor, 1.0f);
    EXPECT_EQ(car.GetSideFlags(), 0);

    car.SetName("tvr2");
    EXPECT_EQ(car.carModelName, "tvr2");
    car.SetSide(9);
    car.SetSide(10);
    EXPECT_EQ(car.GetSideFlags(), 10);
}

// The user's car heats at the rates of its driven engine; other cars, and a
// user's car whose engine has no usable record, at 0.1/s and 0.2/s.
TEST_F(PlayerTest, EngineRatesComeFromTheDrivenEngineOfTheUsersCarOnly)
{
    GameData& data = *Context().gameData;
    ItemRecord v8;
    for (float f : {1.0f, 2.0f, 3.0f, 0.25f, 0.5f})
        v8.numbers.push_back({true, 0, f});
    data.engines.Add("v8", v8);
    data.drivenCar.engine = "v8";

    struct Case {
        int32_t side;
        std::string engine;
        float heating, cooling;
    } cases[] = {
        {9, "v8", 0.25f, 0.5f},
        {10, "v8", 0.25f, 0.5f},
        {0, "v8", 0.1f, 0.2f},
        {9, "none", 0.1f, 0.2f},
    };
    for (const Case& c : cases) {
        data.drivenCar.engine = c.engine;
        CPPlayer car{Context()};
        car.SetSide(c.side);
        EXPECT_FLOAT_EQ(car.HeatingRate(), c.heating) << c.side << " " << c.engine;
        EXPECT_FLOAT_EQ(car.CoolingRate(), c.cooling) << c.side << " " << c.engine;
    }
}

TEST_F(PlayerTest, VelocityAndImpulsesGoThroughTheCarsBody)
{
    CPPlayer* car = Car();
    ASSERT_NE(car->GetCar(), nullptr);
    car->GetCar()->velocity = {1, 2, 3, 4};
    EXPECT_EQ(car->GetVelocity(), Vector4(1, 2, 3, 4));

    car->ApplyImpulse({1, 0, 1}, {0, 0, 5});
    car->GetCar()->ApplyImpulse({2, 0, 1}, {0, 0, 6});
    std::vector<std::string> impulses;
    for (const std::string& entry : ne_fake::Made().back()->log)
        if (entry.find("ApplyImpulse") != std::string::npos)
            impulses.push_back(entry);
    ASSERT_EQ(impulses.size(), 2u);
    EXPECT_NE(impulses[0].find("0,0,5"), std::string::npos) << impulses[0];
    EXPECT_NE(impulses[1].find("0,0,6"), std::string::npos) << impulses[1];

    CPPlayer bare{Context()};
    bare.ApplyImpulse({}, {0, 0, 1}); // no body: nothing
    bare.SetCarSoundVolume(0.5f);
}

namespace {

class UpdateTest : public PlayerScene {
  protected:
    CPGameObject* Flare(CPPlayer* car, const char* name)
    {
        return player_test::AsObject(car->GetChild(name));
    }
};

} // namespace

// A destroyed car that is locked brakes, hides its rear flares, smokes every
// half second (unless it takes every hazard) and stops updating.
TEST_F(UpdateTest, TheWreckSmokesAndTheUpdateStops)
{
    struct Case {
        int32_t side;
        bool locked;
        size_t puffs;
        bool dead;
    } cases[] = {{0, true, 2, true}, {4, true, 0, true}, {0, false, 0, false}};
    for (const Case& c : cases) {
        particles.clear();
        CPPlayer* car = Car({3, 4, 1});
        car->SetSide(c.side);
        car->damage = 100.0f;
        car->SetLocked(c.locked);
        car->throttleInput = 1.0f;
        car->SetVisible(false);
        for (int i = 0; i < 4; ++i)
            car->Update(0.25f);
        EXPECT_EQ(CountParticles("smoke3car"), c.puffs) << c.side;
        EXPECT_EQ(car->dead, c.dead) << c.side;
        if (c.puffs > 0) {
            // The first puff of the wreck's smoke.
            ASSERT_FALSE(particles.empty());
            const Particle& puff = particles.front();
            EXPECT_EQ(puff.position, Vector3(3, 4, 1));
            EXPECT_EQ(puff.acceleration, Vector3(0, 0, -1));
            EXPECT_FLOAT_EQ(puff.size, 1000.0f);
            EXPECT_FLOAT_EQ(puff.parameter, 1.0f);
            EXPECT_FLOAT_EQ(puff.lifeTime, 2.5f);
            EXPECT_EQ(puff.flag1, 1);
            EXPECT_EQ(puff.flag2, 0);
            EXPECT_GE(puff.velocity.z, 3.0f);
            EXPECT_LE(puff.velocity.z, 3.4f);
            EXPECT_LE(puff.velocity.x, 1.7f);
        }
        if (!c.dead)
            continue;
        EXPECT_TRUE(car->GetCar()->brake);
        EXPECT_FALSE(Flare(car, "lflarerear")->IsVisible());
        EXPECT_FALSE(Flare(car, "rflarerear")->IsVisible());
        EXPECT_TRUE(car->IsVisible());
        EXPECT_FLOAT_EQ(car->engineTemperature, 0.0f); // the update ended early
    }
}

// The loss of the user's car is told once; "defeat" follows once the loss
// timer stands between 3 and 20 seconds, never after a jump past 20.
TEST_F(UpdateTest, LossMessagesGoOnceAndDefeatOnlyInsideItsWindow)
{
    struct Case {
        std::vector<float> steps;
        size_t defeats;
    } cases[] = {{{1, 1, 1, 1, 1}, 1}, {{2.5f, 0.5f}, 1}, {{2, 19}, 0}, {{1, 1}, 0}};
    for (const Case& c : cases) {
        CPPlayer* car = Car();
        car->SetSide(9);
        car->damage = 120.0f;
        for (float dt : c.steps)
            car->Update(dt);
        EXPECT_EQ(Interface(), std::vector<std::string>{"show_message proigrish!"});
        EXPECT_EQ(Jeep(), std::vector<std::string>{"game_over"});
        EXPECT_EQ(Main().size(), c.defeats);
        EXPECT_FALSE(car->dead);
    }
    CPPlayer* opponent = Car();
    opponent->damage = 100.0f;
    opponent->Update(5.0f);
    EXPECT_TRUE(Interface().empty());
    EXPECT_TRUE(Jeep().empty());
}

// The arrow points where the track turns more than 30 degrees four nodes
// ahead in the race's direction (along the next-node links, the previous ones
// when reversed): a bend four nodes behind leaves it straight.
// "update_arrows" goes with every update of a track-guided car.
TEST_F(UpdateTest, TrackArrowsFollowTheTurnFourNodesAhead)
{
    StraightTrack();
    CPLine nodes[9]; // the hint in the middle
    for (int i = 0; i + 1 < 9; ++i) {
        nodes[i].next = &nodes[i + 1];
        nodes[i + 1].prev = &nodes[i];
    }
    struct Case {
        int bend;      // the node whose heading turns
        float heading; // its heading
        bool reversed;
        const char* arrow;
    } cases[] = {{8, 0.0f, false, "0"},    {8, 0.5235988f, false, "0"}, {8, 0.53f, false, "1"},
                 {8, -0.53f, false, "-1"}, {8, 3.0f, false, "1"},       {0, 0.53f, false, "0"},
                 {0, 0.53f, true, "1"},    {0, -0.53f, true, "-1"},     {8, 0.53f, true, "0"}};
    CPPlayer* car = Car();
    car->trackGuided = true;
    level->Race().SetPathAngle(0.0f);
    for (const Case& c : cases) {
        level->SetReversed(c.reversed);
        level->Race().SetPathNodeHint(&nodes[4]);
        for (CPLine& n : nodes)
            n.heading = 0.0f;
        nodes[c.bend].heading = c.heading;
        car->Update(0.01f);
        car->Update(0.01f);
        EXPECT_EQ(Interface(), (std::vector<std::string>{std::string("update_arrows ") + c.arrow,
                                                         std::string("update_arrows ") + c.arrow}))
            << c.bend << " " << c.heading << " " << c.reversed;
    }
    // Without a path there are no hints.
    level->SetPath(nullptr);
    car->Update(0.01f);
    EXPECT_TRUE(Interface().empty());
}

TEST_F(UpdateTest, ADriftLongerThanHalfASecondIsReportedInTenths)
{
    StraightTrack();
    CPLine node;
    level->Race().SetPathNodeHint(&node);
    node.prev = node.next = &node;
    Context().gameData->texts["drift_time"] = "drift";
    struct Case {
        float frameTime;
        int frames;
        const char* report;
    } cases[] = {{0.125f, 4, nullptr},
                 {0.01f, 127, "bonus_points2 time,drift,1.200000"},
                 {0.25f, 3, "bonus_points2 time,drift,0.700000"}};
    for (const Case& c : cases) {
        CPPlayer* car = Car();
        car->trackGuided = true;
        car->SetDriveInput(0.0f, 0.5f);
        car->Update(0.001f); // the steering reaches the car
        car->GetCar()->slide = 1.0f;
        ProcessContext().clocks.frameTime = c.frameTime;
        for (int i = 0; i < c.frames; ++i)
            car->Update(0.001f);
        EXPECT_NEAR(car->driftTime, c.frameTime * c.frames, 1e-3f);
        car->GetCar()->slide = 0.0f;
        car->Update(0.001f);
        std::vector<std::string> reports;
        for (const std::string& line : Interface())
            if (line.rfind("bonus_points2", 0) == 0)
                reports.push_back(line);
        EXPECT_EQ(reports.size(), c.report ? 1u : 0u) << c.frames;
        if (c.report && !reports.empty()) {
            EXPECT_EQ(reports[0], c.report);
        }
        EXPECT_FLOAT_EQ(car->driftTime, 0.0f);
    }
}

TEST_F(UpdateTest, GloomSparksFollowTheSparkCountSetting)
{
    struct Case {
        int32_t sparkCount;
        int32_t preset;
        size_t sparks;
    } cases[] = {{25, 0, 60}, {10, 0, 24}, {1, 0, 2},  {7, 0, 16},
                 {40, 0, 96}, {0, 0, 0},   {-3, 0, 0}, {25, 2, 0}};
    for (const Case& c : cases) {
        particles.clear();
        ProcessContext().settings.RateBase = c.sparkCount;
        level->SetCameraPreset(c.preset);
        CPPlayer* car = Car();
        level->SetFollowedCar(car);
        car->inGloom = true;
        car->Update(0.1f);
        EXPECT_EQ(CountParticles("iskra3blue"), c.sparks) << c.sparkCount;
        EXPECT_TRUE(car->IsVisible());
    }
    // The view from the followed car hides its own sparks alone: another car
    // in the gloom with it still sparks.
    ProcessContext().settings.RateBase = 25;
    level->SetCameraPreset(2);
    particles.clear();
    CPPlayer* followed = Car();
    level->SetFollowedCar(followed);
    followed->inGloom = true;
    CPPlayer* other = Car({5, 0, 1});
    other->inGloom = true;
    other->Update(0.1f);
    EXPECT_EQ(CountParticles("iskra3blue"), 60u);
    // The sparks lie in the +y half of the car's box.
    ProcessContext().settings.RateBase = 25;
    level->SetCameraPreset(0);
    particles.clear();
    CPPlayer* car = Car({10, 0, 1});
    level->SetFollowedCar(car);
    car->inGloom = true;
    car->Update(0.1f);
    for (const Particle& p : particles) {
        EXPECT_GE(p.position.y, 0.0f);
        EXPECT_LE(p.position.y, 2.0f);
        EXPECT_NEAR(p.position.x, 10.0f, 1.0f + 1e-4f);
        EXPECT_FLOAT_EQ(p.size, 0.2f);
        EXPECT_FLOAT_EQ(p.parameter, 0.5f);
        EXPECT_EQ(p.flag1, 1);
    }
}

// A car in the gloom is seen only while the followed car is in it too; after
// 15 s the gloom ends and the car shows again (the user's car stays as it is).
TEST_F(UpdateTest, TheGloomHidesACarFromOutsideAndEndsAfter15Seconds)
{
    CPPlayer* followed = Car();
    level->SetFollowedCar(followed);
    CPPlayer* other = Car({20, 0, 1});
    other->inGloom = true;
    other->Update(1.0f);
    EXPECT_FALSE(other->IsVisible());
    other->Update(14.0f);
    EXPECT_FALSE(other->inGloom);
    EXPECT_TRUE(other->IsVisible());

    followed->SetSide(9);
    followed->inGloom = true;
    followed->SetVisible(false);
    followed->gloomTimer = 14.5f;
    followed->Update(0.5f);
    EXPECT_FALSE(followed->inGloom);
    EXPECT_TRUE(followed->IsVisible()); // shown by the gloom step itself
}

TEST_F(UpdateTest, TheEngineIsHotFrom08)
{
    CPPlayer* car = Car();
    car->engineTemperature = 0.75f;
    car->SetDriveInput(1.0f, 0.0f);
    car->Update(0.5f); // 0.75 + 0.5 * 0.1
    EXPECT_FLOAT_EQ(car->engineTemperature, 0.8f);
    EXPECT_EQ(Menu(), std::vector<std::string>{"engine_temp 1"});
    car->Update(10.0f);
    EXPECT_FLOAT_EQ(car->engineTemperature, 1.0f);
    EXPECT_TRUE(Menu().empty());
    car->SetDriveInput(0.0f, 0.0f);
    car->Update(1.0f); // 1.0 - 0.2: still hot
    EXPECT_TRUE(Menu().empty());
    car->Update(0.5f);
    EXPECT_EQ(Menu(), std::vector<std::string>{"engine_temp 0"});
    car->Update(10.0f);
    EXPECT_FLOAT_EQ(car->engineTemperature, 0.0f);
}

// The slow-down bonus brakes until 4 s have passed or the car is slower than
// 10; with the brake lights off at the end the brake is let go.
TEST_F(UpdateTest, SlowBrakingEndsAfterFourSecondsOrBelowSpeed10)
{
    struct Case {
        Vector3 velocity;
        int updates;
    } cases[] = {{{20, 0, 0}, 4}, {{6, 8, 0.1f}, 4}, {{6, 7.98f, 0}, 1}, {{5, 0, 0}, 1}, {{0, 0, 0}, 1}};
    for (const Case& c : cases) {
        CPPlayer* car = Car();
        Flare(car, "lflarerear")->SetVisible(false);
        car->GetCar()->velocity = {c.velocity.x, c.velocity.y, c.velocity.z, 0};
        car->braking = true;
        int updates = 0;
        while (car->braking && updates < 10) {
            car->Update(1.0f);
            ++updates;
            if (car->braking) {
                EXPECT_TRUE(car->GetCar()->brake);
            }
        }
        EXPECT_EQ(updates, c.updates) << c.velocity.x;
        EXPECT_FALSE(car->GetCar()->brake);
        EXPECT_FALSE(Flare(car, "rflarerear")->IsVisible());
    }
}

TEST_F(UpdateTest, TheOverrideEndsAfterFourSecondsWithUnlockAndBrakePulse)
{
    CPPlayer* car = Car();
    car->SetLocked(true);
    car->throttleBlocked = true;
    car->overrideOn = true;
    car->overrideTimer = 2.0f;
    car->GetCar()->brake = true;
    car->Update(1.0f);
    car->Update(1.0f);
    EXPECT_TRUE(car->locked);
    EXPECT_TRUE(car->GetCar()->holdBrake);
    car->Update(0.01f);
    EXPECT_FALSE(car->locked);
    EXPECT_FALSE(car->overrideOn);
    EXPECT_FLOAT_EQ(car->overrideTimer, 0.0f);
    EXPECT_FALSE(car->throttleBlocked);
    EXPECT_FALSE(car->GetCar()->holdBrake);
    EXPECT_FALSE(car->GetCar()->brake);
}

TEST_F(UpdateTest, DriveInputWhileBlockedOrLocked)
{
    struct Case {
        bool blocked, locked;
        float throttle, steering;
    } cases[] = {{false, false, 0.7f, -0.3f}, {true, false, 0.0f, -0.3f}, {false, true, 0.2f, 0.1f}};
    for (const Case& c : cases) {
        CPPlayer* car = Car();
        car->SetDriveInput(0.2f, 0.1f);
        if (c.blocked)
            car->BlockThrottle(0, 0);
        car->locked = c.locked;
        car->SetDriveInput(0.7f, -0.3f);
        EXPECT_FLOAT_EQ(car->throttleInput, c.throttle);
        EXPECT_FLOAT_EQ(car->steeringInput, c.steering);
    }
    // Locking hands throttle 0 and the steering to the car at once and holds it.
    CPPlayer* car = Car();
    car->SetDriveInput(1.0f, 0.4f);
    car->SetLocked(true);
    EXPECT_FLOAT_EQ(car->GetCar()->throttleForce, 0.0f);
    EXPECT_FLOAT_EQ(car->GetCar()->steering, 0.4f);
    EXPECT_TRUE(car->GetCar()->holdBrake);
    car->SetNitro(5.0f);
    EXPECT_FLOAT_EQ(car->GetCar()->nitroStrength, 0.0f);
    car->SetLocked(false);
    car->SetNitro(5.0f);
    EXPECT_FLOAT_EQ(car->GetCar()->nitroStrength, 5.0f);
}

namespace {

struct CarSound : WorldSound {
    bool IsPlaying() const override { return playing; }
    void Play(int32_t, int32_t) override { playing = true; }
    void Reset() override {}
    void Stop() override
    {
        playing = false;
        ++stops;
    }
    void SetFrequencyScale(float) override {}
    void SetVolume(float v) override { volume = v; }
    bool playing = true;
    int stops = 0;
    float volume = -1;
};

} // namespace

TEST_F(UpdateTest, CarSoundsTakeTheVolumeAndAnEmptyNitroFallsSilent)
{
    std::vector<std::shared_ptr<CarSound>> made;
    world_->GetHooks().loadSound = [&made](const std::string&, int32_t, int32_t) {
        made.push_back(std::make_shared<CarSound>());
        return made.back();
    };
    CPPlayer* car = Car({0, 0, 1}, 100.0f, true, true);
    ASSERT_EQ(made.size(), 3u); // engine, skid, nitro
    car->SetCarSoundVolume(0.3f);
    for (const auto& sound : made)
        EXPECT_FLOAT_EQ(sound->volume, 0.3f);
    car->SetNitro(2.0f);
    EXPECT_FLOAT_EQ(car->GetCar()->nitroStrength, 2.0f);
    EXPECT_EQ(made[2]->stops, 0);
    car->GetCar()->nitroAmount = 0.0f;
    car->SetNitro(2.0f);
    EXPECT_FLOAT_EQ(car->GetCar()->nitroStrength, 0.0f);
    EXPECT_EQ(made[2]->stops, 1);
}

// The brake lights: ignored while locked; the slow-down bonus's braking shows
// or hides the rear flares itself; otherwise the car brakes.
TEST_F(UpdateTest, BrakeLightsFollowTheBrakingState)
{
    struct Case {
        bool locked, braking, on;
        bool flares, brake;
    } cases[] = {
        {false, false, true, false, true},
        {false, true, true, true, false},
        {false, true, false, false, false},
        {true, false, true, false, false},
    };
    for (const Case& c : cases) {
        CPPlayer* car = Car();
        for (const char* flare : {"lflarerear", "rflarerear"})
            Flare(car, flare)->SetVisible(false);
        car->locked = c.locked;
        car->braking = c.braking;
        car->SetBrakeLights(c.on);
        EXPECT_EQ(Flare(car, "lflarerear")->IsVisible(), c.flares);
        EXPECT_EQ(Flare(car, "rflarerear")->IsVisible(), c.flares);
        EXPECT_EQ(car->GetCar()->brake, c.brake);
    }
}

// A car model without rear flares still ends its braking and lets go of the
// brake.
TEST_F(UpdateTest, BrakingEndsOnACarWithoutRearFlares)
{
    auto bare = std::make_unique<CPPlayer>(Context());
    bare->SetBoundingBox(CPBoundingBox({}, {1, 2, 0.5f}));
    auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, bare.get());
    data->SetBoxInertia(2, 1, 4, 100);
    data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 100);
    bare->SetPhysicData(std::move(data));
    world_->AddObject(bare.get(), true, 1);
    world_->CreateCar(bare.get(), false);
    bare->braking = true;
    bare->Update(0.1f);
    EXPECT_FALSE(bare->braking);
    EXPECT_FALSE(bare->GetCar()->brake);
    cars_.push_back(std::move(bare));
}
