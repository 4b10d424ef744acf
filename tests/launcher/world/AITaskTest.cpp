#include "PAITask.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PSpline.h"
#include "PlayerScene.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The process state of a test: nothing made, a context to make things in.
class AITaskTest : public ::testing::Test {
  protected:
    LauncherContext& Context() { return state_.Context(); }

  private:
    ProcessState state_;
};

TEST_F(AITaskTest, RecordsStartWithTheirValuesAndTheClock)
{
    ProcessContext().clocks.engineClock = 12.5;
    AI_Vehicle v{Context()};
    ProcessContext().clocks.engineClock = 0;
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

    CPAITask task{Context()};
    EXPECT_EQ(task.GetPriority(), 100);
    EXPECT_EQ(task.trafficActive, 1);
    EXPECT_EQ(task.transportCount, 0);
}

TEST_F(AITaskTest, UpdateTakesTheCarsStateAndHoldsTheCar)
{
    const int32_t scale = ProcessContext().objects.massScale;
    ProcessContext().objects.massScale = 2;
    CPGameObject car(ProcessContext().objects, "car"), other(ProcessContext().objects, "other");
    auto physics = std::make_unique<CPPhysicData>(ProcessContext().objects, &car);
    physics->SetBoxInertia(2, 1, 4, 900);
    car.SetPhysicData(std::move(physics));
    car.SetPosition({3, 4, 5});

    AI_Vehicle v{Context()};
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
    ProcessContext().objects.massScale = scale;
}

// A reversed race marks the record at its first update, for good; a path
// node refreshes the record's view of the level's three paths.
TEST_F(AITaskTest, RecordsTakeTheReversedRaceAndTheLevelsPaths)
{
    CPGameObject car(ProcessContext().objects, "car");
    CPSpline centre(Context().objects), left(Context().objects), right(Context().objects);
    AI_Vehicle v{Context()};
    {
        CPLevel level(Context());
        level.MakeCurrent();
        level.SetReversed(true);
        v.Update(&car, {1, 0, 0}, 1.0f, &car, 0, 0);
        EXPECT_EQ(v.reversed, 1);
        level.SetReversed(false);
        v.Update(&car, {1, 0, 0}, 1.0f, &car, 0, 0);
        EXPECT_EQ(v.reversed, 1);

        level.SetPath(&centre);
        level.SetLeftPath(&left);
        level.SetRightPath(&right);
        CPLine node;
        v.SetPathNode(7, &node);
        EXPECT_EQ(v.levelPaths[0], &centre);
        EXPECT_EQ(v.levelPaths[1], &left);
        EXPECT_EQ(v.levelPaths[2], &right);
        level.SetPath(nullptr);
        level.SetLeftPath(nullptr);
        level.SetRightPath(nullptr);
    }
    v.SetPathNode(0, nullptr); // no level: no paths
    EXPECT_EQ(v.levelPaths[0], nullptr);
    v.ReleaseCar();
}

// A task made in a context of its own hands that context to its records:
// they read its running level, not the process's.
TEST_F(AITaskTest, RecordsReadTheRunningLevelOfTheTasksContext)
{
    LauncherContext own;
    CPAITask task{own};
    task.CreateVehicles(0);
    CPSpline mine(own.objects), theirs(Context().objects);
    CPLevel ownLevel(own), processLevel(Context());
    ownLevel.MakeCurrent();
    processLevel.MakeCurrent();
    ownLevel.SetPath(&mine);
    processLevel.SetPath(&theirs);
    CPLine node;
    task.SetVehiclePathNode(0, AI_Vehicle::kCentrePath, &node);
    EXPECT_EQ(task.GetVehicle(0)->levelPaths[0], &mine);
    ownLevel.SetPath(nullptr);
    processLevel.SetPath(nullptr);
}

