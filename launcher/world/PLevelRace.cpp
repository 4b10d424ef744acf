// The race start: the loaded level's work handed to the kernel as tasks, the
// chase camera's views and the shadow matrix filed in the renderer, the race
// interface told the money, and lap tracking set up.
#include "PAITask.h"
#include "PChaseCamera.h"
#include "PCommand.h"
#include "PCoreParts.h"
#include "PFramePass.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLevel.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PRender.h"

#include <cstdio>

namespace {
constexpr int32_t kAIOrder = 100;
constexpr int32_t kPhysicsOrder = 400;
constexpr int32_t kRaceStepOrder = 500;
constexpr int32_t kObjectOrder = 200;
constexpr int32_t kMainViewId = 16;
constexpr int32_t kFarViewId = 120;
constexpr int32_t kIdentityMatrixId = 17;
constexpr int32_t kShadowMatrixId = FrameDrawPass::kShadowCamera; // the frame pass flattens shadows by it
constexpr float kRaceTimeLimit = 600.0f;
constexpr size_t kTimedOpponentRounds = 5;
} // namespace

void CPLevel::ResetRaceState()
{
    race_.ResetForStart();
    Services().core.clocks.frameTime = 0.0f;
}

void CPLevel::StartPhysics(CPKernel* kernel, CPAITask* ai)
{
    if (ai)
        ai->SetPriority(kAIOrder);
    if (CPPhysicWorld* physics = Services().world.physicWorld) {
        physics->SetPriority(kPhysicsOrder);
        if (kernel)
            kernel->AddTask(physics);
    }
}

void CPLevel::FileRaceViews()
{
    if (CPCamera* camera = chaseCamera.Get()) {
        camera->AttachFirstView(kMainViewId);
        camera->AttachSecondView(kFarViewId);
    }
    PRender* render = Services().render.render;
    if (!render)
        return;
    // A level started again after a stop draws from its meshes' buffers
    // again; the stop released them.
    render->RestoreStaticBuffers();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    render->SetCameraMatrix(&identity, kIdentityMatrixId);
    const D3DLIGHT9& light = GetMainLight();
    const D3DXVECTOR4 towards(light.Direction.x, light.Direction.y, light.Direction.z, 0.0f);
    const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.0f);
    D3DXMATRIX shadow;
    D3DXMatrixShadow(&shadow, &towards, &ground);
    render->SetCameraMatrix(&shadow, kShadowMatrixId);
}

void CPLevel::StartRaceStep(CPKernel* kernel, CPAITask* ai)
{
    // The level owns its updater; a previous one is ended and let go.
    if (CPTask* previous = race_.GetRaceUpdater().Get())
        previous->End();
    auto updater = std::make_unique<CPObjUpdater>(Services().core.objects);
    updater->SetTarget(this, &CPLevel::RaceStep);
    updater->SetPriority(kRaceStepOrder);
    race_.SetRaceUpdater(Own(std::move(updater)));
    if (kernel) {
        kernel->AddTask(race_.GetRaceUpdater());
        if (ai)
            kernel->AddTask(ai);
    }
}

void CPLevel::TellRaceInterface(const GameData* data)
{
    CPCommandDispatcher* dispatcher = Services().core.commands;
    if (!dispatcher)
        return;
    char money[64];
    std::snprintf(money, sizeof(money), "%.2f", data ? data->money : 0.0f);
    dispatcher->SendCommandByName("gamemenu", "set_money", money);
    dispatcher->SendCommandByName("gamemenu", "init_game_interface", "");
}

void CPLevel::ResetRoundTimes(GameData& data)
{
    data.SetLapTime(0.0f);
    for (auto& [key, record] : data.opponentRounds)
        for (size_t i = 0; i < kTimedOpponentRounds && i < record.roundTimers.size(); ++i)
            record.roundTimers[i] = data.roundTime;
}

void CPLevel::Start()
{
    ResetRaceState();
    CPKernel* kernel = Services().core.kernel;
    CPAITask* ai = Services().world.aiTask;
    StartPhysics(kernel, ai);
    FileRaceViews();
    StartRaceStep(kernel, ai);

    weaponsBlocked = false;
    if (CPPlayer* player = playerCar.Get())
        player->Activate(Services().core, kObjectOrder);
    if (CPGameObject* mesh = levelMesh.Get())
        mesh->Activate(Services().core, kObjectOrder);
    race_.StartTimeLimit(kRaceTimeLimit);
    nextMarker = markers.begin();

    GameData* data = Services().world.gameData;
    TellRaceInterface(data);
    if (data)
        ResetRoundTimes(*data);
    race_.InitProgress(*this);

    // Started by a task that runs after the race step (a script), the race
    // step runs from the next frame on: the chase camera takes its first
    // view now and the race is queued, so that this frame draws it too.
    if (kernel && kernel->InFrame() && !kernel->RunsLaterThisFrame(race_.GetRaceUpdater().Get()))
        ShowRace(FeedChaseCamera(), false);
}

void CPLevel::UpdateLaps()
{
    race_.UpdateLaps(*this, Services().world.gameData, Services().core.commands,
                     Services().core.clocks.frameTime);
}
