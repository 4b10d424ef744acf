// The player's laps as the game data keeps them: the running lap, closing it,
// and the two readings of the laps closed.
#include "PGameData.h"
#include "PLauncherContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Times = std::vector<float>;

GameData At(int32_t round, Times times)
{
    GameData d{ProcessContext().files};
    d.currentRound = round;
    d.roundTimes = std::move(times);
    return d;
}

} // namespace

TEST(LapRecord, ClosingALapMovesTheTimeRunSinceTheLineToTheNext)
{
    struct Case {
        int32_t round;
        Times before;
        float alreadyRun;
        Times after;
    };
    const Case cases[] = {
        {1, {10.0f}, 0.0f, {10.0f, 0.0f}},
        {1, {10.0f}, 1.5f, {8.5f, 1.5f}},
        {2, {10.0f, 20.0f, 7.0f}, 2.0f, {10.0f, 18.0f, 2.0f}},
        {3, {10.0f}, 0.0f, {10.0f, 0.0f, 0.0f, 0.0f}}, // grown with zeros up to the round
        {0, {10.0f}, 2.0f, {0.0f}},                    // round 1 has no closed lap before it
        {-1, {10.0f}, 2.0f, {10.0f}},                  // no round 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("round " + std::to_string(c.round) + " already run " + std::to_string(c.alreadyRun));
        GameData d = At(c.round, c.before);
        d.CloseLap(c.alreadyRun);
        EXPECT_EQ(d.currentRound, c.round + 1);
        EXPECT_EQ(d.roundTimes, c.after);
    }
}

TEST(LapRecord, TheRunningLapRunsAndJoinsTheLapClosedShortOfTheLine)
{
    GameData d = At(2, {10.0f, 3.0f});
    d.RunLap(0.5f);
    EXPECT_EQ(d.roundTimes, (Times{10.0f, 3.5f}));
    d.ExtendClosedLap();
    EXPECT_EQ(d.roundTimes, (Times{13.5f, 0.0f}));
    EXPECT_EQ(d.currentRound, 2);
    // The part of a frame driven before the line joins the closed lap; the
    // frame, once run, leaves the running lap the rest.
    d.RunLap(0.5f);
    d.ExtendClosedLap(0.25f);
    EXPECT_EQ(d.roundTimes, (Times{14.25f, -0.25f}));
    d.RunLap(1.0f);
    EXPECT_EQ(d.roundTimes, (Times{14.25f, 0.75f}));

    GameData first = At(1, {4.0f});
    first.ExtendClosedLap();
    EXPECT_EQ(first.roundTimes, (Times{4.0f})) << "no lap closed before round 1";
    GameData none = At(0, {4.0f});
    none.RunLap(1.0f);
    EXPECT_EQ(none.roundTimes, (Times{4.0f})) << "no round 0";
}

TEST(LapRecord, TheLastClosedLapAndTheFastest)
{
    EXPECT_EQ(At(1, {5.0f}).LastClosedLap(), 0.0f);
    EXPECT_EQ(At(2, {5.0f, 9.0f}).LastClosedLap(), 5.0f);
    EXPECT_EQ(At(3, {5.0f, 4.0f}).LastClosedLap(), 4.0f);
    // Past the end of a list cut short, where its old entries still lie.
    GameData shortened = At(4, {5.0f, 4.0f, 7.0f, 7.0f});
    shortened.roundTimes.resize(2);
    EXPECT_EQ(shortened.LastClosedLap(), 0.0f) << "a lap the list does not hold";

    struct Case {
        Times times;
        int32_t rounds;
        float fastest;
    };
    const Case cases[] = {
        {{0.0f, 75.2f, 61.0f}, 3, 61.0f},       {{0.0f, 75.2f, 61.0f}, 2, 75.2f},
        {{0.0f, 75.2f, 61.0f}, 1, 0.0f},        {{0.0f, 75.2f, 61.0f}, 0, 0.0f},
        {{0.0f, 75.2f, 61.0f}, -1, 0.0f},       {{30.5f}, 7, 30.5f},
        {{-3.0f, NAN, 40.0f, 40.5f}, 4, 40.0f}, {{200000.0f, 100000.0f}, 2, 100000.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.times) + " rounds " + std::to_string(c.rounds));
        EXPECT_EQ(At(1, c.times).FastestLap(c.rounds), c.fastest);
    }
}
