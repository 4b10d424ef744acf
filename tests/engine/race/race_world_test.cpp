// The race world: car placement, the direction helper, car sounds, the
// gates' distances, the getters' conventions and the end of a race.
#include "bass_standin.h"
#include "race_api.h"
#include "race_fixture.h"

#include <limits>

using namespace engine;
using namespace racetest;

TEST(RaceWorld, CornersArePlacedRoundTheCentre)
{
    // In the car's own frame the corners sit at (±L/2, ±W/2): 0 front left,
    // 1 rear left, 2 rear right, 3 front right; the pose turns them by the
    // heading.
    const double headings[] = {0, kHalfPi, kPi, -kQuarterPi, 2.5};
    const Vec2 local[4] = {{20, 10}, {-20, 10}, {-20, -10}, {20, -10}};
    for (double h : headings) {
        RaceFixture f;
        RaceCar& c = f.car(300, 200, h);
        for (int k = 0; k < 4; ++k) {
            const Vec2 want{300 + local[k].x * std::cos(h) - local[k].y * std::sin(h),
                            200 + local[k].x * std::sin(h) + local[k].y * std::cos(h)};
            EXPECT_NEAR(c.corner[k].x, want.x, 1e-6) << "heading " << h << " corner " << k;
            EXPECT_NEAR(c.corner[k].y, want.y, 1e-6) << "heading " << h << " corner " << k;
        }
        EXPECT_NEAR(c.heading.x, std::cos(h), 1e-7);
        EXPECT_NEAR(c.heading.y, std::sin(h), 1e-7);
        EXPECT_NEAR(c.centre().x, 300, 1e-6);
        EXPECT_NEAR(c.centre().y, 200, 1e-6);
        EXPECT_NEAR(c.diagonal, std::sqrt(2000.0), 1e-12);
        // Built at rest, trace points on the corners.
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(c.velocity[k].x, 0);
            EXPECT_EQ(c.tracePoint[k].x, c.corner[k].x);
        }
    }
}

