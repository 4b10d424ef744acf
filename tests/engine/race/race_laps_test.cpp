// Laps, places and times on the square track: crossings of the gates, lap
// times with their crossing correction, the finish, the wrong-way flag, the
// places, the track record in the profile and the time texts.
#include "ohs_client.h"
#include "profile_store.h"
#include "race_api.h"
#include "race_fixture.h"

using namespace engine;
using namespace racetest;

namespace {

struct Pose {
    double x, y, heading;
};

// Points of the square track just past each gate, facing the way round.
constexpr Pose kBeforeStart{450, 200, 0};
constexpr Pose kPastStart{550, 200, 0};
constexpr Pose kPastGate1{800, 600, kHalfPi};
constexpr Pose kPastGate2{400, 800, kPi};
constexpr Pose kPastGate3{200, 400, -kHalfPi};

class LapTest : public ::testing::Test {
  protected:
    LapTest()
    {
        f.squareTrack();
        f.car(kBeforeStart.x, kBeforeStart.y);
    }

    LapCounter& counter(std::size_t i = 0) { return *f.w.counters.at(i); }

    // Puts car `i` on the pose and runs one lap pass.
    void at(const Pose& p, std::size_t i = 0, Vec2 v = {})
    {
        RaceFixture::moveTo(*f.w.cars.at(i), p.x, p.y, p.heading, v);
        lapPass(f.e);
    }

    void roundTheTrack(std::size_t i = 0)
    {
        for (const Pose& p : {kPastGate1, kPastGate2, kPastGate3})
            at(p, i);
    }

    RaceFixture f;
};

} // namespace

TEST_F(LapTest, TheFirstCrossingOnlyStartsTheCount)
{
    at(kBeforeStart);
    EXPECT_EQ(counter().lapCount, -1);
    at(kPastStart);
    EXPECT_EQ(counter().lapCount, 0);
    EXPECT_TRUE(counter().lapTimes.empty());
    EXPECT_EQ(counter().finished, 0);
    EXPECT_EQ(counter().nextNode, &f.gate(1));
    EXPECT_EQ(counter().previousNode, &f.gate(0));
    // A one-lap race finishes at the second crossing.
    roundTheTrack();
    EXPECT_TRUE(counter().lapTimes.empty());
    at(kPastStart);
    EXPECT_EQ(counter().lapCount, 1);
    ASSERT_EQ(counter().lapTimes.size(), 1u);
    EXPECT_EQ(counter().finished, 1);
    EXPECT_EQ(counter().racing, 0);
    EXPECT_EQ(counter().bestLap, 0);
}

TEST_F(LapTest, ALapCountsOnlyWhenEveryGateWasPassedInTurn)
{
    at(kPastStart);
    // Back and forth over the start line never makes a lap.
    for (int i = 0; i < 3; ++i) {
        at(kBeforeStart);
        at(kPastStart);
    }
    EXPECT_TRUE(counter().lapTimes.empty());
    // Gates count one per frame, in order: a car that jumps past gates 1 and
    // 2 at once has only passed gate 1, and back at the start it is behind
    // gate 1 again.
    at(kPastGate2);
    EXPECT_EQ(counter().nextNode, &f.gate(2));
    at(kPastStart);
    EXPECT_EQ(counter().nextNode, &f.gate(1));
    EXPECT_TRUE(counter().lapTimes.empty());
    roundTheTrack();
    at(kPastStart);
    EXPECT_EQ(counter().lapTimes.size(), 1u);
}

TEST_F(LapTest, DrivingBackOverTheStartLowersTheCount)
{
    f.w.trackLaps = 3;
    at(kPastStart);
    roundTheTrack();
    f.w.flags.frameCounter = 900;
    at(kPastStart);
    ASSERT_EQ(counter().lapCount, 1);
    const double lapStart = counter().lapStartTime;
    EXPECT_NEAR(lapStart, 30, 1e-9);

    at(kBeforeStart);
    EXPECT_EQ(counter().lapCount, 0);
    EXPECT_EQ(counter().nextNode, &f.gate(0));
    EXPECT_EQ(counter().previousNode, &f.gate(3));
    // Forwards again only restores the count; the lap keeps its start.
    f.w.flags.frameCounter = 1200;
    at(kPastStart);
    EXPECT_EQ(counter().lapCount, 1);
    EXPECT_EQ(counter().lapTimes.size(), 1u);
    EXPECT_EQ(counter().lapStartTime, lapStart);
}

