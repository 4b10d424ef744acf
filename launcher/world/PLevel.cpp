#include "PLevel.h"

#include "PAITask.h"
#include "PChaseCamera.h"
#include "PClock.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevelBranch.h"
#include "PParticleRegistry.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PRender.h"
#include "PSoundManager.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>

CPLevel* GetCurrentLevel()
{
    return CurrentLevel(ProcessContext());
}

CPLevel* CurrentLevel(const LauncherContext& context)
{
    return dynamic_cast<CPLevel*>(context.level);
}

CPLevel::CPLevel(LauncherContext& context) : CPLevelBase(context)
{
    clockStamp = LauncherMillis();
}

void LevelFields::OwnedObjects::Delete(std::unique_ptr<CPObject> object)
{
    CPKernel* kernel = GetKernel();
    auto* task = dynamic_cast<CPTask*>(object.get());
    if (task && kernel && kernel->Contains(task)) {
        task->End();
        ObjectRegistry::AddPendingObject(object.release());
    }
}

LevelFields::OwnedObjects::~OwnedObjects()
{
    while (!objects.empty()) {
        std::unique_ptr<CPObject> object = std::move(objects.back());
        objects.pop_back();
        Delete(std::move(object));
    }
}

bool CPLevel::Discard(const CPObject* object)
{
    auto& made = owned_.objects;
    const auto it = std::find_if(made.begin(), made.end(),
                                 [object](const std::unique_ptr<CPObject>& o) { return o.get() == object; });
    if (!object || it == made.end())
        return false;
    std::unique_ptr<CPObject> taken = std::move(*it);
    made.erase(it);
    OwnedObjects::Delete(std::move(taken));
    return true;
}

CPLevel::~CPLevel()
{
    // The camera, made before the tree, would release the tree after it went.
    if (CPCamera* camera = chaseCamera.Get())
        camera->levelTree.Reset();
    // The AI records of the current level hold its cars.
    if (Context().level == this)
        if (CPAITask* ai = GetAITask())
            ai->ClearVehicles();
    // A level deleted while its race still runs: the kernel would call the
    // race step on freed memory at the next frame.
    if (CPTask* updater = raceUpdater.Get(); updater && updater->IsRunning())
        updater->End();
    quadtree.reset();
}

int32_t CPLevel::LevelNumberOf(const std::string& levelName)
{
    for (int32_t n = 1; n <= 10; ++n)
        if (levelName == "level" + std::to_string(n))
            return n;
    return 0;
}

float CPLevel::CarHeading(const D3DXQUATERNION& rotation)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &rotation);
    const D3DXVECTOR3 forward(0.0f, -1.0f, 0.0f);
    D3DXVECTOR3 turned;
    D3DXVec3TransformCoord(&turned, &forward, &m);
    const float heading = std::acos(std::fmin(1.0f, std::fmax(-1.0f, turned.x)));
    return turned.y < 0.0f ? -heading : heading;
}

bool CPLevel::IsPlayerMovingBackwards() const
{
    constexpr float kTurn = 6.2831855f;
    if (!std::isfinite(pathAngle) || !std::isfinite(followedYaw))
        return false;
    float t = pathAngle + (reversed ? 3.1415927f : 0.0f);
    if (std::fabs(t) > 1000.0f)
        t = std::fmod(t, kTurn);
    while (t > kTurn)
        t -= kTurn;
    while (t < 0.0f)
        t += kTurn;
    // The yaw difference wraps at 6.283, a little short of a full turn.
    float d = followedYaw - t;
    if (std::fabs(d) > 1000.0f) // far outside a turn: the loops below would crawl
        d = std::fmod(d, 6.283f);
    while (d > 6.283f)
        d -= 6.283f;
    while (d < 0.0f)
        d += 6.283f;
    return d > 1.57f && d < 4.713f;
}

void CPLevel::SetCameraMode(int32_t mode)
{
    cameraPreset = mode;
    if (mode < 0 || mode > 2)
        return;
    followedCar = playerCar.Get();
    const bool second = mode == 1;
    activeHeight = second ? preset1Height : preset0Height;
    activeDistance = second ? preset1Distance : preset0Distance;
    activeAngleDivisor = second ? preset1AngleDivisor : preset0AngleDivisor;
    activeDistanceDivisor = second ? preset1DistanceDivisor : preset0DistanceDivisor;
    activeAngle = second ? preset1Angle : preset0Angle;
    if (CPCamera* camera = chaseCamera.Get())
        camera->inCarView = mode == 2 ? 1 : 0;
    // The renderer recomputes the grid only while motion blur is switched on.
    if (PRender* render = Context().render)
        render->UpdateBlurGrid(mode == 0 ? preset0Blur : mode == 1 ? preset1Blur : preset2Blur);
    CPPlayer* player = playerCar.Get();
    if (mode != 2 && player)
        if (CPCamera* camera = chaseCamera.Get())
            camera->SetHeading(CarHeading(player->GetRotationRef()));
    if (player) {
        static constexpr float kVolume[3] = {0.3f, 0.35f, 0.4f};
        player->SetCarSoundVolume(g_EngineSettings.SoundVolume * kVolume[mode]);
    }
}

void CPLevel::Stop()
{
    HoldTraffic();
    if (CPGameObject* mesh = levelMesh.Get())
        mesh->Deactivate();
    // The paths are released; their references stay filled.
    for (CPRef<CPSpline>* path : {&trackPath, &leftPath, &rightPath})
        if (path->IsValid())
            path->Get()->Release();
    pathNodes.clear();
    opponentNearestNodes.clear();
    opponentLapProgress.clear();
    raceStarted = false;

    for (CPRef<CPGameObject>& object : objects)
        if (CPGameObject* o = object.Get())
            o->Deactivate();
    objects.clear();
    for (CPRef<CPPlayer>& car : opponents)
        if (CPPlayer* c = car.Get())
            c->Deactivate();
    opponents.clear();
    if (CPPlayer* player = playerCar.Get())
        player->Deactivate();

    if (CPAITask* ai = GetAITask()) {
        ai->ClearVehicles();
        ai->End();
    }
    if (CPPhysicWorld* physics = Context().physicWorld)
        physics->End();

    if (CPLevelBranch* tree = levelTree.Get()) {
        tree->DeactivateObjects();
        tree->Release(); // the reference stays filled
    }
    ghostCar.Reset();
    checkpointDisplay.Reset();
    if (CPTask* updater = raceUpdater.Get())
        updater->End();
    raceUpdater.Reset();
    weaponsBlocked = true;
    // The followed car stays named: the level keeps the car until it goes.
    playerCar.Reset();
    lensFlare.Reset();

    if (PParticleRegistry* particles = GetParticleRegistry())
        particles->Clear();
    if (GameData* data = Context().gameData)
        data->levelStarted = 0;
    if (CPSoundManager* sounds = Context().sounds)
        sounds->StopAll();
    if (PRender* render = Context().render)
        render->ReleaseStaticBuffers();
}
