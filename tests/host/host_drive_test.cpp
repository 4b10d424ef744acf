// The autopilot on hand-made situations: a car that gets no further along the
// line backs out, and keeps trying other ways out for as long as it stays
// stuck; a car that gets on is left to drive, laps after laps.
#include "demo_drive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using host::Autopilot;
using host::Vec;

constexpr double kTopSpeed = 12;

// A square loop of 1000 units a side, a point every 50, driven
// anticlockwise from (0, 0) along the x axis.
std::vector<Vec> squareLoop()
{
    std::vector<Vec> line;
    const Vec corners[4] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    for (int side = 0; side < 4; ++side) {
        const Vec a = corners[side], b = corners[(side + 1) % 4];
        for (int k = 0; k < 20; ++k)
            line.push_back({a.x + (b.x - a.x) * k / 20, a.y + (b.y - a.y) * k / 20});
    }
    return line;
}

// One spell of backing out: when it began, how long it lasted, and the
// steering asked for on its first frame.
struct BackingOut {
    int from = 0, frames = 0;
    double steering = 0;
};

// Drives a car held at `at`, facing `forward` and reporting `speed`, for
// `frames` frames, and collects every whole spell of backing out.
std::vector<BackingOut> holdStill(Autopilot& pilot, Vec at, Vec forward, double speed, int frames)
{
    std::vector<BackingOut> spells;
    bool backing = false;
    for (int f = 0; f < frames; ++f) {
        const auto c = pilot.drive(at, forward, speed, kTopSpeed);
        if (c.throttle == -1 && !backing)
            spells.push_back({f, 0, c.steering});
        backing = c.throttle == -1;
        if (backing)
            ++spells.back().frames;
    }
    if (backing)
        spells.pop_back(); // cut short
    return spells;
}

TEST(AutopilotTest, AStuckCarBacksOutAndKeepsTryingOtherWaysOut)
{
    // On the first side, a little before the first corner; the speed a car
    // reports while it grinds along a wall or pushes against another car is
    // no proof that it gets anywhere.
    struct Case {
        const char* name;
        Vec forward;
        double speed;
    } const cases[] = {
        {"held dead still", {1, 0}, 0},
        {"pushing a car stopped on the line", {1, 0}, 1.5},
        {"nose in a wall, wheels spinning", {0, -1}, 2.5},
        {"turned round against a wall", {-1, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Autopilot pilot(squareLoop());
        const auto spells = holdStill(pilot, {700, 0}, c.forward, c.speed, 3000);
        ASSERT_GE(spells.size(), 4u);
        // Soon after the start's countdown would be over, whatever the speed.
        EXPECT_LE(spells[0].from, 400);
        for (std::size_t k = 1; k < spells.size(); ++k) {
            // No try backs the car out the way the one before did, so none
            // takes it back into the place the one before left it in; and
            // they last longer, to get the car further away.
            const BackingOut &a = spells[k - 1], &b = spells[k];
            EXPECT_EQ(std::fabs(b.steering), 1) << "try " << k;
            EXPECT_NE(a.steering, b.steering) << "try " << k;
            EXPECT_GE(b.frames, a.frames) << "try " << k;
        }
        EXPECT_GT(spells.back().frames, spells[0].frames);
        // A side each way, at least once.
        bool left = false, right = false;
        for (const auto& s : spells) {
            left = left || s.steering == 1;
            right = right || s.steering == -1;
        }
        EXPECT_TRUE(left && right);
    }
}

TEST(AutopilotTest, ACarGettingOnIsLeftToDriveLapAfterLap)
{
    // Round the loop three times at a steady 5 units a frame, across the
    // line's end and start each lap: no frame backs out.
    const auto line = squareLoop();
    Autopilot pilot(line);
    const double lap = 4000;
    for (double s = 0; s < 3 * lap; s += 5) {
        const double d = std::fmod(s, lap);
        const int side = static_cast<int>(d / 1000);
        const double t = d - 1000 * side;
        const Vec dirs[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        const Vec starts[4] = {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
        const Vec at{starts[side].x + dirs[side].x * t, starts[side].y + dirs[side].y * t};
        const auto c = pilot.drive(at, dirs[side], 5, kTopSpeed);
        ASSERT_GT(c.throttle, -1) << "at " << s;
    }
}

TEST(AutopilotTest, ProgressAfterBackingOutStartsTheTriesAfresh)
{
    Autopilot pilot(squareLoop());
    auto first = holdStill(pilot, {700, 0}, {1, 0}, 1.5, 1000);
    ASSERT_GE(first.size(), 2u);
    // Freed, it drives on to the next side and sticks again there: the first
    // try is the first one's again.
    for (double x = 700; x < 1000; x += 5)
        pilot.drive({x, 0}, {1, 0}, 5, kTopSpeed);
    const auto again = holdStill(pilot, {1000, 300}, {0, 1}, 1.5, 1000);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again[0].frames, first[0].frames);
    EXPECT_LT(std::fabs(again[0].steering), 1);
}

} // namespace
