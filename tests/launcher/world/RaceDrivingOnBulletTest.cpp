// The computer drivers on the demo levels, on the Bullet kit: they wait for
// the start, keep every car over the road for whole races with traffic
// without one being put back on the track, and a reset never lands a car on
// another.
#include "PCar.h"
#include "PChaseCamera.h"
#include "PMathConstants.h"
#include "race_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using testsupport::HomeWatch;
using testsupport::RaceHarness;

// Whether a road triangle lies under the point (x, y).
bool OverRoad(const CPPhysicWorld& world, const Vector3& at)
{
    const TerrainCell cell = world.GetCell(at);
    int32_t count = 0;
    const int32_t* list = world.CellTriangles(cell.x, cell.y, count);
    const std::vector<neTriangle>& triangles = world.GetTriangleTable();
    const std::vector<neV3>& vertices = world.GetVertexTable();
    for (int32_t i = 0; list && i < count; ++i) {
        const neTriangle& t = triangles[static_cast<size_t>(list[i])];
        const neV3& a = vertices[static_cast<size_t>(t.indices[0])];
        const neV3& b = vertices[static_cast<size_t>(t.indices[1])];
        const neV3& c = vertices[static_cast<size_t>(t.indices[2])];
        const auto side = [&](const neV3& p, const neV3& q) {
            return (q.x - p.x) * (at.y - p.y) - (q.y - p.y) * (at.x - p.x);
        };
        const float s0 = side(a, b), s1 = side(b, c), s2 = side(c, a);
        if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0))
            return true;
    }
    return false;
}

// Every car of the race: the player's, then the opponent list (racers, then
// traffic).
std::vector<CPPlayer*> AllCars(const RaceHarness& race)
{
    std::vector<CPPlayer*> cars{race.level->GetPlayerCar().Get()};
    for (const CPRef<CPPlayer>& car : race.level->GetOpponents())
        cars.push_back(car.Get());
    return cars;
}

struct RoadWatch {
    std::vector<float> cooldown;
    std::vector<std::string> faults;

    // Records a car that is off the road or was put back on the track.
    void Check(RaceHarness& race)
    {
        const std::vector<CPPlayer*> cars = AllCars(race);
        cooldown.resize(cars.size(), 0.0f);
        for (size_t k = 0; k < cars.size(); ++k) {
            const Vector3& at = cars[k]->GetPositionRef();
            char where[160];
            std::snprintf(where, sizeof(where), "car %zu frame %d at (%.1f, %.1f, %.1f)", k, race.frame, at.x,
                          at.y, at.z);
            if (!OverRoad(race.world.World(), at))
                faults.push_back(std::string("off the road: ") + where);
            if (cars[k]->resetCooldown > cooldown[k])
                faults.push_back(std::string("reset: ") + where);
            cooldown[k] = cars[k]->resetCooldown;
        }
    }
};

// The lap times of the racing cars from their crossings of the start line,
// for the record.
void PrintLapTimes(const RaceHarness& race, const HomeWatch& home, const std::string& level)
{
    const auto racers = static_cast<int32_t>(race.RacingCars().size());
    for (int32_t car = -1; car + 1 < racers; ++car) {
        const int32_t id = car < 0 ? CPLevel::kPlayerPlaceId : car;
        const std::vector<int32_t> list = home.Frames(id);
        std::string line = level + (car < 0 ? " player" : " car " + std::to_string(car)) + ":";
        for (size_t i = 1; i < list.size(); ++i) {
            char lap[32];
            std::snprintf(lap, sizeof(lap), " %.2f", (list[i] - list[i - 1]) / 30.0);
            line += lap;
        }
        std::printf("%s\n", line.c_str());
    }
}

class DemoLevelRace : public ::testing::TestWithParam<const char*> {};

TEST_P(DemoLevelRace, ThreeLapsWithTrafficStayOnTheRoad)
{
    RaceHarness race({.level = GetParam(), .rounds = 3, .transportCount = 2});
    ASSERT_TRUE(race.loaded);
    RoadWatch watch;
    const bool levelOne = std::string(GetParam()) == "level1";
    HomeWatch home(race, levelOne ? testsupport::kLevelOneLine : testsupport::kLevelTwoLine);
    const size_t racers = race.RacingCars().size();
    const bool done = race.RunUntil(
        [&] {
            watch.Check(race);
            home.Record();
            return home.Order(3).size() == racers;
        },
        12000);
    PrintLapTimes(race, home, GetParam());
    EXPECT_TRUE(done) << "frame " << race.frame;
    for (size_t i = 0; i < watch.faults.size() && i < 20; ++i)
        ADD_FAILURE() << watch.faults[i];
    EXPECT_TRUE(watch.faults.empty()) << watch.faults.size() << " faults";
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoLevelRace, ::testing::Values("level1", "level2"),
                         [](const ::testing::TestParamInfo<const char*>& level) {
                             return std::string(level.param);
                         });

