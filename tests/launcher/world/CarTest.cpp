/*
 * Tests CPCar on the fake physics kit, where the tests set the wheel sensors by hand instead of
 * the simulator measuring them. CarFixture builds a 100-unit car with four wheel children and four
 * light children. Its hooks capture particle spawns, sound loads, sprite fades and commands. The
 * description is parsed before CreateCar, which reads it into the car's fields. Each Step advances
 * the fake simulator by 1/60 s, after which the tests read the body's last force and torque, the
 * wheel state, the lights and the sound calls. Per-frame work (nitro, flames, engine pitch)
 * additionally needs levelStarted and a new frameCounter.
 */
#include "PCar.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PParticleDesc.h"
#include "PPhysicWorld.h"
#include "PRandom.h"
#include "ne_fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ne_fake::FakeSimulator;

// Formats a vector as text, so forces compare as strings such as "0,-400,290".
std::string T(const neV3& v)
{
    return ne_fake::Text(v);
}

// Records every call as text in calls. Play sets playing and Stop clears it, while Reset leaves it
// unchanged. frequency keeps the last scale set.
struct Sound : WorldSound {
    explicit Sound(std::string n) : name(std::move(n)) {}
    bool IsPlaying() const override { return playing; }
    void Play(int32_t start, int32_t flags) override
    {
        calls.push_back("play " + std::to_string(start) + "," + std::to_string(flags));
        playing = true;
    }
    void Reset() override { calls.push_back("reset"); }
    void Stop() override
    {
        calls.push_back("stop");
        playing = false;
    }
    void SetFrequencyScale(float scale) override { frequency = scale; }
    std::string name;
    bool playing = false;
    float frequency = 0;
    std::vector<std::string> calls;
};