TEST(LapTimes, LapTimesLoseThePartOfTheFrameBeyondTheLine)
{
    // The car ends the lap at (x, 200) moving at v on frame 900 (30 s); the
    // start gate's line is x = 500.
    const struct {
        double x;
        Vec2 v;
        double lap;
    } cases[] = {
        {504, {10, 0}, 30 - 0.4 / 30},    // crossed 0.4 of the frame before its end
        {500, {10, 0}, 30},               // on the line at the end of the frame
        {509.9, {10, 0}, 30 - 0.99 / 30}, // nearly a whole frame's motion
        {512, {10, 0}, 30},               // more than one frame's motion: not corrected
        {504, {0, 0}, 30},                // no motion across the line
        {504, {0.00001, 0}, 30},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        f.squareTrack();
        f.car(kBeforeStart.x, kBeforeStart.y);
        auto at = [&](const Pose& p, Vec2 v = {}) {
            RaceFixture::moveTo(*f.w.cars[0], p.x, p.y, p.heading, v);
            lapPass(f.e);
        };
        for (const Pose& p : {kPastStart, kPastGate1, kPastGate2, kPastGate3})
            at(p);
        f.w.flags.frameCounter = 900;
        at({c.x, 200, 0}, c.v);
        const LapCounter& lc = *f.w.counters[0];
        ASSERT_EQ(lc.lapTimes.size(), 1u) << c.x;
        EXPECT_NEAR(lc.lapTimes[0], c.lap, 1e-9) << c.x << " " << c.v.x;
        EXPECT_NEAR(lc.lapStartTime, c.lap, 1e-9);
    }
}

TEST_F(LapTest, TheLastLapFinishesTheCar)
{
    f.car(kBeforeStart.x, 250);
    f.w.trackLaps = 2;
    for (std::size_t i : {0u, 1u}) {
        at(kPastStart, i);
        roundTheTrack(i);
        at(kPastStart, i);
        EXPECT_EQ(counter(i).finished, 0);
        EXPECT_EQ(counter(i).lapCount, 1);
        if (i == 0) {
            EXPECT_EQ(f.w.flags.newLapTimer, 60) << "the followed car's lap";
        } else {
            // Five lap passes later: another car's lap leaves it running down.
            EXPECT_EQ(f.w.flags.newLapTimer, 55);
        }
    }
    for (std::size_t i : {0u, 1u}) {
        f.w.cars[i]->steering = 0.9;
        roundTheTrack(i);
        at(kPastStart, i, {10, 0});
        EXPECT_EQ(counter(i).finished, 1);
        EXPECT_EQ(counter(i).racing, 0);
        EXPECT_EQ(counter(i).lapCount, 2);
    }
    // The followed car goes straight; the others wander a little.
    EXPECT_EQ(f.w.cars[0]->steering, 0);
    EXPECT_LE(std::fabs(f.w.cars[1]->steering), 0.2);
    EXPECT_NE(f.w.cars[1]->steering, 0.9);
    // Finished cars brake to a standstill: throttle = forward speed / -20.
    lapPass(f.e);
    EXPECT_NEAR(f.w.cars[0]->throttle, -0.5, 1e-9);
    RaceFixture::moveTo(*f.w.cars[0], kPastStart.x, kPastStart.y, 0, {-30, 0});
    lapPass(f.e);
    EXPECT_EQ(f.w.cars[0]->throttle, 1);
}

TEST_F(LapTest, NewLapTimerCountsDownAndClearsTheNewRecord)
{
    f.w.flags.newLapTimer = 2;
    f.w.flags.newRecord = 1;
    lapPass(f.e);
    lapPass(f.e);
    EXPECT_EQ(f.w.flags.newLapTimer, 0);
    EXPECT_EQ(f.w.flags.newRecord, 1);
    lapPass(f.e);
    EXPECT_EQ(f.w.flags.newRecord, 0);
    EXPECT_EQ(f.w.flags.frameCounter, 3);
}

