#pragma once
// The level's scene and its loading: the level file read into objects,
// paths and cars, the chase camera and its presets, the spatial index, what
// the level made and owns, and the ray and sphere queries over what it
// holds. The race (CPLevel, PLevel.h) runs on it.
#include "PCoreParts.h"
#include "PGameData.h"
#include "PLevelBase.h"
#include "PLevelRecord.h"
#include "PObject.h"
#include "PRaceState.h"
#include "PRenderParts.h"
#include "PVector.h"
#include "PWorldParts.h"
#include "PWorldServices.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CPCamera;
class CPLevelBranch;
class CPGameObject;
class CPPhysicWorld;
class CPPlayer;
class CPSpline;
class PQuadTreeNode;
class PRender;
class PRenderQueue;
struct LevelObjectRecord;
struct RayQuery;

// How the world reaches the renderer. The world sits above the renderer and
// calls it directly through its services: the renderer for the device-wide
// state (the sky, the ambient light and default states, motion blur, the
// dynamic buffer ring, static buffers, the frame's queue), the description
// loader for its settings and the render object itself for a mesh's parts.
// Each caller checks the services' renderer for null, as a world without a
// device (a test without a renderer, a load before start-up) has none. The two operations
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
// The hooks a level uses are its services' (WorldParts::levelHooks);
// with none filed there, the Load of the services' description loader and the
// renderer's quadtree build, which DefaultLevelHooks holds too (a test that
// replaces one hook keeps the other; the parts outlive the hooks).
std::unique_ptr<CPGameObject> LoadLevelDescription(const WorldServices& services, const std::string& name,
                                                   int32_t group);
std::shared_ptr<PQuadTreeNode> BuildSceneQuadtree(RenderParts& render,
                                                  const std::vector<CPObjectRef>& objects,
                                                  const Vector3& centre, const Vector3& half);
LevelHooks DefaultLevelHooks(const WorldServices& services);

// The scene's fields are a protected base: the scene's and the level's
// members use them, everything else goes through the functions below. The
// race (RaceState) is the level's; a load resets what the level file
// decides of it.
class LevelScene : public LevelBase, protected LevelSceneFields {
  public:
    // Opponent entries from this index on are traffic.
    static constexpr int32_t kRacingOpponents = RaceState::kRacingOpponents;
    static constexpr int32_t kFewestPathNodes = 16;

    // A level of the services' state, whose parts it uses; whoever makes it
    // files it as the running level (LevelBase::MakeCurrent).
    explicit LevelScene(const WorldServices& services) : LevelBase(services.core), services_(services)
    {
        owned_.core = &services.core;
    }

    // The parts the level was made with.
    const WorldServices& Services() const { return services_; }

    // 1 to 10 for the levels "level1" to "level10", 0 for any other name or
    // before a load.
    int32_t GetLevelNumber() const { return levelNumber; }
    // The level number of a level name.
    static int32_t LevelNumberOf(const std::string& levelName);
    // Reads "Data\Levels\<name>.lvl" and everything it names into this level.
    // False when the file cannot be opened or does not read whole, and when
    // its track path is a ring of fewer than kFewestPathNodes nodes (laps
    // could not be told apart); each names the file as refused.
    bool Load(const std::string& levelName, bool singleMode, bool timeMode, RaceState& race);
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
    const std::vector<CheckpointGate>& GetGates() const { return gates; }
    float GetWidth() const { return width; }
    float GetDepth() const { return depth; }
    bool IsSingleMode() const { return singleMode; }
    bool IsTimeMode() const { return timeMode; }
    bool IsReversed() const { return reversed; }
    void SetReversed(bool reverse) { reversed = reverse; }
    // The start line: its middle and the line from the right post to the left.
    const Vector3& GetStartPoint() const { return startPoint; }
    const Vector3& GetStartLineDirection() const { return startLineDirection; }
    // The player car's model name, stored with a best time.
    const std::string& GetCarModelName() const { return carModelName; }
    bool IsDemo() const { return demoFlag; }
    bool IsTrafficActive() const { return trafficActive; }
    void HoldTraffic() { trafficActive = false; }
    bool AreWeaponsBlocked() const { return weaponsBlocked; }
    const std::vector<CPRef<CPGameObject>>& GetBoostArrows() const { return boostArrows; }
    const std::vector<CPRef<CPGameObject>>& GetObjects() const { return objects; }

