// A generated level loaded with the Bullet kit: the cars settle on their
// wheels on the road, the paths lie on it, and a hard landing of the followed
// car plays "slam".
#include "PCar.h"
#include "PSpline.h"
#include "world_harness.h"

#include <gtest/gtest.h>

#include <cmath>

using testsupport::WorldHarness;

TEST(LevelOnBullet, CarsSettleOnTheirWheels)
{
    WorldHarness world(WorldHarness::Kit::Bullet, WorldHarness::Descriptions::Real);
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    ASSERT_TRUE(world.Context().kernel->AddTask(&world.World())); // as the race start does

    // The paths were snapped to the road.
    for (const auto& node : level.GetPath()->GetNodes())
        ASSERT_NEAR(node->centre.z, world.World().GetTerrainHeight(node->centre), 1e-4f);

    // The bodies move; the race step carries them to the cars.
    std::vector<neRigidBody*> cars{level.GetPlayerCar()->GetPhysicData()->GetRigidBody()};
    for (const CPRef<CPPlayer>& car : level.GetOpponents())
        cars.push_back(car->GetPhysicData()->GetRigidBody());
    for (neRigidBody* body : cars)
        ASSERT_NE(body, nullptr);
    for (int frame = 0; frame < 150; ++frame)
        world.RunFrame();
    std::vector<float> heights;
    for (neRigidBody* body : cars)
        heights.push_back(body->GetPos().z);
    for (int frame = 0; frame < 30; ++frame)
        world.RunFrame();
    for (size_t i = 0; i < cars.size(); ++i) {
        const float z = cars[i]->GetPos().z;
        EXPECT_NEAR(z, heights[i], 0.02f) << "car " << i << " has come to rest";
        // The body's box starts 0.1 above the car's origin: resting on the
        // wheels keeps it off the road.
        EXPECT_GT(z + 0.1f, 0.05f) << "car " << i;
        EXPECT_LT(z, 2.0f) << "car " << i;
    }
}

TEST(LevelOnBullet, TheFollowedCarsCrashSlams)
{
    WorldHarness world(WorldHarness::Kit::Bullet, WorldHarness::Descriptions::Real);
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    ASSERT_TRUE(world.Context().kernel->AddTask(&world.World()));
    for (int frame = 0; frame < 30; ++frame)
        world.RunFrame();
    EXPECT_EQ(world.slam.plays, 0);

    // Dropped hard onto the road.
    CPPlayer* player = level.GetFollowedCar();
    neRigidBody* body = player->GetPhysicData()->GetRigidBody();
    neV3 p = body->GetPos();
    p.z += 3.0f;
    body->SetPos(p);
    body->SetVelocity({0, 0, -40, 0});
    for (int frame = 0; frame < 60 && world.slam.plays == 0; ++frame)
        world.RunFrame();
    EXPECT_GT(world.slam.plays, 0);
}

TEST(LevelOnBullet, PathsFollowTheSlopeOfTheRoad)
{
    WorldHarness world(WorldHarness::Kit::Bullet, WorldHarness::Descriptions::Real);
    CPLevel& level = *world.InitLevel("level2");
    ASSERT_TRUE(world.loaded);
    // The road rises by 0.01 per unit of x: the east straight lies near 3.1,
    // the west one near 0.1.
    float low = 100, high = -100;
    for (const CPRef<CPSpline>& pathRef : {level.GetPath(), level.GetLeftPath(), level.GetRightPath()}) {
        const CPRef<CPSpline>* path = &pathRef;
        ASSERT_TRUE(path->IsValid());
        ASSERT_FALSE((*path)->GetNodes().empty());
        for (const auto& node : (*path)->GetNodes()) {
            low = std::min(low, node->centre.z);
            high = std::max(high, node->centre.z);
        }
    }
    EXPECT_NEAR(high, 3.1f, 0.25f);
    EXPECT_NEAR(low, 0.1f, 0.25f);
}
