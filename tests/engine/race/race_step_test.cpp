// The race step and the restart on the square track: the wait for the
// start, the countdown, traffic and computer drivers moving with the cars,
// the camera and its shake, and a whole race of computer drivers.
#include "crt_time.h"
#include "lifecycle_api.h"
#include "race_api.h"
#include "race_fixture.h"
#include "race_step.h"
#include "traffic.h"

#include <cmath>
#include <cstdlib>
#include <optional>

using namespace engine;
using namespace racetest;

namespace {

// The followed car before the start gate, a computer driver beside it, and a
// traffic network with nodes in the spawn ring round the start.
struct StepScene {
    StepScene()
    {
        f.squareTrack();
        f.car(450, 170);
        f.driver(f.car(450, 230));
        f.w.trafficModels = {0};
        for (double x : {1300.0, 1500.0}) {
            TrafficNode& n = addTrafficNode(f.w, x, 200);
            n.links.push_back(&addTrafficNode(f.w, x, 400));
        }
        restartRace(f.e);
    }

    RaceCar& followed() { return *f.w.cars[0]; }
    RaceCar& computer() { return *f.w.cars[1]; }

    RaceFixture f;
};

// What a step may change.
struct Snapshot {
    explicit Snapshot(const RaceWorld& w)
        : cars(w.cars.size()), traffic(w.trafficCars.size()), frame(w.flags.frameCounter),
          countdown(w.flags.countdown), camera{w.camera.x, w.camera.y}
    {
        for (const auto& c : w.cars)
            poses.push_back(c->corner[0]);
        for (const auto& c : w.counters)
            racing.push_back(c->racing);
    }
    bool operator==(const Snapshot& o) const
    {
        if (cars != o.cars || traffic != o.traffic || frame != o.frame || countdown != o.countdown ||
            camera.x != o.camera.x || camera.y != o.camera.y || racing != o.racing)
            return false;
        for (std::size_t i = 0; i < poses.size(); ++i) {
            if (poses[i].x != o.poses[i].x || poses[i].y != o.poses[i].y)
                return false;
        }
        return true;
    }

    std::size_t cars, traffic;
    int32_t frame, countdown;
    Vec2 camera;
    std::vector<Vec2> poses;
    std::vector<uint8_t> racing;
};

} // namespace

TEST(RaceStep, NothingMovesBeforeTheStart)
{
    StepScene s;
    s.followed().throttle = 1;
    s.followed().velocity.fill({3, 0});
    const Snapshot before(s.f.w);
    const uint32_t random = s.f.e.random.State();
    for (int i = 0; i < 5; ++i)
        api::step(s.f.e);
    EXPECT_TRUE(Snapshot(s.f.w) == before);
    EXPECT_EQ(s.f.e.random.State(), random);
    EXPECT_EQ(s.f.w.flags.countdown, 150);
}

TEST(RaceStep, TheCountdownRunsFrom150AndTheCarsMoveAt30)
{
    StepScene s;
    s.followed().throttle = 1;
    api::setStarted(s.f.e);
    const Snapshot before(s.f.w);
    const uint32_t random = s.f.e.random.State();
    for (int i = 0; i < 119; ++i)
        api::step(s.f.e);
    EXPECT_EQ(s.f.w.flags.countdown, 31);
    Snapshot waiting(s.f.w);
    waiting.countdown = before.countdown;
    EXPECT_TRUE(waiting == before);
    EXPECT_EQ(s.f.e.random.State(), random);

    // The 120th frame sets every racing flag and moves the cars.
    api::step(s.f.e);
    EXPECT_EQ(s.f.w.flags.countdown, 30);
    for (const auto& c : s.f.w.counters)
        EXPECT_EQ(c->racing, 1);
    EXPECT_EQ(s.f.w.flags.frameCounter, 1);
    EXPECT_GT(s.followed().centre().x, 450);
    EXPECT_GT(s.computer().centre().x, 450);
    EXPECT_EQ(s.f.w.trafficCars.size(), 2u);

    // The countdown runs on to 0 beside the race and stays there.
    for (int i = 0; i < 40; ++i)
        api::step(s.f.e);
    EXPECT_EQ(s.f.w.flags.countdown, 0);
    EXPECT_EQ(s.f.w.flags.frameCounter, 41);
}

