// Car physics: wheels, skid traces, motion with its constraints, sub-steps,
// and the rigid motion the network update drives remote cars with.
#include "race_fixture.h"

#include <limits>

using namespace engine;
using namespace racetest;

namespace {

double mean(const RaceCar& c)
{
    return (c.cornerSpeed(0) + c.cornerSpeed(2)) / 2;
}

void runFrames(RaceWorld& w, int frames)
{
    for (int i = 0; i < frames; ++i)
        physicsFrame(w);
}

} // namespace

TEST(CarPhysics, ACarAtRestStaysAtRest)
{
    for (double steering : {0.0, 1.0, -0.7}) {
        RaceFixture f;
        RaceCar& c = f.car(300, 300, 0.3);
        const auto before = c.corner;
        c.steering = steering;
        runFrames(f.w, 100);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(c.corner[k].x, before[k].x, 1e-6) << steering;
            EXPECT_NEAR(c.corner[k].y, before[k].y, 1e-6) << steering;
            EXPECT_LT(c.cornerSpeed(k), 1e-8);
        }
        EXPECT_TRUE(f.w.skidTrace.empty());
        EXPECT_EQ(f.w.subSteps, 1);
    }
}

TEST(CarPhysics, FullThrottleLevelsOffAtTheModelsTopSpeed)
{
    const struct {
        double throttle;
        double speed; // forward speed it levels off at
    } cases[] = {
        {1, 10},
        {-1, -4},
        // Half the drive balances the damping below top speed, where
        // 0.3 = speed / 10 × (0.3 + the top-speed drive).
        {0.5, 10 * 0.3 / (0.3 + 10 * 0.005 / 0.995)},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(300, 300, 1.0);
        car.throttle = c.throttle;
        runFrames(f.w, 800);
        const double levelled = forwardSpeed(car);
        runFrames(f.w, 100);
        EXPECT_NEAR(forwardSpeed(car), levelled, 1e-4) << c.throttle;
        // The rear wheels read the forward speed after the front ones have
        // pushed, so the car settles a hair (under 0.2%) below the balance.
        EXPECT_NEAR(levelled, c.speed, 0.002 * std::fabs(c.speed)) << c.throttle;
        EXPECT_LE(std::fabs(levelled), std::fabs(c.speed));
        EXPECT_NEAR(mean(car), std::fabs(forwardSpeed(car)), 1e-6) << c.throttle;
        // Still heading the way it started.
        EXPECT_NEAR(car.heading.x, std::cos(1.0), 2e-3);
        EXPECT_NEAR(car.heading.y, std::sin(1.0), 2e-3);
    }
}

TEST(CarPhysics, ModelsWithoutTopSpeedsDriveNowhere)
{
    RaceFixture f;
    f.w.carModels[0] = testModel(0, 0);
    RaceCar& forwards = f.car(300, 300);
    RaceCar& backwards = f.car(300, 600);
    forwards.throttle = 1;
    backwards.throttle = -1;
    runFrames(f.w, 200);
    EXPECT_TRUE(isFinite(forwards) && isFinite(backwards));
    EXPECT_LT(mean(forwards), 1e-6);
    // Reversing takes off once (at rest it counts as forwards) and rolls out.
    EXPECT_LT(mean(backwards), 0.3);
}