    // ----- the chase camera -----
    int32_t GetCameraPreset() const { return cameraPreset; }
    int32_t GetViewMode() const { return viewMode; }
    float GetFieldOfView1() const { return fieldOfView1; }
    float GetFieldOfView2() const { return fieldOfView2; }
    float GetFollowedCarSpeed() const { return followedCarSpeed; }
    float GetFollowedYaw() const { return followedYaw; }
    const Vector3& GetFollowedForward() const { return followedForward; }
    float GetViewSwitchTime() const { return viewSwitchTime; }
    // Another view mode, its switch timer restarted and its orbit turning
    // the given way (1 or -1).
    void SwitchView(int32_t mode, float orbit)
    {
        viewMode = mode;
        viewSwitchTime = 0.0f;
        orbitDirection = orbit;
    }
    // The view switch timer runs on by the real time since the last call.
    void RunViewClock();
    // The race step's work with the camera, on the followed car. Before the
    // opponents: target pitch, pitch, distances, target point and speed;
    // answers the followed car's yaw (the last one without a car or camera).
    float FeedChaseCamera();
    // After them: the in-car points in preset 2, the followed car's forward
    // and yaw, then the camera's update.
    void FinishChaseCamera(float yaw);
    // Demo mode: every 1.5 s of frame time a random change of view mode or of
    // camera preset.
    void SwitchDemoView();
    // The race's drawing on the screen: the ground, the cars, the level by
    // its quadtree or its tree, and the lens flare.
    void DrawRace(PRender* render, PRenderQueue* queue);

    // ----- the rest of the scene's record, read and set one value at a time
    // (the chase camera's presets, the view timers; a scene a test builds by
    // hand) -----
    float GetActiveAngle() const { return activeAngle; }
    void SetActiveAngle(float value) { activeAngle = value; }
    float GetActiveAngleDivisor() const { return activeAngleDivisor; }
    float GetActiveDistance() const { return activeDistance; }
    void SetActiveDistance(float value) { activeDistance = value; }
    float GetActiveDistanceDivisor() const { return activeDistanceDivisor; }
    void SetActiveDistanceDivisor(float value) { activeDistanceDivisor = value; }
    float GetActiveHeight() const { return activeHeight; }
    void SetActiveHeight(float value) { activeHeight = value; }
    void SetActiveAngleDivisor(float value) { activeAngleDivisor = value; }
    void SetBoostArrows(const std::vector<CPRef<CPGameObject>>& value) { boostArrows = value; }
    void SetCameraPreset(int32_t value) { cameraPreset = value; }
    const std::string& GetCarModel() const { return carModel; }
    void SetCarModelName(const std::string& value) { carModelName = value; }
    void SetCamera(const CPRef<CPCamera>& value) { chaseCamera = value; }
    const CPObjectRef& GetCheckpointDisplay() const { return checkpointDisplay; }
    void SetCheckpointDisplay(const CPObjectRef& value) { checkpointDisplay = value; }
    uint32_t GetClockStamp() const { return clockStamp; }
    void SetClockStamp(uint32_t value) { clockStamp = value; }
    void SetDemo(bool value) { demoFlag = value; }
    void SetDepth(float value) { depth = value; }
    void SetFieldOfView1(float value) { fieldOfView1 = value; }
    void SetFieldOfView2(float value) { fieldOfView2 = value; }
    const Vector3& GetFlareSource() const { return flareSource; }
    void SetFollowedCar(CPPlayer* value) { followedCar = value; }
    void SetFollowedCarSpeed(float value) { followedCarSpeed = value; }
    void SetFollowedYaw(float value) { followedYaw = value; }
    void SetGates(const std::vector<CheckpointGate>& value) { gates = value; }
    void SetGhostCar(const CPRef<CPGameObject>& value) { ghostCar = value; }
    void SetLeftPath(const CPRef<CPSpline>& value) { leftPath = value; }
    const CPObjectRef& GetLensFlare() const { return lensFlare; }
    void SetLensFlare(const CPObjectRef& value) { lensFlare = value; }
    void SetLevelNumber(int32_t value) { levelNumber = value; }
    const CPRef<CPLevelBranch>& GetLevelTree() const { return levelTree; }
    void SetLevelTree(const CPRef<CPLevelBranch>& value) { levelTree = value; }
    const std::list<CheckpointMarker>& GetMarkers() const { return markers; }
    // True once ShowNextMarker has shown the last marker (and before a start).
    bool AreMarkersPassed() const { return nextMarker == markers.end(); }
    void PassAllMarkers() { nextMarker = markers.end(); }
    void SetObjects(const std::vector<CPRef<CPGameObject>>& value) { objects = value; }
    void AddObject(const CPRef<CPGameObject>& object) { objects.push_back(object); }
    void SetOpponents(const std::vector<CPRef<CPPlayer>>& value) { opponents = value; }
    void AddOpponent(const CPRef<CPPlayer>& car) { opponents.push_back(car); }
    float GetOrbitDirection() const { return orbitDirection; }
    void SetOrbitDirection(float value) { orbitDirection = value; }
    void SetPlayerCar(const CPRef<CPPlayer>& value) { playerCar = value; }
    float GetPreset0Angle() const { return preset0Angle; }
    float GetPreset0AngleDivisor() const { return preset0AngleDivisor; }
    float GetPreset0Blur() const { return preset0Blur; }
    float GetPreset0Distance() const { return preset0Distance; }
    void SetPreset0Distance(float value) { preset0Distance = value; }
    float GetPreset0DistanceDivisor() const { return preset0DistanceDivisor; }
    float GetPreset0Height() const { return preset0Height; }
    float GetPreset1Angle() const { return preset1Angle; }
    float GetPreset1AngleDivisor() const { return preset1AngleDivisor; }
    float GetPreset1Blur() const { return preset1Blur; }
    float GetPreset1Distance() const { return preset1Distance; }
    void SetPreset1Distance(float value) { preset1Distance = value; }
    float GetPreset1DistanceDivisor() const { return preset1DistanceDivisor; }
    float GetPreset1Height() const { return preset1Height; }
    float GetPreset2Blur() const { return preset2Blur; }
    float GetPreset2Forward() const { return preset2Forward; }
    void SetPreset2Forward(float value) { preset2Forward = value; }
    float GetPreset2Upward() const { return preset2Upward; }
    void SetPreset2Upward(float value) { preset2Upward = value; }
    const std::shared_ptr<PQuadTreeNode>& GetQuadtree() const { return quadtree; }
    void SetRightPath(const CPRef<CPSpline>& value) { rightPath = value; }
    void SetStartLineDirection(const Vector3& value) { startLineDirection = value; }
    void SetStartPoint(const Vector3& value) { startPoint = value; }
    void SetTimeMode(bool value) { timeMode = value; }
    void SetPath(const CPRef<CPSpline>& value) { trackPath = value; }
    void SetTrafficActive(bool value) { trafficActive = value; }
    void SetViewMode(int32_t value) { viewMode = value; }
    void SetViewSwitchTime(float value) { viewSwitchTime = value; }
    float GetViewTimer() const { return viewTimer; }
    void SetViewTimer(float value) { viewTimer = value; }
    void SetWeaponsBlocked(bool value) { weaponsBlocked = value; }
    void SetWidth(float value) { width = value; }

