// Whole races of the demo levels on the Bullet kit, run by the kernel's frame
// loop: computer drivers and the autopiloted player race their laps, places
// follow the order the cars come home in, the result messages end the race,
// and a race repeats bit for bit on the same clock.
#include "PChaseCamera.h"
#include "PFramePass.h"
#include "PSprite.h"
#include "race_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using testsupport::HomeWatch;
using testsupport::RaceHarness;

// Every racing car has completed the rounds.
bool AllFinished(const RaceHarness& race, int32_t rounds)
{
    const GameData& data = *race.world.Context().gameData;
    if (data.currentRound <= rounds)
        return false;
    int32_t k = 0;
    for (const CPRef<CPPlayer>& car : race.level->GetOpponents()) {
        if (k >= CPLevel::kRacingOpponents)
            break;
        const auto found = data.opponentRounds.find(car->carModelName + std::to_string(k++));
        if (found == data.opponentRounds.end() || found->second.round <= rounds)
            return false;
    }
    return true;
}

// The level closes a lap a few units short of the start line: a second later
// every finisher has crossed it and has its place.
constexpr int32_t kAfterFinish = 30;

void RunAfterFinish(RaceHarness& race, HomeWatch& home)
{
    for (int32_t i = 0; i < kAfterFinish; ++i) {
        race.Frame();
        home.Record();
    }
}

bool HasLevelTask(const LauncherContext& context)
{
    for (CPTask* task : context.kernel->GetTasks()) {
        const std::string type = task->GetTypeName();
        if (type == "CPAITask" || type == "CPPhysicWorld" || type == "CPObjUpdater")
            return true;
    }
    return false;
}

TEST(RaceOnBullet, ThreeLapsOfLevelOneEndInPlacesAndTheResult)
{
    // A lap race with the gates' countdown running: every gate gives the cars
    // time enough for the next quarter of the ring.
    RaceHarness race({.level = "level1", .rounds = 3});
    ASSERT_TRUE(race.loaded);
    ASSERT_EQ(race.level->GetOpponents().size(), 5u);
    GameData& data = *race.world.Context().gameData;

    // The frames in which the player's round changed.
    std::vector<int32_t> roundFrames;
    HomeWatch home(race, testsupport::kLevelOneLine);
    const bool done = race.RunUntil(
        [&] {
            home.Record();
            if (data.currentRound > static_cast<int32_t>(roundFrames.size()) + 1)
                roundFrames.push_back(race.frame);
            return AllFinished(race, 3);
        },
        9000);
    ASSERT_TRUE(done) << "frame " << race.frame << ", player round " << data.currentRound;
    ASSERT_EQ(roundFrames.size(), 3u);
    RunAfterFinish(race, home);

    // Places: the first three home over the start line.
    const std::vector<int32_t> order = home.Order(3);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ((std::vector<int32_t>{race.level->Race().GetPlaces()[0], race.level->Race().GetPlaces()[1],
                                    race.level->Race().GetPlaces()[2]}),
              (std::vector<int32_t>(order.begin(), order.begin() + 3)));

    // Lap messages in the frames the laps closed; each lap's time runs at
    // 1/30 s a frame from the race's start, or from the moment the car
    // reached the line that ended the lap before (a part of its frame), to
    // the moment it reached the line that ends it: the laps add up to the
    // race from its start to the finish.
    EXPECT_EQ(race.FrameOf("game_interface", "show_message krug_proiden!"), roundFrames[0]);
    EXPECT_EQ(race.FrameOf("game_interface", "show_message posledniy_krug!"), roundFrames[1]);
    ASSERT_GE(data.roundTimes.size(), 3u);
    const float over[4] = {0.0f, home.HomeTime(CPLevel::kPlayerPlaceId, 1),
                           home.HomeTime(CPLevel::kPlayerPlaceId, 2),
                           home.HomeTime(CPLevel::kPlayerPlaceId, 3)};
    ASSERT_GT(over[3], over[2]);
    float laps = 0.0f;
    for (size_t lap = 0; lap < 3; ++lap) {
        EXPECT_NEAR(data.roundTimes[lap], (over[lap + 1] - over[lap]) / 30.0f, 0.002f) << "lap " << lap + 1;
        laps += data.roundTimes[lap];
    }
    EXPECT_NEAR(laps, over[3] / 30.0f, 0.003f) << "the race to the finish";

    // The result, and "game_over" with it.
    const int32_t slot =
        static_cast<int32_t>(std::find(race.level->Race().GetPlaces().begin(),
                                       race.level->Race().GetPlaces().end(), CPLevel::kPlayerPlaceId) -
                             race.level->Race().GetPlaces().begin());
    const char* message = slot == 0 ? "show_message finish!" : "show_message lost!";
    const int32_t resultFrame = race.FrameOf("game_interface", message);
    ASSERT_NE(resultFrame, -1);
    EXPECT_EQ(race.FrameOf("jeep", "game_over"), resultFrame);
    if (slot < 3) {
        static const char* const kPlace[3] = {"place 1st", "place 2nd", "place 3rd"};
        EXPECT_EQ(race.FrameOf("game_interface", kPlace[slot]), resultFrame);
        // Decided at the start of the frame after the player crossed the line
        // at the end of its last lap.
        const int32_t finishFrame = home.HomeFrame(CPLevel::kPlayerPlaceId, 3);
        ASSERT_NE(finishFrame, -1);
        EXPECT_EQ(resultFrame, finishFrame + 1);
    }
    EXPECT_TRUE(race.level->Race().IsRaceOver());
    EXPECT_TRUE(race.level->Race().IsGameOver());

    race.Stop();
    EXPECT_FALSE(HasLevelTask(race.world.Context()));
}

