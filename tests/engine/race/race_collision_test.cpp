// Collisions: walls, posts, cars against cars, and the impacts they report.
#include "audio_effects.h"
#include "bass_standin.h"
#include "race_fixture.h"

using namespace engine;
using namespace racetest;

namespace {

struct Played {
    uint32_t effect;
    double x, y, volume;
};

// Records the impact sounds the world plays.
std::vector<Played>& listen(RaceWorld& w)
{
    auto played = std::make_shared<std::vector<Played>>();
    w.playEffect = [played](uint32_t effect, double x, double y, double volume) {
        played->push_back({effect, x, y, volume});
    };
    return *played; // kept alive by the world's player
}

void expectNear(Vec2 got, Vec2 want, const char* what, int k = -1)
{
    EXPECT_NEAR(got.x, want.x, 1e-6) << what << " corner " << k;
    EXPECT_NEAR(got.y, want.y, 1e-6) << what << " corner " << k;
}

} // namespace

// The test car is 40 × 20 round (100, 100) facing +x: front corners at
// x = 120, rear at x = 80, left side y = 110, right side y = 90.

TEST(WallCollision, CornersBeyondTheWallArePutBackAndBounced)
{
    const struct {
        const char* what;
        Vec2 p1, p2;   // the wall
        Vec2 velocity; // of every corner
        double frontX; // where the front corners end
        Vec2 frontVelocity;
        int impacts;
    } cases[] = {
        // Both front corners 5 beyond the wall at x = 115, moving into it at 2:
        // each corner's push (2 + 2 + 1.6 = 5.6 along the normal) comes back
        // 1.1 times: 2 − 6.16.
        {"front into a wall", {115, 0}, {115, 300}, {2, 0}, 115, {-4.16, 0}, 2},
        {"same wall drawn the other way", {115, 300}, {115, 0}, {2, 0}, 115, {-4.16, 0}, 2},
        // Reversing off a wall the front overlaps: the corners are put back
        // on the wall's line and keep moving out, with no bounce back into it.
        {"reversing off the wall", {115, 0}, {115, 300}, {-2, 0}, 115, {-2, 0}, 0},
        {"reversing off the wall drawn the other way", {115, 300}, {115, 0}, {-2, 0}, 115, {-2, 0}, 0},
        // The wall ends before the lines from the corners to the centre
        // reach it: the car slides round the end.
        {"past the end of a wall", {115, 108}, {115, 300}, {2, 0}, 120, {2, 0}, 0},
        // A wall the centre is too far from is not looked at.
        {"wall out of reach", {123, 0}, {123, 300}, {2, 0}, 120, {2, 0}, 0},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        auto& played = listen(f.w);
        RaceCar& car = f.car(100, 100);
        car.velocity.fill(c.velocity);
        const CollisionSegment* s = f.wall(c.p1.x, c.p1.y, c.p2.x, c.p2.y);
        carAgainstSegment(f.w, car, *s);
        for (int k : {0, 3}) {
            EXPECT_NEAR(car.corner[k].x, c.frontX, 1e-6) << c.what;
            expectNear(car.velocity[k], c.frontVelocity, c.what, k);
        }
        for (int k : {1, 2}) {
            EXPECT_NEAR(car.corner[k].x, c.frontX - 40, 1e-6) << c.what;
            expectNear(car.velocity[k], c.velocity, c.what, k);
        }
        // Each bounce reports half its push (2.8): effect 5 from strength 1.
        EXPECT_EQ(played.size(), static_cast<std::size_t>(c.impacts)) << c.what;
        for (const auto& p : played) {
            EXPECT_EQ(p.effect, kSoundCrash);
            EXPECT_NEAR(p.volume, 1 - 2 / 3.8, 1e-6);
        }
    }
}

TEST(WallCollision, ACarReversingOffAWallKeepsGoing)
{
    // Frame after frame the car backs away from the wall its front overlaps,
    // slowed only by the damping, without a crash.
    RaceFixture f;
    auto& played = listen(f.w);
    RaceCar& car = f.car(100, 100);
    car.velocity.fill({-2, 0});
    f.wall(115, 0, 115, 300);
    double speed = -2;
    for (int frame = 0; frame < 4; ++frame) {
        moveCars(f.w);
        speed *= 0.995;
        EXPECT_NEAR(car.centreVelocity().x, speed, 1e-9) << frame;
    }
    EXPECT_LT(car.corner[0].x, 115 - 5.9); // put on the wall, then three frames back
    EXPECT_TRUE(played.empty());
    EXPECT_EQ(f.w.camera.shake, 0);
}