// A four-wheeled car on the fake kit: wheels at x = +-1, front (w0, w1) at
// y = -1.5, rear at +1.5; the body at height 1; the sensors answered by hand.
struct CarFixture {
    explicit CarFixture(bool sounds = true, const std::string& description = "")
    {
        PhysicWorldHooks hooks;
        // Every spawned particle must be named "pil_". Only its position is kept, in dust.
        hooks.spawn = [this](const PParticleDesc& d) {
            EXPECT_EQ(d.name, "pil_");
            dust.push_back(d.position);
        };
        // Each load is recorded as "file mode reload" and returns a new Sound, kept in madeSounds
        // so Named can find it later.
        hooks.loadSound = [this](const std::string& file, int32_t mode, int32_t reload) {
            loads.push_back(file + " " + std::to_string(mode) + " " + std::to_string(reload));
            auto s = std::make_shared<Sound>(file);
            madeSounds.push_back(s);
            return s;
        };
        hooks.spriteFade = [this](CPObject*, float fade) { fades.push_back(fade); };
        hooks.sendCommand = [this](const std::string& n, const std::string& c, const std::string& p) {
            commands.push_back(n + " " + c + " " + p);
        };
        world = std::make_unique<CPPhysicWorld>(ProcessContext(), ne_fake::Kit(), hooks);
        EXPECT_TRUE(world->CreateSimulator());
        // Made().back() is the simulator CreateSimulator has just made through the fake kit.
        sim = ne_fake::Made().back();
        // Turned off so that the depth, normal and contact set by OnGround and the tests are what
        // the car reads.
        sim->sensorsFromGround = false;
        ProcessContext().objects.massScale = 1;
        ProcessContext().settings.SmokeEnabled = 1;
        // The car reads the game data through the process context. The destructor clears the
        // pointer because game dies with the fixture.
        ProcessContext().gameData = &game;

        owner = std::make_unique<CPGameObject>(ProcessContext().objects, "car");
        owner->GetPositionRef() = {0, 0, 1};
        auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, owner.get());
        data->SetBoxInertia(2, 1, 4, 100);
        data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 100);
        owner->SetPhysicData(std::move(data));
        const float at[4][2] = {{1, -1.5f}, {-1, -1.5f}, {1, 1.5f}, {-1, 1.5f}};
        for (int i = 0; i < 4; ++i) {
            auto wheel = std::make_unique<CPGameObject>(ProcessContext().objects, "w" + std::to_string(i));
            wheel->GetPositionRef() = {at[i][0], at[i][1], 0};
            owner->AddChild(wheel.get());
            children.push_back(std::move(wheel));
        }
        for (const char* name : {"stoplights", "stoplights2", "backlights", "backlights2"}) {
            auto light = std::make_unique<CPGameObject>(ProcessContext().objects, name);
            owner->AddChild(light.get());
            children.push_back(std::move(light));
        }
        // Parsed before AddObject and CreateCar, since the car takes its geometry and parameters
        // from the description when it is created.
        owner->GetDescription().Parse(description.c_str());
        world->AddObject(owner.get(), true, 1);
        world->CreateCar(owner.get(), sounds);
        // Stays null only if the owner has no car. The body is a FakeRigidBody because the fake
        // kit made it, which is what the static_cast relies on.
        car = dynamic_cast<CPCar*>(owner->GetCar().Get());
        body = static_cast<ne_fake::FakeRigidBody*>(owner->GetPhysicData()->GetRigidBody());
    }

    // Valid only for wheels that got a sensor: a missing wheel, or an owner without a rigid body,
    // leaves the sensor null.
    ne::LineSensor& Sensor(int i) { return *static_cast<ne::LineSensor*>(car->wheels[i].sensor); }

    // Every wheel touches flat ground at the given depth.
    void OnGround(float depth)
    {
        for (int i = 0; i < 4; ++i) {
            ne::LineSensor& s = Sensor(i);
            s.depth = depth;
            s.normal = {0, 0, 1, 0};
            const neV3 start = ne::Transform(body->GetTransform(), s.pos);
            s.contact = {start.x, start.y, start.z - (car->sensorLength - depth), 0};
        }
    }

    // Divides by 60.0f so Step(2) advances 1/30 s rather than truncating to 0.
    void Step(int steps = 1) { sim->Advance(steps / 60.0f); }
    CPGameObject* Child(const char* name) { return dynamic_cast<CPGameObject*>(owner->GetChild(name).Get()); }
    // Returns the first sound loaded from that file. An unknown file records a test failure and
    // falls back to the first sound made.
    Sound& Named(const std::string& file)
    {
        for (auto& s : madeSounds)
            if (s->name == file)
                return *s;
        ADD_FAILURE() << file;
        return *madeSounds.front();
    }

    // The race has not started: the car's once-a-frame work waits for it.
    GameData game{ProcessContext().files};
    // The car reads the game data here; nothing else is filed.
    // The car reads the game data of its world's parts: the process's.
    ~CarFixture() { ProcessContext().gameData = nullptr; }
    std::unique_ptr<CPPhysicWorld> world;
    FakeSimulator* sim = nullptr;
    // The children outlive the owner, whose car holds them.
    std::vector<std::unique_ptr<CPGameObject>> children;
    // Declared after children, so the owner is destroyed before the wheels and lights it holds.
    std::unique_ptr<CPGameObject> owner;
    CPCar* car = nullptr;
    ne_fake::FakeRigidBody* body = nullptr;
    // dust holds spawn positions, loads holds sound loads, commands holds sent commands and fades
    // holds sprite fade values, all in call order.
    std::vector<Vector3> dust;
    std::vector<std::string> loads, commands;
    std::vector<float> fades;
    std::vector<std::shared_ptr<Sound>> madeSounds;
};

} // namespace

