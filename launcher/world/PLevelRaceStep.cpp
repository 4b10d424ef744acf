// The race step: one frame of a race, run by the level's race updater after
// the AI task and the physics task.
#include "NSound.h"
#include "PAITask.h"
#include "PCar.h"
#include "PChaseCamera.h"
#include "PClock.h"
#include "PCommand.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLensFlare.h"
#include "PLevel.h"
#include "PLevelBranch.h"
#include "PLevelFields.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PQuadTree.h"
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

constexpr float kGhostInterval = 0.05f;
constexpr float kBoostCooldown = 2.0f;
constexpr float kNitroFull = 100.0f;
constexpr float kPathAngleRadius = 40.0f;

void Send(const CPLevel& level, const char* target, const char* command, const std::string& params)
{
    if (CPCommandDispatcher* dispatcher = level.Context().commands)
        dispatcher->SendCommandByName(target, command, params);
}

void ShowMessage(const CPLevel& level, const char* text)
{
    Send(level, "game_interface", "show_message", text);
}

// The level time record of a level number; null outside the ten levels.
LevelTimeRecord* TimeRecord(GameData* data, int32_t levelNumber)
{
    if (!data || levelNumber < 1 || static_cast<size_t>(levelNumber) > data->levelTimes.size())
        return nullptr;
    return &data->levelTimes[static_cast<size_t>(levelNumber) - 1];
}

// The car object takes its rigid body's pose: the simulator moves the body,
// and everything else reads the object.
void FollowBody(CPPlayer* car)
{
    const CPPhysicData* physics = car ? car->GetPhysicData() : nullptr;
    const neRigidBody* body = physics ? physics->GetRigidBody() : nullptr;
    if (!body)
        return;
    const neV3 p = body->GetPos();
    const neQ q = body->GetRotation();
    car->FollowBody(Vector3(p.x, p.y, p.z), D3DXQUATERNION(q.x, q.y, q.z, q.w));
    car->UpdateTransform();
}

// The time-mode result: a new best time is stored with its ghost.
void TimeModeResult(CPLevel& level, GameData* data)
{
    LevelFields& fields = FieldsOf(level);
    const float t = data ? data->LastClosedLap() : 0.0f;
    LevelTimeRecord* record = TimeRecord(data, fields.levelNumber);
    // A level without a record has nothing to beat and nothing is stored.
    if (record && record->bestTime != 0.0f && t >= record->bestTime) {
        ShowMessage(level, "lost!");
    } else {
        if (record) {
            record->bestTime = t;
            record->carModel = fields.carModelName;
            record->ghost = fields.ghostSamples;
        }
        ShowMessage(level, "finish!");
    }
}

void GameOver(CPLevel& level)
{
    Send(level, "jeep", "game_over", "");
    FieldsOf(level).gameOver = true;
}

void DecideResult(CPLevel& level, GameData* data)
{
    LevelFields& fields = FieldsOf(level);
    constexpr int32_t player = CPLevel::kPlayerPlaceId;
    static const char* const kPlaceNames[3] = {"1st", "2nd", "3rd"};
    if (fields.places[0] == player) {
        if (fields.timeMode) {
            TimeModeResult(level, data);
            GameOver(level);
        } else {
            Send(level, "game_interface", "place", kPlaceNames[0]);
            if (fields.placeToFinish >= 0) {
                ShowMessage(level, "finish!");
                GameOver(level);
            }
        }
        fields.raceOver = true;
    } else {
        for (int32_t slot = 1; slot < 3; ++slot) {
            if (fields.places[slot] != player)
                continue;
            Send(level, "game_interface", "place", kPlaceNames[slot]);
            fields.raceOver = true;
            ShowMessage(level, fields.placeToFinish >= slot ? "finish!" : "lost!");
            GameOver(level);
            break;
        }
    }
    const bool allTaken = fields.places[0] != -1 && fields.places[1] != -1 && fields.places[2] != -1;
    const bool playerPlaced =
        fields.places[0] == player || fields.places[1] == player || fields.places[2] == player;
    if (allTaken && !playerPlaced) {
        fields.raceOver = true;
        ShowMessage(level, "lost!");
        GameOver(level);
    }
}

