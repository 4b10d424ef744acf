#pragma once
// The scene's fields: what the level loaded and holds. The scene (LevelScene)
// holds them as a protected base: its own members and the level's use them
// directly; everything else goes through the scene's functions. The race's
// are the race's own (RaceState).
#include "PGameData.h"
#include "PObject.h"
#include "PRef.h"
#include "PVector.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CPCamera;
class CPGameObject;
class CPLevelBranch;
class CPLine;
class CPPlayer;
class CPSpline;
class CPTask;
struct CoreParts;
class PQuadTreeNode;

// A hidden checkpoint marker: "chk<number><separator><model>".
struct CheckpointMarker {
    std::string numberText;
    int32_t number = 0;
    CPRef<CPGameObject> object;
};

// A checkpoint gate: the object and its time (the name's value + 9.0).
struct CheckpointGate {
    CPRef<CPGameObject> object;
    float time = 0;
};

// The scene: what the level loaded and holds (objects, paths, cars, the
// camera and its presets, the gates, arrows and markers), its modes.
struct LevelSceneFields {
  protected:
    // What the level made (CPLevel::Own), deleted newest first when the level
    // goes: declared first, so every reference below is released before. Only
    // the level itself reaches it.
    struct OwnedObjects {
        OwnedObjects() = default;
        OwnedObjects(const OwnedObjects&) = delete;
        OwnedObjects& operator=(const OwnedObjects&) = delete;
        ~OwnedObjects();
        // Deletes the object now; a task the kernel of `core` still lists
        // is ended and left to the pending-deletion list.
        void Delete(std::unique_ptr<CPObject> object) const;
        const CoreParts* core = nullptr; // the level's
        std::vector<std::unique_ptr<CPObject>> objects;
    } owned_;

  public:
    CPRef<CPGameObject> ghostCar;
    int32_t transportCount = 0;
    int32_t cameraPreset = 0;
    Vector3 flareSource{0, 0, 0};
    CPObjectRef lensFlare; // a CPLensFlare
    float preset1Angle = 0;
    float preset0Angle = 0;
    float activeAngle = 0;
    float orbitDirection = 1.0f;
    bool demoFlag = true;
    std::string carModel = "zil_130_";
    uint32_t clockStamp = 0; // milliseconds; compared with unsigned differences
    CPRef<CPSpline> trackPath;
    CPRef<CPSpline> leftPath;
    CPRef<CPSpline> rightPath;
    SourceMap sources = SourceMap(100);
    std::list<CheckpointMarker> markers;
    std::list<CheckpointMarker>::iterator nextMarker = markers.end();
    CPRef<CPGameObject> currentMarker;
    CPRef<CPGameObject> levelMesh;
    CPRef<CPGameObject> roadMesh;
    CPRef<CPGameObject> groundPlane;
    CPRef<CPLevelBranch> levelTree;
    std::shared_ptr<PQuadTreeNode> quadtree; // owned; deleted by the destructor
    std::vector<CPRef<CPGameObject>> objects;
    CPRef<CPCamera> chaseCamera;
    // The main light is the base's (GetMainLight).
    float width = 10.0f;
    float depth = 10.0f;
    float followedCarSpeed = 0;
    float activeDistance = 7.0f;
    float activeHeight = 2.0f;
    float preset1Distance = 7.0f, preset1Height = 2.0f;
    float preset0Distance = 7.0f, preset0Height = 2.0f;
    float preset2Forward = 0, preset2Upward = 0;
    float preset1Blur = 0, preset0Blur = 0, preset2Blur = 0;
    float activeAngleDivisor = 1.0f, activeDistanceDivisor = 1.0f;
    float preset1AngleDivisor = 1.0f, preset1DistanceDivisor = 1.0f;
    float preset0AngleDivisor = 1.0f, preset0DistanceDivisor = 1.0f;
    int32_t levelNumber = 0;
    CPRef<CPPlayer> playerCar;
    CPPlayer* followedCar = nullptr;
    std::vector<CPRef<CPPlayer>> opponents;
    float followedYaw = 0;
    Vector3 followedForward{0, -1, 0};
    int32_t viewMode = 0;
    float viewTimer = 0;
    CPObjectRef checkpointDisplay; // a CheckpointPointer
    bool trafficActive = true;
    Vector3 startLineDirection{0, 0, 0};
    Vector3 startPoint{0, 0, 0};
    bool timeMode = false;
    std::string carModelName;
    bool singleMode = false;
    float viewSwitchTime = 0;
    bool reversed = false;
    std::vector<CPRef<CPGameObject>> boostArrows;
    std::vector<CheckpointGate> gates;
    float fieldOfView1 = 50.0f;
    float fieldOfView2 = 50.0f;
    bool weaponsBlocked = false;
    // Where the script function GetPlayerSplineAngle last found the followed
    // car on the track path; empty after every load.
    CPLine* splineAngleCursor = nullptr;
};