// count 3.7 becomes 3. fixed="MAX" is accepted in any case, while debug="TRUE" is not. The spring
// sum 1 + 2 + 3 = 6 and the speed sum 4 + 5 = 9 show each attribute landed.
TEST(CarDescription, MapsAttributesToTheCar)
{
    CarFixture f(true, R"(<physics debug="TRUE"><geometry><wheels count="3.7" x="0.25" y="0.1" length="1.2"
        radius="0.4" front_min_radius="0.3" back_min_radius="0.35" width="0.2" fixed="MAX"/></geometry>
        <params><wheels spring1="1" spring2="2" damping="3"/><speed max_front_speed="4" max_rear_speed="5"/>
        <friction front="6" back="7" slide="0.5"/><acceleration front="8" back="9" brake="10"/>
        <inertion yaw="11" pitch="12"/></params></physics><render><shadow name="sh.dds"/></render>)");
    const CPCar& c = *f.car;
    EXPECT_EQ(c.wheelCount, 3);
    EXPECT_EQ(c.sensorInset, 0.25f);
    EXPECT_EQ(c.sensorHeight, 0.1f);
    EXPECT_EQ(c.sensorLength, 1.2f);
    EXPECT_EQ(c.wheelRadius, 0.4f);
    EXPECT_EQ(c.frontOffsetCeiling, 0.3f);
    EXPECT_EQ(c.rearOffsetCeiling, 0.35f);
    EXPECT_EQ(c.wheelWidth, 0.2f);
    EXPECT_TRUE(c.fixedMax);
    EXPECT_FALSE(c.fixedMin);
    EXPECT_FALSE(c.debug) << "only exactly \"true\"";
    EXPECT_EQ(c.frontSpring + c.rearSpring + c.damping, 6.0f);
    EXPECT_EQ(c.maxFrontSpeed + c.maxRearSpeed, 9.0f);
    EXPECT_EQ(c.frontFriction, 6.0f);
    EXPECT_EQ(c.rearFriction, 7.0f);
    EXPECT_EQ(c.slideValue, 0.5f);
    EXPECT_EQ(c.forwardAcceleration, 8.0f);
    EXPECT_EQ(c.reverseAcceleration, 9.0f);
    EXPECT_EQ(c.brakeValue, 10.0f);
    EXPECT_EQ(c.yawInertia, 11.0f);
    EXPECT_EQ(c.pitchInertia, 12.0f);
    EXPECT_EQ(c.shadowTexture, "sh.dds");
    EXPECT_TRUE(f.commands.empty()) << "no angle, no commands";
}

// count 0 is raised to 1, count 20 is capped at 8, and count "inf" falls back to 4. "min " with a
// trailing space sets no fixed mode, but "Min" does. spring1 values of nan and 1e39 keep the
// default 140. An angle sends the two commands, with values printed to two decimals (3.126 as
// 3.13), but only when sounds are on.
TEST(CarDescription, EdgeValuesAndCommands)
{
    struct Case {
        const char* xml;
        bool sounds;
        int32_t count;
        bool fixedMin, fixedMax, debug;
        float spring;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {R"(<physics debug="true"><geometry><wheels count="0" fixed="min "/></geometry></physics>)",
         true,
         1,
         false,
         false,
         true,
         140,
         {}},
        {R"(<physics><geometry><wheels count="20" fixed="Min"/></geometry><params><wheels spring1="nan"/></params>
            </physics>)",
         true,
         8,
         true,
         false,
         false,
         140,
         {}},
        {R"(<physics><geometry><wheels count="inf"/></geometry><params><wheels spring1="1e39"/>
            <speed angle="0.5"/><acceleration accel_front="2" speed_back="3.126"/></params></physics>
            <camera fov_div="1.5"/>)",
         true,
         4,
         false,
         false,
         false,
         140,
         {"jeep set_car_params 0.50,1.50,2.00,0.00", "jeep set_car_params2 0.00,3.13"}},
        {R"(<physics><params><speed angle="0.5"/></params></physics>)",
         false,
         4,
         false,
         false,
         false,
         140,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        // Each case gets a fresh fixture, so nothing parsed in one case leaks into the next.
        CarFixture f(c.sounds, c.xml);
        EXPECT_EQ(f.car->wheelCount, c.count);
        EXPECT_EQ(f.car->fixedMin, c.fixedMin);
        EXPECT_EQ(f.car->fixedMax, c.fixedMax);
        EXPECT_EQ(f.car->debug, c.debug);
        EXPECT_EQ(f.car->frontSpring, c.spring);
        EXPECT_EQ(f.commands, c.commands);
    }
}

