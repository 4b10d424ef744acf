#pragma once
// The running level's fields, in the order of the level's record. CPLevel
// holds them as a private base: its own members use them directly, and the
// world's other parts (the race step, the chase-camera feed, the cars) and
// the world's tests reach them through FieldsOf (PLevelFields.h). Every
// other layer goes through CPLevel's functions.
#include "PGameData.h"
#include "PObject.h"
#include "PRaceTally.h"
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
class PQuadTreeNode;

// A counted reference that hands out the type it was made for. The holder may
// be declared where T is incomplete; T must be complete where the object is
// taken out.
template <class T> class CPRef : public CPObjectRef {
  public:
    CPRef() = default;
    CPRef(T* object) : CPObjectRef(object) {} // NOLINT: implicit like CPObjectRef
    CPRef& operator=(T* object)
    {
        CPObjectRef::operator=(object);
        return *this;
    }
    T* Get() const { return static_cast<T*>(CPObjectRef::Get()); }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return IsValid(); }
};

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

struct LevelFields {
    // Opponent entries from this index on are traffic (CPLevel's constants).
    static constexpr int32_t kRacingOpponents = 5;
    static constexpr int32_t kProgressSlots = 20;

  protected:
    // What the level made (CPLevel::Own), deleted newest first when the level
    // goes: declared first, so every reference below is released before. Only
    // the level itself reaches it.
    struct OwnedObjects {
        OwnedObjects() = default;
        OwnedObjects(const OwnedObjects&) = delete;
        OwnedObjects& operator=(const OwnedObjects&) = delete;
        ~OwnedObjects();
        // Deletes the object now; a task the kernel still lists is ended and
        // left to the pending-deletion list.
        static void Delete(std::unique_ptr<CPObject> object);
        std::vector<std::unique_ptr<CPObject>> objects;
    } owned_;

  public:
    CPRef<CPGameObject> ghostCar;
    float raceClock = 0;
    float lastGhostSampleTime = 0;
    int32_t ghostSampleIndex = 0;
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
    bool levelFailed = false;
    SourceMap sources = SourceMap(100);
    std::list<CheckpointMarker> markers;
    std::list<CheckpointMarker>::iterator nextMarker = markers.end();
    CPRef<CPGameObject> currentMarker;
    CPRef<CPTask> raceUpdater;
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
    float raceTimeLimit = 0;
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
    bool fireRequest = false;
    float followedYaw = 0;
    Vector3 followedForward{0, -1, 0};
    int32_t viewMode = 0;
    float viewTimer = 0;
    CPObjectRef checkpointDisplay; // a CheckpointPointer
    CPLine* pathNodeHint = nullptr;
    bool trafficActive = true;
    std::vector<CPLine*> pathNodes;
    std::vector<int32_t> opponentNearestNodes = std::vector<int32_t>(kProgressSlots, 0);
    std::vector<int32_t> opponentLapProgress = std::vector<int32_t>(kProgressSlots, 0);
    bool raceStarted = false;
    int32_t playerNearestNode = 0, playerLapProgress = 0, startNode = 0;
    Vector3 startLineDirection{0, 0, 0};
    Vector3 startPoint{0, 0, 0};
    int32_t places[3] = {-1, -1, -1};
    // Where each racing car stood along the track from the start line at the
    // previous frame (negative before it): the followed car, then the
    // opponent slots.
    float playerLineAlong = 0;
    float opponentLineAlong[kRacingOpponents] = {0, 0, 0, 0, 0};
    // The player's lap times run from crossing to crossing of the start line
    // where it stands, though the lap closes within 2 units of the line on
    // either side: a lap closed short of the line still owes the next one the
    // time up to the crossing; one closed past it takes back the time since.
    bool playerLapOwesTime = false;
    bool playerCrossedToClose = false;
    float playerSinceLine = 0;
    bool raceOver = false;
    float boostSoundCooldown = 0;
    bool timeMode = false;
    std::string carModelName;
    std::vector<GhostSample> ghostSamples;
    bool singleMode = false;
    float viewSwitchTime = 0;
    bool gameOver = false;
    float pathAngle = 0;
    bool reversed = false;
    std::vector<CPRef<CPGameObject>> boostArrows;
    int32_t placeToFinish = 0;
    std::vector<CheckpointGate> gates;
    // The gates each racing car passed and the boosts it took.
    RaceTally tally;
    float checkpointTimeLeft = 0;
    int32_t lastCheckpointIndex = -1;
    int32_t checkpointsPassed = 0;
    float fieldOfView1 = 50.0f;
    float fieldOfView2 = 50.0f;
    bool weaponsBlocked = false;
    float stepAccumulator = 0;
    // Where the script function GetPlayerSplineAngle last found the followed
    // car on the track path; empty after every load.
    CPLine* splineAngleCursor = nullptr;
};