TEST(WallCollision, TheHitCornersDistancesAreRestoredBouncedOrNot)
{
    // A car squeezed out of shape (its rear left corner 3 off to the side)
    // meets the wall with its front: after each front corner, the three
    // corners round it are put back at their distances from it, whether
    // that corner bounced or was already moving out.
    for (double vx : {2.0, -2.0}) {
        RaceFixture f;
        RaceCar& car = f.car(100, 100);
        car.corner[1] += {0, 3};
        car.velocity.fill({vx, 0});
        carAgainstSegment(f.w, car, *f.wall(115, 0, 115, 300));
        // Corner 3 came last: its diagonal, length and width hold.
        EXPECT_NEAR(length(car.corner[1] - car.corner[3]), car.diagonal, 1e-9) << vx;
        EXPECT_NEAR(length(car.corner[2] - car.corner[3]), car.length, 1e-9) << vx;
        EXPECT_NEAR(length(car.corner[0] - car.corner[3]), car.width, 1e-9) << vx;
        // The squeezed corner was moved back towards its place, and its
        // velocity by as much.
        EXPECT_LT(car.corner[1].y, 113 - 0.5) << vx;
        EXPECT_LT(car.velocity[1].y, -0.5) << vx;
    }
}

TEST(WallCollision, ACentreOnTheWallLineStillCollides)
{
    // e = 0: every corner qualifies for the crossing test; the corners on the
    // far side are put on the line.
    RaceFixture f;
    RaceCar& car = f.car(100, 100);
    const CollisionSegment* s = f.wall(100, 0, 100, 300);
    carAgainstSegment(f.w, car, *s);
    EXPECT_TRUE(isFinite(car));
    int onLine = 0;
    for (int k = 0; k < 4; ++k)
        onLine += std::fabs(car.corner[k].x - 100) < 1e-9;
    EXPECT_GE(onLine, 1);
}

TEST(PostCollision, APostPushesTheCarOutThroughTheSideItCameIn)
{
    const struct {
        const char* what;
        Vec2 post, velocity;
        Vec2 shift; // of the whole car
        Vec2 after; // every corner's velocity
        double strength;
    } cases[] = {
        // Driving forwards into a post 2 inside the front: pushed back 2, the
        // velocity along the length edge reflected 1.1 times.
        {"front", {118, 100}, {3, 0}, {-2, 0}, {-0.3, 0}, 6},
        {"rear", {82, 100}, {-3, 0}, {2, 0}, {0.3, 0}, 6},
        {"left side", {100, 108}, {0, 3}, {0, -2}, {0, -0.3}, 6},
        {"right side", {100, 92}, {0, -3}, {0, 2}, {0, 0.3}, 6},
        // At the exact centre, moving forwards: it came in through the front.
        {"centre, moving forwards", {100, 100}, {3, 0}, {-20, 0}, {-0.3, 0}, 6},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(100, 100);
        const auto before = car.corner;
        car.velocity.fill(c.velocity);
        f.w.subSteps = 1;
        auto& played = listen(f.w);
        carAgainstPoint(f.w, car, f.post(c.post.x, c.post.y));
        for (int k = 0; k < 4; ++k) {
            expectNear(car.corner[k], before[k] + c.shift, c.what, k);
            expectNear(car.velocity[k], c.after, c.what, k);
        }
        ASSERT_EQ(played.size(), 1u) << c.what;
        EXPECT_NEAR(played[0].volume, 1 - 2 / (c.strength + 1), 1e-6) << c.what;
    }

    // A post off the middle of a side shares the bounce between the side's
    // corners by where it hit: a post 0.3 of the way across the front (t)
    // gives the left corners 0 and 1 0.7 of it and corners 2 and 3 0.3; a
    // post a quarter along the left side (s) gives corners 0 and 3 0.75 of it.
    const struct {
        const char* what;
        Vec2 post, velocity;
        Vec2 shift;
        std::array<Vec2, 4> after;
    } offCentre[] = {
        {"front at t = 0.3", {118, 104}, {3, 0}, {-2, 0}, {{{-1.62, 0}, {-1.62, 0}, {1.02, 0}, {1.02, 0}}}},
        {"rear at t = 0.3", {82, 104}, {-3, 0}, {2, 0}, {{{1.62, 0}, {1.62, 0}, {-1.02, 0}, {-1.02, 0}}}},
        {"left at s = 0.25", {110, 108}, {0, 3}, {0, -2}, {{{0, -1.95}, {0, 1.35}, {0, 1.35}, {0, -1.95}}}},
        {"right at s = 0.75", {90, 92}, {0, -3}, {0, 2}, {{{0, -1.35}, {0, 1.95}, {0, 1.95}, {0, -1.35}}}},
    };
    for (const auto& c : offCentre) {
        RaceFixture f;
        RaceCar& car = f.car(100, 100);
        const auto before = car.corner;
        car.velocity.fill(c.velocity);
        carAgainstPoint(f.w, car, f.post(c.post.x, c.post.y));
        for (int k = 0; k < 4; ++k) {
            expectNear(car.corner[k], before[k] + c.shift, c.what, k);
            expectNear(car.velocity[k], c.after[k], c.what, k);
        }
    }

    // A post outside the car is left alone.
    RaceFixture f;
    RaceCar& car = f.car(100, 100);
    car.velocity.fill({3, 0});
    const auto before = car.corner;
    carAgainstPoint(f.w, car, f.post(121, 100));
    EXPECT_EQ(car.corner[0].x, before[0].x);
    EXPECT_EQ(car.velocity[0].x, 3);
}

