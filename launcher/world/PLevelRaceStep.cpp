// The race step: one frame of a race, run by the level's race updater after
// the AI task and the physics task.
#include "NSound.h"
#include "PAITask.h"
#include "PCar.h"
#include "PChaseCamera.h"
#include "PClock.h"
#include "PCommand.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLensFlare.h"
#include "PLevel.h"
#include "PLevelBranch.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PQuadTree.h"
#include "PRaceState.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "PSkyscape.h"
#include "PSoundManager.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// RecordGhost gets this as the spacing between the ghost's samples. The time mode alone uses it,
// and only on frames where the ghost is stepped.
constexpr float kGhostInterval = 0.05f;
constexpr float kBoostCooldown = 2.0f;
// RefillNitro adds this to the tank and clamps the sum to it, so one arrow fills any amount from
// zero up. For example, 37 becomes min(137, 100) = 100. BoostArrows reads a car without a
// simulation as full, so that car triggers no sound.
constexpr float kNitroFull = 100.0f;
// FindPathAngle gets this as the radius around the player car.
constexpr float kPathAngleRadius = 40.0f;

// The car object takes its rigid body's pose: the simulator moves the body,
// and everything else reads the object.
void FollowBody(CPPlayer* car)
{
    // A car without physic data or without a rigid body keeps its current pose.
    const CPPhysicData* physics = car ? car->GetPhysicData() : nullptr;
    const neRigidBody* body = physics ? physics->GetRigidBody() : nullptr;
    if (!body)
        return;
    const neV3 p = body->GetPos();
    const neQ q = body->GetRotation();
    // Both quaternion types are passed component by component in x, y, z, w order.
    car->FollowBody(Vector3(p.x, p.y, p.z), D3DXQUATERNION(q.x, q.y, q.z, q.w));
    // The transform is rebuilt after the pose changes, so the object's matrix matches the body for
    // everything drawn or queried this frame.
    car->UpdateTransform();
}

void StepOpponents(const LevelScene& scene, CPAITask* ai, GameData* data, float dt)
{
    int32_t k = 0;
    for (const CPRef<CPPlayer>& ref : scene.GetOpponents()) {
        // The index counts every slot, empty references included. The AI's vehicle index and the
        // key in the game data therefore stay tied to the slot's place in the list.
        const int32_t index = k++;
        CPPlayer* car = ref.Get();
        if (!car)
            continue;
        // Racing slots (below kRacingOpponents, which is 5) are always driven. Traffic slots are
        // driven only while traffic is active.
        if (scene.IsTrafficActive() || index < CPLevel::kRacingOpponents) {
            D3DXMATRIX m;
            D3DXMatrixRotationQuaternion(&m, &car->GetRotationRef());
            const D3DXVECTOR3 ahead(0.0f, -1.0f, 0.0f);
            D3DXVECTOR3 forward;
            D3DXVec3TransformCoord(&forward, &ahead, &m);
            const CPCar* simulation = car->GetCar();
            const float s = simulation ? simulation->speed : 0.0f;
            // The simulator's speed is negated while the throttle is zero or forward. A speed of
            // 12 with throttle 0.5 goes to the AI as -12; with throttle -1 it goes as 12.
            const float speed = car->throttleInput >= 0.0f ? -s : s;
            if (ai)
                ai->UpdateVehicle(index, car, forward, speed, car, car->cameraMin, car->cameraMax);
            car->Update(dt);
        }
        if (index < CPLevel::kRacingOpponents && data) {
            const Vector3& at = car->GetPositionRef();
            // Only racing slots are written, under the decimal text of the slot ("0" to "4"). Only
            // x and y are stored, and they are overwritten every frame.
            data->opponentPositions[std::to_string(index)] = {at.x, at.y};
        }
    }
}

void RefillNitro(CPPlayer& car)
{
    if (CPCar* simulation = car.GetCar())
        simulation->nitroAmount = std::min(simulation->nitroAmount + kNitroFull, kNitroFull);
}

void PlayBoostSound(CPSoundManager* sounds)
{
    if (sounds)
        if (auto* sound = dynamic_cast<CNSound*>(sounds->GetSound("fast").Get())) {
            // A sound still playing is stopped and rewound, so each boost taken is heard from its
            // start. A sound that is not a CNSound is skipped silently.
            if (sound->IsPlaying()) {
                sound->Stop();
                sound->Reset();
            }
            sound->Play(0, 0);
        }
}

