// The race-state exports of the built library before any race is loaded: the
// host gets numbers and texts, never a crash, whatever it passes.
#include "test_support.h"

#include <cmath>
#include <limits>

using namespace enginetest;

TEST(RaceExports, AnEmptyWorldAnswersEveryGetter)
{
    EngineLibrary lib;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(lib.number("getCarNumb"), 0);
    EXPECT_EQ(lib.number("getCounterNumb"), 0);
    EXPECT_EQ(lib.number("getCarTracePop"), -1);
    // Indices outside the (empty) lists, and the followed car of no race.
    for (double i : {0.0, 2.9, -1.0, nan, 1e300}) {
        EXPECT_EQ(lib.number("getCarX", i), 0);
        EXPECT_EQ(lib.number("getCarRot", i), 0);
        EXPECT_EQ(lib.number("getCarFinished", i), 0);
        EXPECT_EQ(lib.number("getMapCarX", i), 0);
        EXPECT_EQ(lib.number("getRoundTimePlayer", i, 0.0), 0);
        EXPECT_EQ(lib.text("getTime", i), "");
        EXPECT_EQ(lib.text("getCounterModel", i), "");
        EXPECT_EQ(lib.number("getCarPosition", i), 0);
    }
    EXPECT_EQ(lib.number("getCarSpeed"), 0);
    EXPECT_EQ(lib.number("getCarSpeedRel"), 0);
    EXPECT_EQ(lib.text("getCounterPosition"), "");
    EXPECT_EQ(lib.text("getCounterRound"), "");
    EXPECT_EQ(lib.number("getFinished"), 0);
    EXPECT_EQ(lib.number("setCarTurn", 1.0), 0);
    EXPECT_EQ(lib.number("setCarAccel", nan), 0);
    EXPECT_EQ(lib.text("getRecord"), "");
    EXPECT_EQ(lib.number("getCameraZ"), 0);
    // An empty map divides in doubles and comes back as not a number.
    EXPECT_TRUE(std::isnan(lib.number("getMapRatio")));
}

TEST(RaceExports, TheStartFlagAndTheCountdown)
{
    EngineLibrary lib;
    EXPECT_EQ(lib.number("setStarted"), 0);
    EXPECT_EQ(lib.number("getStarted"), 1);
    EXPECT_EQ(lib.number("getCountDown"), 0);
    EXPECT_EQ(lib.number("getNewLap"), 0);
    EXPECT_EQ(lib.number("getNewRecord"), 0);
    lib.number("destruct");
    EXPECT_EQ(lib.number("getCarNumb"), 0);
}