TEST_F(LapTest, WrongWayFlag)
{
    // Between the start gate and gate 1, whose midpoints lie along (1, 1).
    const Vec2 along = normalised({1, 1});
    const double forwards = kQuarterPi, backwards = kQuarterPi + kPi;
    const struct {
        const char* what;
        double speed, heading;
        uint8_t from, to;
    } cases[] = {
        {"driving back", -3, backwards, 0, 1},
        {"reversing back, facing forwards", -3, forwards, 0, 0},
        {"slowly back", -1.5, backwards, 0, 0},
        {"driving on", 3, forwards, 1, 0},
        {"reversing on, facing back", 3, backwards, 1, 1},
        {"standing", 0, backwards, 1, 1},
    };
    for (const auto& c : cases) {
        at(kPastStart);
        counter().wrongWay = c.from;
        at({600, 300, c.heading}, 0, c.speed * along);
        EXPECT_EQ(counter().wrongWay, c.to) << c.what;
        EXPECT_EQ(counter().nextNode, &f.gate(1)) << c.what;
    }
}

TEST(WrongWay, GatesOnOnePointLeaveItToTheSpeed)
{
    // The car stands between two gates whose midpoints lie `gap` apart along
    // x, facing back. With (nearly) no distance between them, which way the
    // car faces counts as 0 and the speed along the path decides; with none
    // at all there is no speed along the path and the flag stays.
    const struct {
        const char* what;
        double gap, speed;
        uint8_t from, to;
    } cases[] = {
        {"nearly one point, driving back", 0.00005, -3, 0, 1},
        {"nearly one point, driving on", 0.00005, 3, 1, 0},
        {"nearly one point, slowly back", 0.00005, -1.5, 0, 0},
        {"one point, driving back", 0, -3, 0, 0},
        {"one point, driving on", 0, 3, 1, 1},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        PathNode& behind = addPathNode(f.w, 500, 100, 500, 300);
        // With no gap the gate ahead is drawn the other way round, so that
        // the car has not passed it.
        PathNode& ahead = c.gap > 0 ? addPathNode(f.w, 500 + c.gap, 100, 500 + c.gap, 300)
                                    : addPathNode(f.w, 500, 300, 500, 100);
        RaceCar& car = f.car(500.00002, 200, kPi);
        car.velocity.fill({c.speed, 0});
        LapCounter& counter = *f.w.counters[0];
        counter.previousNode = &behind;
        counter.nextNode = &ahead;
        counter.wrongWay = c.from;
        lapPass(f.e);
        EXPECT_EQ(counter.nextNode, &ahead) << c.what;
        EXPECT_EQ(counter.wrongWay, c.to) << c.what;
    }
}

TEST_F(LapTest, ProgressFollowsThePath)
{
    at(kPastStart);
    EXPECT_NEAR(counter().progress, 50, 1e-6);
    at(kPastGate1);
    EXPECT_NEAR(counter().progress, 100 + f.gate(1).distance, 1e-6);
}

TEST(LapPath, AnOpenPathOrAGateWithoutWidthStopsNobody)
{
    // Gate 0 → gate 1 and no further; gate 2 has no width (no normal), so
    // it counts as passed at once. Nothing leaves the gates it has.
    RaceFixture f;
    PathNode& a = addPathNode(f.w, 100, 0, 100, 200);
    PathNode& b = addPathNode(f.w, 300, 0, 300, 200);
    PathNode& flat = addPathNode(f.w, 500, 100, 500, 100);
    linkPathNodes(a, b);
    linkPathNodes(b, flat);
    f.w.startNode = &a;
    accumulatePathDistances(f.w);
    EXPECT_EQ(flat.normal.x, 0);
    EXPECT_EQ(flat.normal.y, 0);
    RaceCar& car = f.car(50, 100);
    LapCounter& c = *f.w.counters[0];
    EXPECT_EQ(c.previousNode, nullptr); // the start gate has no gate before it
    for (double x : {150.0, 350.0, 600.0, 900.0, 50.0}) {
        RaceFixture::moveTo(car, x, 100, 0);
        lapPass(f.e);
    }
    EXPECT_TRUE(std::isfinite(c.progress));
    EXPECT_EQ(c.nextNode, &flat);
}

