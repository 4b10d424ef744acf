// The race start on a generated level: the kernel's tasks in their order, the
// chase camera's views and matrices in the renderer, the race interface's
// commands, the round timers, and a start that can be repeated.
#include "PChaseCamera.h"
#include "PKernel.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "world_harness.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testsupport::WorldHarness;

std::vector<std::string> TaskTypes(const LauncherContext& context)
{
    std::vector<std::string> types;
    for (CPTask* task : context.kernel->GetTasks())
        if (task->GetPriority() != 200) // the level's objects
            types.push_back(task->GetTypeName() + "@" + std::to_string(task->GetPriority()));
    return types;
}

TEST(RaceStart, HandsTheRaceToTheKernelAndTheInterface)
{
    WorldHarness world;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    GameData& data = *world.Context().gameData;
    data.money = 12.5f;
    data.roundTime = 90.0f;
    data.currentRound = 2;
    data.roundTimes = {41.0f, 7.0f};
    data.opponentRounds["tvr10"].roundTimers.assign(20, 3.0f);
    level.Race().SetPlace(1, 4);
    level.Race().SetRaceOver(true);
    level.Race().SetPlaceToFinish(2);
    level.SetWeaponsBlocked(true);
    ProcessContext().clocks.frameTime = 0.5f;

    level.Start();

    EXPECT_EQ(TaskTypes(world.Context()),
              (std::vector<std::string>{"CPAITask@100", "CPPhysicWorld@400", "CPObjUpdater@500"}));
    const auto tasks = world.Context().kernel->GetTasks();
    auto updater =
        std::find_if(tasks.begin(), tasks.end(), [](CPTask* t) { return t->GetPriority() == 500; });
    ASSERT_NE(updater, tasks.end());
    EXPECT_EQ(static_cast<CPObjUpdater*>(*updater)->GetTarget(), &level);
    EXPECT_EQ(level.Race().GetRaceUpdater().Get(), *updater);

    EXPECT_EQ(ProcessContext().clocks.frameTime, 0.0f);
    EXPECT_EQ((std::vector<int32_t>{level.Race().GetPlaces()[0], level.Race().GetPlaces()[1],
                                    level.Race().GetPlaces()[2]}),
              (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_FALSE(level.Race().IsRaceOver());
    EXPECT_EQ(level.Race().GetPlaceToFinish(), 0);
    EXPECT_FALSE(level.AreWeaponsBlocked());
    EXPECT_EQ(level.Race().GetRaceTimeLimit(), 600.0f);

    PRender& render = *world.Context().render;
    EXPECT_EQ(render.cameras[16].camera.Get(), level.GetCamera()->GetFirstView());
    EXPECT_EQ(render.cameras[120].camera.Get(), level.GetCamera()->GetSecondView());
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_TRUE(render.cameras[17].usesFixedMatrix);
    EXPECT_EQ(std::memcmp(&render.cameras[17].fixedMatrix, &identity, sizeof identity), 0);
    // The shadow onto the ground plane z = 0 flattens every point to z = 0.
    ASSERT_TRUE(render.cameras[16].usesFixedMatrix);
    const D3DXMATRIX& shadow = render.cameras[16].fixedMatrix;
    const D3DXVECTOR3 high(3, 4, 5);
    D3DXVECTOR3 laid;
    D3DXVec3TransformCoord(&laid, &high, &shadow);
    EXPECT_NEAR(laid.z, 0.0f, 1e-4f);

    EXPECT_EQ(world.Received("gamemenu"),
              (std::vector<std::string>{"set_money 12.50", "init_game_interface"}));
    EXPECT_EQ(data.roundTimes, (std::vector<float>{41.0f, 0.0f}));
    const std::vector<float>& timers = data.opponentRounds["tvr10"].roundTimers;
    EXPECT_EQ(std::vector<float>(timers.begin(), timers.begin() + 6),
              (std::vector<float>{90, 90, 90, 90, 90, 3}));
    EXPECT_FALSE(level.Race().GetPathNodes().empty());
}

TEST(RaceStart, ShortRoundTimesGrowAndAStopLeavesNoLevelTask)
{
    WorldHarness world;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    GameData& data = *world.Context().gameData;
    data.currentRound = 1;
    data.roundTimes.clear();
    level.Start();
    EXPECT_EQ(data.roundTimes, (std::vector<float>{0.0f}));
    const size_t nodes = level.Race().GetPathNodes().size();

    // A second start replaces the updater and lays the ring once.
    CPTask* first = level.Race().GetRaceUpdater().Get();
    level.Start();
    EXPECT_NE(level.Race().GetRaceUpdater().Get(), first);
    EXPECT_EQ(level.Race().GetPathNodes().size(), nodes);
    for (int frame = 0; frame < 3; ++frame)
        world.RunFrame();
    EXPECT_EQ(TaskTypes(world.Context()),
              (std::vector<std::string>{"CPAITask@100", "CPPhysicWorld@400", "CPObjUpdater@500"}));

    level.Stop();
    world.RunFrame();
    EXPECT_EQ(TaskTypes(world.Context()), std::vector<std::string>{});
}

// A level started while another game's state is current keeps its race step
// in its own state: the other state neither lists nor numbers it.
TEST(RaceStart, TheRaceStepLivesInTheLevelsOwnState)
{
    WorldHarness world;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    ObjectRecords& own = world.Context().objects;
    ProcessState other;
    ObjectRecords& others = other.Context().objects;
    const uint64_t othersLast = others.lastHandle;

    level.Start();

    const CPRef<CPTask>& updater = level.Race().GetRaceUpdater();
    ASSERT_TRUE(updater.IsValid());
    EXPECT_EQ(&updater->Records(), &own);
    EXPECT_EQ(ObjectRegistry::Find(own, updater->GetHandle()), static_cast<CPObject*>(updater.Get()));
    EXPECT_EQ(others.lastHandle, othersLast);
    EXPECT_EQ(ObjectRegistry::LiveCount(others), 0u);
}

// A script runs after the race step: a race it starts must be drawn in that
// very frame, from the chase camera's view, not from the camera's default.
TEST(RaceStart, ARaceStartedByALaterTaskIsShownInItsOwnFrame)
{
    WorldHarness world;
    CPLevel& level = *world.InitLevel("level1");
    ASSERT_TRUE(world.loaded);
    auto script = std::make_unique<CPObjUpdater>(ProcessContext().objects);
    script->SetTarget(&level, &CPLevel::Start);
    script->SetPriority(CPTask::kDefaultPriority);
    CPTask* starter = script.get();
    ASSERT_TRUE(world.Context().kernel->AddTask(CPObjectRef(starter)));
    world.Context().render->BeginFrame();
    world.RunFrame();

    // Still listed before the starter: the race step has not run yet.
    const auto tasks = world.Context().kernel->GetTasks();
    EXPECT_LT(std::find(tasks.begin(), tasks.end(), level.Race().GetRaceUpdater().Get()),
              std::find(tasks.begin(), tasks.end(), starter));
    const CPPerspectiveCamera* view = level.GetCamera()->GetFirstView();
    const Vector3 look = view->target - view->eye,
                  car = view->target - level.GetFollowedCar()->GetPositionRef();
    EXPECT_GT(D3DXVec3Length(&look), 0.5f) << "the chase view, not the default";
    EXPECT_LT(D3DXVec3Length(&car), 20.0f) << "looking at the followed car";
    size_t queued = 0;
    for (const auto& [material, block] : world.Context().render->RenderQueue()->GetFrameBlocks())
        queued += block->GetObjects().size();
    EXPECT_GT(queued, 0u) << "the race is queued for this frame";
    starter->End();
    world.RunFrame();
}

} // namespace
