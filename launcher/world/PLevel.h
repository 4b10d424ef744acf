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
// The script functions and the runner go through the functions below the
// race operations: read-only accessors, and a named operation for each change
// they make. The fields (PLevelRecord.h) are private: the world's own parts
// (the race step, the laps and places, the chase-camera feed, the cars) and
// the world's tests read and set them through FieldsOf (PLevelFields.h),
// which nothing outside the world includes.
#include "PGameData.h"
#include "PLauncherContext.h"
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

// The race on the level's scene: its start and stop, the race step, the laps
// and places, the checkpoints and what the scripts change of the race.
class CPLevel : public LevelScene {
    friend struct LevelFieldsAccess;

  public:
    // Sets every field to its initial value and becomes the running level of
    // `context`, whose parts it uses from then on.
    explicit CPLevel(LauncherContext& context);
    // Deletes the quadtree, then releases what the level holds and leaves the
    // current-level pointer. A race still running is ended first, so the
    // kernel never calls the race step of a level that is gone.
    ~CPLevel() override;

    virtual std::string GetTypeName() const { return "CPLevel"; }

    // Ends the race and releases what the level holds; skips what is absent.
    void Stop();
    // Starts the race on the loaded level: resets the race state, hands the
    // physics task (400), the race step (500) and the AI task (100) to the
    // kernel, files the chase camera's views, tells "gamemenu" the money and
    // sets up lap tracking.
    void Start();
    // One frame of the race, run by the race updater: the result, the
    // checkpoint and race time limits, the cars, laps, boosts, gates, the
    // time-mode ghost, the camera, the drawing and the lens flare.
    void RaceStep();
    // The race step's last part: the chase camera's view from the yaw fed
    // to it, then what the race shows queued for the frame (the ghost's
    // recording and playing too when stepGhost) and the lens flare.
    void ShowRace(float yaw, bool stepGhost);

    // Hands the aim point and target to the player car's weapons.
    void SetWeaponPos(const Vector3& aim, CPObjectRef target);
    // Lets the traffic cars (opponents from the sixth on) go: stopped, at
    // height 3, woken.
    void ReleaseTraffic();
    void HoldTraffic() { trafficActive = false; }
    bool IsPlayerMovingBackwards() const;

    // Lap tracking over the track path's nodes. InitRaceProgress builds the
    // node list and the cars' first nearest nodes at race start; UpdateLaps
    // runs once a frame: the cars' progress, lap closing and places, then the
    // round timers while the race is started. The places follow the order in
    // which the cars cross the start line between its posts at the end of
    // their last lap (at the lap's close when the level has no start line).
    void InitRaceProgress();
    void UpdateLaps();
    void UpdatePathProgress();
    // The node of the path node list nearest to (x, y) in the ground plane,
    // within a squared distance of 100000; the later node wins a tie; -1 when
    // none qualifies.
    int32_t NearestPathNode(float x, float y) const;
    // The node change from before to now, wrapped across the ring's seam.
    int32_t PathNodeDelta(int32_t now, int32_t before) const;
    // Gives the id the first free place slot unless it already holds one.
    void AssignPlace(int32_t id);
    static constexpr int32_t kPlayerPlaceId = 10;

    // ----- what the script functions and the runner read -----
    // The track path's nodes in lap order, from InitRaceProgress.
    const std::vector<CPLine*>& GetPathNodes() const { return pathNodes; }
    // The gates each racing car passed and the boosts it took, from the race
    // start on.
    const RaceTally& GetTally() const { return tally; }
    // The ids in the first three places (kPlayerPlaceId or an opponent slot),
    // -1 where no car is placed yet.
    std::span<const int32_t, 3> GetPlaces() const { return places; }
    bool IsRaceStarted() const { return raceStarted; }
    bool IsGameOver() const { return gameOver; }
    bool AreWeaponsBlocked() const { return weaponsBlocked; }
    // Seconds.
    float GetRaceTimeLimit() const { return raceTimeLimit; }
    float GetCheckpointTimeLeft() const { return checkpointTimeLeft; }
    int32_t GetCameraPreset() const { return cameraPreset; }
    int32_t GetViewMode() const { return viewMode; }
    float GetFieldOfView1() const { return fieldOfView1; }
    float GetFieldOfView2() const { return fieldOfView2; }
    float GetFollowedCarSpeed() const { return followedCarSpeed; }
    float GetFollowedYaw() const { return followedYaw; }

    // ----- what the script functions change -----
    void SetRaceStarted(bool started) { raceStarted = started; }
    void SetReversed(bool reverse) { reversed = reverse; }
    void SetPlaceToFinish(int32_t place) { placeToFinish = place; }
    void SetRaceTimeLimit(float seconds) { raceTimeLimit = seconds; }
    // The player car fires at the next race step.
    void RequestFire() { fireRequest = true; }
    // Another view mode, its switch timer restarted and its orbit turning
    // the given way (1 or -1).
    void SwitchView(int32_t mode, float orbit)
    {
        viewMode = mode;
        viewSwitchTime = 0.0f;
        orbitDirection = orbit;
    }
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
    // A car's step along the ring this frame: its nearest node, its progress
    // and the close of its lap at the start node (placed there only when the
    // level has no start line to cross).
    void AdvancePlayer(GameData& data, const Vector3& position, bool lineKnown);
    void AdvanceOpponent(GameData& data, int32_t slot, const std::string& key, const Vector3& position,
                         bool lineKnown);
};

// The running level of `context` as the game world's level; null without one.
CPLevel* CurrentLevel(const LauncherContext& context);
// The design's accessor of the running level of the process's context. The
// program's code reads CurrentLevel(context).
CPLevel* GetCurrentLevel();