TEST(RaceOnBullet, LevelTwoRacesWithTrafficOnTheRightLane)
{
    RaceHarness race({.level = "level2", .rounds = 1, .transportCount = 2});
    ASSERT_TRUE(race.loaded);
    ASSERT_EQ(race.level->GetOpponents().size(), 7u);
    std::vector<Vector3> trafficStart;
    for (size_t k = 5; k < 7; ++k)
        trafficStart.push_back(race.level->GetOpponents()[k]->GetPositionRef());

    HomeWatch home(race, testsupport::kLevelTwoLine);
    ASSERT_TRUE(race.RunUntil(
        [&] {
            home.Record();
            return AllFinished(race, 1);
        },
        4000))
        << "frame " << race.frame;
    RunAfterFinish(race, home);
    const std::vector<int32_t> order = home.Order(1);
    ASSERT_EQ(order.size(), 6u);
    EXPECT_EQ((std::vector<int32_t>{race.level->Race().GetPlaces()[0], race.level->Race().GetPlaces()[1],
                                    race.level->Race().GetPlaces()[2]}),
              (std::vector<int32_t>(order.begin(), order.begin() + 3)));

    // The traffic drove on, near the right lane (radius 158 around the ends).
    for (size_t k = 5; k < 7; ++k) {
        const Vector3 at = race.level->GetOpponents()[k]->GetPositionRef();
        const Vector3 moved = at - trafficStart[k - 5];
        EXPECT_GT(std::sqrt(Vec3Dot(moved, moved)), 100.0f) << k;
        EXPECT_EQ(race.world.Context().aiTask->GetVehicle(static_cast<int32_t>(k))->heldCar.Get(),
                  race.level->GetOpponents()[k].Get());
    }
}

// The racing cars (0 the player) with geometry the last frame drew under
// the main view.
std::set<size_t> CarsDrawn(const RaceHarness& race)
{
    const std::vector<CPPlayer*> cars = race.RacingCars();
    std::set<size_t> out;
    for (const FrameDrawPass::Drawn& d : race.world.Context().render->FramePass()->LastFrame()) {
        if (d.camera != 16)
            continue;
        const CPGameObject* owner = nullptr;
        if (const auto* mesh = dynamic_cast<const CPRenderObject*>(d.renderable))
            owner = mesh->GetOwner();
        else if (const auto* sprite = dynamic_cast<const CPSprite*>(d.renderable))
            owner = sprite->GetOwner();
        for (; owner; owner = owner->GetParentObject())
            for (size_t k = 0; k < cars.size(); ++k)
                if (cars[k] == owner)
                    out.insert(k);
    }
    return out;
}

