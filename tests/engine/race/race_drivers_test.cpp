// Computer drivers on small scenes: a straight corridor of gates 200 wide
// along y = 200 (x = 300, then 500 to 1200 every 100, laps counted at
// x = 500), the driver's car at (400, 200) facing +x, the followed car far
// out of sight. Positive steering turns towards -y here.
#include "race_fixture.h"

#include <cmath>
#include <optional>

using namespace engine;
using namespace racetest;

namespace {

constexpr double kGateYs[2] = {100, 300};

struct Scene {
    explicit Scene(Vec2 at = {400, 200}, double heading = 0, const AiProfile& profile = testProfile(),
                   bool bend = false)
    {
        f.car(5000, 5000); // followed
        const double lo = kGateYs[0], hi = kGateYs[1];
        if (bend) {
            // The gate after the next one lies far off to -y.
            f.gatePath({{{300, lo, 300, hi}},
                        {{500, lo, 500, hi}},
                        {{600, -100, 600, 100}},
                        {{700, lo, 700, hi}},
                        {{800, lo, 800, hi}},
                        {{900, lo, 900, hi}},
                        {{1000, lo, 1000, hi}},
                        {{1100, lo, 1100, hi}},
                        {{1200, lo, 1200, hi}}},
                       1);
        } else {
            f.gatePath({{{300, lo, 300, hi}},
                        {{500, lo, 500, hi}},
                        {{600, lo, 600, hi}},
                        {{700, lo, 700, hi}},
                        {{800, lo, 800, hi}},
                        {{900, lo, 900, hi}},
                        {{1000, lo, 1000, hi}},
                        {{1100, lo, 1100, hi}},
                        {{1200, lo, 1200, hi}}},
                       1);
        }
        car = &f.car(at.x, at.y, heading);
        d = &f.driver(*car, profile);
    }

    // The driver's car moving forwards at `speed`.
    void moving(double speed) { car->velocity.fill(speed * car->heading); }

    // The point at `distance` from the driver's car in the direction `angle`
    // from its heading, positive to the side positive steering turns to.
    Vec2 seen(double distance, double angle) const
    {
        const Vec2 h = car->heading;
        const Vec2 dir = std::cos(angle) * h + std::sin(angle) * Vec2{h.y, -h.x};
        return car->centre() + distance * dir;
    }

    RaceCar& other(double distance, double angle, Vec2 velocity = {})
    {
        const Vec2 at = seen(distance, angle);
        RaceCar& o = f.car(at.x, at.y);
        o.velocity.fill(velocity);
        return o;
    }

    void post(double distance, double angle)
    {
        const Vec2 at = seen(distance, angle);
        f.post(at.x, at.y);
    }

    void drive() { driveDriver(f.e, *d); }

    RaceFixture f;
    RaceCar* car = nullptr;
    AiDriver* d = nullptr;
};

const double kDeg20 = 20 * kDegreesToRadians;
const double kDeg50 = 50 * kDegreesToRadians;

void expectRays(const AiDriver& d, int lo, int hi, double fraction)
{
    for (int k = 0; k < kRayCount; ++k) {
        const double want = k >= lo && k <= hi ? fraction : 1.0;
        EXPECT_NEAR(d.rays[static_cast<std::size_t>(k)], want, 1e-6) << "ray " << k;
    }
}

} // namespace

TEST(DriverRays, SeventeenRaysAcrossAQuarterTurnEachSide)
{
    for (int k = 0; k < kRayCount; ++k) {
        EXPECT_DOUBLE_EQ(rayAngle(k), -kQuarterPi + k * kPi / 32) << k;
        EXPECT_EQ(rayIndex(rayAngle(k)), k);
    }
    EXPECT_EQ(rayAngle(8), 0);
    EXPECT_EQ(rayIndex(kPi / 64 - 1e-6), 8);
    EXPECT_EQ(rayIndex(kPi / 64 + 1e-6), 9);
    // Beyond the fan the index runs off its ends, never further.
    EXPECT_EQ(rayIndex(-kHalfPi), -1);
    EXPECT_EQ(rayIndex(kPi), kRayCount);
    EXPECT_EQ(rayIndex(std::nan("")), -1);
}