TEST(CarCollision, ACornerInsideAnotherCarIsPushedOutAndTheyExchangeSpeed)
{
    // The other car's rear right corner (115, 92) reaches 5 into the front of
    // a car at rest, moving at -2 along x.
    RaceFixture f;
    RaceCar& car = f.car(100, 100);
    RaceCar& other = f.car(135, 102);
    other.velocity.fill({-2, 0});
    auto& played = listen(f.w);
    carAgainstCar(f.w, other, car);
    // The corner sits on the front edge and gave its speed along the edge's
    // normal to the two corners of that edge, by where it touched (0.9 of the
    // way from corner 0 to corner 3).
    expectNear(other.corner[2], {120, 92}, "pushed-out corner");
    expectNear(other.velocity[2], {0, 0}, "pushed-out corner");
    expectNear(car.velocity[0], {-0.2, 0}, "front left");
    expectNear(car.velocity[3], {-1.8, 0}, "front right");
    expectNear(car.velocity[1], {0, 0}, "rear left");
    // The other corners are untouched.
    expectNear(other.velocity[0], {-2, 0}, "other front left");
    expectNear(other.corner[1], {115, 112}, "other rear left");
    // Strength 0.05 × 40 = 2.
    ASSERT_EQ(played.size(), 1u);
    EXPECT_NEAR(played[0].volume, 1 - 2.0 / 3, 1e-6);
    // Between the two centres, the other car's taken with its corner moved.
    EXPECT_NEAR(played[0].x, (100 + 137.5) / 2, 1e-6);
    EXPECT_NEAR(played[0].y, 101, 1e-6);

    // Cars apart do nothing.
    RaceFixture g;
    RaceCar& a = g.car(100, 100);
    RaceCar& b = g.car(200, 100);
    b.velocity.fill({-2, 0});
    carAgainstCar(g.w, b, a);
    EXPECT_EQ(b.velocity[2].x, -2);
}

TEST(CarCollision, ACornerComesInThroughTheEdgeItsLineCrosses)
{
    // One corner of the other car reaches 2 into the car at rest, moving at 2
    // into it; the line from that corner to the opposite one names the edge.
    // The corner ends on that edge, its speed shared by the edge's corners
    // by where it touched (x along the edge).
    const struct {
        const char* what;
        Vec2 at;        // the other car's centre
        double heading; // and heading
        Vec2 velocity;
        int corner;  // of the other car that is inside
        Vec2 placed; // where it ends
        int a, b;    // the edge's corners
        Vec2 va, vb; // their velocities after
    } cases[] = {
        {"rear", {65, 102}, 0, {2, 0}, 3, {80, 92}, 1, 2, {0.2, 0}, {1.8, 0}},
        // Its line to the opposite corner meets the front's line beside the
        // car: the left side.
        {"left", {125, 128}, -kHalfPi, {0, -2}, 3, {115, 110}, 0, 1, {0, -1.75}, {0, -0.25}},
        {"right", {125, 72}, kHalfPi, {0, 2}, 0, {115, 90}, 3, 2, {0, 1.75}, {0, 0.25}},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& car = f.car(100, 100);
        RaceCar& other = f.car(c.at.x, c.at.y, c.heading);
        other.velocity.fill(c.velocity);
        auto& played = listen(f.w);
        carAgainstCar(f.w, other, car);
        EXPECT_NEAR(other.corner[c.corner].x, c.placed.x, 1e-6) << c.what;
        EXPECT_NEAR(other.corner[c.corner].y, c.placed.y, 1e-6) << c.what;
        expectNear(other.velocity[c.corner], {0, 0}, c.what, c.corner);
        expectNear(car.velocity[c.a], c.va, c.what, c.a);
        expectNear(car.velocity[c.b], c.vb, c.what, c.b);
        for (int k = 0; k < 4; ++k) {
            if (k != c.a && k != c.b)
                expectNear(car.velocity[k], {0, 0}, c.what, k);
            if (k != c.corner)
                expectNear(other.velocity[k], c.velocity, c.what, k);
        }
        // Strength 0.05 × 40 (rear) or 0.1 × 20 (sides) = 2.
        ASSERT_EQ(played.size(), 1u) << c.what;
        EXPECT_NEAR(played[0].volume, 1 - 2.0 / 3, 1e-6) << c.what;
    }
}