TEST(RaceWorld, DirectionInDegrees)
{
    const struct {
        Vec2 d;
        double degrees;
    } cases[] = {
        {{1, 0}, 0},   {{0, -1}, 90},   {{-1, 0}, 180},    {{0, 1}, 270},    {{1, -1}, 45},
        {{1, 1}, 315}, {{-3, -3}, 135}, {{5e-5, 5e-5}, 0}, {{0, 2e-4}, 270},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(directionDegrees(c.d), c.degrees, 1e-5) << c.d.x << "," << c.d.y;
}

TEST(RaceWorld, GatesAccumulateTheirDistancesRoundTheLap)
{
    RaceFixture f;
    f.squareTrack();
    const double side = std::sqrt(2 * 300.0 * 300.0);
    EXPECT_NEAR(f.w.lapLength, 4 * side, 1e-9);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(f.gate(i).distance, static_cast<double>(i) * side, 1e-9) << i;
    // Linking turned every gate to face along the path.
    for (std::size_t i = 0; i < 4; ++i) {
        const PathNode& g = f.gate(i);
        EXPECT_GT(dot(g.normal, g.next.front()->midpoint - g.midpoint), 0) << i;
    }
}

TEST(RaceWorld, GatesAtTheSameSpotDoNotLoopForever)
{
    // Two gates with one midpoint: the second stays at distance 0 from the
    // start and the walk along the path still ends.
    RaceFixture f;
    f.gateLoop({{{0, 0, 0, 10}}, {{0, 10, 0, 0}}});
    EXPECT_EQ(f.w.lapLength, 0);
}

TEST(RaceWorld, CarsPlayTheirEngineAndSkidSoundsUntilRemoved)
{
    bass_standin::Reset();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    {
        RaceFixture f;
        f.w.engineSounds = {{}, silentWav(), silentWav(128)};
        f.w.carModels[0].engineSound = 2;
        RaceCar& c = f.car(100, 100);
        ASSERT_NE(c.engineStream, 0u);
        ASSERT_NE(c.skidStream, 0u);
        for (uint32_t h : {c.engineStream, c.skidStream}) {
            const auto ch = bass_standin::Channel(h);
            ASSERT_TRUE(ch);
            EXPECT_EQ(ch->kind, bass_standin::ChannelKind::MemoryStream);
            EXPECT_TRUE(ch->loop);
            EXPECT_EQ(ch->volume, 0);
            EXPECT_EQ(ch->active, kBassPlaying);
        }
        EXPECT_EQ(bass_standin::Channel(c.engineStream)->length, 256u);

        // A model whose sound is not loaded drives silently.
        f.w.carModels[0].engineSound = 7;
        RaceCar& quiet = f.car(300, 100);
        EXPECT_EQ(quiet.engineStream, 0u);

        const uint32_t engineStream = c.engineStream;
        auto removed = removeCar(f.w, c);
        ASSERT_TRUE(removed);
        ASSERT_EQ(f.w.cars.size(), 1u);
        EXPECT_EQ(f.w.cars[0].get(), &quiet); // later cars move down
        EXPECT_FALSE(bass_standin::Channel(engineStream));
        EXPECT_FALSE(removeCar(f.w, *removed));

        // The end of the race frees the rest.
        const uint32_t skid = quiet.skidStream;
        f.e.destruct();
        EXPECT_FALSE(bass_standin::Channel(skid));
    }
    bass_standin::Reset();
}

TEST(RaceWorld, DestructEmptiesTheRaceButKeepsTheModels)
{
    RaceFixture f;
    f.squareTrack();
    f.car(450, 200);
    f.car(450, 250);
    f.wall(0, 0, 1000, 0);
    f.post(500, 500);
    f.w.skidTrace = {1, 2, 3};
    f.e.destruct();
    EXPECT_TRUE(f.w.cars.empty());
    EXPECT_TRUE(f.w.counters.empty());
    EXPECT_TRUE(f.w.pathNodes.empty());
    EXPECT_TRUE(f.w.segments.empty());
    EXPECT_TRUE(f.w.points.empty());
    EXPECT_TRUE(f.w.skidTrace.empty());
    EXPECT_EQ(f.w.grid.rootSize(), 0);
    EXPECT_EQ(f.w.startNode, nullptr);
    EXPECT_EQ(f.w.followedCounter, nullptr);
    EXPECT_EQ(f.w.carModels.size(), 1u);
    EXPECT_EQ(api::getCarNumb(f.e), 0);
    EXPECT_EQ(api::getCounterNumb(f.e), 0);
    // A new world builds on the empty one.
    f.squareTrack();
    f.car(450, 200);
    EXPECT_EQ(api::getCarNumb(f.e), 1);
}

TEST(RaceGetters, CarPoseSpeedAndCamera)
{
    RaceFixture f;
    RaceCar& c = f.car(300, 200, 0);
    f.car(600, 400, kHalfPi);
    EXPECT_EQ(api::getCarNumb(f.e), 2);
    EXPECT_NEAR(api::getCarX(f.e, 0), 300, 1e-6);
    EXPECT_NEAR(api::getCarY(f.e, 1.9), 400, 1e-6);
    // The rotation is the direction of the car's rear.
    EXPECT_NEAR(api::getCarRot(f.e, 0), 180, 1e-6);
    EXPECT_NEAR(api::getCarRot(f.e, 1), 90, 1e-6);
    EXPECT_EQ(api::getCarLength(f.e, 0), 40);
    EXPECT_EQ(api::getCarWidth(f.e, 0), 20);
    EXPECT_EQ(api::getCarModel(f.e, 0), 0);
    EXPECT_THROW(api::getCarX(f.e, 2), std::out_of_range);
    EXPECT_THROW(api::getCarX(f.e, std::numeric_limits<double>::quiet_NaN()), std::out_of_range);

    // Speeds from corners 0 and 2: the mean, ×10, and against the top speed.
    c.velocity[0] = {3, 4};
    c.velocity[2] = {0, 3};
    EXPECT_NEAR(api::getCarSpeed(f.e), 40, 1e-12);
    EXPECT_NEAR(api::getCarSpeedRel(f.e), 0.4, 1e-12);
    c.velocity[0] = {30, 0};
    EXPECT_EQ(api::getCarSpeedRel(f.e), 1);

    f.w.camera = {10, 20, 700, 0.5, 0};
    EXPECT_NEAR(api::getCameraX(f.e), 20, 1e-12);
    EXPECT_NEAR(api::getCameraY(f.e), 20, 1e-12);
    f.w.camera.shakeAngle = kHalfPi;
    EXPECT_NEAR(api::getCameraX(f.e), 10, 1e-7);
    EXPECT_NEAR(api::getCameraY(f.e), 30, 1e-12);
    EXPECT_EQ(api::getCameraZ(f.e), 700);
}

TEST(RaceGetters, ZeroTopSpeedGivesNoNaN)
{
    RaceFixture f;
    f.w.carModels[0] = testModel(0, 0);
    RaceCar& c = f.car(300, 200);
    EXPECT_EQ(api::getCarSpeedRel(f.e), 0);
    c.velocity[0] = {1, 0};
    EXPECT_EQ(api::getCarSpeedRel(f.e), 1);
}

TEST(RaceGetters, CountersPlacesAndLaps)
{
    RaceFixture f;
    f.squareTrack();
    f.car(450, 200);
    f.car(450, 250);
    f.w.trackLaps = 3;
    LapCounter& me = *f.w.counters[0];
    LapCounter& other = *f.w.counters[1];
    me.place = 1;
    other.place = 0;
    EXPECT_EQ(api::getCounterNumb(f.e), 2);
    EXPECT_EQ(api::getCounterPosition(f.e), "2/2");
    EXPECT_EQ(api::getCounterModel(f.e, 1), "coupe");
    EXPECT_EQ(api::getCarStart(f.e, 1), 1);
    // Places: the counter holding it, and 0 when none does.
    EXPECT_EQ(api::getCarPosition(f.e, 1), 0);
    EXPECT_EQ(api::getCarPosition(f.e, 0.7), 1);
    EXPECT_EQ(api::getCarPosition(f.e, 5), 0);
    EXPECT_EQ(api::getCarPosition(f.e, std::numeric_limits<double>::infinity()), 0);

    // The lap shown never passes the track's laps.
    const struct {
        std::size_t laps;
        const char* round;
        double lastLap;
    } rounds[] = {{0, "1/3", 0}, {1, "2/3", 0}, {2, "3/3", 1}, {3, "3/3", 0}, {5, "3/3", 0}};
    for (const auto& r : rounds) {
        me.lapTimes.assign(r.laps, 30.0);
        EXPECT_EQ(api::getCounterRound(f.e), r.round) << r.laps;
        EXPECT_EQ(api::getLastLap(f.e), r.lastLap) << r.laps;
    }
    f.w.trackLaps = 1;
    me.lapTimes.clear();
    EXPECT_EQ(api::getLastLap(f.e), 0); // a one-lap race has no last-lap call
}

TEST(RaceGetters, TimesOfCounters)
{
    RaceFixture f;
    f.squareTrack();
    f.car(450, 200);
    f.car(450, 250);
    LapCounter& me = *f.w.counters[0];
    LapCounter& other = *f.w.counters[1];
    EXPECT_EQ(api::getBestTime(f.e, -1), "00:00.00");
    EXPECT_EQ(api::getLastTime(f.e, 1), "00:00.00");
    EXPECT_THROW(api::getRoundTimePlayer(f.e, 0, 0), std::out_of_range);

    // A racing car shows whole seconds and two blanks.
    f.w.flags.frameCounter = 67 * 30 + 29;
    EXPECT_EQ(api::getTime(f.e, -1), "01:07  ");
    me.lapStartTime = 60.5;
    EXPECT_EQ(api::getTime(f.e, -0.5), "00:07  ") << "-0.5 truncates to counter 0";

    other.lapTimes = {61.05, 58.5, 59.25};
    other.bestLap = 1;
    EXPECT_EQ(api::getBestTime(f.e, 1), "00:58.50");
    EXPECT_EQ(api::getLastTime(f.e, 1), "00:59.25");
    EXPECT_EQ(api::getRoundTimePlayer(f.e, 1, 2), 59.25);
    // A finished car shows its finish time with hundredths.
    other.finished = 1;
    other.lapStartTime = 178.8;
    EXPECT_EQ(api::getTime(f.e, 1), "02:58.80");
    EXPECT_EQ(api::getCarFinished(f.e, 1), 1);
    EXPECT_EQ(api::getCarFinished(f.e, 0), 0);
}

TEST(RaceGetters, SteeringAndThrottleOnlyWhileRacing)
{
    RaceFixture f;
    f.squareTrack();
    RaceCar& c = f.car(450, 200);
    LapCounter& counter = *f.w.counters[0];
    api::setCarTurn(f.e, 0.5);
    api::setCarAccel(f.e, 1);
    EXPECT_EQ(c.steering, 0);
    EXPECT_EQ(c.throttle, 0);
    counter.racing = 1;
    api::setCarTurn(f.e, 1.5); // not clamped
    api::setCarAccel(f.e, -0.25);
    EXPECT_EQ(c.steering, 1.5);
    EXPECT_EQ(c.throttle, -0.25);
    // Values that are not numbers are ignored: they would spread to every car.
    api::setCarTurn(f.e, std::numeric_limits<double>::quiet_NaN());
    api::setCarAccel(f.e, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(c.steering, 1.5);
    EXPECT_EQ(c.throttle, -0.25);
    counter.racing = 0;
    counter.finished = 1;
    api::setCarTurn(f.e, 0);
    EXPECT_EQ(c.steering, 1.5);
}

TEST(RaceGetters, FlagsRecordAndMap)
{
    RaceFixture f;
    EXPECT_EQ(api::getStarted(f.e), 0);
    api::setStarted(f.e);
    EXPECT_EQ(api::getStarted(f.e), 1);
    f.w.flags.countdown = 42;
    f.w.flags.newLapTimer = 60;
    f.w.recordText = "01:23.45";
    EXPECT_EQ(api::getCountDown(f.e), 42);
    EXPECT_EQ(api::getNewLap(f.e), 60);
    EXPECT_EQ(api::getRecord(f.e), "01:23.45");
    EXPECT_EQ(api::getNewRecord(f.e), 0);

    f.w.map = {100, 300, 50, 450, 1234, 0.25, 0.75, 90};
    f.car(150, 350);
    EXPECT_EQ(api::getMapRatio(f.e), 2);
    EXPECT_EQ(api::getMapLength(f.e), 1234);
    EXPECT_EQ(api::getMapStartX(f.e), 0.25);
    EXPECT_EQ(api::getMapStartY(f.e), 0.75);
    EXPECT_EQ(api::getMapStartDir(f.e), 90);
    EXPECT_NEAR(api::getMapCarX(f.e, 0), 0.75, 1e-9);
    EXPECT_NEAR(api::getMapCarY(f.e, 0), 0.25, 1e-9);

    // A map without width or height divides in doubles: infinite or not a
    // number, never an integer division by zero.
    f.w.map = {100, 100, 50, 450};
    EXPECT_TRUE(std::isinf(api::getMapRatio(f.e)));
    EXPECT_TRUE(std::isinf(api::getMapCarX(f.e, 0)));
    f.w.map = {100, 100, 50, 50};
    EXPECT_TRUE(std::isnan(api::getMapRatio(f.e)));
    EXPECT_TRUE(std::isinf(api::getMapCarY(f.e, 0)));
}

TEST(RaceGetters, FollowedGettersNeedALoadedRace)
{
    RaceFixture f;
    EXPECT_THROW(api::getCarSpeed(f.e), std::out_of_range);
    EXPECT_THROW(api::getCounterPosition(f.e), std::out_of_range);
    EXPECT_THROW(api::getTime(f.e, -1), std::out_of_range);
    EXPECT_THROW(api::setCarTurn(f.e, 1), std::out_of_range);
    EXPECT_EQ(api::getCarTracePop(f.e), -1);
    f.w.skidTrace = {-1, 2.5};
    EXPECT_EQ(api::getCarTracePop(f.e), -1);
    EXPECT_EQ(api::getCarTracePop(f.e), 2.5);
    EXPECT_EQ(api::getCarTracePop(f.e), -1);
}
