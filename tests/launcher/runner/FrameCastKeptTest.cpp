// The cast of the running level, filled frame after frame, keeps its cars
// only while they are what a cast filled afresh would hold: each thing the
// cars are found from, changed alone, is seen in the next fill.
#include "PFrameView.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "SceneTestSupport.h"
#include "running_level.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class FrameCastKept : public ::testing::Test {
  protected:
    CPPlayer* Car(int vertices)
    {
        CPPlayer* car = level_->Own(std::make_unique<CPPlayer>(context_));
        TestScene::GiveMesh(car, vertices, {});
        return car;
    }
    // The cast filled again equals one filled afresh.
    void ExpectAsFresh(const char* what)
    {
        SCOPED_TRACE(what);
        CurrentFrameCast(&cast_, context_);
        FrameCast fresh;
        CurrentFrameCast(&fresh, context_);
        EXPECT_EQ(cast_.cars, fresh.cars);
        EXPECT_EQ(cast_.carShadows, fresh.carShadows);
        EXPECT_EQ(cast_.carParts, fresh.carParts);
    }

    // Fresh for the test, and taken down after what follows.
    ProcessState state_;
    LauncherContext& context_ = state_.Context();
    std::unique_ptr<CPLevel> level_ = MakeRunningLevel<CPLevel>(context_);
    TestScene scene_;
    FrameCast cast_;
};

TEST_F(FrameCastKept, EachThingTheCarsAreFoundFromIsSeenInTheNextFill)
{
    CPPlayer* player = Car(4);
    CPPlayer* rival = Car(5);
    CPPlayer* other = Car(3);
    CPGameObject* ghost = scene_.Mesh("ghost", 4, {});
    CPGameObject* shade = scene_.Mesh("shade", 4, {});
    CPGameObject* wheel = scene_.Mesh("wheel", 3, {}, player);
    CPLevel& fields = *level_;
    fields.SetPlayerCar(player);
    fields.SetOpponents({rival});
    CurrentFrameCast(&cast_, context_);
    ASSERT_EQ(cast_.cars, (std::vector<const CPGameObject*>{player, rival}));
    ASSERT_EQ(cast_.carParts[0].size(), 2u) << "the body and the wheel";
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the player's car", [&] { fields.SetPlayerCar(other); }},
        {"an opponent added", [&] { fields.AddOpponent(player); }},
        {"an opponent's place",
         [&] {
             fields.SetOpponents({player, rival});
         }},
        {"an opponent gone", [&] { fields.SetOpponents({player}); }},
        {"the ghost", [&] { fields.SetGhostCar(ghost); }},
        {"a car's shadow", [&] { player->shadow = CPObjectRef(shade); }},
        {"a part hidden", [&] { wheel->SetVisible(false); }},
        {"a part shown", [&] { wheel->SetVisible(true); }},
        {"a car listed twice", [&] { fields.AddOpponent(player); }},
        {"nothing", [] {}},
    };
    for (const Case& c : cases) {
        c.change();
        ExpectAsFresh(c.what);
    }
    EXPECT_EQ(cast_.carShadows[1], shade);
    // Without a level there are no cars.
    level_.reset();
    CurrentFrameCast(&cast_, context_);
    EXPECT_TRUE(cast_.cars.empty() && cast_.carShadows.empty() && cast_.carParts.empty());
}

TEST_F(FrameCastKept, ACastFilledByHandIsFilledAnew)
{
    CPPlayer* player = Car(4);
    level_->SetPlayerCar(player);
    // The right cars, with nothing said of what their parts were found for.
    cast_.cars = {player};
    cast_.carShadows = {nullptr};
    cast_.carParts = {{}};
    ExpectAsFresh("parts not found");
    EXPECT_EQ(cast_.carParts[0].size(), 1u);
    // The scene's lists are made anew each time, the cars kept or not.
    cast_.groundAndRoad = {player};
    cast_.interfaceCamera = 3;
    CurrentFrameCast(&cast_, context_);
    EXPECT_TRUE(cast_.groundAndRoad.empty());
    EXPECT_EQ(cast_.interfaceCamera, FrameDrawPass::kScreenCamera);
    EXPECT_EQ(cast_.cars.size(), 1u);
    // The cars as found, their shadows left out.
    cast_.carShadows.clear();
    ExpectAsFresh("shadows left out");
    // One car, then no level: none.
    level_.reset();
    CurrentFrameCast(&cast_, context_);
    EXPECT_TRUE(cast_.cars.empty() && cast_.carShadows.empty() && cast_.carParts.empty());
}

} // namespace