  private:
    struct CarStart;
    struct LoadPlan;

    bool CrossObjects(RayQuery& ray, bool withPlayer);
    // The steps of Load, in their order.
    void ResetLoadState(bool single, bool time, RaceState& race);
    void MakeAIRecords(size_t levelCars);
    void PrepareLevel(const std::string& levelName, RaceState& race);
    bool ReadLevelRecords(LoadPlan& plan);
    bool AcceptTrackRing(const LoadPlan& plan);
    void SetUpCameraAndLight();
    void PlaceObjects(LoadPlan& plan);
    CPGameObject* PlaceScenery(const LevelObjectRecord& record, const std::string& model, RaceState& race);
    void KeepPaths(LoadPlan& plan);
    void LayGround(const std::string& levelName, CPPhysicWorld* physics);
    void LayRoad(CPPhysicWorld* physics);
    void BuildSpatialIndex(const std::vector<CPObjectRef>& placed, bool quadtreeMode);
    void MakeOpponents(const std::vector<CarStart>& starts, const std::string& levelName,
                       CPPhysicWorld* physics);
    void MakeOpponent(const std::string& name, const CarStart& start, CPPhysicWorld* physics);
    void MakePlayerCar(const CarStart& start, CPPhysicWorld* physics);
    void ReadPlayerCameras(CPPlayer& player);
    void FinishLoad(RaceState& race);
    std::unique_ptr<CPGameObject> LoadDescription(const std::string& name, int32_t group);

    WorldServices services_;
};

// Transforms the geometry of the object's mesh tree in place: a mesh object's
// vertices and its linked instances', then every child's tree whatever its
// render type.
void TransformObjectTree(CPObjectRef object, const D3DXMATRIX& matrix);