void CheckpointCountdown(CPLevel& level, const GameData* data, float dt)
{
    LevelFields& fields = FieldsOf(level);
    if (!data || !data->levelStarted || fields.lastCheckpointIndex == -1 || fields.gameOver ||
        fields.raceOver || fields.singleMode)
        return;
    fields.checkpointTimeLeft -= dt;
    if (fields.checkpointTimeLeft > 0.0f)
        return;
    Send(level, "game_interface", "checkpoint", "timeout!,1");
    ShowMessage(level, "lost!");
    GameOver(level);
    fields.checkpointTimeLeft = 0.0f;
    fields.raceOver = true;
}

void StepOpponents(CPLevel& level, GameData* data, float dt)
{
    LevelFields& fields = FieldsOf(level);
    CPAITask* ai = level.Context().aiTask;
    int32_t k = 0;
    for (const CPRef<CPPlayer>& ref : fields.opponents) {
        const int32_t index = k++;
        CPPlayer* car = ref.Get();
        if (!car)
            continue;
        if (fields.trafficActive || index < CPLevel::kRacingOpponents) {
            D3DXMATRIX m;
            D3DXMatrixRotationQuaternion(&m, &car->GetRotationRef());
            const D3DXVECTOR3 ahead(0.0f, -1.0f, 0.0f);
            D3DXVECTOR3 forward;
            D3DXVec3TransformCoord(&forward, &ahead, &m);
            const CPCar* simulation = car->GetCar();
            const float s = simulation ? simulation->speed : 0.0f;
            const float speed = car->throttleInput >= 0.0f ? -s : s;
            if (ai)
                ai->UpdateVehicle(index, car, forward, speed, car, car->cameraMin, car->cameraMax);
            car->Update(dt);
        }
        if (index < CPLevel::kRacingOpponents && data) {
            const Vector3& at = car->GetPositionRef();
            data->opponentPositions[std::to_string(index)] = {at.x, at.y};
        }
    }
}

void RefillNitro(CPPlayer& car)
{
    if (CPCar* simulation = car.GetCar())
        simulation->nitroAmount = std::min(simulation->nitroAmount + kNitroFull, kNitroFull);
}

void BoostArrows(CPLevel& level, float dt)
{
    LevelFields& fields = FieldsOf(level);
    fields.boostSoundCooldown = std::max(fields.boostSoundCooldown - dt, 0.0f);
    CPPlayer* player = fields.playerCar.Get();
    size_t a = 0;
    for (const CPRef<CPGameObject>& ref : fields.boostArrows) {
        const size_t arrowIndex = a++;
        const CPGameObject* arrow = ref.Get();
        if (!arrow)
            continue;
        const PAxisBox& box = arrow->GetPartBounds();
        if (player && box.Contains(player->GetPositionRef())) {
            const CPCar* simulation = player->GetCar();
            const float nitro = simulation ? simulation->nitroAmount : kNitroFull;
            if (nitro != kNitroFull && fields.boostSoundCooldown == 0.0f) {
                if (CPSoundManager* sounds = level.Context().sounds)
                    if (auto* sound = dynamic_cast<CNSound*>(sounds->GetSound("fast").Get())) {
                        if (sound->IsPlaying()) {
                            sound->Stop();
                            sound->Reset();
                        }
                        sound->Play(0, 0);
                    }
                fields.boostSoundCooldown = kBoostCooldown;
            }
            RefillNitro(*player);
            fields.tally.Refilled(0, arrowIndex);
        }
        size_t slot = 0;
        for (const CPRef<CPPlayer>& car : fields.opponents) {
            const size_t k = slot++;
            if (car && box.Contains(car->GetPositionRef())) {
                RefillNitro(*car.Get());
                fields.tally.Refilled(1 + k, arrowIndex);
            }
        }
    }
}