TEST(RaceStep, RestartPutsEverythingBackAndWaitsForTheStart)
{
    StepScene s;
    const Vec2 start0 = s.followed().centre(), start1 = s.computer().centre();
    api::setStarted(s.f.e);
    s.followed().throttle = 1;
    for (int i = 0; i < 400; ++i)
        api::step(s.f.e);
    ASSERT_FALSE(s.f.w.trafficCars.empty());
    ASSERT_GT(s.f.w.counters[1]->lapCount, -1);
    s.f.w.flags.recordBeaten = 1;
    s.f.w.flags.newRecord = 1;
    s.f.w.flags.newLapTimer = 20;
    s.f.w.camera.shake = 0.5;

    api::restart(s.f.e);
    EXPECT_TRUE(s.f.w.trafficCars.empty());
    ASSERT_EQ(s.f.w.cars.size(), 2u);
    for (const auto& [car, at] : {std::pair{&s.followed(), start0}, {&s.computer(), start1}}) {
        EXPECT_NEAR(car->centre().x, at.x, 1e-6);
        EXPECT_NEAR(car->centre().y, at.y, 1e-6);
        EXPECT_NEAR(car->heading.x, 1, 1e-6);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(car->velocity[k].x, 0);
            EXPECT_EQ(car->velocity[k].y, 0);
            EXPECT_EQ(car->tracePoint[k].x, car->corner[k].x);
        }
        EXPECT_EQ(car->engineLevel, 0);
        EXPECT_EQ(car->slideAmount, 0);
    }
    EXPECT_EQ(s.followed().throttle, 1); // the controls are left as they were
    for (const auto& c : s.f.w.counters) {
        EXPECT_EQ(c->lapCount, -1);
        EXPECT_TRUE(c->lapTimes.empty());
        EXPECT_EQ(c->racing, 0);
        EXPECT_EQ(c->finished, 0);
        EXPECT_EQ(c->nextNode, &s.f.gate(0));
        EXPECT_EQ(c->previousNode, &s.f.gate(3));
    }
    EXPECT_EQ(s.f.w.counters[0]->place + s.f.w.counters[1]->place, 1); // placed by the lap pass
    EXPECT_EQ(s.f.w.drivers[0]->chain[0], &s.f.gate(0));
    EXPECT_EQ(s.f.w.drivers[0]->framesWithoutProgress, 0);
    EXPECT_EQ(s.f.w.flags.started, 0);
    EXPECT_EQ(s.f.w.flags.countdown, 150);
    EXPECT_EQ(s.f.w.flags.frameCounter, 0);
    EXPECT_EQ(s.f.w.flags.newLapTimer, 0);
    EXPECT_EQ(s.f.w.flags.newRecord, 0);
    EXPECT_EQ(s.f.w.flags.recordBeaten, 1);
    EXPECT_NEAR(s.f.w.camera.x, start0.x, 1e-6);
    EXPECT_NEAR(s.f.w.camera.y, start0.y, 1e-6);
    EXPECT_EQ(s.f.w.camera.z, 700);

    const Snapshot restarted(s.f.w);
    api::step(s.f.e);
    EXPECT_TRUE(Snapshot(s.f.w) == restarted);
}

TEST(RaceStep, TheCameraLeadsTheFollowedCarAndRisesWithSpeed)
{
    // One frame from a camera at (0, 0, 0), the car's centre at (1000, 500):
    // the camera moves a fifth of the way to the point the car leads to.
    const struct {
        Vec2 velocity;
        double x, y, z;
    } cases[] = {
        {{0, 0}, 200, 100, 0.2 * 712},               // at rest: lead 24 along nothing
        {{24, 0}, 260, 100, 0.2 * (150 + 700)},      // lead 300
        {{0, -6}, 200, 0.2 * 380, 0.2 * (60 + 700)}, // lead 120
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(1000, 500);
        car.velocity.fill(c.velocity);
        followCamera(f.w);
        EXPECT_NEAR(f.w.camera.x, c.x, 1e-6);
        EXPECT_NEAR(f.w.camera.y, c.y, 1e-6);
        EXPECT_NEAR(f.w.camera.z, c.z, 1e-6);
    }

    // At rest the camera settles on the car at height 712.
    RaceFixture f;
    f.car(1000, 500);
    for (int i = 0; i < 200; ++i)
        followCamera(f.w);
    EXPECT_NEAR(f.w.camera.x, 1000, 1e-6);
    EXPECT_NEAR(f.w.camera.y, 500, 1e-6);
    EXPECT_NEAR(f.w.camera.z, 712, 1e-6);
}

