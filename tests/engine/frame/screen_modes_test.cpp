// Screen modes: the walk over the device's modes.
#include "display.h"
#include "screen_modes.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// The fixture gives the display three modes, ordered by width, before each test and resets them
// afterwards, so no test sees another test's list.
class ScreenModesTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // The walk returns the modes in this order, so the expected table in the walk test must
        // list them the same way.
        display_standin::SetModes({{640, 480, 16, 60}, {800, 600, 32, 75}, {1024, 768, 32, 85}});
    }
    void TearDown() override { display_standin::Reset(); }
    Engine e;
};

} // namespace

TEST_F(ScreenModesTest, WalksEveryModeThenRewinds)
{
    // Before the first scrresInit there is no record: everything answers 0.
    EXPECT_EQ(api::scrresRetrieveNext(e), 0);
    EXPECT_EQ(api::scrresGetWidth(e), 0);
    EXPECT_EQ(api::scrresGetFreq(e), 0);

    ASSERT_EQ(api::scrresInit(e), 1);
    struct Expected {
        double width, height, depth, freq;
    };
    const Expected modes[] = {{640, 480, 16, 60}, {800, 600, 32, 75}, {1024, 768, 32, 85}};
    // Two rounds prove the rewind: after the third mode the call answers 0, and the next call
    // starts again at 640 by 480.
    for (int round = 0; round < 2; ++round) {
        for (const auto& m : modes) {
            ASSERT_EQ(api::scrresRetrieveNext(e), 1);
            EXPECT_EQ(api::scrresGetWidth(e), m.width);
            EXPECT_EQ(api::scrresGetHeight(e), m.height);
            EXPECT_EQ(api::scrresGetDepth(e), m.depth);
            EXPECT_EQ(api::scrresGetFreq(e), m.freq);
        }
        // The end of the walk rewinds it: the next call retrieves mode 0 again.
        EXPECT_EQ(api::scrresRetrieveNext(e), 0);
    }
}

TEST_F(ScreenModesTest, ASecondInitKeepsTheRecordAndRestarts)
{
    api::scrresInit(e);
    // The pointer is kept so the test can check that a second init reuses the same record.
    const DEVMODEW* record = e.state<ScreenModes>().record.get();
    EXPECT_EQ(record->dmSize, sizeof(DEVMODEW));
    api::scrresRetrieveNext(e);
    api::scrresRetrieveNext(e);
    // Two retrieves land on the second mode, 800 wide. After the re-init, a single retrieve gives
    // 640, which shows that init restarts the walk.
    EXPECT_EQ(api::scrresGetWidth(e), 800);
    api::scrresInit(e);
    EXPECT_EQ(e.state<ScreenModes>().record.get(), record);
    api::scrresRetrieveNext(e);
    EXPECT_EQ(api::scrresGetWidth(e), 640);
}
