#include "PAITask.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PPhysicData.h"
#include "PSpline.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(AITaskTest, RecordsStartWithTheirValuesAndTheClock)
{
    EngineClock = 12.5;
    AI_Vehicle v;
    EngineClock = 0;
    EXPECT_EQ(v.GetTypeName(), "AI_Vehicle");
    EXPECT_EQ(v.factor, 1.0f);
    EXPECT_EQ(v.range, 30.0f);
    EXPECT_EQ(v.birthTime, 12.5f);
    EXPECT_EQ(v.reversed, 0);
    EXPECT_FALSE(v.heldCar.IsValid());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(v.pathNodes[i], nullptr);
        EXPECT_EQ(v.levelPaths[i], nullptr);
    }

    CPAITask task;
    EXPECT_EQ(task.GetPriority(), 100);
    EXPECT_EQ(task.trafficActive, 1);
    EXPECT_EQ(task.transportCount, 0);
}

TEST(AITaskTest, UpdateTakesTheCarsStateAndHoldsTheCar)
{
    const int32_t scale = MassScale;
    MassScale = 2;
    CPGameObject car("car"), other("other");
    auto physics = std::make_unique<CPPhysicData>(&car);
    physics->SetBoxInertia(2, 1, 4, 900);
    car.SetPhysicData(std::move(physics));
    car.SetPosition({3, 4, 5});

    AI_Vehicle v;
    v.Update(&car, {0, -3, 4}, -17.5f, &other, -2, 9);
    EXPECT_EQ(v.min, -2);
    EXPECT_EQ(v.max, 9);
    EXPECT_EQ(v.mass, 450.0f);
    EXPECT_EQ(v.position, D3DXVECTOR3(3, 4, 5));
    EXPECT_EQ(v.heading, D3DXVECTOR3(0, -1, 0)); // flattened, unit
    EXPECT_EQ(v.speed, 17.5f);
    EXPECT_EQ(v.heldCar.Get(), &other);

    v.Update(&car, {1, 0, 0}, 2.0f, &car, 0, 0);
    EXPECT_EQ(v.heldCar.Get(), &car);
    v.ReleaseCar();
    EXPECT_FALSE(v.heldCar.IsValid());
    MassScale = scale;
}

// Indices below 5 address the opponents, from 5 on the traffic at index - 5;
// anything past the lists reaches nobody.
TEST(AITaskTest, IndicesAddressOpponentsThenTraffic)
{
    CPGameObject car("car");
    CPAITask task;
    task.CreateVehicles(2);
    ASSERT_EQ(task.opponents.size(), 5u);
    ASSERT_EQ(task.traffic.size(), 2u);
    EXPECT_EQ(task.GetVehicle(4), task.opponents[4].Get());
    EXPECT_EQ(task.GetVehicle(5), task.traffic[0].Get());
    EXPECT_EQ(task.GetVehicle(6), task.traffic[1].Get());
    EXPECT_EQ(task.GetVehicle(7), nullptr);
    EXPECT_EQ(task.GetVehicle(-1), nullptr);

    CPLine node;
    task.SetVehiclePathNode(6, AI_Vehicle::kRightPath, &node);
    task.SetVehiclePathNode(0, 3, &node); // no such slot
    task.SetVehiclePathNode(9, 0, &node); // no such record
    EXPECT_EQ(task.GetVehicle(6)->pathNodes[1], &node);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(task.GetVehicle(0)->pathNodes[i], nullptr);

    task.UpdateVehicle(5, &car, {1, 0, 0}, 4.0f, &car, 1, 2);
    task.UpdateVehicle(12, &car, {1, 0, 0}, 4.0f, &car, 1, 2);
    EXPECT_EQ(task.GetVehicle(5)->heldCar.Get(), &car);
    EXPECT_EQ(task.GetVehicle(5)->speed, 4.0f);
    EXPECT_FALSE(task.GetVehicle(0)->heldCar.IsValid());
}

TEST(AITaskTest, ClearVehiclesLetsTheCarsGoAndEmptiesBothLists)
{
    CPGameObject car("car");
    CPAITask task;
    task.CreateVehicles(1);
    for (int i = 0; i < 6; ++i)
        task.UpdateVehicle(i, &car, {1, 0, 0}, 1.0f, &car, 0, 0);
    task.ClearVehicles();
    EXPECT_TRUE(task.opponents.empty());
    EXPECT_TRUE(task.traffic.empty());
    EXPECT_EQ(task.GetVehicle(0), nullptr);
    task.CreateVehicles(0);
    EXPECT_EQ(task.opponents.size(), 5u);
    EXPECT_TRUE(task.traffic.empty());
}

} // namespace