// With x = 0.25, each sensor starts 0.25 inside its wheel (±1 becomes ±0.75), 0.1 up, and points
// down by length 1.2. The first offset is radius − length = 0.4 − 1.2 = −0.8. main.wav and
// vizg.wav load with reload 1 and nitro.wav with 0.
TEST(CarSetup, HangsInsetSensorsAndTheControllerAndSwitchesTheLights)
{
    CarFixture f(true, R"(<physics><geometry><wheels x="0.25" y="0.1" length="1.2" radius="0.4"/></geometry>
        </physics>)");
    ASSERT_EQ(f.body->parts.sensors.size(), 4u);
    const char* starts[] = {"0.75,-1.5,0.1", "-0.75,-1.5,0.1", "0.75,1.5,0.1", "-0.75,1.5,0.1"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(T(f.Sensor(i).pos), starts[i]) << i;
        EXPECT_EQ(T(f.Sensor(i).vec), "0,0,-1.2");
        EXPECT_FLOAT_EQ(f.car->wheels[i].offset, 0.4f - 1.2f);
    }
    ASSERT_EQ(f.body->parts.controllers.size(), 1u);
    EXPECT_EQ(f.body->parts.controllers[0]->period, 0);
    EXPECT_TRUE(f.Child("stoplights")->IsVisible());
    EXPECT_TRUE(f.Child("backlights")->IsVisible());
    EXPECT_FALSE(f.Child("stoplights2")->IsVisible());
    EXPECT_FALSE(f.Child("backlights2")->IsVisible());
    EXPECT_EQ(f.loads, (std::vector<std::string>{"main.wav 0 1", "vizg.wav 0 1", "nitro.wav 0 0"}));
    EXPECT_TRUE(f.car->sounds);

    // A missing wheel gets no sensor; an owner without a rigid body gets
    // neither sensors nor controller.
    CarFixture missing;
    CPGameObject bare(ProcessContext().objects, "bare");
    // bare has no physic data, so even with w0 attached CreateCar makes a car whose every sensor
    // is null.
    bare.AddChild(missing.children[0].get());
    missing.world->CreateCar(&bare, false);
    auto* car = dynamic_cast<CPCar*>(bare.GetCar().Get());
    ASSERT_NE(car, nullptr);
    for (const CPCar::Wheel& w : car->wheels)
        EXPECT_EQ(w.sensor, nullptr);

    CarFixture fewer;
    // The fixture's own body is taken out of the world first, so only the new owner three is
    // added. three has physic data but only w0, which yields one sensor and the usual single
    // controller.
    fewer.owner->GetPhysicData()->RemoveFromWorld();
    CPGameObject three(ProcessContext().objects, "three");
    three.SetPhysicData(std::make_unique<CPPhysicData>(ProcessContext().objects, &three));
    three.AddChild(fewer.children[0].get());
    fewer.world->AddObject(&three, true, 1);
    fewer.world->CreateCar(&three, false);
    auto* body = static_cast<ne_fake::FakeRigidBody*>(three.GetPhysicData()->GetRigidBody());
    EXPECT_EQ(body->parts.sensors.size(), 1u) << "only w0 exists";
    EXPECT_EQ(body->parts.controllers.size(), 1u);
}

TEST(CarControls, ClampSteeringAndSwitchLights)
{
    CarFixture f;
    CPCar& c = *f.car;
    // Steering 1.5 is clamped to 0.7. The throttle is scaled by the acceleration of 100, so 0.5
    // gives 50 and −1 gives −100.
    f.world->SetCarControls(f.owner.get(), 0.5f, 1.5f);
    EXPECT_EQ(c.steering, 0.7f);
    EXPECT_EQ(c.throttleForce, 50.0f);
    c.SetControls(-1, -0.2f);
    EXPECT_EQ(c.steering, -0.2f);
    EXPECT_EQ(c.throttleForce, -100.0f);
    EXPECT_TRUE(f.Child("backlights")->IsVisible()) << "not rolling backwards: lights stay";
    // The step runs between setting the backward velocity and the reverse throttle. After it, the
    // reverse throttle swaps backlights for backlights2, and a zero throttle swaps them back.
    f.body->SetVelocity({0, 2, 0, 0}); // backwards is +y
    f.Step();
    c.SetControls(-1, 0);
    EXPECT_FALSE(f.Child("backlights")->IsVisible());
    EXPECT_TRUE(f.Child("backlights2")->IsVisible());
    c.SetControls(0, 0);
    EXPECT_TRUE(f.Child("backlights")->IsVisible());
    EXPECT_FALSE(f.Child("backlights2")->IsVisible());

    // The brake swaps stoplights for stoplights2 and back in the same way.
    c.SetBrake(true);
    EXPECT_FALSE(f.Child("stoplights")->IsVisible());
    EXPECT_TRUE(f.Child("stoplights2")->IsVisible());
    c.SetBrake(false);
    EXPECT_TRUE(f.Child("stoplights")->IsVisible());
    EXPECT_FALSE(f.Child("stoplights2")->IsVisible());
}

