// The race's own steps: its resets, its clocks, the result, the checkpoints,
// the gates each car passed and the time-mode ghost. The laps and places are
// in PRaceProgress.cpp.
#include "PRaceState.h"

#include "PCommand.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PLevelScene.h"
#include "PPlayer.h"
#include "PSpline.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// With commands null the command is dropped, so every step below may run without a dispatcher.
void Send(CPCommandDispatcher* commands, const char* target, const char* command, const std::string& params)
{
    if (commands)
        commands->SendCommandByName(target, command, params);
}

void ShowMessage(CPCommandDispatcher* commands, const char* text)
{
    Send(commands, "game_interface", "show_message", text);
}

} // namespace

// The level time record of a level number; null outside the ten levels.
LevelTimeRecord* LevelTimeOf(GameData* data, int32_t levelNumber)
{
    // Level numbers count from 1: level 1 is levelTimes[0], and 0, negatives and numbers past the
    // vector's size give null.
    if (!data || levelNumber < 1 || static_cast<size_t>(levelNumber) > data->levelTimes.size())
        return nullptr;
    return &data->levelTimes[static_cast<size_t>(levelNumber) - 1];
}

// With all three places at -1, DecideResult's all-taken check stays false until three cars are
// placed.
void RaceState::ResetForStart()
{
    placeToFinish_ = 0;
    raceOver_ = false;
    places_[0] = places_[1] = places_[2] = -1;
    stepAccumulator_ = 0.0f;
}

void RaceState::ResetClocks()
{
    raceClock_ = 0;
    lastGhostSampleTime_ = 0;
    ghostSampleIndex_ = 0;
}

void RaceState::ResetCheckpoints()
{
    checkpointTimeLeft_ = 0;
    lastCheckpointIndex_ = -1;
    checkpointsPassed_ = 0;
}

void RaceState::ForgetProgress()
{
    pathNodes_.clear();
    opponentNearestNodes_.clear();
    opponentLapProgress_.clear();
    raceStarted_ = false;
}

void RaceState::FindPathAngle(CPSpline& path, const Vector3& position, float radius)
{
    pathAngle_ = path.FindNodeAngle(position, radius, 1, pathNodeHint_, -1);
}

// The time-mode result: a new best time is stored with its ghost.
void RaceState::TimeModeResult(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands)
{
    // Without game data the lap is 0 and no record is found, so only "finish!" is shown.
    const float t = data ? data->LastClosedLap() : 0.0f;
    LevelTimeRecord* record = LevelTimeOf(data, scene.GetLevelNumber());
    // A level without a record has nothing to beat and nothing is stored.
    if (record && record->bestTime != 0.0f && t >= record->bestTime) {
        // Reached when a best exists (0 counts as none) and this lap is not faster: with a best of
        // 62.5, a lap of 62.5 loses and a lap of 61.0 goes on to be stored.
        ShowMessage(commands, "lost!");
    } else {
        if (record) {
            record->bestTime = t;
            record->carModel = scene.GetCarModelName();
            record->ghost = ghostSamples_;
        }
        ShowMessage(commands, "finish!");
    }
}

void RaceState::GameOver(CPCommandDispatcher* commands)
{
    Send(commands, "jeep", "game_over", "");
    gameOver_ = true;
}