void BoostArrows(const LevelScene& scene, RaceState& race, CPSoundManager* sounds, float dt)
{
    // The cooldown runs down every frame, whether or not an arrow is touched.
    race.CoolBoostSound(dt);
    CPPlayer* player = scene.GetPlayerCar().Get();
    size_t a = 0;
    for (const CPRef<CPGameObject>& ref : scene.GetBoostArrows()) {
        const size_t arrowIndex = a++;
        const CPGameObject* arrow = ref.Get();
        if (!arrow)
            continue;
        const PAxisBox& box = arrow->GetPartBounds();
        // The player counts as tally slot 0. Its nitro is read before the refill, so the sound
        // plays only when the tank was not already full and the cooldown allows. The refill and
        // the tally happen in either case.
        if (player && box.Contains(player->GetPositionRef())) {
            const CPCar* simulation = player->GetCar();
            const float nitro = simulation ? simulation->nitroAmount : kNitroFull;
            if (nitro != kNitroFull && race.TakeBoostSound(kBoostCooldown))
                PlayBoostSound(sounds);
            RefillNitro(*player);
            race.Tally().Refilled(0, arrowIndex);
        }
        size_t slot = 0;
        // Opponents are refilled without sound and tallied as slot 1 + k, where k counts empty
        // slots too.
        for (const CPRef<CPPlayer>& car : scene.GetOpponents()) {
            const size_t k = slot++;
            if (car && box.Contains(car->GetPositionRef())) {
                RefillNitro(*car.Get());
                race.Tally().Refilled(1 + k, arrowIndex);
            }
        }
    }
}

void UpdateLensFlare(CPLensFlare* flare, const CPCamera* camera, const PRender* render,
                     const EngineSettings& settings)
{
    // With the flare switched off in the settings, the flare is not updated at all.
    if (!flare || !settings.LensFlareEnabled)
        return;
    CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr;
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    if (render)
        render->ProjectToScreen(&p, &render->Parts().skySunPosition);
    // The source must project inside the screen with a positive sun z. Without a renderer p stays
    // at the origin, but the render check rejects that case anyway.
    if (render && view && p.x >= 0.0f && p.x < static_cast<float>(settings.ScreenWidth) && p.y >= 0.0f &&
        p.y < static_cast<float>(settings.ScreenHeight) && render->Parts().skySunPosition.z > 0.0f) {
        D3DXVECTOR3 sun, look;
        D3DXVec3Normalize(&sun, &render->Parts().skySunPosition);
        const D3DXVECTOR3 towards = view->GetTargetRef() - view->GetEyeRef();
        D3DXVec3Normalize(&look, &towards);
        // The flare is visible only when the sun direction lies within 90 degrees of the camera's
        // look direction. A sun behind the camera is hidden even if its projection lands on
        // screen.
        flare->SetSourceVisible(D3DXVec3Dot(&sun, &look) >= 0.0f);
        flare->SetSourcePosition(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
    } else {
        flare->SetSourceVisible(false);
    }
    // The flare is updated in both branches, so a hidden source still advances it.
    flare->Update();
}

} // namespace