void CheckpointGates(CPLevel& level, GameData* data)
{
    LevelFields& fields = FieldsOf(level);
    CPPlayer* player = fields.playerCar.Get();
    if (fields.singleMode || !player || fields.gameOver)
        return;
    const int32_t count = static_cast<int32_t>(fields.gates.size());
    for (int32_t i = 0; i < count; ++i) {
        const CPGameObject* gate = fields.gates[static_cast<size_t>(i)].object.Get();
        if (!gate || i == fields.lastCheckpointIndex ||
            !gate->GetPartBounds().Contains(player->GetPositionRef()))
            continue;
        fields.checkpointsPassed += 1;
        if (fields.checkpointTimeLeft > 0.0f) {
            const auto tenths = static_cast<int32_t>(fields.checkpointTimeLeft * 10.0f);
            const std::string text = data ? data->GetText("bonus_time") : std::string();
            char params[256];
            std::snprintf(params, sizeof(params), "time,%s,%f", text.c_str(), tenths * 0.1);
            Send(level, "game_interface", "bonus_points", params);
        }
        fields.checkpointTimeLeft = fields.gates[static_cast<size_t>(i)].time;
        const bool lastOfThird = data && data->currentRound == 3 && fields.checkpointsPassed == count + 1;
        if (!lastOfThird) {
            char params[64];
            std::snprintf(params, sizeof(params), "checkpoint!,%d", fields.lastCheckpointIndex != -1 ? 1 : 0);
            Send(level, "game_interface", "checkpoint", params);
        }
        fields.lastCheckpointIndex = i;
        if (fields.checkpointsPassed > count)
            fields.checkpointsPassed = 1;
        return;
    }
}

// Every racing car in the box of a gate, for the gates it passed.
void TallyGates(CPLevel& level)
{
    LevelFields& fields = FieldsOf(level);
    const auto standsIn = [&fields](size_t car, CPPlayer* player) {
        if (!player)
            return;
        for (size_t g = 0; g < fields.gates.size(); ++g) {
            const CPGameObject* gate = fields.gates[g].object.Get();
            if (gate && gate->GetPartBounds().Contains(player->GetPositionRef()))
                fields.tally.InGate(car, static_cast<int32_t>(g));
        }
    };
    standsIn(0, fields.playerCar.Get());
    for (size_t k = 0; k < fields.opponents.size() && k < static_cast<size_t>(CPLevel::kRacingOpponents); ++k)
        standsIn(1 + k, fields.opponents[k].Get());
}

void RecordGhost(CPLevel& level)
{
    LevelFields& fields = FieldsOf(level);
    CPPlayer* player = fields.playerCar.Get();
    if (!player || !(fields.lastGhostSampleTime + kGhostInterval < fields.raceClock))
        return;
    fields.lastGhostSampleTime = fields.raceClock;
    const Vector3& p = player->GetPositionRef();
    const auto& q = player->GetRotationRef();
    fields.ghostSamples.push_back({p.x, p.y, p.z, q.x, q.y, q.z, q.w, fields.raceClock});
}

void PlayGhost(CPLevel& level, CPGameObject& ghost, const LevelTimeRecord* record)
{
    LevelFields& fields = FieldsOf(level);
    if (!record || record->ghost.empty())
        return;
    const std::vector<GhostSample>& s = record->ghost;
    const int32_t last = static_cast<int32_t>(s.size()) - 1;
    int32_t i = std::clamp(fields.ghostSampleIndex, 0, last);
    while (s[static_cast<size_t>(i)].time < fields.raceClock && i < last)
        ++i;
    fields.ghostSampleIndex = i;
    const GhostSample& b = s[static_cast<size_t>(i)];
    if (!(b.time >= fields.raceClock) || i == 0)
        return;
    const GhostSample& a = s[static_cast<size_t>(i) - 1];
    const float span = b.time - a.time;
    // Two samples of one time: the later one.
    const float t = span > 0.0f ? (fields.raceClock - a.time) / span : 1.0f;
    ghost.SetPosition(Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t));
    ghost.SetRotation(D3DXQUATERNION(b.qx, b.qy, b.qz, b.qw));
    ghost.UpdateTransform();
}

void UpdateLensFlare(CPLevel& level)
{
    LevelFields& fields = FieldsOf(level);
    auto* flare = dynamic_cast<CPLensFlare*>(fields.lensFlare.Get());
    if (!flare || !ProcessContext().settings.LensFlareEnabled)
        return;
    const PRender* render = level.Context().render;
    const CPCamera* camera = fields.chaseCamera.Get();
    CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr;
    D3DXVECTOR3 p(0.0f, 0.0f, 0.0f);
    if (render)
        render->ProjectToScreen(&p, &SkySunPosition());
    if (render && view && p.x >= 0.0f && p.x < static_cast<float>(ProcessContext().settings.ScreenWidth) &&
        p.y >= 0.0f && p.y < static_cast<float>(ProcessContext().settings.ScreenHeight) &&
        SkySunPosition().z > 0.0f) {
        D3DXVECTOR3 sun, look;
        D3DXVec3Normalize(&sun, &SkySunPosition());
        const D3DXVECTOR3 towards = view->GetTargetRef() - view->GetEyeRef();
        D3DXVec3Normalize(&look, &towards);
        flare->SetSourceVisible(D3DXVec3Dot(&sun, &look) >= 0.0f);
        flare->SetSourcePosition(static_cast<int32_t>(p.x), static_cast<int32_t>(p.y));
    } else {
        flare->SetSourceVisible(false);
    }
    flare->Update();
}

} // namespace

