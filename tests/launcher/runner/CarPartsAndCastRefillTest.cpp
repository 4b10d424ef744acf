// A car counts with each part shown by any draw of the main view, wherever
// the frame pass listed it; a cast filled anew holds only what was added
// since, with nothing left of the frame before.
#include "FrameViewFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST_F(FrameViewAttribution, APartShownBeforeItsCarsFirstListedMeshCounts)
{
    // The wheel reaches the screen in the interface pass, before the body's
    // draw: the car is whole. Without the wheel shown anywhere it is not.
    FrameView view;
    Frame({Written({{wheel_, FrameDrawPass::kScreenCamera}}, 40), Written({{car_}}, 12)}, &view);
    EXPECT_TRUE(view.DrewFollowedCar());
    Frame({Written({{car_}}, 12)}, &view);
    EXPECT_FALSE(view.DrewFollowedCar());
}

TEST_F(FrameViewAttribution, AListedMeshMissingLeavesTheCarUndrawnEvenWithoutItsParts)
{
    // A cast made without the parts: the frame pass's list alone tells, and
    // the wheel's vertices left at zero, not where the car is, break it.
    cast_ = FrameCast{};
    cast_.cars = {car_};
    cast_.carShadows = {nullptr};
    cast_.followed = car_;
    FrameView view;
    Frame({Written({{car_}}, 12), Written({{wheel_}}, 20)}, &view);
    EXPECT_TRUE(view.DrewFollowedCar());
    Frame({Written({{car_}}, 12), Written({{wheel_, 16, false}}, 20)}, &view);
    EXPECT_FALSE(view.DrewFollowedCar());
}

TEST_F(FrameViewAttribution, APieceOfACarNotWholeIsNotOutlinedAsThatCar)
{
    // The followed car second in the cast, its wheel never queued: its body
    // arrived, yet the picture does not mark it as the followed car.
    cast_ = FrameCast{};
    cast_.AddCar(rival_, nullptr);
    cast_.AddCar(car_, nullptr);
    cast_.followed = car_;
    FrameView view;
    Frame({Written({{car_}, {wheel_}}, 12)}, &view);
    const std::string marked = "<path class=\"cars\" data-car=\"followed\"";
    EXPECT_NE(view.Svg(device_->Standin(), 640, 480).find(marked), std::string::npos);
    Frame({Written({{car_}}, 12)}, &view);
    EXPECT_FALSE(view.DrewFollowedCar());
    EXPECT_EQ(view.Svg(device_->Standin(), 640, 480).find(marked), std::string::npos);
}

TEST_F(FrameViewAttribution, AClearedCastHoldsOnlyWhatWasAddedAfter)
{
    FrameCast cast;
    cast.AddCar(car_, post_);
    cast.AddCar(rival_, nullptr);
    cast.followed = car_;
    cast.groundAndRoad = {post_};
    cast.skyBuffers = {&cast};
    cast.interfaceCamera = 3;
    cast.hasShadowMatrix = true;
    cast.Clear();
    EXPECT_TRUE(cast.cars.empty() && cast.carShadows.empty() && cast.carParts.empty());
    EXPECT_TRUE(cast.groundAndRoad.empty() && cast.skyBuffers.empty());
    EXPECT_EQ(cast.followed, nullptr);
    EXPECT_EQ(cast.interfaceCamera, FrameDrawPass::kScreenCamera);
    EXPECT_FALSE(cast.hasShadowMatrix);
    // The rival's parts are not the car's: each list is filled anew.
    cast.AddCar(rival_, nullptr);
    cast.AddCar(car_, nullptr);
    FrameCast fresh;
    fresh.AddCar(rival_, nullptr);
    fresh.AddCar(car_, nullptr);
    EXPECT_EQ(cast.cars, fresh.cars);
    EXPECT_EQ(cast.carShadows, fresh.carShadows);
    EXPECT_EQ(cast.carParts, fresh.carParts);
}

} // namespace
