#pragma once
// The running race: its clocks and time limits, the laps and places along the
// track path's nodes, the checkpoints passed, the gates and boosts each car
// took, the time-mode ghost and the player car's fixed steps. The level holds
// one beside its scene (LevelScene) and hands both to the race step; what the
// race reads of the scene (the cars, the start line, the gates, the modes) it
// is handed by the caller.
#include "PGameData.h"
#include "PRaceTally.h"
#include "PRef.h"
#include "PVector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

class CPCommandDispatcher;
class CPGameObject;
class CPLine;
class CPPlayer;
class CPSpline;
class CPTask;
class LevelScene;
struct LevelTimeRecord;

// The level time record of a level number; null outside the ten levels.
LevelTimeRecord* LevelTimeOf(GameData* data, int32_t levelNumber);

class RaceState {
  public:
    // Opponent entries from this index on are traffic.
    static constexpr int32_t kRacingOpponents = 5;
    static constexpr int32_t kProgressSlots = 20;
    static constexpr int32_t kPlayerPlaceId = 10;

    // ----- the race's start and the level's load -----
    // The start's reset: nothing placed, not over, no fixed steps owed.
    void ResetForStart();
    // A load's reset: the race clock and the ghost's playback, the level not
    // failed.
    void ResetClocks();
    void ResetFailed() { levelFailed_ = false; }
    // No checkpoint passed and no time on the clock for the next one.
    void ResetCheckpoints();
    // The race's time limit, seconds.
    void StartTimeLimit(float seconds) { raceTimeLimit_ = seconds; }

    // ----- laps and places -----
    // Lap tracking over the track path's nodes. InitProgress builds the node
    // list and the cars' first nearest nodes at race start; UpdateLaps runs
    // once a frame: the cars' progress, lap closing and places, then the
    // round timers while the race is started. The places follow the order in
    // which the cars cross the start line between its posts at the end of
    // their last lap (at the lap's close when the level has no start line).
    void InitProgress(const LevelScene& scene);
    void UpdateLaps(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands, float dt);
    void UpdatePathProgress(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands, float dt);
    // The node of the path node list nearest to (x, y) in the ground plane,
    // within a squared distance of 100000; the later node wins a tie; -1 when
    // none qualifies.
    int32_t NearestPathNode(float x, float y) const;
    // The node change from before to now, wrapped across the ring's seam.
    int32_t PathNodeDelta(int32_t now, int32_t before) const;
    // Gives the id the first free place slot unless it already holds one.
    void AssignPlace(int32_t id);
    // The race is stopped: no ring of nodes and no progress slots.
    void ForgetProgress();

    // ----- one frame of the race -----
    // The result once a place is taken: the place shown, the race over, the
    // game over where the race is decided (a new best time stored with its
    // ghost in time mode).
    void DecideResult(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands);
    // The time to the next checkpoint runs down while the level runs; at 0 the
    // race is lost.
    void CountDownCheckpoint(const LevelScene& scene, const GameData* data, CPCommandDispatcher* commands,
                             float dt);
    // The player car in the box of a gate other than the last one passed:
    // the bonus for the time left, the gate's time on the clock.
    void PassCheckpointGates(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands);
    // Every racing car in the box of a gate, for the gates it passed.
    void TallyGates(const LevelScene& scene);
    // The race clock and the time limit run on.
    void AdvanceClocks(float dt);
    // Once out of time the limit stays at 0; true the first time only (the
    // level failed).
    bool RunOutOfTime();
    // The player car's fixed steps owed by this frame, the remainder carried.
    int32_t TakeFixedSteps(float dt, float step);
    // The boost sound's cooldown runs down each frame; TakeBoostSound is true
    // when the sound may play now, and then restarts the cooldown.
    void CoolBoostSound(float dt);
    bool TakeBoostSound(float cooldown);
    // The time-mode ghost: the player car's pose sampled every interval, and
    // the stored ghost's pose at the race clock.
    void RecordGhost(CPPlayer* player, float interval);
    void PlayGhost(CPGameObject& ghost, const LevelTimeRecord* record);

    // ----- what the rest of the game reads -----
    const std::vector<CPLine*>& GetPathNodes() const { return pathNodes_; }
    const RaceTally& GetTally() const { return tally_; }
    RaceTally& Tally() { return tally_; }
    // The ids in the first three places (kPlayerPlaceId or an opponent slot),
    // -1 where no car is placed yet.
    std::span<const int32_t, 3> GetPlaces() const { return places_; }
    bool IsRaceStarted() const { return raceStarted_; }
    bool IsRaceOver() const { return raceOver_; }
    bool IsGameOver() const { return gameOver_; }
    bool HasLevelFailed() const { return levelFailed_; }
    float GetRaceClock() const { return raceClock_; }
    float GetRaceTimeLimit() const { return raceTimeLimit_; }
    float GetCheckpointTimeLeft() const { return checkpointTimeLeft_; }
    int32_t GetLastCheckpointIndex() const { return lastCheckpointIndex_; }
    int32_t GetCheckpointsPassed() const { return checkpointsPassed_; }
    int32_t GetPlaceToFinish() const { return placeToFinish_; }
    float GetPathAngle() const { return pathAngle_; }
    // Where the path angle's search starts (CPSpline::FindNodeAngle).
    CPLine* GetPathNodeHint() const { return pathNodeHint_; }
    int32_t GetStartNode() const { return startNode_; }
    int32_t GetPlayerNearestNode() const { return playerNearestNode_; }
    int32_t GetPlayerLapProgress() const { return playerLapProgress_; }
    const std::vector<int32_t>& GetOpponentNearestNodes() const { return opponentNearestNodes_; }
    const std::vector<int32_t>& GetOpponentLapProgress() const { return opponentLapProgress_; }
    const std::vector<GhostSample>& GetGhostSamples() const { return ghostSamples_; }
    int32_t GetGhostSampleIndex() const { return ghostSampleIndex_; }
    float GetLastGhostSampleTime() const { return lastGhostSampleTime_; }
    float GetBoostSoundCooldown() const { return boostSoundCooldown_; }
    float GetStepAccumulator() const { return stepAccumulator_; }
    bool HasFireRequest() const { return fireRequest_; }
    const CPRef<CPTask>& GetRaceUpdater() const { return raceUpdater_; }