void RunRaceStep(LevelScene& scene, RaceState& race)
{
    // dt is the whole frame's time. The player car alone uses fixed steps instead.
    const float dt = scene.Services().Clocks().frameTime;
    const WorldServices& services = scene.Services();
    GameData* data = services.world.gameData;
    CPCommandDispatcher* commands = services.core.commands;

    // Every body's pose is copied into its car before anything reads the cars this frame. The
    // player is skipped in the opponents loop so it is not pulled twice.
    FollowBody(scene.GetPlayerCar().Get());
    for (const CPRef<CPPlayer>& car : scene.GetOpponents())
        if (car.Get() != scene.GetPlayerCar().Get())
            FollowBody(car.Get());

    // The result, the checkpoint countdown, the demo view switching.
    if (!race.IsRaceOver())
        race.DecideResult(scene, data, commands);
    // The result is decided only until the race is over, but the checkpoint countdown runs every
    // frame.
    race.CountDownCheckpoint(scene, data, commands, dt);
    if (scene.IsDemo())
        scene.SwitchDemoView();

    // The clocks, the laps, the race time limit.
    race.AdvanceClocks(dt);
    scene.RunViewClock();
    race.UpdateLaps(scene, data, commands, dt);
    // Nothing is sent without a dispatcher.
    if (race.RunOutOfTime() && commands)
        commands->SendCommandByCategory("main", "level_failed", "");

    // The player car at a fixed rate, the remainder carried.
    if (!scene.IsDemo()) {
        CPPlayer* player = scene.GetPlayerCar().Get();
        // Steps are taken from the accumulator even without a player car, so the carried remainder
        // stays bounded. For example, a frame one and a half fixed steps long gives one step and
        // carries half a step.
        for (int32_t steps = race.TakeFixedSteps(dt, kGameFrameSeconds); steps > 0; --steps)
            if (player)
                player->Update(kGameFrameSeconds);
    }

    // The chase camera's inputs, then the opponents.
    const float yaw = scene.FeedChaseCamera();
    StepOpponents(scene, services.world.aiTask, data, dt);

    // The path angle, the boost arrows, the checkpoint gates.
    if (CPSpline* path = scene.GetPath().Get())
        if (CPPlayer* player = scene.GetPlayerCar().Get())
            race.FindPathAngle(*path, player->GetPositionRef(), kPathAngleRadius);
    // The tally moves to a new frame before the arrows and gates add this frame's refills and
    // passes.
    race.Tally().NextFrame();
    BoostArrows(scene, race, services.media.sounds, dt);
    race.PassCheckpointGates(scene, data, commands);
    race.TallyGates(scene);

    // The step passes true. The frame drawn directly from Start passes false, so that frame adds
    // no ghost samples.
    ShowRace(scene, race, yaw, true);
}

void ShowRace(LevelScene& scene, RaceState& race, float yaw, bool stepGhost)
{
    // The chase camera.
    scene.FinishChaseCamera(yaw);

    // The ghost and the drawing. A level that another has replaced
    // as the current one races on unseen: the screen shows the current one.
    const bool onScreen = scene.Services().core.level == &scene;
    // Off screen there is no renderer and no queue. The ghost is then still recorded and played
    // but not queued, and nothing is drawn.
    PRender* render = onScreen ? scene.Services().render.render : nullptr;
    CPObjectRef queueRef = render ? render->GetRenderQueue() : CPObjectRef();
    auto* queue = dynamic_cast<PRenderQueue*>(queueRef.Get());
    if (scene.IsTimeMode() && stepGhost) {
        race.RecordGhost(scene.GetPlayerCar().Get(), kGhostInterval);
        if (CPGameObject* ghost = scene.GetGhostCar().Get()) {
            // The ghost plays against the level time that the game data holds for this level's
            // number.
            race.PlayGhost(*ghost, LevelTimeOf(scene.Services().world.gameData, scene.GetLevelNumber()));
            if (queue)
                queue->AddObjectTree(scene.GetGhostCar());
        }
    }
    if (onScreen)
        scene.DrawRace(render, queue);
}

void LevelScene::DrawRace(PRender* render, PRenderQueue* queue)
{
    // The ground plane is queued only at non-zero brightness.
    if (queue && Services().core.settings.Brightness != 0.0f && groundPlane)
        queue->AddObject(groundPlane);
    CPCamera* camera = chaseCamera.Get();
    for (const CPRef<CPPlayer>& car : opponents)
        if (CPPlayer* c = car.Get())
            c->Draw(queue, camera);
    // In the demo the player car is neither drawn here nor stepped in RunRaceStep, so only
    // opponents appear.
    if (!demoFlag)
        if (CPPlayer* player = playerCar.Get())
            player->Draw(queue, camera);
    if (CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr) {
        // The quadtree and the level tree are alternatives chosen by the setting. Without a first
        // view neither is drawn, but the lens flare is still updated.
        if (Services().core.settings.QuadtreeEnabled) {
            if (quadtree)
                quadtree->Render(view, render);
        } else if (CPLevelBranch* tree = levelTree.Get()) {
            tree->Render(*view, Services().render.viewCamera);
        }
    }

    // The lens flare.
    UpdateLensFlare(dynamic_cast<CPLensFlare*>(lensFlare.Get()), camera, render, Services().Settings());
}

void CPLevel::RaceStep()
{
    // This is the target that StartRaceStep gives the level's updater.
    RunRaceStep(*this, race_);
}

void CPLevel::ShowRace(float yaw, bool stepGhost)
{
    ::ShowRace(*this, race_, yaw, stepGhost);
}
