// A record that lists where the calls a frame view follows lie reads as one
// that does not: the view passes the other calls by, and reads the whole log
// when the record lists fewer kinds than it follows.
#include "FrameViewFixture.h"

namespace {

using d3d_standin::Call;

constexpr uint64_t Bit(Call c)
{
    return uint64_t{1} << static_cast<unsigned>(c);
}

class FrameListedCalls : public FrameViewAttribution {};

TEST_F(FrameListedCalls, ARecordListingTheCallsReadsAsOneThatDoesNot)
{
    const uint64_t all = (uint64_t{1} << static_cast<unsigned>(Call::Count)) - 1;
    const struct {
        const char* what;
        uint64_t kinds;
    } listings[] = {
        {"the kinds followed", FrameView::kFollowedCalls},
        {"every kind", all},
        {"without the transforms", FrameView::kFollowedCalls & ~Bit(Call::SetTransform)},
        {"without Present", FrameView::kFollowedCalls & ~Bit(Call::Present)},
    };
    for (const bool present : {true, false}) {
        device_->Standin().ListCalls(0);
        FrameView plain;
        Frame(WholeScene(), &plain, present);
        ASSERT_EQ(plain.DrewFollowedCar(), present);
        ASSERT_EQ(plain.DrewScenery(), present);
        const std::string picture = plain.Svg(device_->Standin(), 640, 480);
        for (const auto& listing : listings) {
            SCOPED_TRACE(std::string(listing.what) + (present ? ", presented" : ", not presented"));
            device_->Standin().ListCalls(listing.kinds);
            FrameView listed;
            listed.Read(device_->Standin(), drawn_, meshDraws_, cast_);
            EXPECT_EQ(listed.DrawsByKind(), plain.DrawsByKind());
            EXPECT_EQ(listed.DrawCalls(), plain.DrawCalls());
            EXPECT_EQ(listed.DrewFollowedCar(), plain.DrewFollowedCar());
            EXPECT_EQ(listed.DrewScenery(), plain.DrewScenery());
            EXPECT_EQ(listed.DrewInterface(), plain.DrewInterface());
            EXPECT_EQ(listed.Svg(device_->Standin(), 640, 480), picture);
        }
    }
}

} // namespace
