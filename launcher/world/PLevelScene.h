#pragma once
// The level's scene and its loading: the level file read into objects,
// paths and cars, the chase camera and its presets, the spatial index, what
// the level made and owns, and the ray and sphere queries over what it
// holds. The race (CPLevel, PLevel.h) runs on it.
#include "PGameData.h"
#include "PLauncherContext.h"
#include "PLevelBase.h"
#include "PLevelRecord.h"
#include "PObject.h"
#include "PVector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CPCamera;
class CPGameObject;
class CPPhysicWorld;
class CPPlayer;
class CPSpline;
class PQuadTreeNode;
struct LevelObjectRecord;
struct RayQuery;

// How the world reaches the renderer. The world sits above the renderer and
// calls it directly through its context: the renderer for the device-wide
// state (the sky, the ambient light and default states, motion blur, the
// dynamic buffer ring, static buffers, the frame's queue), the description
// loader for its settings and the render object itself for a mesh's parts.
// Each caller checks the context's renderer for null, as a world without a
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
// The hooks a level uses are its context's (LauncherContext::levelHooks);
// with none filed there, the Load of the context's description loader and the
// renderer's quadtree build, which DefaultLevelHooks holds too (a test that
// replaces one hook keeps the other; the context outlives the hooks).
std::unique_ptr<CPGameObject> LoadLevelDescription(const LauncherContext& context, const std::string& name,
                                                   int32_t group);
std::shared_ptr<PQuadTreeNode> BuildSceneQuadtree(const std::vector<CPObjectRef>& objects,
                                                  const Vector3& centre, const Vector3& half);
LevelHooks DefaultLevelHooks(const LauncherContext& context);

// The fields are a protected base: the scene's and the race's members use
// them, the world's other parts reach them through FieldsOf (PLevelFields.h).
class LevelScene : public LevelBase, protected LevelFields {
    friend struct LevelFieldsAccess;

  public:
    // Opponent entries from this index on are traffic.
    using LevelFields::kProgressSlots;
    using LevelFields::kRacingOpponents;
    static constexpr int32_t kFewestPathNodes = 16;

    // A level of `context`, whose parts it uses; whoever makes it files it as
    // the running level (LevelBase::MakeCurrent).
    explicit LevelScene(LauncherContext& context) : LevelBase(context) { owned_.context = &context; }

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

  private:
    struct CarStart;
    struct LoadPlan;

    bool CrossObjects(RayQuery& ray, bool withPlayer);
    // The steps of Load, in their order.
    void ResetLoadState(bool single, bool time);
    void MakeAIRecords(size_t levelCars);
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