// Until the scripts set a field of view the chase camera's is 0; the race is
// drawn all the same, with the followed car in every frame. The first SetFOV
// takes effect at once, a later one eases in.
TEST(RaceOnBullet, TheChaseViewDrawsTheCarsWithAndWithoutAFieldOfView)
{
    // The followed car waits on the grid, so the opponents drive off ahead of it.
    RaceHarness race({.level = "level1", .rounds = 1, .autopilot = false});
    ASSERT_TRUE(race.loaded);
    CPCamera& camera = *race.level->GetCamera().Get();
    ASSERT_EQ(camera.currentFov, 0.0f);
    int32_t followed = 0, others = 0;
    auto frames = [&](int32_t n) {
        followed = others = 0;
        for (int32_t i = 0; i < n; ++i) {
            race.Frame();
            ASSERT_TRUE(race.world.Context().render->RenderFrame(ProcessContext().clocks.frameTime));
            const std::set<size_t> drawn = CarsDrawn(race);
            followed += drawn.count(0) ? 1 : 0;
            others += drawn.size() > drawn.count(0) ? 1 : 0;
        }
    };
    // Five seconds: the opponents are in view.
    frames(150);
    EXPECT_EQ(camera.GetFirstView()->fieldOfView, 0.0f);
    EXPECT_EQ(followed, 150);
    EXPECT_GT(others, 0);

    camera.SetFieldOfView(60.0f);
    EXPECT_EQ(camera.GetFirstView()->fieldOfView, 60.0f * CPCamera::kDegrees);
    frames(1);
    EXPECT_EQ(camera.currentFov, 60.0f);
    camera.SetFieldOfView(90.0f);
    EXPECT_EQ(camera.currentFov, 60.0f);
    frames(1);
    const float eased = 60.0f + 2.0f * std::min(ProcessContext().clocks.frameTime, 0.1f) * 30.0f;
    EXPECT_FLOAT_EQ(camera.currentFov, eased);
    EXPECT_FLOAT_EQ(camera.GetFirstView()->fieldOfView, eased * CPCamera::kDegrees);
    EXPECT_FLOAT_EQ(camera.GetSecondView()->fieldOfView, eased * CPCamera::kDegrees);
    frames(60);
    EXPECT_GT(camera.currentFov, 85.0f);
    EXPECT_EQ(followed, 60);
    EXPECT_GT(others, 0);
}

struct Outcome {
    std::vector<std::string> log;
    std::vector<float> poses;
    int32_t frames = 0;
};

Outcome OneLap()
{
    RaceHarness race({.level = "level1", .rounds = 1});
    Outcome out;
    if (!race.loaded) {
        ADD_FAILURE() << "level1 did not load";
        return out;
    }
    race.RunUntil([&] { return AllFinished(race, 1); }, 3000);
    for (CPPlayer* car : race.RacingCars()) {
        const Vector3& p = car->GetPositionRef();
        const auto& q = car->GetRotationRef();
        out.poses.insert(out.poses.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
    out.frames = race.frame;
    out.log = race.log;
    return out;
}

TEST(RaceOnBullet, AOneLapRaceRepeatsBitForBit)
{
    const Outcome first = OneLap();
    const Outcome second = OneLap();
    ASSERT_FALSE(first.poses.empty());
    EXPECT_EQ(first.frames, second.frames);
    EXPECT_EQ(first.log, second.log);
    ASSERT_EQ(first.poses.size(), second.poses.size());
    EXPECT_EQ(std::memcmp(first.poses.data(), second.poses.data(), first.poses.size() * sizeof(float)), 0);
}

} // namespace