// A countdown of three seconds: the computer cars (racers and traffic) stand
// on their brakes, settle on their wheels without being put back on the
// track, and drive off at "go".
TEST_P(DemoLevelRace, ComputerCarsWaitForTheStart)
{
    RaceHarness race({.level = GetParam(), .rounds = 3, .transportCount = 2, .levelStarted = false});
    ASSERT_TRUE(race.loaded);
    std::vector<Vector3> grid;
    for (const CPRef<CPPlayer>& car : race.level->GetOpponents())
        grid.push_back(car->GetPositionRef());
    const auto moved = [&](size_t k) {
        const Vector3 d = race.level->GetOpponents()[k]->GetPositionRef() - grid[k];
        return std::sqrt(d.x * d.x + d.y * d.y);
    };
    RoadWatch watch;
    for (int32_t frame = 0; frame < 90; ++frame) {
        race.Frame();
        watch.Check(race);
    }
    for (size_t k = 0; k < grid.size(); ++k)
        EXPECT_LT(moved(k), 0.1f) << "car " << k;

    race.world.Context().gameData->levelStarted = 1;
    for (int32_t frame = 0; frame < 60; ++frame) {
        race.Frame();
        watch.Check(race);
    }
    for (size_t k = 0; k < grid.size(); ++k)
        EXPECT_GT(moved(k), 2.0f) << "car " << k;
    EXPECT_TRUE(watch.faults.empty()) << watch.faults.front();
}

// The way the race runs at a position: from its nearest node of the race's
// ring to the following one.
Vector3 RaceDirection(const CPLevel& level, const Vector3& at)
{
    const int32_t n = level.NearestPathNode(at.x, at.y);
    const size_t count = level.Race().GetPathNodes().size();
    if (n < 0 || count < 2)
        return {};
    const Vector3& from = level.Race().GetPathNodes()[static_cast<size_t>(n)]->centre;
    const Vector3 d = level.Race().GetPathNodes()[(static_cast<size_t>(n) + 1) % count]->centre - from;
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    return length > 0 ? Vector3(d.x / length, d.y / length, 0) : Vector3();
}

// The player's car driven off the road in mid-race, turned against the race,
// and put back on the track (as the script function Spawn does): it and the
// chase camera face the way the race runs, forward and reversed, and it
// drives on to close its next lap.
class ResetMidRace : public ::testing::TestWithParam<std::tuple<const char*, bool>> {};

TEST_P(ResetMidRace, TheCarDrivesOnTheWayTheRaceRuns)
{
    const auto [name, reversed] = GetParam();
    RaceHarness race({.level = name, .rounds = 3});
    ASSERT_TRUE(race.loaded);
    race.level->SetReversed(reversed);
    race.level->InitRaceProgress();
    race.RunFrames(600);
    CPPlayer* car = race.level->GetPlayerCar().Get();
    const Vector3 at = car->GetPositionRef();
    const Vector3 ahead = RaceDirection(*race.level, at);
    ASSERT_GT(Vec3Dot(Forward(*car), ahead), 0.5f) << "the car drives the race's way before";

    // Off the road to the side (the road is 20 to 24 wide), facing back.
    car->SetPosition(at + Vector3(ahead.y, -ahead.x, 0) * 15.0f + Vector3(0, 0, 1));
    const float back = std::atan2(-ahead.y, -ahead.x);
    car->SetRotation({0, 0, std::sin((back + kPi / 2) / 2), std::cos((back + kPi / 2) / 2)});
    car->UpdateTransform();
    car->resetCooldown = 0.0f;
    car->ResetOnTrack(true);
    ASSERT_GT(car->resetCooldown, 0.0f);
    const Vector3 along = RaceDirection(*race.level, car->GetPositionRef());
    EXPECT_GT(Vec3Dot(Forward(*car), along), 0.95f);
    const CPCamera* camera = race.level->GetCamera().Get();
    ASSERT_NE(camera, nullptr);
    EXPECT_GT(std::cos(camera->heading) * along.x + std::sin(camera->heading) * along.y, 0.95f);

    GameData& data = *race.world.Context().gameData;
    const int32_t round = data.currentRound;
    const int32_t progress = data.playerProgress;
    race.RunFrames(150);
    EXPECT_GT(data.playerProgress, progress) << "five seconds on, further along";
    EXPECT_GT(Vec3Dot(Forward(*car), RaceDirection(*race.level, car->GetPositionRef())), 0.5f);
    EXPECT_TRUE(race.RunUntil([&] { return data.currentRound > round; }, 4500)) << "the next lap closes";
}

INSTANTIATE_TEST_SUITE_P(Demo, ResetMidRace,
                         ::testing::Combine(::testing::Values("level1", "level2"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& p) {
                             return std::string(std::get<0>(p.param)) +
                                    (std::get<1>(p.param) ? "Reversed" : "Forward");
                         });

// Two neighbouring cars put back on the track in the same frame land apart,
// and stay apart.
TEST(RaceDrivingOnBullet, TwoCarsResetAtOnceLandApart)
{
    RaceHarness race({.level = "level1", .rounds = 3});
    ASSERT_TRUE(race.loaded);
    race.RunFrames(30);
    CPPlayer* first = race.level->GetOpponents()[0].Get();
    CPPlayer* second = race.level->GetOpponents()[1].Get();
    for (CPPlayer* car : {first, second}) {
        car->resetCooldown = 0.0f;
        car->ResetOnTrack(true);
        EXPECT_GT(car->resetCooldown, 0.0f);
    }
    const auto apart = [&] {
        const Vector3 d = first->GetPositionRef() - second->GetPositionRef();
        return std::sqrt(Vec3Dot(d, d));
    };
    EXPECT_GT(apart(), 5.0f);
    for (int32_t frame = 0; frame < 30; ++frame) {
        race.Frame();
        ASSERT_GT(apart(), 4.0f) << "frame " << frame;
        ASSERT_LT(first->GetPositionRef().z, 3.0f);
        ASSERT_LT(second->GetPositionRef().z, 3.0f);
    }
}

} // namespace