// The vertical 290 is the springs at depth 0.5: 2 × 140 × 0.5 + 2 × 150 × 0.5. The drive is 4
// wheels × 100 along -y by the throttle's sign only, so 0.3 gives the same −400 as 1. A sideways 5
// meets the full grip of −680.
TEST(CarStep, ForcesOnFlatGround)
{
    struct Case {
        const char* name;
        float throttle;
        bool holdBrake;
        neV3 velocity;
        const char* force;
    };
    const Case cases[] = {
        {"at rest: springs only", 0, false, {}, "0,0,290"},
        {"full throttle drives forward", 1, false, {}, "0,-400,290"},
        {"a third of the throttle drives alike", 0.3f, false, {}, "0,-400,290"},
        {"reverse", -1, false, {}, "0,400,290"},
        {"hold-brake against rolling, with drag", 1, true, {0, -10, 0, 0}, "0,85,290"},
        {"sideways: full grip", 0, false, {5, 0, 0, 0}, "-680,0,290"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CarFixture f;
        f.OnGround(0.5f);
        f.car->SetControls(c.throttle, 0);
        f.car->holdBrake = c.holdBrake;
        f.body->SetVelocity(c.velocity);
        f.Step();
        EXPECT_EQ(T(f.body->lastForce), c.force);
        // Torque is checked only where neither drive nor sideways grip adds to it.
        if (c.throttle == 0 && c.velocity.x == 0) {
            EXPECT_EQ(T(f.body->lastTorque), "15,0,0") << "front springs 140, rear 150, 1.5 either side";
        }
    }
}

// Forward and reverse each drive by their own acceleration (the fixture's
// two are equal, so the reverse one is changed here).
TEST(CarStep, ReverseDrivesByItsOwnAcceleration)
{
    // throttleForce is throttle × the matching acceleration: −1 × 60 = −60 and −0.5 × 60 = −30.
    // The ground force is 4 × 60 = 240 along +y for both, because only the sign selects it.
    const struct {
        float throttle;
        float controlForce;
        const char* force;
    } cases[] = {{1, 100, "0,-400,290"}, {-1, -60, "0,240,290"}, {-0.5f, -30, "0,240,290"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.throttle);
        CarFixture f;
        f.car->reverseAcceleration = 60;
        f.OnGround(0.5f);
        f.car->SetControls(c.throttle, 0);
        EXPECT_EQ(f.car->throttleForce, c.controlForce);
        f.Step();
        EXPECT_EQ(T(f.body->lastForce), c.force);
    }
}

// A rear wheel drives along the ground, turned up the slope, and harder by
// 5 x the slope's angle; a front wheel drives level and no harder.
TEST(CarStep, RearWheelsDriveHarderUpASlope)
{
    const float angle = 0.1f;
    const neV3 n{0, std::sin(angle), std::cos(angle), 0};
    // Runs once for front wheel 0 and once for rear wheel 2. The rear drive is 100 × (1 + 5 × 0.1)
    // = 150, tilted along the slope; the front stays at 100, level.
    for (int wheel : {0, 2}) {
        SCOPED_TRACE(wheel);
        CarFixture f;
        f.OnGround(0.5f);
        // Zero depth on every other wheel leaves the chosen wheel as the only one pushing.
        for (int i = 0; i < 4; ++i)
            if (i != wheel)
                f.Sensor(i).depth = 0;
        f.Sensor(wheel).normal = n;
        f.car->SetControls(1, 0);
        f.Step();
        // The spring force is the stiffness times the depth of 0.5 (70 front, 75 rear), applied
        // along the slope's normal n.
        const float spring = (wheel < 2 ? 140.0f : 150.0f) * 0.5f;
        const neV3 drive = wheel < 2 ? neV3{0, -100, 0, 0}
                                     : neV3{0, -std::cos(angle) * 100 * (1 + 5 * angle),
                                            std::sin(angle) * 100 * (1 + 5 * angle), 0};
        EXPECT_NEAR(f.body->lastForce.x, 0.0f, 1e-3f);
        EXPECT_NEAR(f.body->lastForce.y, spring * n.y + drive.y, 1e-3f);
        EXPECT_NEAR(f.body->lastForce.z, spring * n.z + drive.z, 1e-3f);
    }
}

// Wheels off the ground spin back by the throttle force itself (throttle x
// acceleration 100), not only by its sign.
TEST(CarStep, WheelsInTheAirSpinWithTheThrottle)
{
    // No OnGround call, so no wheel has contact. Each step turns the spin back by throttleForce /
    // 60, so after two steps it is −2 × 30 / 60 = −1.
    CarFixture f;
    f.car->SetControls(0.3f, 0);
    ASSERT_FLOAT_EQ(f.car->throttleForce, 30.0f);
    f.Step(2);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(f.car->wheels[i].spin, -2 * 30.0f / 60, 1e-5f) << i;
    EXPECT_FALSE(f.car->wheels[0].contact);
}

// The suspension offset: radius - (length - depth) up to the ceiling, the
// ceiling itself with "min", radius - length with "max".
TEST(CarStep, SuspensionOffsets)
{
    struct Case {
        bool fixedMin, fixedMax;
        float depth;
        float front, rear; // the offsets; the car's radius 0.5 and length 1.5
    } cases[] = {
        {false, false, 0.9f, -0.1f, -0.1f},
        {false, false, 1.3f, 0.2f, 0.25f},
        {true, false, 0.9f, 0.2f, 0.25f},
        {false, true, 1.3f, -1.0f, -1.0f},
    };
    // With radius 0.5 and length 1.5: depth 0.9 gives 0.5 − 0.6 = −0.1. Depth 1.3 gives 0.3,
    // capped to 0.2 front and 0.25 rear. fixedMin takes the ceilings whatever the depth, and
    // fixedMax gives 0.5 − 1.5 = −1.0.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixedMin << c.fixedMax << " " << c.depth);
        CarFixture f;
        ASSERT_EQ(f.car->wheelRadius, 0.5f);
        ASSERT_EQ(f.car->sensorLength, 1.5f);
        f.car->frontOffsetCeiling = 0.2f;
        f.car->rearOffsetCeiling = 0.25f;
        f.car->fixedMin = c.fixedMin;
        f.car->fixedMax = c.fixedMax;
        f.OnGround(c.depth);
        f.Step();
        EXPECT_NEAR(f.car->wheels[0].offset, c.front, 1e-6f);
        EXPECT_NEAR(f.car->wheels[3].offset, c.rear, 1e-6f);
    }
}