TEST(CarPhysics, WheelsDriveAlongTheirDirectionAndBrakeThreeTimesHarder)
{
    const double t = std::tan(30 * kDegreesToRadians);
    const Vec2 turned = normalised({1, -t}); // heading (1, 0) turned by full steering
    const Vec2 turnedSide{turned.y, -turned.x};
    const double topDrive = 10 * 0.005 / 0.995;
    // Corner 0 is a front wheel (share 1.5), corner 1 a rear one (0.5); the
    // rear wheels come after the front ones have changed the car's forward
    // speed, so from rest they gain a little less than their share.
    const struct {
        const char* what;
        double speed, steering, throttle;
        Vec2 front, rear;
        double rearTolerance;
    } cases[] = {
        {"from rest", 0, 0, 1, {0.45, 0}, {0.15, 0}, 0.01},
        {"from rest, wheels turned", 0, 1, 1, turned * 0.45, {0.15, 0}, 0.01},
        {"half throttle", 0, 0, 0.5, {0.225, 0}, {0.075, 0}, 0.01},
        {"braking", 8, 0, -1, {8 - 1.35, 0}, {8 - 0.45, 0}, 1e-8},
        {"braking in reverse", -3, 0, 1, {-3 + 1.35, 0}, {-3 + 0.45, 0}, 1e-8},
        // Braking with the wheels turned pushes along the mean of the wheel
        // and the heading; the front wheel slides, losing its grip's worth
        // (1.2 × 0.8) sideways first.
        {"braking, wheels turned",
         8,
         1,
         -1,
         Vec2{8, 0} + 0.96 * turnedSide - 1.35 * (turned + Vec2{1, 0}) / 2,
         {8 - 0.45, 0},
         1e-8},
        // At top speed the drive only makes up for the damping.
        {"at top speed", 10, 0, 1, {10 + 1.5 * topDrive, 0}, {10 + 0.5 * topDrive, 0}, 1e-3},
        {"rolling", 5, 0, 0, {5, 0}, {5, 0}, 1e-8},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(300, 300);
        car.velocity.fill({c.speed, 0});
        car.steering = c.steering;
        car.throttle = c.throttle;
        wheelsAndTraces(f.w, car);
        EXPECT_NEAR(car.velocity[0].x, c.front.x, 1e-8) << c.what;
        EXPECT_NEAR(car.velocity[0].y, c.front.y, 1e-7) << c.what;
        EXPECT_NEAR(car.velocity[1].x, c.rear.x, c.rearTolerance) << c.what;
        EXPECT_NEAR(car.velocity[1].y, c.rear.y, 1e-7) << c.what;
    }
}

TEST(CarPhysics, AWheelHoldsUpToItsGripAndSlidesBeyond)
{
    // Heading +x, wheel straight: the lateral direction is (0, -1). Front grip
    // 1.6 × 0.8 = 1.28 with no throttle.
    const struct {
        const char* what;
        Vec2 v, after;
        double slide;
    } cases[] = {
        {"holds: turned onto the wheel, speed kept", {3, 0.5}, {std::sqrt(9.25), 0}, 0.5 - 3.84},
        {"slides: only the grip is taken off", {3, 2}, {3, 0.72}, 2 - 3.84},
        {"slides the other way", {-1, -5}, {-1, -3.72}, 5 - 3.84},
        {"straight on", {4, 0}, {4, 0}, -3.84},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(300, 300);
        car.velocity[0] = c.v;
        const double slide = wheelForce(car, 0, 0, 0, 1.6);
        EXPECT_NEAR(car.velocity[0].x, c.after.x, 1e-8) << c.what;
        EXPECT_NEAR(car.velocity[0].y, c.after.y, 1e-8) << c.what;
        EXPECT_NEAR(slide, c.slide, 1e-8) << c.what;
    }
}

TEST(CarPhysics, FrontGripFallsWithThrottleEitherWay)
{
    // Every corner slides sideways at 3 (heading +x, at rest along it): the
    // front wheels take off 0.8 × (1.6 - 0.4 × |throttle|), the rear ones 0.8.
    const struct {
        double throttle, front;
    } cases[] = {{0, -3 + 1.28}, {1, -3 + 0.96}, {-1, -3 + 0.96}, {0.5, -3 + 1.12}, {-0.5, -3 + 1.12}};
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(300, 300);
        car.velocity.fill({0, -3});
        car.throttle = c.throttle;
        wheelsAndTraces(f.w, car);
        for (int k : {0, 3})
            EXPECT_NEAR(car.velocity[k].y, c.front, 1e-7) << c.throttle << " corner " << k;
        for (int k : {1, 2})
            EXPECT_NEAR(car.velocity[k].y, -3 + 0.8, 1e-7) << c.throttle << " corner " << k;
    }
}