TEST(Places, FinishedByTimeThenLapsThenProgress)
{
    const struct {
        uint8_t finished;
        double finishTime;
        int32_t laps;
        double progress;
    } counters[] = {
        {0, 0, 1, 500},  // 3
        {1, 95.2, 2, 0}, // 1
        {0, 0, 2, 10},   // 2
        {1, 94.9, 2, 0}, // 0
        {0, 0, 1, 500},  // 4: equal to the first, later in the list
        {0, 0, -1, 900}, // 5
    };
    const int32_t places[] = {3, 1, 2, 0, 4, 5};
    RaceFixture f;
    for (const auto& c : counters) {
        f.car(1000, 1000);
        LapCounter& lc = *f.w.counters.back();
        lc.finished = c.finished;
        lc.lapStartTime = c.finishTime;
        lc.lapCount = c.laps;
        lc.progress = c.progress;
    }
    computePlaces(f.w);
    for (std::size_t i = 0; i < std::size(places); ++i)
        EXPECT_EQ(f.w.counters[i]->place, places[i]) << i;
    EXPECT_EQ(api::getCarPosition(f.e, 0), 3);
    f.w.followedCounter = f.w.counters[5].get();
    EXPECT_EQ(api::getCounterPosition(f.e), "6/6");
}

TEST_F(LapTest, CarsFinishingOnOneFrameArePlacedByTheirCorrectedTimes)
{
    f.car(kBeforeStart.x, 250);
    for (std::size_t i : {0u, 1u}) {
        at(kPastStart, i);
        roundTheTrack(i);
    }
    // Both cross on frame 600; car 1 was over the line earlier in the frame.
    f.w.flags.frameCounter = 600;
    RaceFixture::moveTo(*f.w.cars[0], 502, 200, 0, {10, 0});
    RaceFixture::moveTo(*f.w.cars[1], 508, 250, 0, {10, 0});
    lapPass(f.e);
    ASSERT_EQ(counter(0).finished + counter(1).finished, 2);
    EXPECT_NEAR(counter(0).lapStartTime, 20 - 0.2 / 30, 1e-9);
    EXPECT_NEAR(counter(1).lapStartTime, 20 - 0.8 / 30, 1e-9);
    EXPECT_EQ(counter(1).place, 0);
    EXPECT_EQ(counter(0).place, 1);
    // Finished cars keep their places, whatever the others do.
    f.car(kPastGate3.x, kPastGate3.y);
    counter(2).lapCount = 5;
    lapPass(f.e);
    EXPECT_EQ(counter(2).place, 2);
}

TEST(TrackRecord, ANewBestLapOfTheFollowedCarBeatsTheRecordInTheProfile)
{
    const struct {
        const char* record;
        double lap;
        bool beaten;
        const char* after;
    } cases[] = {
        {"00:00.00", 75.5, true, "01:15.50"}, // no record yet
        {"", 90, true, "01:30.00"},
        {"01:23.45", 80, true, "01:20.00"},
        {"01:23.45", 83.45, false, "01:23.45"},
        {"01:23.45", 90, false, "01:23.45"},
        {"9:59.99", 600, false, "9:59.99"}, // digits only: 95999 against 100000
        {"59:59.99", 600, true, "10:00.00"},
        // Any number of digits compares without overflowing.
        {"123456789012345678901234567890", 60, true, "01:00.00"},
        {"00000000000000000000000000001", 60, false, "00000000000000000000000000001"},
    };
    for (const auto& c : cases) {
        RaceFixture f;
        f.w.recordText = c.record;
        f.w.recordKey = "bestparis0";
        checkRecord(f.e, c.lap);
        EXPECT_EQ(f.w.recordText, c.after) << c.record << " " << c.lap;
        EXPECT_EQ(f.w.flags.newRecord, c.beaten);
        EXPECT_EQ(f.w.flags.recordBeaten, c.beaten);
        EXPECT_EQ(api::iniGet(f.e, "bestparis0"), c.beaten ? c.after : "");
        // The lap waits to be submitted to the score service either way.
        EXPECT_EQ(f.e.state<ScoreClient>().waitingTime, c.lap);
        EXPECT_EQ(api::ohsGetRecord(f.e), c.beaten);
        // The profile is written when the record falls.
        EXPECT_EQ(std::filesystem::exists(f.dir.path() / "profile/default.pro"), c.beaten);
    }
}