    // ----- what the scripts and the race step change -----
    void SetRaceStarted(bool started) { raceStarted_ = started; }
    void SetRaceOver(bool over) { raceOver_ = over; }
    void SetGameOver(bool over) { gameOver_ = over; }
    void SetPlaceToFinish(int32_t place) { placeToFinish_ = place; }
    void SetRaceTimeLimit(float seconds) { raceTimeLimit_ = seconds; }
    void SetRaceClock(float seconds) { raceClock_ = seconds; }
    void SetCheckpointTimeLeft(float seconds) { checkpointTimeLeft_ = seconds; }
    // The last gate passed (-1 none) and how many were passed.
    void SetLastCheckpointIndex(int32_t index) { lastCheckpointIndex_ = index; }
    void SetCheckpointsPassed(int32_t passed) { checkpointsPassed_ = passed; }
    void SetPlace(int32_t slot, int32_t id) { places_[slot] = id; }
    void SetPlaces(const std::array<int32_t, 3>& ids) { std::copy(ids.begin(), ids.end(), places_); }
    // The track path's nodes in lap order, as the race start lays them.
    void SetPathNodes(std::vector<CPLine*> nodes) { pathNodes_ = std::move(nodes); }
    void SetPathAngle(float angle) { pathAngle_ = angle; }
    void SetPathNodeHint(CPLine* node) { pathNodeHint_ = node; }
    // The track path's heading at the player car, searched from the hint.
    void FindPathAngle(CPSpline& path, const Vector3& position, float radius);
    void SetStartNode(int32_t node) { startNode_ = node; }
    void SetPlayerLapProgress(int32_t progress) { playerLapProgress_ = progress; }
    void SetOpponentLapProgress(int32_t slot, int32_t progress) { opponentLapProgress_[slot] = progress; }
    // The time-mode ghost: its samples so far, when the last was taken, and
    // where the playback stands in the stored ghost.
    void SetGhostSamples(std::vector<GhostSample> samples) { ghostSamples_ = std::move(samples); }
    void SetLastGhostSampleTime(float seconds) { lastGhostSampleTime_ = seconds; }
    void SetGhostSampleIndex(int32_t index) { ghostSampleIndex_ = index; }
    void SetBoostSoundCooldown(float seconds) { boostSoundCooldown_ = seconds; }
    void SetStepAccumulator(float seconds) { stepAccumulator_ = seconds; }
    void RequestFire() { fireRequest_ = true; }
    void SetRaceUpdater(CPTask* updater) { raceUpdater_ = updater; }
    void ResetRaceUpdater() { raceUpdater_.Reset(); }

  private:
    // A car's step along the ring this frame: its nearest node, its progress
    // and the close of its lap at the start node (placed there only when the
    // level has no start line to cross).
    void AdvancePlayer(const LevelScene& scene, GameData& data, CPCommandDispatcher* commands,
                       const Vector3& position, bool lineKnown);
    void AdvanceOpponent(const LevelScene& scene, GameData& data, int32_t slot, const std::string& key,
                         const Vector3& position, bool lineKnown);
    void TimeModeResult(const LevelScene& scene, GameData* data, CPCommandDispatcher* commands);
    void GameOver(CPCommandDispatcher* commands);

    float raceClock_ = 0;
    float lastGhostSampleTime_ = 0;
    int32_t ghostSampleIndex_ = 0;
    bool levelFailed_ = false;
    CPRef<CPTask> raceUpdater_;
    float raceTimeLimit_ = 0;
    bool fireRequest_ = false;
    CPLine* pathNodeHint_ = nullptr;
    std::vector<CPLine*> pathNodes_;
    std::vector<int32_t> opponentNearestNodes_ = std::vector<int32_t>(kProgressSlots, 0);
    std::vector<int32_t> opponentLapProgress_ = std::vector<int32_t>(kProgressSlots, 0);
    bool raceStarted_ = false;
    int32_t playerNearestNode_ = 0, playerLapProgress_ = 0, startNode_ = 0;
    int32_t places_[3] = {-1, -1, -1};
    // Where each racing car stood along the track from the start line at the
    // previous frame (negative before it): the followed car, then the
    // opponent slots.
    float playerLineAlong_ = 0;
    float opponentLineAlong_[kRacingOpponents] = {0, 0, 0, 0, 0};
    // The player's lap times run from crossing to crossing of the start line
    // where it stands, though the lap closes within 2 units of the line on
    // either side: a lap closed short of the line still owes the next one the
    // time up to the crossing; one closed past it takes back the time since.
    bool playerLapOwesTime_ = false;
    bool playerCrossedToClose_ = false;
    float playerSinceLine_ = 0;
    bool raceOver_ = false;
    float boostSoundCooldown_ = 0;
    std::vector<GhostSample> ghostSamples_;
    bool gameOver_ = false;
    float pathAngle_ = 0;
    int32_t placeToFinish_ = 0;
    // The gates each racing car passed and the boosts it took.
    RaceTally tally_;
    float checkpointTimeLeft_ = 0;
    int32_t lastCheckpointIndex_ = -1;
    int32_t checkpointsPassed_ = 0;
    float stepAccumulator_ = 0;
};