TEST(CarPhysics, SteeringTurnsTheCar)
{
    for (double steering : {1.0, -1.0}) {
        RaceFixture f;
        RaceCar& c = f.car(2000, 2000);
        c.throttle = 1;
        c.steering = steering;
        runFrames(f.w, 20);
        EXPECT_TRUE(isFinite(c));
        EXPECT_GT(mean(c), 1);
        // Positive steering turns the heading from (1, 0) towards (0, -1).
        EXPECT_LT(c.heading.y * steering, -0.5) << steering;
        EXPECT_NEAR(length(c.heading), 1, 1e-3);
    }
}

TEST(SkidTrace, APieceEverySecondSlidingFrameAndOneToCloseIt)
{
    // Each frame the car is set sliding sideways at 20 (front and rear slide)
    // or rolling straight on; the table lists the pieces the trace holds after
    // the frames.
    const struct {
        const char* frames; // 's' sliding, '-' not
        std::size_t pieces;
    } cases[] = {
        {"s", 0},    {"ss", 2},   {"s-", 2}, {"sss", 2},  {"ss-", 2},
        {"sss-", 4}, {"ssss", 4}, {"--", 0}, {"s-s-", 4},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(300, 300);
        for (const char* p = c.frames; *p; ++p) {
            car.velocity.fill(*p == 's' ? Vec2{0, 20} : Vec2{1, 0});
            wheelsAndTraces(f.w, car);
        }
        EXPECT_EQ(f.w.skidTrace.size(), c.pieces * 10) << c.frames;
    }

    // The first piece joins the trace points left at the car's corners to
    // the inset points now; a closing piece ends at intensity 0.
    RaceFixture f;
    RaceCar& car = f.car(300, 300);
    const auto corners = car.corner;
    const Vec2 e = car.lengthEdge / 5;
    car.velocity.fill({0, 20});
    wheelsAndTraces(f.w, car);
    car.velocity.fill({0, 20});
    wheelsAndTraces(f.w, car);
    ASSERT_EQ(f.w.skidTrace.size(), 20u);
    const std::vector<double> front(f.w.skidTrace.begin(), f.w.skidTrace.begin() + 10);
    const std::vector<double> expectedFront = {
        0, corners[0].x,       corners[0].y,       corners[3].x,       corners[3].y,
        1, (corners[0] + e).x, (corners[0] + e).y, (corners[3] + e).x, (corners[3] + e).y};
    for (std::size_t i = 0; i < 10; ++i)
        EXPECT_NEAR(front[i], expectedFront[i], 1e-6) << i;
    // The rear piece runs from corners 1 and 2, inset towards the front.
    EXPECT_NEAR(f.w.skidTrace[16], (corners[1] - e).x, 1e-6);
    EXPECT_NEAR(f.w.skidTrace[19], (corners[2] - e).y, 1e-6);
    EXPECT_GT(car.slideAmount, 1);
    EXPECT_GT(car.frontTraceIntensity, 1);

    car.velocity.fill({0, 20});
    wheelsAndTraces(f.w, car); // sliding again: first frame, no piece
    car.velocity.fill({1, 0});
    wheelsAndTraces(f.w, car);
    ASSERT_EQ(f.w.skidTrace.size(), 40u);
    EXPECT_EQ(f.w.skidTrace[20], 1); // the intensity left by the last piece, at most 1
    EXPECT_EQ(f.w.skidTrace[25], 0);
    EXPECT_EQ(car.slideAmount, 0);
}

