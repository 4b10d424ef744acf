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

// How the world reaches the renderer. The world sits above the renderer and
// calls it directly: GetRender() for the device-wide state (the sky, the
// ambient light and default states, motion blur, the dynamic buffer ring,
// static buffers, the frame's queue), GetRdfLoader() for the description
// loader's settings and the render object itself for a mesh's parts. Each
// caller checks GetRender() for null, as a world without a device (a test
// without a renderer, a load before start-up) has none. The two operations
// below are the exception, and for one reason only: tests put something else
// in their place (the harness builds its descriptions in code and records
// what was asked for; a test records where the scene quadtree was bounded).
// They are the ways the level makes objects from outside the world; nothing
// else goes through them. An empty one skips its part of the work.
struct LevelHooks {
    // A new game object tree built from the description "Data\Meshes\<name>"
    // whose materials are shifted by the group; null when none results.
    std::function<std::unique_ptr<CPGameObject>(const std::string& name, int32_t group)> loadDescription;
    // Quadtree mode: the scene quadtree over the placed objects, bounded by a
    // centre and half size.
    std::function<std::shared_ptr<PQuadTreeNode>(const std::vector<CPObjectRef>& objects,
                                                 const Vector3& centre, const Vector3& half)>
        buildQuadtree;
};
// The hooks the level uses; they start as DefaultLevelHooks (the description
// loader's Load and the renderer's quadtree build), and tests may replace them.
LevelHooks& GetLevelHooks();
LevelHooks DefaultLevelHooks();

// The fields are a private base: the level's own members use them, the
// world's other parts reach them through FieldsOf (PLevelFields.h).
class CPLevel : public CPLevelBase, private LevelFields {
    friend struct LevelFieldsAccess;

  public:
    // Opponent entries from this index on are traffic.
    using LevelFields::kProgressSlots;
    using LevelFields::kRacingOpponents;
    static constexpr int32_t kFewestPathNodes = 16;

    // Sets every field to its initial value and becomes the running level of
    // `context`, whose parts it uses from then on.
    explicit CPLevel(LauncherContext& context);
    // Deletes the quadtree, then releases what the level holds and leaves the
    // current-level pointer. A race still running is ended first, so the
    // kernel never calls the race step of a level that is gone.
    ~CPLevel() override;

    virtual std::string GetTypeName() const { return "CPLevel"; }
    // Has no effect.
    virtual void Reserved() {}

    // 1 to 10 for the levels "level1" to "level10", 0 for any other name or
    // before a load.
    int32_t GetLevelNumber() const { return levelNumber; }
    // The level number of a level name.
    static int32_t LevelNumberOf(const std::string& levelName);

    // Reads "Data\Levels\<name>.lvl" and everything it names into this level.
    // False when the file cannot be opened or does not read whole, and when
    // its track path is a ring of fewer than kFewestPathNodes nodes (laps
    // could not be told apart); each names the file as refused.
    bool Load(const std::string& levelName, bool singleMode, bool timeMode);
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
    static constexpr float kPlayerStep = 0.016666668f;
    // Chase-camera preset 0, 1 or 2; any other mode is only stored.
    void SetCameraMode(int32_t mode);

    // Loads the marker's model and appends its record; a model that yields no
    // object records nothing.
    void AddCheckpointMarker(const std::string& name, const Vector3& position,
                             const D3DXQUATERNION& rotation);

    // Ray tests: the level tree, then (when the ray passes the player car) the
    // placed objects; CrossRay tests the player car before them. Both write
    // the end point.
    bool CrossPlayerRay(RayQuery& ray);
    bool CrossRay(RayQuery& ray);
    // The first opponent car hit, else the followed car; no end point.
    bool CrossCars(RayQuery& ray);
    // Appends (counted) every held object that meets the sphere; an object may
    // come twice.
    void CollectObjectsNear(const Vector3& centre, float radius, std::vector<CPObjectRef>& out);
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

    CPRef<CPCamera> GetCamera() const { return chaseCamera; }
    CPRef<CPSpline> GetPath() const { return trackPath; }
    CPRef<CPSpline> GetLeftPath() const { return leftPath; }
    CPRef<CPSpline> GetRightPath() const { return rightPath; }