void CPLevel::RaceStep()
{
    const float dt = ProcessContext().clocks.frameTime;
    GameData* data = Context().gameData;

    FollowBody(playerCar.Get());
    for (const CPRef<CPPlayer>& car : opponents)
        if (car.Get() != playerCar.Get())
            FollowBody(car.Get());

    // The result, the checkpoint countdown, the demo view switching.
    if (!raceOver)
        DecideResult(*this, data);
    CheckpointCountdown(*this, data, dt);
    if (demoFlag)
        SwitchDemoView(*this);

    // The clocks, the laps, the race time limit.
    raceClock += dt;
    raceTimeLimit -= dt;
    const uint32_t now = LauncherMillis();
    const float realFrameTime = static_cast<float>(now - clockStamp) * 0.001f;
    clockStamp = now;
    UpdateLaps();
    viewSwitchTime += realFrameTime;
    // Once out of time the limit stays at 0, and the level fails once.
    if (raceTimeLimit < 0.0f) {
        raceTimeLimit = 0.0f;
        if (!levelFailed) {
            if (CPCommandDispatcher* dispatcher = Context().commands)
                dispatcher->SendCommandByCategory("main", "level_failed", "");
            levelFailed = true;
        }
    }

    // The player car at a fixed rate, the remainder carried.
    if (!demoFlag) {
        stepAccumulator += dt;
        CPPlayer* player = playerCar.Get();
        while (stepAccumulator >= kGameFrameSeconds) {
            if (player)
                player->Update(kGameFrameSeconds);
            stepAccumulator -= kGameFrameSeconds;
        }
    }

    // The chase camera's inputs, then the opponents.
    const float yaw = FeedChaseCamera(*this);
    StepOpponents(*this, data, dt);

    // The path angle, the boost arrows, the checkpoint gates.
    if (CPSpline* path = trackPath.Get())
        if (CPPlayer* player = playerCar.Get()) {
            float radius = kPathAngleRadius;
            pathAngle = path->FindNodeAngle(player->GetPositionRef(), radius, 1, pathNodeHint, -1);
        }
    tally.NextFrame();
    BoostArrows(*this, dt);
    CheckpointGates(*this, data);
    TallyGates(*this);

    ShowRace(yaw, true);
}

void CPLevel::ShowRace(float yaw, bool stepGhost)
{
    GameData* data = Context().gameData;

    // The chase camera.
    FinishChaseCamera(*this, yaw);

    // The ghost and the drawing. A level that another has replaced
    // as the current one races on unseen: the screen shows the current one.
    const bool onScreen = Context().level == this;
    PRender* render = onScreen ? Context().render : nullptr;
    CPObjectRef queueRef = render ? render->GetRenderQueue() : CPObjectRef();
    auto* queue = dynamic_cast<PRenderQueue*>(queueRef.Get());
    if (timeMode && stepGhost) {
        RecordGhost(*this);
        if (CPGameObject* ghost = ghostCar.Get()) {
            PlayGhost(*this, *ghost, TimeRecord(data, levelNumber));
            if (queue)
                queue->AddObjectTree(ghostCar);
        }
    }
    if (!onScreen)
        return;
    if (queue && ProcessContext().settings.Brightness != 0.0f && groundPlane)
        queue->AddObject(groundPlane);
    CPCamera* camera = chaseCamera.Get();
    for (const CPRef<CPPlayer>& car : opponents)
        if (CPPlayer* c = car.Get())
            c->Draw(queue, camera);
    if (!demoFlag)
        if (CPPlayer* player = playerCar.Get())
            player->Draw(queue, camera);
    if (CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr) {
        if (ProcessContext().settings.QuadtreeEnabled) {
            if (quadtree)
                quadtree->Render(view, render);
        } else if (CPLevelBranch* tree = levelTree.Get()) {
            tree->Render(*view);
        }
    }

    // The lens flare.
    UpdateLensFlare(*this);
}