TEST_F(LapTest, OnlyTheFollowedCarsBestLapsReachTheRecord)
{
    f.car(kBeforeStart.x, 250);
    f.w.trackLaps = 5;
    f.w.recordText = "00:00.00";
    f.w.recordKey = "bestrome1R";
    // Car 1 laps first: the record stays.
    at(kPastStart, 1);
    roundTheTrack(1);
    f.w.flags.frameCounter = 600;
    at(kPastStart, 1);
    EXPECT_EQ(f.w.recordText, "00:00.00");
    // The followed car's first lap sets it; a slower lap does not.
    at(kPastStart);
    roundTheTrack();
    f.w.flags.frameCounter = 1500;
    at(kPastStart);
    EXPECT_EQ(f.w.recordText, "00:50.00");
    EXPECT_EQ(api::iniGet(f.e, "bestrome1R"), "00:50.00");
    EXPECT_EQ(f.w.flags.newRecord, 1);
    roundTheTrack();
    f.w.flags.frameCounter = 3100;
    at(kPastStart);
    EXPECT_EQ(f.w.recordText, "00:50.00");
    EXPECT_EQ(counter().bestLap, 0);
    // A faster one does.
    roundTheTrack();
    f.w.flags.frameCounter = 3997;
    at(kPastStart);
    EXPECT_EQ(counter().bestLap, 2);
    EXPECT_EQ(f.w.recordText, "00:29.90");
    EXPECT_EQ(api::getBestTime(f.e, -1), "00:29.90");
    EXPECT_EQ(api::getLastTime(f.e, -1), "00:29.90");
}

TEST(TimeTexts, MinutesSecondsAndHundredths)
{
    const struct {
        double seconds;
        const char* text;
    } hundredths[] = {
        {0, "00:00.00"},
        {61.05, "01:01.05"},
        {600, "10:00.00"},
        {6000, "100:00.00"},
        {9.5, "00:09.50"},
        {3599.5, "59:59.50"},
        {0.004, "00:00.00"},
        {0.07, "00:00.07"},
        {59.994, "00:59.99"},
        // Hundredths that round to 100 carry into the seconds.
        {59.996, "01:00.00"},
        {119.9999, "02:00.00"},
        {0.999, "00:01.00"},
        // Exactly ten of each field takes no leading zero.
        {10, "00:10.00"},
        {70.1, "01:10.10"},
        {600.1, "10:00.10"},
    };
    for (const auto& c : hundredths)
        EXPECT_EQ(hundredthsText(c.seconds), c.text) << c.seconds;

    const struct {
        int64_t seconds;
        const char* text;
    } whole[] = {{0, "00:00"},     {9, "00:09"},  {67, "01:07"}, {600, "10:00"},
                 {6000, "100:00"}, {59, "00:59"}, {10, "00:10"}, {70, "01:10"}};
    for (const auto& c : whole)
        EXPECT_EQ(minutesSecondsText(c.seconds), c.text) << c.seconds;

    EXPECT_EQ(integerText(0), "0");
    EXPECT_EQ(integerText(1234), "1234");
    EXPECT_EQ(integerText(-3), "");
}

// A car other than the followed one takes a steering of the next random draw
// scaled to -0.2..0.2 as it finishes, over the whole range of draws.
TEST(LapFinish, AnotherCarsSteeringComesFromTheNextDraw)
{
    for (uint32_t seed : {1u, 12345u, 123456789u, 99999u}) {
        RaceFixture f;
        f.squareTrack();
        f.car(kBeforeStart.x, kBeforeStart.y);
        f.car(kBeforeStart.x, 250);
        f.w.trackLaps = 1;
        const auto at = [&](const Pose& p, Vec2 v = {}) {
            RaceFixture::moveTo(*f.w.cars[1], p.x, p.y, p.heading, v);
            lapPass(f.e);
        };
        for (const Pose& p : {kPastStart, kPastGate1, kPastGate2, kPastGate3})
            at(p);
        f.e.random.Seed(seed);
        CrtRandom draw(seed);
        at(kPastStart, {10, 0});
        ASSERT_EQ(f.w.counters[1]->finished, 1) << seed;
        EXPECT_DOUBLE_EQ(f.w.cars[1]->steering, draw.Next() / 32767.0 * 0.4 - 0.2) << seed;
    }
}
