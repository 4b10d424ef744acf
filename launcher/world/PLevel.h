#pragma once
// The running level: everything a race needs (scenery, paths, the player car,
// the opponent cars, the chase camera, the main light, the spatial index,
// checkpoints, camera presets and the race state) and the one place the race
// step, the script functions and the cars look things up. There is at most one
// at a time, named by the current-level pointer.
//
// The level is not a reference-counted object: it is owned through the
// current-level pointer alone. What it holds it holds through counted
// references; releasing one never deletes an object.
//
// It is two objects by owner: the scene (LevelScene: what the level loaded,
// its cars, cameras, paths and modes) and the race (RaceState: laps, places,
// timers, tallies). The race step is handed both. Every other part reads
// them through their functions: read-only accessors, and a named operation
// for each change it makes.
#include "PCoreParts.h"
#include "PGameData.h"
#include "PLevelBase.h"
#include "PLevelRecord.h"
#include "PLevelScene.h"
#include "PObject.h"
#include "PVector.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <vector>

class CPAITask;
class CPCamera;
class CPGameObject;
class CPKernel;
class CPLensFlare;
class CPLevelBranch;
class CPLine;
class CPPhysicWorld;
class CPPlayer;
class CPSpline;
class CPTask;
class PQuadTreeNode;
struct LevelObjectRecord;
struct RayQuery;

// The race on the level's scene: its start and stop, the race step and what
// the scripts change of the race. The level is the scene; the race's state
// (laps, places, timers, tallies) is its RaceState, reached through Race().
class CPLevel : public LevelScene {
  public:
    // Sets every field to its initial value; the level uses the parts of the
    // services from then on.
    explicit CPLevel(const WorldServices& services);
    // Deletes the quadtree, then releases what the level holds and leaves the
    // current-level pointer. A race still running is ended first, so the
    // kernel never calls the race step of a level that is gone.
    ~CPLevel() override;

    virtual std::string GetTypeName() const { return "CPLevel"; }

    // Reads the level into the scene and resets what the level file decides
    // of the race (LevelScene::Load).
    bool Load(const std::string& levelName, bool single, bool time)
    {
        return LevelScene::Load(levelName, single, time, race_);
    }
    // Ends the race and releases what the level holds; skips what is absent.
    void Stop();
    // Starts the race on the loaded level: resets the race state, hands the
    // physics task (400), the race step (500) and the AI task (100) to the
    // kernel, files the chase camera's views, tells "gamemenu" the money and
    // sets up lap tracking.
    void Start();
    // One frame of the race, run by the race updater (RunRaceStep on the
    // scene and the race).
    void RaceStep();
    // The race step's last part (ShowRace on the scene and the race).
    void ShowRace(float yaw, bool stepGhost);

    RaceState& Race() { return race_; }
    const RaceState& Race() const { return race_; }

    // Hands the aim point and target to the player car's weapons.
    void SetWeaponPos(const Vector3& aim, CPObjectRef target);
    // Lets the traffic cars (opponents from the sixth on) go: stopped, at
    // height 3, woken.
    void ReleaseTraffic();
    bool IsPlayerMovingBackwards() const;
    static constexpr int32_t kPlayerPlaceId = RaceState::kPlayerPlaceId;

    // The race's lap tracking on this level's scene (RaceState): the node
    // list and first nodes at the race start, then once a frame the laps,
    // places and round timers by the frame's time.
    void InitRaceProgress() { race_.InitProgress(*this); }
    void UpdateLaps();
    int32_t NearestPathNode(float x, float y) const { return race_.NearestPathNode(x, y); }
    int32_t PathNodeDelta(int32_t now, int32_t before) const { return race_.PathNodeDelta(now, before); }
    void AssignPlace(int32_t id) { race_.AssignPlace(id); }

    // ----- what the script functions and the runner read -----
    // The track path's nodes in lap order, from the race start.
    const std::vector<CPLine*>& GetPathNodes() const { return race_.GetPathNodes(); }
    // The gates each racing car passed and the boosts it took, from the race
    // start on.
    const RaceTally& GetTally() const { return race_.GetTally(); }
    // The ids in the first three places (kPlayerPlaceId or an opponent slot),
    // -1 where no car is placed yet.
    std::span<const int32_t, 3> GetPlaces() const { return race_.GetPlaces(); }
    bool IsRaceStarted() const { return race_.IsRaceStarted(); }
    bool IsGameOver() const { return race_.IsGameOver(); }
    // Seconds.
    float GetRaceTimeLimit() const { return race_.GetRaceTimeLimit(); }
    float GetCheckpointTimeLeft() const { return race_.GetCheckpointTimeLeft(); }

    // ----- what the script functions change -----
    void SetRaceStarted(bool started) { race_.SetRaceStarted(started); }
    void SetPlaceToFinish(int32_t place) { race_.SetPlaceToFinish(place); }
    void SetRaceTimeLimit(float seconds) { race_.SetRaceTimeLimit(seconds); }
    // The player car fires at the next race step.
    void RequestFire() { race_.RequestFire(); }
    // A new lens flare at the source, owned by the level; the one it
    // replaces is deleted.
    CPLensFlare* ReplaceLensFlare(const Vector3& source);
    // Makes the next marker the current one and shows it; past the last
    // marker there is none and the answer is false.
    bool ShowNextMarker();
    // Points the checkpoint display (when there is one) at the current
    // marker.
    void AimCheckpointDisplay();
    // The track path's heading at the position (CPSpline::FindNodeAngle),
    // searched from a cursor the level keeps between calls: from the path's
    // current node on the first call after a load or when fromCurrentNode.
    // Needs the track path.
    float TrackAngleAt(const Vector3& position, float radius, bool fromCurrentNode);

  private:
    // The steps of Start, in order.
    void ResetRaceState();
    void StartPhysics(CPKernel* kernel, CPAITask* ai);
    void FileRaceViews();
    void StartRaceStep(CPKernel* kernel, CPAITask* ai);
    void TellRaceInterface(const GameData* data);
    void ResetRoundTimes(GameData& data);

    RaceState race_;
};

// One frame of the race on the scene: the result, the checkpoint and race
// time limits, the cars, laps, boosts, gates, the time-mode ghost, the camera,
// the drawing and the lens flare.
void RunRaceStep(LevelScene& scene, RaceState& race);
// The race step's last part: the chase camera's view from the yaw fed to it,
// then what the race shows queued for the frame (the ghost's recording and
// playing too when stepGhost) and the lens flare.
void ShowRace(LevelScene& scene, RaceState& race, float yaw, bool stepGhost);

// The running level of the core's parts as the game world's level; null
// without one.
CPLevel* CurrentLevel(const CoreParts& core);