TEST(CarPhysics, MotionKeepsTheRectangle)
{
    // Corners already at their distances move by their velocities only.
    RaceFixture f;
    RaceCar& c = f.car(300, 300, 0.4);
    const auto before = c.corner;
    c.velocity.fill({1, -2});
    integrate(c);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(c.corner[k].x, before[k].x + 1, 1e-6);
        EXPECT_NEAR(c.corner[k].y, before[k].y - 2, 1e-6);
        EXPECT_NEAR(c.velocity[k].x, 1, 1e-6);
    }

    // A corner pulled out of shape is drawn back, half from each end.
    c.corner[0].x += 4;
    integrate(c);
    c.velocity.fill({});
    for (int i = 0; i < 50; ++i)
        integrate(c);
    EXPECT_NEAR(length(c.corner[1] - c.corner[0]), 40, 1e-6);
    EXPECT_NEAR(length(c.corner[3] - c.corner[0]), 20, 1e-6);
    EXPECT_NEAR(length(c.corner[2] - c.corner[0]), c.diagonal, 1e-6);

    // Corners on one spot have no line to be moved along: nothing divides by
    // their zero distance.
    c.corner.fill({500, 500});
    c.velocity.fill({0.5, 0});
    integrate(c);
    EXPECT_TRUE(isFinite(c));
}

TEST(CarPhysics, SubStepsFollowTheFastestCorner)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double v;
        int n;
    } cases[] = {{0, 1},      {1.99, 1},    {2, 2},      {20.5, 11},
                 {1997, 999}, {1998, 1000}, {1e9, 1000}, {std::numeric_limits<double>::infinity(), 1000},
                 {nan, 1000}};
    for (const auto& c : cases)
        EXPECT_EQ(subStepsFor(c.v), c.n) << c.v;

    // A corner at 21 units per frame after the damping: 11 sub-steps next.
    RaceFixture f;
    RaceCar& car = f.car(3000, 3000);
    car.velocity.fill({21 / 0.995, 0});
    moveCars(f.w);
    EXPECT_NEAR(car.velocity[0].x, 21, 1e-6);
    EXPECT_EQ(f.w.subSteps, 11);
    // Sub-steps divide the frame's motion without changing it.
    moveCars(f.w);
    EXPECT_NEAR(car.centre().x, 3000 + 21 / 0.995 + 21, 1e-6);
    // No corner leaves a frame faster than 64 units: a car beyond it is
    // slowed as a whole, keeping its direction.
    car.velocity.fill({300, -400});
    moveCars(f.w);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(car.velocity[k].x, 64 * 0.6, 1e-6);
        EXPECT_NEAR(car.velocity[k].y, -64 * 0.8, 1e-6);
    }
    EXPECT_EQ(f.w.subSteps, 33);
    RaceFixture empty;
    moveCars(empty.w);
    EXPECT_EQ(empty.w.subSteps, 1);
}

