// A frame read without its picture counts the same as one read with it;
// only the picture is left out. The report keeps the draws for the one
// frame whose picture it writes.
#include "FrameViewFixture.h"

namespace {

class FramePictureKept : public FrameViewAttribution {};

TEST_F(FramePictureKept, AFrameReadWithoutItsPictureCountsTheSameAndDrawsNothing)
{
    FrameView with;
    Frame(WholeScene(), &with);
    ASSERT_TRUE(with.DrewFollowedCar());
    const std::string picture = with.Svg(device_->Standin(), 640, 480);
    ASSERT_NE(picture.find("class=\"scenery\""), std::string::npos);

    FrameView without;
    without.Read(device_->Standin(), drawn_, meshDraws_, cast_, false);
    EXPECT_EQ(without.DrawsByKind(), with.DrawsByKind());
    EXPECT_EQ(without.DrawCalls(), with.DrawCalls());
    EXPECT_EQ(without.DrewFollowedCar(), with.DrewFollowedCar());
    EXPECT_EQ(without.DrewOtherCar(), with.DrewOtherCar());
    EXPECT_EQ(without.DrewScenery(), with.DrewScenery());
    EXPECT_EQ(without.DrewInterface(), with.DrewInterface());
    const std::string none = without.Svg(device_->Standin(), 640, 480);
    for (const char* kind : {"class=\"scenery\"", "class=\"cars\"", "class=\"interface\"", "class=\"other\""})
        EXPECT_EQ(none.find(std::string("<path ") + kind), std::string::npos) << kind;

    // The next frame read with its picture shows it again.
    without.Read(device_->Standin(), drawn_, meshDraws_, cast_, true);
    EXPECT_EQ(without.Svg(device_->Standin(), 640, 480), picture);
}

} // namespace