TEST(DriverRays, OtherCarsShortenTheRaysTheyCover)
{
    // Cars 40 × 20: m = two thirds of a diagonal, 29.81; at rest the
    // look-ahead is 100, moving at 2 it is 120.
    const struct {
        const char* what;
        double distance, angle;
        Vec2 velocity;
        double ownSpeed;
        int lo, hi; // rays shortened; none when lo > hi
        double fraction;
    } cases[] = {
        {"ahead at 80", 80, 0, {}, 0, 4, 12, 0.8},
        {"coming closer: seen where it will be", 80, 0, {-2, 0}, 0, 3, 13, 0.6},
        {"moving away beyond the look-ahead", 80, 0, {5, 0}, 0, 1, 0, 1},
        {"20 degrees to the steering side", 80, kDeg20, {}, 0, 8, 15, 0.8},
        {"20 degrees to the other side", 80, -kDeg20, {}, 0, 1, 8, 0.8},
        {"50 degrees off: not ahead", 80, kDeg50, {}, 0, 1, 0, 1},
        {"behind", 80, kPi, {}, 0, 1, 0, 1},
        {"overlapping and still", 20, 0, {}, 0, 1, 0, 1},
        {"close while moving", 45, 0, {}, 2, 1, 15, 45.0 / 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.moving(c.ownSpeed);
        s.other(c.distance, c.angle, c.velocity);
        s.drive();
        EXPECT_NEAR(s.d->lookAhead, c.ownSpeed * 10 + 100, 1e-6);
        expectRays(*s.d, c.lo, c.hi, c.fraction);
    }
}

TEST(DriverRays, PostsAheadWithinTheSearchSquare)
{
    // f = a third of a diagonal, 14.91; the search square reaches 100 ahead.
    const struct {
        const char* what;
        double distance, angle, ownSpeed;
        int lo, hi;
        double fraction;
    } cases[] = {
        {"ahead at 80", 80, 0, 0, 6, 10, 0.8},
        {"20 degrees to the steering side", 80, kDeg20, 0, 10, 13, 0.8},
        {"behind", 80, kPi, 0, 1, 0, 1},
        {"inside the car", 10, 0, 0, 1, 0, 1},
        {"ahead at 90 while moving", 90, 0, 5, 6, 10, 0.6},
        {"within the look-ahead but past the square", 130, 0, 5, 1, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        s.moving(c.ownSpeed);
        s.post(c.distance, c.angle);
        s.drive();
        expectRays(*s.d, c.lo, c.hi, c.fraction);
    }
}

TEST(DriverSteering, TheFreeRayNearestTheWantedAngleWithTheGainClamped)
{
    // The way ahead is straight along +x; the car is turned by `heading`.
    const struct {
        const char* what;
        double heading;
        bool obstacle; // a car 80 ahead shortens rays 4 to 12
        double steering;
    } cases[] = {
        {"straight ahead: ray 8", 0, false, 0},
        {"ray 9", 0.1, false, 0.375},
        {"ray 6", -0.2, false, -0.75},
        {"ray 11: clamped", 0.3, false, 1},
        {"beyond a quarter turn: ray 16", 1.2, false, 1},
        {"beyond a quarter turn the other way: ray 0", -1.2, false, -1},
        {"round an obstacle: rays 3 and 13 score alike, the lower wins", 0, true, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s({400, 200}, c.heading);
        if (c.obstacle)
            s.other(80, 0);
        s.drive();
        EXPECT_NEAR(s.car->steering, c.steering, 1e-6);
    }
}

TEST(DriverSteering, BackTowardsTheLineFromTheEdges)
{
    // Lateral position in half gate widths (100 here): beyond 1 the car heads
    // straight for the line; beyond 1 - margin (0.8) it blends towards it.
    const struct {
        double y;
        double lateral;
        Vec2 direction;
        double steering;
    } cases[] = {
        {200, 0, {1, 0}, 0},
        {285, -0.85, {0.9473381166814295, -0.3202350584843613}, 1}, // ray 11, clamped
        {320, -1.2, {0, -1}, 1},
        {80, 1.2, {0, 1}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        Scene s({400, c.y});
        s.drive();
        EXPECT_NEAR(s.d->lateral, c.lateral, 1e-6);
        EXPECT_NEAR(s.d->direction.x, c.direction.x, 1e-6);
        EXPECT_NEAR(s.d->direction.y, c.direction.y, 1e-6);
        EXPECT_NEAR(s.car->steering, c.steering, 1e-6);
        if (c.lateral != 0) {
            EXPECT_EQ(s.d->towardLine.y, c.lateral > 0 ? 1 : -1);
        }
    }
}

TEST(DriverThrottle, SpeedLimitBendsAndSliding)
{
    // Speed limit on the straight (1.2 × 12 = 14.4); the gate after the next
    // 45 degrees off at 282.8 lowers it to 14.4 × (1 - 0.8 × 0.2777) = 11.2.
    const struct {
        const char* what;
        bool bend;
        double speed, slide, throttle;
    } cases[] = {
        {"below the limit", false, 12, 0, 1},
        {"beyond it", false, 14.5, 0, -1},
        {"below the limit of a bend", true, 11, 0, 1},
        {"beyond the limit of a bend", true, 12, 0, -1},
        {"sliding just below the slide limit", false, 2, 5.99, 1},
        {"sliding at the slide limit", false, 2, 6, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s({400, 200}, 0, testProfile(), c.bend);
        s.moving(c.speed);
        s.car->slideAmount = c.slide;
        s.drive();
        EXPECT_EQ(s.car->throttle, c.throttle);
    }
}

TEST(DriverThrottle, FullBrakeForWhatIsJustAhead)
{
    // The reach is (half a length + margin) over the look-ahead: moving at 2,
    // (20 + 30) / 120 = 0.417; at rest (20 + 10) / 100 = 0.3.
    const struct {
        const char* what;
        double speed;
        bool post;
        double distance, angle;
        bool brakes;
    } cases[] = {
        {"car ahead at 45 while moving", 2, false, 45, 0, true},
        {"the same car at rest: smaller margin", 0, false, 45, 0, false},
        {"car ahead at 80 while moving", 2, false, 80, 0, false},
        {"post ahead at 40 while moving", 2, true, 40, 0, true},
        {"car 50 degrees off", 2, false, 45, kDeg50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s({400, 200}, 0.1); // turned a little: it would steer otherwise
        s.moving(c.speed);
        if (c.post)
            s.post(c.distance, c.angle);
        else
            s.other(c.distance, c.angle);
        s.drive();
        if (c.brakes) {
            EXPECT_EQ(s.car->throttle, -1);
            EXPECT_EQ(s.car->steering, 0);
        } else {
            EXPECT_EQ(s.car->throttle, 1);
            EXPECT_NE(s.car->steering, 0);
        }
    }
}

TEST(DriverPace, ThrottleScaledByTheLeadOverTheFollowedCar)
{
    // Behind by 400 or more: × 1; ahead by more than 400: × 0.5; between, a
    // blend. A lap counts the lap length (1000).
    AiProfile profile = testProfile();
    profile.values[14] = 0.5;
    const struct {
        int ownLaps, followedLaps;
        double ownProgress, followedProgress;
        double factor;
    } cases[] = {
        {0, 0, 900, 100, 0.5}, {0, 0, 500, 100, 0.5}, {0, 0, 100, 100, 0.75}, {0, 0, 100, 500, 1},
        {0, 0, 0, 900, 1},     {1, 0, 0, 0, 0.5},     {0, 1, 900, 0, 0.8125},
    };
    for (const auto& c : cases) {
        Scene s({400, 200}, 0, profile);
        s.f.w.lapLength = 1000;
        s.moving(2);
        s.d->counter->lapCount = c.ownLaps;
        s.d->counter->progress = c.ownProgress;
        s.f.w.followedCounter->lapCount = c.followedLaps;
        s.f.w.followedCounter->progress = c.followedProgress;
        s.drive();
        EXPECT_NEAR(s.car->throttle, c.factor, 1e-6) << c.ownProgress << " " << c.followedProgress;
    }

    // Bounds that meet: either side of them, never the blend.
    profile.values[12] = profile.values[13] = 0;
    for (const auto& [progress, factor] : {std::pair{0.0, 1.0}, {0.001, 0.5}}) {
        Scene s({400, 200}, 0, profile);
        s.moving(2);
        s.d->counter->progress = progress;
        s.f.w.followedCounter->progress = 0;
        s.drive();
        EXPECT_EQ(s.car->throttle, factor) << progress;
    }
}

TEST(DriverRespawn, OnlyStuckFarFromTheFollowedCarAndOnAFreeSpot)
{
    // The stuck car stands past the gate at x = 700, turned across the track;
    // it is put back on that gate's midpoint facing the next gate.
    const struct {
        const char* what;
        double followedX; // the followed car on y = 240, the stuck car at x = 760
        bool blocked;     // a car parked on the gate's midpoint
        bool movesAtFrame150;
        std::optional<int> respawnedAt;
    } cases[] = {
        {"far from the followed car", 5000, false, false, 300},
        {"the followed car just over 700 away", 1460.01, false, false, 300},
        {"the followed car just within 700", 1459.99, false, false, std::nullopt},
        {"the spot is taken", 5000, true, false, std::nullopt},
        {"moving on restarts the count", 5000, false, true, 450},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s({760, 240}, kHalfPi);
        RaceFixture::moveTo(*s.f.w.cars[0], c.followedX, 240, 0);
        if (c.blocked)
            s.f.car(700, 200);
        std::optional<int> respawned;
        for (int frame = 1; frame <= 500 && !respawned; ++frame) {
            if (c.movesAtFrame150 && frame == 150)
                RaceFixture::moveTo(*s.car, 760, 441, kHalfPi); // 201 on, off the track
            s.drive();
            if (std::fabs(s.car->centre().x - 700) < 1e-6)
                respawned = frame;
        }
        EXPECT_EQ(respawned, c.respawnedAt);
        if (respawned) {
            EXPECT_NEAR(s.car->centre().y, 200, 1e-6);
            EXPECT_NEAR(s.car->heading.x, 1, 1e-6);
            EXPECT_EQ(s.car->velocity[2].x, 0);
            EXPECT_EQ(s.d->framesWithoutProgress, 0);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(s.car->tracePoint[k].x, s.car->corner[k].x);
        } else {
            EXPECT_NEAR(s.car->centre().x, 760, 1e-6);
            EXPECT_GE(s.d->framesWithoutProgress, 300);
        }
    }

    // A blocked spot that clears is taken on the next frame.
    Scene s({760, 240}, kHalfPi);
    RaceCar& blocker = s.f.car(700, 200);
    for (int frame = 0; frame < 320; ++frame)
        s.drive();
    EXPECT_EQ(s.d->framesWithoutProgress, 320);
    RaceFixture::moveTo(blocker, 3000, 3000, 0);
    s.drive();
    EXPECT_NEAR(s.car->centre().x, 700, 1e-6);
}

TEST(DriverRespawn, FacesFromTheGateBehindToTheGateAhead)
{
    // Whichever way the two gates lie, the car is put on the midpoint of the
    // gate behind, heading for the midpoint of the gate ahead.
    const struct {
        Vec2 behind, ahead, heading;
    } cases[] = {
        {{500, 500}, {500, 300}, {0, -1}},
        {{500, 500}, {500, 700}, {0, 1}},
        {{500, 500}, {300, 500}, {-1, 0}},
        {{500, 500}, {300, 700}, {-std::sqrt(0.5), std::sqrt(0.5)}},
        {{500, 500}, {700, 300}, {std::sqrt(0.5), -std::sqrt(0.5)}},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(3000, 3000, 1.0);
        car.velocity.fill({4, 1});
        AiDriver d;
        d.car = &car;
        d.previous = &addPathNode(f.w, c.behind.x - 100, c.behind.y, c.behind.x + 100, c.behind.y);
        d.chain[0] = &addPathNode(f.w, c.ahead.x - 100, c.ahead.y, c.ahead.x + 100, c.ahead.y);
        ASSERT_TRUE(respawn(f.w, d));
        EXPECT_NEAR(car.centre().x, c.behind.x, 1e-6);
        EXPECT_NEAR(car.centre().y, c.behind.y, 1e-6);
        EXPECT_NEAR(car.heading.x, c.heading.x, 1e-6) << c.ahead.x << "," << c.ahead.y;
        EXPECT_NEAR(car.heading.y, c.heading.y, 1e-6) << c.ahead.x << "," << c.ahead.y;
        EXPECT_EQ(car.velocity[0].x, 0);
    }
}

TEST(DriverGates, GatesWithoutLinksAreKept)
{
    // Along the open corridor to its end and beyond: the chain fills up with
    // the last gate, which has no next link, and no random number is drawn
    // for it.
    Scene s({400, 200});
    for (double x = 550; x <= 1350; x += 100) {
        const uint32_t before = s.f.e.random.State();
        RaceFixture::moveTo(*s.car, x, 200, 0);
        s.drive();
        EXPECT_EQ(s.f.e.random.State(), before) << x;
        for (PathNode* n : s.d->chain)
            ASSERT_TRUE(n);
        EXPECT_TRUE(std::isfinite(s.car->steering) && std::isfinite(s.car->throttle)) << x;
    }
    EXPECT_EQ(s.d->chain[0], &s.f.gate(8));
    EXPECT_EQ(s.d->previous, &s.f.gate(8));

    // A start gate without previous links is its own gate behind, and
    // stays so when the car falls behind it.
    RaceFixture f;
    f.car(5000, 5000);
    f.gatePath({{{300, 100, 300, 300}}, {{500, 100, 500, 300}}});
    RaceCar& car = f.car(250, 200);
    AiDriver& d = f.driver(car);
    EXPECT_EQ(d.previous, &f.gate(0));
    EXPECT_EQ(d.chain[7], &f.gate(1));
    driveDriver(f.e, d);
    EXPECT_EQ(d.chain[0], &f.gate(0));
    EXPECT_EQ(d.previous, &f.gate(0));
}

TEST(DriverGates, ResetAndDriveOnlyWhileRacing)
{
    Scene s({400, 200}, 0.3);
    AiDriver& d = *s.d;
    EXPECT_EQ(d.chain[0], &s.f.gate(1));
    for (std::size_t k = 1; k < 8; ++k)
        EXPECT_EQ(d.chain[k], &s.f.gate(k + 1));
    EXPECT_EQ(d.previous, &s.f.gate(0));
    EXPECT_EQ(d.lastChecked.x, s.car->centre().x);

    s.car->steering = 0.5;
    s.car->throttle = 0.25;
    driveAll(s.f.e);
    EXPECT_EQ(s.car->steering, 0.5); // not racing yet
    EXPECT_EQ(s.car->throttle, 0.25);
    d.counter->racing = 1;
    driveAll(s.f.e);
    EXPECT_EQ(s.car->steering, 1);
    EXPECT_EQ(s.car->throttle, 1);
}

TEST(SpotFree, NoCarWithinHalfTheSumOfTheDiagonals)
{
    RaceFixture f;
    f.car(1000, 1000);
    const CarModel& m = f.w.carModels[0];
    const double reach = std::hypot(40, 20); // both cars of the test model
    EXPECT_FALSE(spotFree(f.w, m, 1000, 1000));
    EXPECT_FALSE(spotFree(f.w, m, 1000 + reach - 0.01, 1000));
    EXPECT_TRUE(spotFree(f.w, m, 1000 + reach + 0.01, 1000));
    CarModel big = m;
    big.length = 200;
    EXPECT_FALSE(spotFree(f.w, big, 1000 + reach + 0.01, 1000));
    RaceFixture empty;
    EXPECT_TRUE(spotFree(empty.w, m, 0, 0));
}

TEST(DriverGates, GatesAndCarsWithoutSizeGiveNumbers)
{
    // Gates of no width (their ends coincide) and a car of a model without
    // length or width: every value the driver sets stays a number.
    RaceFixture f;
    f.w.carModels.push_back(testModel());
    f.w.carModels[1].length = 0;
    f.w.carModels[1].width = 0;
    f.car(5000, 5000);
    f.gatePath({{{300, 200, 300, 200}}, {{500, 200, 500, 200}}, {{700, 200, 700, 200}}}, 1);
    for (uint32_t model : {0u, 1u}) {
        RaceCar& car = f.car(400, 230, 0, model);
        AiDriver& d = f.driver(car);
        car.velocity.fill({3, 0});
        driveDriver(f.e, d);
        EXPECT_EQ(d.lateral, 0) << model;
        EXPECT_TRUE(std::isfinite(car.steering) && std::isfinite(car.throttle)) << model;
        EXPECT_TRUE(std::isfinite(d.lookAhead)) << model;
    }
}
