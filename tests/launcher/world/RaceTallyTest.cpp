// The gates each racing car passed and the boosts it took: counted on arrival
// only, the gates in the race's order, and recorded by the race step for the
// player and the racing opponents.
#include "PRaceTally.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The frames of one car: the gates it stands in, frame by frame.
using GateFrames = std::vector<std::vector<int32_t>>;

} // namespace

TEST(RaceTally, AGateCountsWhenTheCarArrivesAtTheNextOneInRaceOrder)
{
    struct Case {
        const char* what;
        GateFrames frames;
        int32_t passed;
    };
    // The race meets the level's gates 2, 0, 1 in that order.
    const Case cases[] = {
        {"all in order, round and round", {{2}, {0}, {1}, {2}, {0}}, 5},
        {"the first gate of the race first", {{0}, {1}, {2}}, 1},
        {"standing in a gate several frames", {{2}, {2}, {2}, {}, {0}}, 2},
        {"back through the gate just passed", {{2}, {}, {2}, {}, {2}}, 1},
        {"one left out stops the count", {{2}, {1}, {0}, {1}}, 3},
        {"no gate", {{}, {}}, 0},
        {"a gate the level does not have", {{3}, {-1}, {2}}, 1},
        {"two gates at once", {{2, 0}, {}, {0}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RaceTally tally;
        tally.Start({2, 0, 1}, 2);
        for (const std::vector<int32_t>& gates : c.frames) {
            tally.NextFrame();
            for (int32_t g : gates)
                tally.InGate(0, g);
            tally.InGate(1, 0); // another car counts for itself
        }
        EXPECT_EQ(tally.GatesPassed(0), c.passed);
        EXPECT_EQ(tally.GatesPassed(1), 0);
    }
}

TEST(RaceTally, ABoostCountsEachArrivalOnItsArrow)
{
    RaceTally tally;
    tally.AddArrow("left");
    tally.AddArrow("right");
    tally.Start({}, 2);
    // Frame by frame, the arrows whose refill reached car 0.
    const std::vector<std::vector<size_t>> frames = {{0}, {0}, {}, {0, 1}, {1}, {}, {1}, {2}};
    for (const std::vector<size_t>& arrows : frames) {
        tally.NextFrame();
        for (size_t a : arrows) {
            tally.Refilled(0, a);
            tally.Refilled(0, a); // told twice in a frame: one arrival
        }
    }
    tally.Refilled(2, 0); // no such car
    EXPECT_EQ(tally.BoostsTaken(0), (std::vector<int32_t>{2, 2}));
    EXPECT_EQ(tally.BoostsTaken(1), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(tally.BoostsTaken(2), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(tally.ArrowNames(), (std::vector<std::string>{"left", "right"}));

    // A new race starts from nothing, the arrows kept; a car on an arrow at
    // the start arrives there.
    tally.Start({0}, 3);
    EXPECT_EQ(tally.Cars(), 3u);
    EXPECT_EQ(tally.BoostsTaken(0), (std::vector<int32_t>{0, 0}));
    tally.Refilled(2, 1);
    EXPECT_EQ(tally.BoostsTaken(2), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(tally.GatesPassed(3), 0);
}

TEST(GatesInRaceOrder, ByHowFarRoundFromTheStartTheRaceMeetsThem)
{
    struct Case {
        std::vector<int32_t> nodes;
        int32_t start, ring;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {{10, 2, 30}, 5, 40, {0, 2, 1}},
        // A gate at the start node is the first; one just behind it the last.
        {{4, 5, 39}, 5, 40, {1, 2, 0}},
        {{0, 39}, 0, 40, {0, 1}},
        // Gates without a node go last; gates at one node keep their order.
        {{-1, 7, 7, 3}, 0, 40, {3, 1, 2, 0}},
        // Without a ring, the listed order.
        {{3, 1, 2}, 0, 0, {0, 1, 2}},
        {{}, 0, 40, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GatesInRaceOrder(c.nodes, c.start, c.ring), c.order);
}