TEST(CarCollision, CarsDrivingIntoEachOtherEndApart)
{
    // Two cars head-on: after the frames of the crash they move apart and
    // never sit inside each other.
    RaceFixture f;
    RaceCar& a = f.car(100, 100, 0);
    RaceCar& b = f.car(150, 103, kPi);
    a.velocity.fill({4, 0});
    b.velocity.fill({-4, 0});
    for (int frame = 0; frame < 20; ++frame)
        moveCars(f.w);
    EXPECT_LT(a.centre().x, b.centre().x - 30);
    EXPECT_LT(a.centreVelocity().x, 0.5);
    EXPECT_GT(b.centreVelocity().x, -0.5);
    EXPECT_TRUE(isFinite(a) && isFinite(b));
}

TEST(Impact, ShakeAndSoundsFollowTheStrengthTimesTheSubSteps)
{
    const struct {
        double strength;
        int subSteps;
        bool followed;
        double shake;
        std::vector<std::pair<uint32_t, double>> sounds;
    } cases[] = {
        {0.5, 3, true, 0.06, {{5, 0.2}}},
        {0.3, 1, true, 0.012, {}},
        {1, 1, true, 0.04, {}},               // 1 is not above the threshold
        {8, 1, false, 0, {{5, 1 - 2.0 / 9}}}, // 8 is not above the second
        {3, 3, false, 0, {{5, 0.8}, {6, 1 - 3.0 / 7}}},
        {-4, 2, true, 0.32, {}}, // the shake takes the size, the sound the sign
        {30, 1, true, 1, {{5, 1 - 2.0 / 31}, {6, 1 - 3.0 / 28}}},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        RaceCar& me = f.car(100, 100);
        RaceCar& a = f.car(300, 100);
        RaceCar& b = f.car(300, 300);
        f.w.subSteps = c.subSteps;
        f.w.camera.shake = 0;
        auto& played = listen(f.w);
        if (c.followed)
            impact(f.w, c.strength, a, me);
        else
            impact(f.w, c.strength, a, b);
        EXPECT_NEAR(f.w.camera.shake, c.shake, 1e-12) << c.strength;
        ASSERT_EQ(played.size(), c.sounds.size()) << c.strength;
        for (std::size_t i = 0; i < played.size(); ++i) {
            EXPECT_EQ(played[i].effect, c.sounds[i].first);
            EXPECT_NEAR(played[i].volume, c.sounds[i].second, 1e-12);
            // At the midpoint of the two cars.
            EXPECT_NEAR(played[i].x, c.followed ? 200 : 300, 1e-6);
            EXPECT_NEAR(played[i].y, c.followed ? 100 : 200, 1e-6);
        }
    }

    // A stronger shake is kept; with no effects loaded nothing plays.
    RaceFixture f;
    RaceCar& me = f.car(100, 100);
    f.w.camera.shake = 0.5;
    impact(f.w, 5, me, me);
    EXPECT_EQ(f.w.camera.shake, 0.5);
}

TEST(Impact, CrashSoundsPlayThroughTheSoundEffectsHeardFromTheCamera)
{
    bass_standin::Reset();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    {
        RaceFixture f;
        const auto wav = silentWav();
        const HSAMPLE crash = BASS_SampleLoad(1, wav.data(), 0, static_cast<uint32_t>(wav.size()), 5, 0);
        ASSERT_NE(crash, 0u);
        auto& effects = f.e.state<SoundEffects>();
        effects.slots.assign(7, 0);
        effects.slots[kSoundCrash] = crash;
        effects.volume = 1;
        RaceCar& me = f.car(400, 300);
        f.w.camera.x = 300; // 100 away: half the volume
        f.w.camera.y = 300;
        f.w.subSteps = 3;
        impact(f.w, 0.5, me, me);
        const auto sample = bass_standin::Sample(crash);
        ASSERT_TRUE(sample);
        EXPECT_NEAR(sample->info.volume, 0.5 * 0.2, 1e-6);
        ASSERT_EQ(sample->channels.size(), 1u);
        EXPECT_EQ(bass_standin::Channel(sample->channels[0])->active, kBassPlaying);
    }
    bass_standin::Reset();
}

TEST(TrackCollision, ACarMeetsOnlyTheWallsAndPostsOfItsCells)
{
    RaceFixture f;
    RaceCar& car = f.car(100, 100);
    car.velocity.fill({2, 0});
    f.wall(115, 0, 115, 300);
    // The same wall far away is never looked at.
    f.wall(1115, 0, 1115, 300);
    f.post(1118, 100);
    collideWithTrack(f.w, car);
    EXPECT_NEAR(car.corner[0].x, 115, 1e-6);
    EXPECT_NEAR(car.velocity[0].x, -4.16, 1e-6);
}
