#include "PLevel.h"

#include "PAITask.h"
#include "PChaseCamera.h"
#include "PClock.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLevelBranch.h"
#include "PParticleRegistry.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PRender.h"
#include "PSoundManager.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>

CPLevel* CurrentLevel(const CoreParts& core)
{
    return dynamic_cast<CPLevel*>(core.level);
}

CPLevel::CPLevel(const WorldServices& services) : LevelScene(services)
{
    clockStamp = LauncherMillis(services.core);
}

CPLevel::~CPLevel()
{
    // The camera, made before the tree, would release the tree after it went.
    if (CPCamera* camera = chaseCamera.Get())
        camera->levelTree.Reset();
    // The AI records of the current level hold its cars.
    if (Services().core.level == this)
        if (CPAITask* ai = Services().world.aiTask)
            ai->ClearVehicles();
    // A level deleted while its race still runs: the kernel would call the
    // race step on freed memory at the next frame.
    if (CPTask* updater = race_.GetRaceUpdater().Get(); updater && updater->IsRunning())
        updater->End();
    quadtree.reset();
}

bool CPLevel::IsPlayerMovingBackwards() const
{
    constexpr float kTurn = 6.2831855f;
    const float pathAngle = race_.GetPathAngle();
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

void CPLevel::Stop()
{
    HoldTraffic();
    if (CPGameObject* mesh = levelMesh.Get())
        mesh->Deactivate();
    // The paths are released; their references stay filled.
    for (CPRef<CPSpline>* path : {&trackPath, &leftPath, &rightPath})
        if (path->IsValid())
            path->Get()->Release();
    race_.ForgetProgress();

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

    if (CPAITask* ai = Services().world.aiTask) {
        ai->ClearVehicles();
        ai->End();
    }
    if (CPPhysicWorld* physics = Services().world.physicWorld)
        physics->End();

    if (CPLevelBranch* tree = levelTree.Get()) {
        tree->DeactivateObjects();
        tree->Release(); // the reference stays filled
    }
    ghostCar.Reset();
    checkpointDisplay.Reset();
    if (CPTask* updater = race_.GetRaceUpdater().Get())
        updater->End();
    race_.ResetRaceUpdater();
    weaponsBlocked = true;
    // The followed car stays named: the level keeps the car until it goes.
    playerCar.Reset();
    lensFlare.Reset();

    if (PParticleRegistry* particles = Services().render.particles)
        particles->Clear();
    if (GameData* data = Services().world.gameData)
        data->levelStarted = 0;
    if (CPSoundManager* sounds = Services().media.sounds)
        sounds->StopAll();
    if (PRender* render = Services().render.render)
        render->ReleaseStaticBuffers();
}