TEST(CarPhysics, BlendMotionSetsARigidMotion)
{
    // From rest: the factor mixes the car's own motion (none) with the given.
    const struct {
        Vec2 v;
        double turn, factor;
        Vec2 wantV;
        double wantTurn;
    } cases[] = {
        {{1, 2}, 0.05, 1, {1, 2}, 0.05},
        {{-3, 0}, -0.1, 1, {-3, 0}, -0.1},
        {{1, 2}, 0.05, 0.5, {0.5, 1}, 0.025},
        {{1, 2}, 0.05, 0, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(300, 300, 0.7);
        blendMotion(car, c.v.x, c.v.y, c.turn, c.factor);
        EXPECT_NEAR(rotationRate(car), c.wantTurn, 1e-8) << c.factor;
        EXPECT_NEAR(car.centreVelocity().x, c.wantV.x, 1e-8) << c.factor;
        EXPECT_NEAR(car.centreVelocity().y, c.wantV.y, 1e-8) << c.factor;
        // Rigid: no two corners move towards or away from each other.
        for (int i = 0; i < 4; ++i) {
            for (int j = i + 1; j < 4; ++j)
                EXPECT_NEAR(dot(car.velocity[j] - car.velocity[i], car.corner[j] - car.corner[i]), 0, 1e-6);
        }
    }
}

TEST(CarPhysics, NoValueEverTurnsIntoNaN)
{
    // A walled arena with posts and cars driven at random, among them cars of
    // damaged models (no top speeds, no length) and one folded to a point.
    RaceFixture f;
    f.w.carModels.push_back(testModel(0, 0));
    CarModel flat = testModel();
    flat.length = 0;
    f.w.carModels.push_back(flat);
    f.wall(100, 100, 1100, 100);
    f.wall(1100, 100, 1100, 1100);
    f.wall(1100, 1100, 100, 1100);
    f.wall(100, 1100, 100, 100);
    f.wall(400, 400, 800, 700);
    for (int i = 0; i < 6; ++i)
        f.post(300 + 100 * i, 900 - 50 * i);
    for (int i = 0; i < 6; ++i)
        f.car(250 + 120 * i, 250 + 60 * i, 0.5 * i, i % 3);
    RaceCar& folded = f.car(600, 300);
    folded.corner.fill({600, 300});
    updateCarFrame(folded);

    CrtRandom random(7);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.Next() / 32767.0; };
    for (int frame = 0; frame < 400; ++frame) {
        for (auto& c : f.w.cars) {
            if (frame % 20 == 0) {
                c->steering = uniform(-2, 2);
                c->throttle = uniform(-1.5, 1.5);
            }
        }
        physicsFrame(f.w);
        for (std::size_t i = 0; i < f.w.cars.size(); ++i)
            ASSERT_TRUE(isFinite(*f.w.cars[i])) << "car " << i << " frame " << frame;
    }
    for (double v : f.w.skidTrace)
        ASSERT_TRUE(std::isfinite(v));
    EXPECT_GE(f.w.subSteps, 1);
}

TEST(CarPhysics, ACarPulledIntoACornerNeverBuildsUpSpeed)
{
    // A remote car whose states say it is beyond the corner of a room, as a
    // copy left behind on a loaded machine hears them: every frame a burst of
    // states pulls it into the corner by at most 40 units a frame and an
    // eighth of a turn, beside another car. The walls' push-outs and the hits
    // must not build up from frame to frame into a speed, and a sub-step
    // count, that throw the cars off the world.
    CrtRandom random(11);
    auto uniform = [&](double lo, double hi) { return lo + (hi - lo) * random.Next() / 32767.0; };
    for (int run = 0; run < 40; ++run) {
        const int bursts = 1 + run % 8;
        const double turn = uniform(-0.785, 0.785);
        const Vec2 target{uniform(1040, 3000), uniform(1000, 3000)};
        RaceFixture f;
        f.wall(0, 0, 1040, 0);
        f.wall(1040, 0, 1040, 1000);
        f.wall(1040, 1000, 0, 1000);
        f.wall(0, 1000, 0, 0);
        RaceCar& pulled = f.car(uniform(950, 1010), uniform(930, 975), uniform(0, 6.28));
        RaceCar& beside = f.car(uniform(900, 1000), uniform(800, 880), uniform(0, 6.28));
        for (int frame = 0; frame < 300; ++frame) {
            for (int burst = 0; burst < bursts; ++burst) {
                Vec2 pull = (target - pulled.centre()) * 0.5;
                if (length(pull) > 40)
                    pull = pull * (40 / length(pull));
                blendMotion(pulled, pull.x, pull.y, turn, 0.2);
            }
            physicsFrame(f.w);
            for (const RaceCar* car : {&pulled, &beside})
                for (int k = 0; k < 4; ++k)
                    ASSERT_LE(car->cornerSpeed(k), 64 + 1e-9) << "run " << run << " frame " << frame;
            ASSERT_LE(f.w.subSteps, 33) << "run " << run << " frame " << frame;
        }
    }
}