TEST(CarStep, SteeringFadesWithSpeedButTheWheelMeshesTurnFully)
{
    // 1 - 0.025 x speed, down to 0.1 from speed 36 on.
    for (const auto& [speed, k] : {std::pair{20.0f, 0.5f}, std::pair{40.0f, 0.1f}}) {
        // At speed 20 the factor is 1 − 0.5 = 0.5. At 40 the formula gives 0, which is raised to
        // the 0.1 floor.
        CarFixture g;
        g.OnGround(0.5f);
        g.car->SetControls(0, 0.7f);
        g.body->SetVelocity({0, -speed, 0, 0});
        g.Step();
        EXPECT_NEAR(g.car->frontHeading.x, std::sin(0.7f * k), 1e-6f) << speed;
    }

    CarFixture f;
    f.OnGround(0.5f);
    f.car->SetControls(0, 0.7f);
    f.body->SetVelocity({0, -40, 0, 0});
    f.Step();
    // The road angle is 0.7 × 0.1 = 0.07, while the wheel mesh still turns by the full −0.7
    // steering.
    EXPECT_NEAR(f.car->frontHeading.x, std::sin(0.07f), 1e-6f);
    EXPECT_NEAR(f.car->frontHeading.y, std::cos(0.07f), 1e-6f);
    const D3DXQUATERNION expected = MakeWheelRotation(f.car->wheels[0].spin, -0.7f);
    const D3DXQUATERNION& mesh = f.children[0]->GetRotationRef();
    EXPECT_NEAR(mesh.z, expected.z, 1e-6f);
    EXPECT_NEAR(mesh.w, expected.w, 1e-6f);
    // One step covers 40 / 60 units, divided by 0.5 × radius = 0.25, so about 2.667 per step.
    EXPECT_NEAR(f.car->wheels[0].spin, 40.0f / 60 / (0.5f * f.car->wheelRadius), 1e-4f)
        << "rolling forward at 40 turns the wheels forward";
    EXPECT_EQ(f.children[2]->GetRotationRef().z, 0.0f) << "rear wheels do not steer";
}