    // The heading of a car: (0, -1, 0) turned by the rotation, acos of its x
    // (clamped), negative when its y is below 0.
    static float CarHeading(const D3DXQUATERNION& rotation);

    // A description loaded for something the level holds (a car's shadow):
    // the level keeps it and frees it after everything it made before, so
    // the holder may keep a reference to the end. Empty when none results.
    CPObjectRef LoadFor(const std::string& name, int32_t group);

    // Hands an object the level made to the level: it is deleted with the
    // level, after every reference the level holds is gone (a task the kernel
    // still lists is ended and left to the pending-deletion list).
    template <class T> T* Own(std::unique_ptr<T> object)
    {
        T* raw = object.get();
        if (raw)
            owned_.objects.emplace_back(std::move(object));
        return raw;
    }

    // Deletes an object the level made (Own) before the level goes, as the
    // level's end deletes it; false (nothing done) for one it does not own.
    bool Discard(const CPObject* object);

    // ----- what the script functions and the runner read -----
    CPPlayer* GetFollowedCar() const { return followedCar; }
    const CPRef<CPPlayer>& GetPlayerCar() const { return playerCar; }
    // The opponent cars in their slots: the racing ones, then the traffic.
    const std::vector<CPRef<CPPlayer>>& GetOpponents() const { return opponents; }
    const CPRef<CPGameObject>& GetGhostCar() const { return ghostCar; }
    const CPRef<CPGameObject>& GetGroundPlane() const { return groundPlane; }
    const CPRef<CPGameObject>& GetRoadMesh() const { return roadMesh; }
    const CPRef<CPGameObject>& GetLevelMesh() const { return levelMesh; }
    // The marker ShowNextMarker showed last; empty before and past the last.
    const CPRef<CPGameObject>& GetCurrentMarker() const { return currentMarker; }
    // The level file's sound sources by name.
    const SourceMap& GetSources() const { return sources; }
    // The track path's nodes in lap order, from InitRaceProgress.
    const std::vector<CPLine*>& GetPathNodes() const { return pathNodes; }
    const std::vector<CheckpointGate>& GetGates() const { return gates; }
    // The ids in the first three places (kPlayerPlaceId or an opponent slot),
    // -1 where no car is placed yet.
    std::span<const int32_t, 3> GetPlaces() const { return places; }
    float GetWidth() const { return width; }
    float GetDepth() const { return depth; }
    bool IsSingleMode() const { return singleMode; }
    bool IsTimeMode() const { return timeMode; }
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
    struct CarStart;
    struct LoadPlan;

    bool CrossObjects(RayQuery& ray, bool withPlayer);
    // The steps of Load, in their order.
    void ResetLoadState(bool single, bool time);
    void PrepareLevel(const std::string& levelName);
    bool ReadLevelRecords(LoadPlan& plan);
    bool AcceptTrackRing(const LoadPlan& plan);
    void SetUpCameraAndLight();
    void PlaceObjects(LoadPlan& plan);
    CPGameObject* PlaceScenery(const LevelObjectRecord& record, const std::string& model);
    void KeepPaths(LoadPlan& plan);
    void LayGround(const std::string& levelName, CPPhysicWorld* physics);
    void LayRoad(CPPhysicWorld* physics);
    void BuildSpatialIndex(const std::vector<CPObjectRef>& placed, bool quadtreeMode);
    void MakeOpponents(const std::vector<CarStart>& starts, const std::string& levelName,
                       CPPhysicWorld* physics);
    void MakeOpponent(const std::string& name, const CarStart& start, CPPhysicWorld* physics);
    void MakePlayerCar(const CarStart& start, CPPhysicWorld* physics);
    void ReadPlayerCameras(CPPlayer& player);
    void FinishLoad();
    std::unique_ptr<CPGameObject> LoadDescription(const std::string& name, int32_t group);
};

// Transforms the geometry of the object's mesh tree in place: a mesh object's
// vertices and its linked instances', then every child's tree whatever its
// render type.
void TransformObjectTree(CPObjectRef object, const D3DXMATRIX& matrix);

// The current level; null when there is none (or the current one is only the
// core's base).
CPLevel* GetCurrentLevel();
// The running level of `context` as the game world's level; null without one.
CPLevel* CurrentLevel(const LauncherContext& context);