void RaceState::DecideResult(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands)
{
    constexpr int32_t player = kPlayerPlaceId;
    static const char* const kPlaceNames[3] = {"1st", "2nd", "3rd"};
    if (places_[0] == player) {
        if (scene.IsTimeMode()) {
            TimeModeResult(scene, data, commands);
            GameOver(commands);
        } else {
            Send(commands, "game_interface", "place", kPlaceNames[0]);
            // Outside time mode, first place ends the game only when placeToFinish_ is 0 or more;
            // at -1 the race is over but the game goes on.
            if (placeToFinish_ >= 0) {
                ShowMessage(commands, "finish!");
                GameOver(commands);
            }
        }
        raceOver_ = true;
    } else {
        // Second and third place: the slot is the place counted from 0, and the player finishes
        // when placeToFinish_ reaches it. Example: with placeToFinish_ 1, 2nd (slot 1) gives
        // "finish!" and 3rd (slot 2) gives "lost!".
        for (int32_t slot = 1; slot < 3; ++slot) {
            if (places_[slot] != player)
                continue;
            Send(commands, "game_interface", "place", kPlaceNames[slot]);
            raceOver_ = true;
            ShowMessage(commands, placeToFinish_ >= slot ? "finish!" : "lost!");
            GameOver(commands);
            break;
        }
    }
    // Three places taken without the player leaves no place to win, so the race is lost; this
    // cannot follow the branches above, which need the player placed.
    const bool allTaken = places_[0] != -1 && places_[1] != -1 && places_[2] != -1;
    const bool playerPlaced = places_[0] == player || places_[1] == player || places_[2] == player;
    if (allTaken && !playerPlaced) {
        raceOver_ = true;
        ShowMessage(commands, "lost!");
        GameOver(commands);
    }
}

void RaceState::CountDownCheckpoint(const LevelScene& scene, const GameData* data,
                                    CPCommandDispatcher* commands, float dt)
{
    // Idle before the first gate is passed (index -1), before the level starts, once the race or
    // game is over, and in single mode.
    if (!data || !data->levelStarted || lastCheckpointIndex_ == -1 || gameOver_ || raceOver_ ||
        scene.IsSingleMode())
        return;
    checkpointTimeLeft_ -= dt;
    if (checkpointTimeLeft_ > 0.0f)
        return;
    Send(commands, "game_interface", "checkpoint", "timeout!,1");
    ShowMessage(commands, "lost!");
    GameOver(commands);
    // The shown time is held at 0, and raceOver_ keeps the timeout from firing again on the next
    // frame.
    checkpointTimeLeft_ = 0.0f;
    raceOver_ = true;
}

void RaceState::PassCheckpointGates(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands)
{
    CPPlayer* player = scene.GetPlayerCar().Get();
    if (scene.IsSingleMode() || !player || gameOver_)
        return;
    const std::vector<CheckpointGate>& gates = scene.GetGates();
    const int32_t count = static_cast<int32_t>(gates.size());
    for (int32_t i = 0; i < count; ++i) {
        const CPGameObject* gate = gates[static_cast<size_t>(i)].object.Get();
        // The last gate passed is skipped, so a car standing in its box over several frames counts
        // it once; any other gate counts, in any order.
        if (!gate || i == lastCheckpointIndex_ || !gate->GetPartBounds().Contains(player->GetPositionRef()))
            continue;
        checkpointsPassed_ += 1;
        // The bonus is the time left, cut to tenths: 3.47 s gives 34 tenths, sent as 3.400000.
        if (checkpointTimeLeft_ > 0.0f) {
            const auto tenths = static_cast<int32_t>(checkpointTimeLeft_ * 10.0f);
            const std::string text = data ? data->GetText("bonus_time") : std::string();
            char params[256];
            std::snprintf(params, sizeof(params), "time,%s,%f", text.c_str(), tenths * 0.1);
            Send(commands, "game_interface", "bonus_points", params);
        }
        // The clock restarts at this gate's time; the time left is not added to it.
        checkpointTimeLeft_ = gates[static_cast<size_t>(i)].time;
        // In round 3, the pass that brings the count to one past the gate count sends no
        // checkpoint message; with 4 gates, the fifth pass is silent.
        const bool lastOfThird = data && data->currentRound == 3 && checkpointsPassed_ == count + 1;
        if (!lastOfThird) {
            char params[64];
            std::snprintf(params, sizeof(params), "checkpoint!,%d", lastCheckpointIndex_ != -1 ? 1 : 0);
            Send(commands, "game_interface", "checkpoint", params);
        }
        lastCheckpointIndex_ = i;
        // The count wraps only after the round-3 check has seen it: with 4 gates, a pass that
        // makes it 5 leaves it at 1.
        if (checkpointsPassed_ > count)
            checkpointsPassed_ = 1;
        return;
    }
}