TEST(RaceStep, TheShakeFadesAndTurnsEveryFrame)
{
    RaceFixture f;
    f.squareTrack();
    f.car(450, 200);
    restartRace(f.e);
    f.w.flags.started = 1;
    f.w.flags.countdown = 0;
    f.w.camera.shake = 0.12;
    for (double shake : {0.07, 0.02, 0.0, 0.0}) {
        // The angle is the one random number of a frame without traffic or
        // computer drivers.
        CrtRandom next(f.e.random.State());
        const double angle = next.Next() / 32767.0 * kTwoPi;
        api::step(f.e);
        EXPECT_NEAR(f.w.camera.shake, shake, 1e-12);
        EXPECT_EQ(f.w.camera.shakeAngle, angle);
    }
}

TEST(RaceStep, ComputerDriversRaceToTheFinish)
{
    // Three computer drivers, two laps of the square track; the followed car
    // waits out of the way.
    RaceFixture f;
    f.squareTrack();
    f.car(450, 30);
    for (double y : {150.0, 200.0, 250.0})
        f.driver(f.car(420, y));
    f.w.trackLaps = 2;
    restartRace(f.e);
    api::setStarted(f.e);
    int frame = 0;
    auto allFinished = [&] {
        for (std::size_t i = 1; i < f.w.counters.size(); ++i) {
            if (!f.w.counters[i]->finished)
                return false;
        }
        return true;
    };
    for (; frame < 3000 && !allFinished(); ++frame) {
        api::step(f.e);
        for (const auto& car : f.w.cars)
            ASSERT_TRUE(isFinite(*car)) << frame;
    }
    ASSERT_TRUE(allFinished()) << frame;
    for (std::size_t i = 1; i < f.w.counters.size(); ++i) {
        const LapCounter& c = *f.w.counters[i];
        ASSERT_EQ(c.lapTimes.size(), 2u);
        // A lap of the gate path is about 1700 units: seconds, not frames.
        for (double lap : c.lapTimes) {
            EXPECT_GT(lap, 4) << i;
            EXPECT_LT(lap, 30) << i;
        }
        EXPECT_LE(c.place, 2);
    }
}

TEST(RaceStep, TheExportsAnswerWithoutARace)
{
    enginetest::EngineLibrary lib;
    EXPECT_EQ(lib.number("step"), 0);
    EXPECT_EQ(lib.number("restart"), 0);
    EXPECT_EQ(lib.number("updateSounds"), 0);
    lib.number("setStarted");
    for (int i = 0; i < 160; ++i)
        EXPECT_EQ(lib.number("step"), 0);
    EXPECT_EQ(lib.number("getCountDown"), 0);
    lib.number("restart");
    EXPECT_EQ(lib.number("getCountDown"), 150);
    EXPECT_EQ(lib.number("getStarted"), 0);
}

TEST(RaceSeed, ASeedSettingReplacesTheCalendarTime)
{
    Engine e;
    const struct {
        const char* setting;
        std::optional<uint32_t> seed; // none: the calendar time
    } cases[] = {{"12345", 12345u},           {"0", 0u},
                 {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
                 {"-1", std::nullopt},        {"12x", std::nullopt},
                 {"", std::nullopt}};
    for (const auto& c : cases) {
        setenv("PD_ENGINE_SEED", c.setting, 1);
        const auto before = static_cast<uint32_t>(CalendarSeconds());
        api::randInit(e);
        if (c.seed) {
            EXPECT_EQ(e.random.State(), *c.seed) << c.setting;
        } else {
            EXPECT_GE(e.random.State(), before) << c.setting;
        }
    }
    unsetenv("PD_ENGINE_SEED");
}