// Indices below 5 address the opponents, from 5 on the traffic at index - 5;
// anything past the lists reaches nobody.
TEST_F(AITaskTest, IndicesAddressOpponentsThenTraffic)
{
    CPGameObject car(ProcessContext().objects, "car");
    CPAITask task{Context()};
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

TEST_F(AITaskTest, ClearVehiclesLetsTheCarsGoAndEmptiesBothLists)
{
    CPGameObject car(ProcessContext().objects, "car");
    CPAITask task{Context()};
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

namespace {

D3DXQUATERNION Facing(float heading)
{
    // Forward is local -y: a turn of heading + pi/2 about z points it there.
    const float a = heading + 1.5707964f;
    return {0, 0, std::sin(a / 2), std::cos(a / 2)};
}

// A ring of nodes 10 units long: east along y = 0 from x = 0 to 200, north
// along x = 200 to y = 200, and straight back to the start.
constexpr int kRingNodes = 40;
void BuildRing(CPLine (&nodes)[kRingNodes])
{
    std::vector<Vector3> corners;
    for (int i = 0; i < 20; ++i)
        corners.push_back({10.0f * i, 0, 0});
    for (int i = 0; i < 20; ++i)
        corners.push_back({200, 10.0f * i, 0});
    for (int i = 0; i < kRingNodes; ++i) {
        CPLine& n = nodes[i];
        n.A = corners[i];
        n.B = i + 1 < kRingNodes ? corners[i + 1] : Vector3(10.0f * 19, 0, 0); // back near the start
        n.centre = (n.A + n.B) * 0.5f;
        n.next = &nodes[(i + 1) % kRingNodes];
        n.prev = &nodes[(i + kRingNodes - 1) % kRingNodes];
    }
}

// The ring, and the task with one opponent record and one traffic record
// driving the cars given, the level started.
class AIDrivingTest : public ::testing::Test {
  protected:
    static constexpr int kCount = kRingNodes;

    void SetUp() override
    {
        BuildRing(nodes_);
        task_.CreateVehicles(1);
        ProvideGameData(state_, StatePart::kGameData, state_.Context(), state_.Context(),
                        std::make_unique<GameData>(ProcessContext().files))
            ->levelStarted = 1;
    }

    LauncherContext& Context() { return state_.Context(); }

    struct Inputs {
        float throttle, steering;
    };
    // The inputs the driver gives a car at the position, heading and speed.
    Inputs Drive(const Vector3& at, float heading, bool reversed = false, int index = 0,
                 int slot = AI_Vehicle::kCentrePath, float speed = 10.0f)
    {
        CPPlayer car{Context()};
        car.SetPosition(at);
        car.SetRotation(Facing(heading));
        car.throttleInput = car.steeringInput = -9;
        AI_Vehicle& record = *task_.GetVehicle(index);
        record.heldCar = &car;
        record.reversed = reversed ? 1 : 0;
        record.speed = speed;
        record.nearestNode = nullptr;
        task_.SetVehiclePathNode(index, slot, &nodes_[0]);
        task_.Update();
        record.ReleaseCar();
        return {car.throttleInput, car.steeringInput};
    }

    ProcessState state_;
    CPLine nodes_[kCount];
    CPAITask task_{Context()};
};

// The driver aims at the path ahead of the car: positive steering turns the
// car clockwise (seen from above), so a car left of the path steers positive;
// it brakes for a bend it is too fast for and turns round when it faces
// away from the path.
TEST_F(AIDrivingTest, SteersTowardsThePathAheadAndSlowsForBends)
{
    struct Case {
        const char* what;
        Vector3 at;
        float heading;
        bool reversed;
        float speed;
        float throttle;
        int steering; // its sign; 2 means full lock either way
    } cases[] = {
        {"on the path, along it", {50, 0, 0}, 0, false, 10, 1, 0},
        {"left of the path", {50, 3, 0}, 0, false, 10, 1, 1},
        {"right of the path", {50, -3, 0}, 0, false, 10, 1, -1},
        {"facing back", {50, 0, 0}, kPi, false, 10, 0.5f, 2},
        // Facing back, the car turns the short way round: towards the side
        // the path ahead lies on.
        {"facing back, left of the path", {50, 3, 0}, kPi, false, 10, 0.5f, -1},
        {"facing back, right of the path", {50, -3, 0}, kPi, false, 10, 0.5f, 1},
        {"reversed, facing back", {50, 0, 0}, kPi, true, 10, 1, 0},
        {"slow, before the corner", {150, 0, 0}, 0, false, 10, 1, 0},
        {"fast, before the corner", {150, 0, 0}, 0, false, 30, -1, 0},
        {"fast, far from the corner", {20, 0, 0}, 0, false, 15, 1, 0},
        // 90 units before the right-angle corner (nodes 10 long): the corner
        // holds v^2 = 5 * 10 / (pi / 2), and braking at 4 units/s^2 over 90
        // units allows v^2 = 31.83 + 2 * 4 * 90, v = 27.42. Above it the car
        // coasts, 3 over it brakes.
        {"25, 90 before the corner", {101, 0, 0}, 0, false, 25, 1, 0},
        {"29, 90 before the corner", {101, 0, 0}, 0, false, 29, 0, 0},
        {"31, 90 before the corner", {101, 0, 0}, 0, false, 31, -1, 0},
        // The same corner met the other way round in a reversed race, coming
        // down x = 200.
        {"reversed, 25, 90 before the corner", {200, 99, 0}, -kPi / 2, true, 25, 1, 0},
        {"reversed, 29, 90 before the corner", {200, 99, 0}, -kPi / 2, true, 29, 0, 0},
        {"reversed, 31, 90 before the corner", {200, 99, 0}, -kPi / 2, true, 31, -1, 0},
    };
    const uint32_t before = ProcessContext().random.State();
    for (const Case& c : cases) {
        const auto [throttle, steering] =
            Drive(c.at, c.heading, c.reversed, 0, AI_Vehicle::kCentrePath, c.speed);
        EXPECT_NEAR(throttle, c.throttle, 1e-4f) << c.what;
        if (c.steering == 2)
            EXPECT_NEAR(std::fabs(steering), 1.0f, 1e-4f) << c.what;
        else if (c.steering == 0)
            EXPECT_NEAR(steering, 0.0f, 1e-4f) << c.what;
        else
            EXPECT_GT(steering * static_cast<float>(c.steering), 0.01f) << c.what;
    }
    EXPECT_EQ(ProcessContext().random.State(), before) << "no random draws";
}

// The nearest node is walked to from the last one while the car stays
// near it; a car far from it (put back on the track) is looked for round the
// whole ring. Beside the long closing node, a walk from node 25 stops at
// node 29, one node off; the node nearest is the closing one.
TEST_F(AIDrivingTest, ACarFarFromItsLastNodeIsLookedForRoundTheRing)
{
    struct Case {
        int last;
        int nearest;
    } cases[] = {{25, 39}, {28, 29}, {-1, 39}};
    for (const Case& c : cases) {
        CPPlayer car{Context()};
        car.SetPosition({196, 95, 0});
        car.SetRotation(Facing(kPi / 2));
        CPLine* nearest = c.last < 0 ? nullptr : &nodes_[c.last];
        AIDrive(car, &nodes_[0], nearest, false, 10);
        EXPECT_EQ(nearest, &nodes_[c.nearest]) << "from node " << c.last;
    }
}

// Racers follow the centre path, traffic the right path; a record without
// its path or without a car gives no input.
TEST_F(AIDrivingTest, RacersUseTheCentrePathTrafficTheRight)
{
    EXPECT_NEAR(Drive({50, 0, 0}, 0, false, 0, AI_Vehicle::kCentrePath).throttle, 1.0f, 1e-4f);
    EXPECT_NEAR(Drive({50, 0, 0}, 0, false, 5, AI_Vehicle::kRightPath).throttle, 1.0f, 1e-4f);
    task_.GetVehicle(1)->pathNodes[0] = nullptr;
    EXPECT_EQ(Drive({50, 0, 0}, 0, false, 1, AI_Vehicle::kRightPath).throttle, -9.0f);
    task_.GetVehicle(5)->pathNodes[1] = nullptr;
    EXPECT_EQ(Drive({50, 0, 0}, 0, false, 5, AI_Vehicle::kCentrePath).throttle, -9.0f);
    task_.Update(); // no cars held: nothing to do
}

// Until the level has started every held car gets a closed throttle and
// straight wheels, whatever its path.
TEST_F(AIDrivingTest, CarsWaitForTheStart)
{
    Context().gameData->levelStarted = 0;
    const Inputs held = Drive({50, 3, 0}, 0);
    EXPECT_EQ(held.throttle, 0.0f);
    EXPECT_EQ(held.steering, 0.0f);
    EXPECT_TRUE(task_.GetVehicle(0)->holding);
    Context().gameData->levelStarted = 1;
    EXPECT_GT(Drive({50, 3, 0}, 0).steering, 0.01f);
    EXPECT_FALSE(task_.GetVehicle(0)->holding);
}

// Cars built with their simulation and body, on the ring.
class AICarDataTest : public player_test::PlayerScene {
  protected:
    void SetUp() override
    {
        PlayerScene::SetUp();
        BuildRing(nodes_);
    }
    CPLine nodes_[kRingNodes];
};

// The bend speed comes from the grip the car was built with: its two front
// wheels' side friction on its body's mass. 10 units before the right-angle
// corner (nodes 10 long) a grip of a holds v^2 = a * 10 / (pi / 2) + 2 * 4 *
// 10: v = 10.58 for the demo car's 2 * 100 / 40 = 5, 14.40 for a grip of 20,
// 9.63 for a grip of 2. Above that the car coasts, 3 over it brakes.
TEST_F(AICarDataTest, BendSpeedFollowsTheCarsFrontGripAndMass)
{
    struct Case {
        float mass, frontFriction, speed, throttle;
    } cases[] = {
        {40, 100, 10, 1}, {40, 100, 13, 0}, {40, 400, 13, 1}, {10, 100, 13, 1}, {100, 100, 13, -1},
    };
    for (const Case& c : cases) {
        CPPlayer* car = Car({185, 0, 1}, c.mass);
        ASSERT_NE(car->GetCar(), nullptr);
        car->GetCar()->frontFriction = c.frontFriction;
        car->SetRotation(Facing(0));
        CPLine* nearest = nullptr;
        const AIDriveInput input = AIDrive(*car, &nodes_[0], nearest, false, c.speed);
        EXPECT_EQ(nearest, &nodes_[18]);
        EXPECT_NEAR(input.throttle, c.throttle, 1e-4f)
            << "mass " << c.mass << ", friction " << c.frontFriction << ", speed " << c.speed;
    }
}

// Before the start the driver holds the car on its brake and lets it go at
// the start; a locked car's brake is its lock's, whatever the driver does.
TEST_F(AICarDataTest, TheDriverHoldsTheBrakeUntilTheStartUnlessTheCarIsLocked)
{
    struct Case {
        bool locked;
        bool heldBefore, heldAfter;
    } cases[] = {{false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        CPPlayer* car = Car({50, 0, 1});
        car->SetLocked(c.locked);
        CPAITask task{Context()};
        task.CreateVehicles(0);
        task.GetVehicle(0)->heldCar = car;
        Context().gameData->levelStarted = 0;
        task.Update();
        EXPECT_EQ(car->GetCar()->holdBrake, c.heldBefore) << c.locked;
        Context().gameData->levelStarted = 1;
        task.Update();
        EXPECT_EQ(car->GetCar()->holdBrake, c.heldAfter) << c.locked;
        task.ClearVehicles();
    }
}

} // namespace