TEST(CarStep, SlideDecaysAndTheRearGripReturns)
{
    CarFixture f;
    f.OnGround(0.5f);
    // One braking step leaves slide at 0.9. After release it decays 0.05 a step: six steps bring
    // it to 0.6, and twelve more floor it at 0.
    f.car->SetBrake(true);
    f.Step();
    EXPECT_EQ(f.car->slide, 0.9f);
    f.car->SetBrake(false);
    f.Step(6);
    EXPECT_NEAR(f.car->slide, 0.6f, 1e-5f);
    f.body->SetVelocity({5, 0, 0, 0});
    f.Step();
    const float slide = f.car->slide;
    // The front grip of 200 is untouched by the slide. The rear 480 is scaled by 1 − slide, and
    // the two sum to 680 once the slide is gone.
    EXPECT_NEAR(f.body->lastForce.x, -200.0f - 480.0f * (1.0f - slide), 1e-3f);
    for (int step = 0; step < 12; ++step)
        f.Step();
    EXPECT_EQ(f.car->slide, 0.0f);
    EXPECT_NEAR(f.body->lastForce.x, -680.0f, 1e-3f);
}

TEST(CarStep, NitroPushesForwardAndStartsItsSound)
{
    CarFixture f;
    f.car->nitroStrength = 1;
    f.Step();
    // Nitro strength 1 pushes −80 × 100 / 60 ≈ −133.3 along y in one step. Its sound is reset and
    // then played.
    EXPECT_NEAR(f.body->lastForce.y, -80.0f * 100.0f / 60.0f, 1e-3f);
    EXPECT_EQ(f.Named("nitro.wav").calls, (std::vector<std::string>{"reset", "play 0,0"}));
}

TEST(CarFrame, OncePerFrameNitroFlamesAndEnginePitch)
{
    CarFixture f;
    auto glass = std::make_unique<CPGameObject>(ProcessContext().objects, "glass");
    auto flame = std::make_unique<CPGameObject>(ProcessContext().objects, "flame");
    glass->AddChild(flame.get());
    f.owner->AddChild(glass.get());
    // levelStarted lets the per-frame work run. Bumping frameCounter once per two steps makes it
    // run once per frame.
    f.game.levelStarted = 1;
    f.car->nitroStrength = 1;
    f.car->nitroAmount = 10;
    ProcessContext().clocks.frameTime = 0.1f;
    for (int frame = 0; frame < 4; ++frame) {
        ++ProcessContext().clocks.frameCounter;
        f.Step(2); // two steps, one frame
        // With frameTime 0.1, nitro burns 2.5 a frame, so 10 lasts four frames, after which the
        // strength drops to 0.
        EXPECT_NEAR(f.car->nitroAmount, 10.0f - 2.5f * (frame + 1), 1e-5f);
        if (frame == 0) {
            // The engine pitch after one 0.1 s frame is 0.5 × 0.1 × 5 = 0.25.
            EXPECT_NEAR(f.Named("main.wav").frequency, 0.5f * 0.1f * 5, 1e-6f) << "half the way in 0.1 s";
        }
    }
    EXPECT_EQ(f.car->nitroStrength, 0.0f);
    // Each of the four frames gives one flame fade. The first burning fade lies below −0.545, and
    // the idle fade is −0.09.
    ASSERT_EQ(f.fades.size(), 4u);
    EXPECT_FLOAT_EQ(f.fades.back(), -0.09f);
    EXPECT_LT(f.fades.front(), -0.09f - 0.455f);
    // Nitro left but not burning: the flames idle without a random draw.
    f.car->nitroAmount = 50;
    LauncherSrand(ProcessContext().random, 3);
    ++ProcessContext().clocks.frameCounter;
    f.Step();
    EXPECT_FLOAT_EQ(f.fades.back(), -0.09f);
    // The generator's next value equals the first draw from seed 3, which proves the idle frame
    // drew nothing.
    EXPECT_EQ(LauncherRand(ProcessContext().random), CrtRandom(3).Next());

    Sound& engine = f.Named("main.wav");
    // The engine starts with start 0 and flags 1. Its pitch settles at 0.5 at rest and at 3.0 at
    // speed 60.
    EXPECT_EQ(engine.calls.front(), "play 0,1");
    for (int frame = 0; frame < 40; ++frame) {
        ++ProcessContext().clocks.frameCounter;
        f.Step();
    }
    EXPECT_NEAR(engine.frequency, 0.5f, 1e-3f);
    f.body->SetVelocity({0, -60, 0, 0});
    for (int frame = 0; frame < 40; ++frame) {
        ++ProcessContext().clocks.frameCounter;
        f.Step();
    }
    EXPECT_NEAR(engine.frequency, 3.0f, 1e-3f);
}