void RaceState::TallyGates(const LevelScene& scene)
{
    const std::vector<CheckpointGate>& gates = scene.GetGates();
    // Every gate box the car stands in is reported, so a car in two boxes reports both; tally_
    // alone decides whether a report is a pass.
    const auto standsIn = [&](size_t car, CPPlayer* player) {
        if (!player)
            return;
        for (size_t g = 0; g < gates.size(); ++g) {
            const CPGameObject* gate = gates[g].object.Get();
            if (gate && gate->GetPartBounds().Contains(player->GetPositionRef()))
                tally_.InGate(car, static_cast<int32_t>(g));
        }
    };
    standsIn(0, scene.GetPlayerCar().Get());
    const std::vector<CPRef<CPPlayer>>& opponents = scene.GetOpponents();
    for (size_t k = 0; k < opponents.size() && k < static_cast<size_t>(kRacingOpponents); ++k)
        standsIn(1 + k, opponents[k].Get());
}

void RaceState::AdvanceClocks(float dt)
{
    raceClock_ += dt;
    raceTimeLimit_ -= dt;
}

bool RaceState::RunOutOfTime()
{
    // Once out of time the limit stays at 0, and the level fails once.
    if (!(raceTimeLimit_ < 0.0f))
        return false;
    raceTimeLimit_ = 0.0f;
    if (levelFailed_)
        return false;
    levelFailed_ = true;
    return true;
}

// step must be above 0. Example: step 0.01, 0.004 carried and dt 0.017 make 0.021, so 2 steps,
// with 0.001 carried on.
int32_t RaceState::TakeFixedSteps(float dt, float step)
{
    stepAccumulator_ += dt;
    int32_t steps = 0;
    while (stepAccumulator_ >= step) {
        ++steps;
        stepAccumulator_ -= step;
    }
    return steps;
}

void RaceState::CoolBoostSound(float dt)
{
    boostSoundCooldown_ = std::max(boostSoundCooldown_ - dt, 0.0f);
}

bool RaceState::TakeBoostSound(float cooldown)
{
    // Example: with a cooldown of 0.5 and frames of 0.2, the sound is refused with 0.3 and 0.1
    // left, and allowed once the clamp reaches 0.
    if (boostSoundCooldown_ != 0.0f)
        return false;
    boostSoundCooldown_ = cooldown;
    return true;
}

void RaceState::RecordGhost(CPPlayer* player, float interval)
{
    // A sample is taken only after more than interval has passed on the race clock since the last
    // one.
    if (!player || !(lastGhostSampleTime_ + interval < raceClock_))
        return;
    lastGhostSampleTime_ = raceClock_;
    const Vector3& p = player->GetPositionRef();
    const auto& q = player->GetRotationRef();
    ghostSamples_.push_back({p.x, p.y, p.z, q.x, q.y, q.z, q.w, raceClock_});
}

void RaceState::PlayGhost(CPGameObject& ghost, const LevelTimeRecord* record)
{
    if (!record || record->ghost.empty())
        return;
    const std::vector<GhostSample>& s = record->ghost;
    const int32_t last = static_cast<int32_t>(s.size()) - 1;
    // The search resumes from last frame's index, clamped into range, and the loop only moves it
    // forward.
    int32_t i = std::clamp(ghostSampleIndex_, 0, last);
    while (s[static_cast<size_t>(i)].time < raceClock_ && i < last)
        ++i;
    ghostSampleIndex_ = i;
    const GhostSample& b = s[static_cast<size_t>(i)];
    // Past the last sample's time, or with the clock at or before the first sample, the ghost
    // keeps its previous pose.
    if (!(b.time >= raceClock_) || i == 0)
        return;
    const GhostSample& a = s[static_cast<size_t>(i) - 1];
    const float span = b.time - a.time;
    // Two samples of one time: the later one.
    const float t = span > 0.0f ? (raceClock_ - a.time) / span : 1.0f;
    ghost.SetPosition(Vector3(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t));
    ghost.SetRotation(D3DXQUATERNION(b.qx, b.qy, b.qz, b.qw));
    ghost.UpdateTransform();
}