TEST(CarWheels, DustIsSpacedFurtherWithoutSoundsAndOnlySkidsWithThem)
{
    struct Case {
        bool sounds;
        float factor; // of the spacing threshold with sounds
        size_t dust;
    };
    // factor scales the squared distance to lastDust against the threshold. With sounds, just over
    // 1 puffs and just under does not. Without sounds the threshold is five times larger, so 4.99
    // does not puff and 5.01 does.
    const Case cases[] = {{true, 1.01f, 1}, {true, 0.99f, 0}, {false, 4.99f, 0}, {false, 5.01f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sounds) + " " + std::to_string(c.factor));
        CarFixture f(c.sounds);
        f.OnGround(0.5f);
        for (int i = 1; i < 4; ++i)
            f.Sensor(i).depth = 0; // one wheel on the ground
        f.car->SetBrake(true);
        f.body->SetVelocity({0, -10, 0, 0});
        LauncherSrand(ProcessContext().random, 11);
        // Replays seed 11 to get the two draws the car makes: size in [0.4, 0.6] and threshold 0.5
        // × (1 + r) × size².
        CrtRandom r(11);
        const float size = 0.4f + 0.2f * (r.Next() / 32767.0f);
        const float threshold = 0.5f * (1.0f + r.Next() / 32767.0f) * size * size;
        const neV3 cp = f.Sensor(0).contact;
        f.car->wheels[0].lastDust = {cp.x - std::sqrt(threshold * c.factor), cp.y, cp.z + 0.25f};
        f.Step();
        EXPECT_EQ(f.dust.size(), c.dust);
        EXPECT_EQ(f.world->GetEffectParticleCount(), static_cast<int32_t>(c.dust));
        if (c.sounds) {
            // With sounds the skid plays once even when the spacing blocks the puff. Without
            // sounds no sound is loaded at all.
            EXPECT_EQ(f.Named("vizg.wav").calls, std::vector<std::string>{"play 0,0"});
        } else {
            EXPECT_TRUE(f.madeSounds.empty());
        }
    }
}

// A puff and a skid need braking (a slide), smoke enabled, and a squared speed above 80. 10² = 100
// and 4² + 8.01² ≈ 80.16 pass, while 4² + 8² = 80 does not.
TEST(CarWheels, DustAndSkidNeedASlideSpeedAndSmoke)
{
    struct Case {
        bool brake;   // a braking car slides
        float vx, vy; // squared speed above 80
        int32_t smoke;
        size_t dust;
    };
    const Case cases[] = {{true, 0, -10, 1, 1},
                          {false, 0, -10, 1, 0},
                          {true, 0, -10, 0, 0},
                          {true, 4, -8.01f, 1, 1},
                          {true, 4, -8, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.brake << " " << c.vx << "," << c.vy << " " << c.smoke);
        CarFixture f;
        f.OnGround(0.5f);
        for (int i = 1; i < 4; ++i)
            f.Sensor(i).depth = 0;
        f.car->SetBrake(c.brake);
        f.body->SetVelocity({c.vx, c.vy, 0, 0});
        ProcessContext().settings.SmokeEnabled = c.smoke;
        const neV3 cp = f.Sensor(0).contact;
        // Ten units away is enough that spacing never blocks the puff, leaving only slide, speed
        // and smoke to decide.
        f.car->wheels[0].lastDust = {cp.x - 10.0f, cp.y, cp.z}; // far enough for the next puff
        f.Step();
        EXPECT_EQ(f.dust.size(), c.dust);
        EXPECT_EQ(f.Named("vizg.wav").calls.size(), c.dust);
    }
    // SmokeEnabled lives in the shared process context, so it is restored for later tests.
    ProcessContext().settings.SmokeEnabled = 1;
}
