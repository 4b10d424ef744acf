#pragma once
// RaceWorld: the race state of one Engine, which every area of the library
// reads or fills. The car model table, the traffic
// models and the engine-sound data live here beside the race records: cars,
// progress counters, computer drivers, the track's gates, walls and posts with
// their collision grid, the traffic network, the skid trace, the camera and
// the race flags.
//
// Collections hold their records through owning pointers, so a record keeps
// its address while the lists around it change; records point at each other
// (counter → car, gate → gate) until `destruct` empties the world.
#include "collision_grid.h"
#include "conventions.h"
#include "engine.h"
#include "race_math.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct CarModel {
    std::string name;
    double length = 0;
    double width = 0;
    double turnAngle = 0; // radians
    double topSpeed = 0;
    double reverseTopSpeed = 0;
    double topSpeedDrive = 0;        // top speed × 0.005 / 0.995
    double reverseTopSpeedDrive = 0; // reverse top speed × 0.005 / 0.995
    double acceleration = 0;
    double grip = 0;
    uint32_t engineSound = 0; // entry of "game/sound.pak"
};

// A car: a rectangle of four corner points that move as a soft body. Corners
// are 0 front left, 1 rear left, 2 rear right, 3 front right; the centre is
// the midpoint of corners 0 and 2. Velocities are in units per frame.
struct RaceCar {
    std::array<Vec2, 4> corner;
    std::array<Vec2, 4> velocity;
    Vec2 lengthEdge; // corner 1 − corner 0: backwards along the left side
    Vec2 widthEdge;  // corner 3 − corner 0
    double length = 0;
    double width = 0;
    double diagonal = 0;
    uint32_t modelIndex = 0;
    // The car's own copy of its model, so that a reloaded model table never
    // leaves a car pointing at freed memory.
    CarModel model;
    uint32_t engineStream = 0;
    uint32_t skidStream = 0;
    double engineLevel = 0; // smoothed engine load 0..1
    // Last skid-trace points of corners 0..3 (inset a fifth of the length edge).
    std::array<Vec2, 4> tracePoint;
    double frontTraceIntensity = 0;
    double rearTraceIntensity = 0;
    int32_t frontSlideFrames = 0;
    int32_t rearSlideFrames = 0;
    Vec2 heading;           // unit forward vector, −length edge / length
    double slideAmount = 0; // larger of the front and rear slides of the last frame
    double steering = 0;    // −1..1; positive turns from (hx, hy) towards (hy, −hx)
    double throttle = 0;    // −1..1; negative brakes or reverses

    Vec2 centre() const { return (corner[0] + corner[2]) * 0.5; }
    // The average velocity of corners 0 and 2: the motion of the centre.
    Vec2 centreVelocity() const { return (velocity[0] + velocity[2]) * 0.5; }
    double cornerSpeed(int k) const { return engine::length(velocity[k]); }
};

// A gate across the track: its end points lie on the track's edges, its
// midpoint on the track's middle; the normal points along the direction of
// travel once the gates are linked.
struct PathNode {
    Vec2 end1;
    Vec2 end2;
    Vec2 midpoint;
    Vec2 direction; // end 2 − end 1
    Vec2 normal;    // (direction y, −direction x) / length
    double length = 0;
    double distance = 0; // accumulated path distance from the start gate
    std::vector<PathNode*> next;
    std::vector<PathNode*> previous;
};

// The gate's line lies behind the point (or the gate has no normal).
inline bool hasPassed(const PathNode& gate, Vec2 at)
{
    return isTiny(gate.normal) || dot(at - gate.midpoint, gate.normal) >= 0;
}

struct CollisionSegment {
    Vec2 p1;
    Vec2 p2;
    Vec2 direction; // p2 − p1
    Vec2 normal;    // (direction y, −direction x) / length
    double length = 0;
};

struct CollisionPoint {
    Vec2 p;
};

// Progress of one racing car; counter i belongs to car i.
struct LapCounter {
    RaceCar* car = nullptr;
    Vec2 start;
    double startHeading = 0; // radians
    uint32_t startSlot = 0;
    PathNode* nextNode = nullptr;
    PathNode* previousNode = nullptr;
    double progress = 0; // path distance within the lap
    uint8_t wrongWay = 0;
    int32_t lapCount = -1;        // −1 before the first crossing of the start gate
    int32_t place = 0;            // 0-based
    std::vector<double> lapTimes; // seconds per finished lap
    int32_t bestLap = -1;
    uint8_t finished = 0;
    uint8_t racing = 0;
    double lapStartTime = 0; // seconds; after the finish, the finish time
};

// The 16 values of one computer-driver profile, in file order.
struct AiProfile {
    std::array<double, 16> values{};
};

struct AiDriver {
    RaceCar* car = nullptr;
    AiProfile* profile = nullptr;
    LapCounter* counter = nullptr;
    Vec2 direction;
    std::array<PathNode*, 8> chain{}; // the gate driven to, then seven ahead
    PathNode* previous = nullptr;
    double lookAhead = 0;
    double lateral = 0;
    Vec2 towardLine;
    int32_t framesWithoutProgress = 0;
    Vec2 lastChecked;
    std::array<double, 17> rays{};
};

struct TrafficNode {
    Vec2 p;
    std::vector<TrafficNode*> links;
};

struct TrafficCar {
    RaceCar* car = nullptr; // also in the car list
    TrafficNode* target = nullptr;
    uint8_t active = 1;
};

struct CameraState {
    double x = 0; // look-at point
    double y = 0;
    double z = 0; // height
    double shake = 0;
    double shakeAngle = 0; // radians
};

struct RaceFlags {
    int32_t newLapTimer = 0; // frames
    uint8_t started = 0;
    uint8_t newRecord = 0;
    uint8_t recordBeaten = 0;
    int32_t countdown = 0;    // frames
    int32_t frameCounter = 0; // frames since the race began
    int32_t trackIndex = 0;
};

// Bounds of the gates' midpoints and the start of the small map.
struct MapValues {
    int32_t minX = 0;
    int32_t maxX = 0;
    int32_t minY = 0;
    int32_t maxY = 0;
    int32_t length = 0;
    double startX = 0;         // 0..1
    double startY = 0;         // 0..1
    double startDirection = 0; // degrees
};

// Values the skid trace grows by; the host pops them from the front.
using SkidTrace = std::deque<double>;

inline constexpr std::size_t kNetworkSlots = 6;

struct RaceWorld {
    explicit RaceWorld(Engine& e);
    ~RaceWorld();
    RaceWorld(const RaceWorld&) = delete;
    RaceWorld& operator=(const RaceWorld&) = delete;

    std::vector<CarModel> carModels;
    std::vector<uint32_t> trafficModels; // indices of the models flagged for traffic
    // Entry k of "game/sound.pak", deciphered; empty when not loaded. Entry 1
    // is the skid sound of every car. The buffers stay put until `destruct`:
    // sound streams play from them.
    std::vector<std::vector<uint8_t>> engineSounds;

    std::vector<std::unique_ptr<RaceCar>> cars;
    std::vector<std::unique_ptr<LapCounter>> counters;
    std::vector<std::unique_ptr<AiProfile>> aiProfiles;
    std::vector<std::unique_ptr<AiDriver>> drivers;
    std::vector<std::unique_ptr<PathNode>> pathNodes;
    std::vector<std::unique_ptr<CollisionSegment>> segments;
    std::vector<std::unique_ptr<CollisionPoint>> points;
    CollisionGrid grid;
    std::vector<std::unique_ptr<TrafficNode>> trafficNodes;
    std::vector<std::unique_ptr<TrafficCar>> trafficCars;
    SkidTrace skidTrace;
    // The counter each network slot's car states drive; none when empty.
    std::array<LapCounter*, kNetworkSlots> remoteCars{};
    // Start slots given by the host, consumed by track loading.
    std::vector<int32_t> startSlotModels;
    std::vector<int32_t> startSlotDrivers;

    int32_t car_follow = 0; // index of the followed car (the local player's)
    LapCounter* followedCounter = nullptr;
    PathNode* startNode = nullptr; // the gate laps are counted on
    double lapLength = 0;
    CameraState camera;
    RaceFlags flags;
    int32_t subSteps = 1; // physics sub-steps of the coming frame
    int32_t trackLaps = 1;
    int32_t trafficLimit = 5; // traffic cars wanted around the followed car
    MapValues map;
    std::string recordText; // stored best lap of this track, as a time text
    std::string recordKey;  // the profile key it is stored under

    // Plays sound-bank effect `effect` at (x, y) with a volume factor, heard
    // from the camera's look-at point. Collisions play their impact sounds
    // through it. The sound effects put themselves here when they are first
    // used (before then there is nothing to play); a listener put here first
    // (as tests do) is kept.
    std::function<void(uint32_t effect, double x, double y, double volumeFactor)> playEffect;
};

// Throws the library's out-of-range error.
[[noreturn]] void throwOutOfRange();

// Element `index` of a record list; the out-of-range error when there is none.
template <class T> T& recordAt(const std::vector<std::unique_ptr<T>>& list, double index)
{
    const auto i = toIndex(index, list.size());
    if (!i)
        throwOutOfRange();
    return *list[*i];
}

// --- Building the world ---------------------------------------------------

// Puts a car's corners around centre (x, y) facing `heading` (radians), then
// recomputes its edges and heading vector.
void placeCar(RaceCar& car, double x, double y, double heading);

// Recomputes the length edge, the width edge and the heading vector from the
// corners.
void updateCarFrame(RaceCar& car);

// Builds a car at rest on (x, y, heading), starts its engine and skid sounds
// and appends it to the car list. Its model index is left 0 for the caller.
RaceCar& constructCar(RaceWorld& w, double x, double y, double heading, const CarModel& model);

// Takes a car out of the car list and frees its sounds; returns the record
// for the caller to delete (empty when the car is not in the list).
std::unique_ptr<RaceCar> removeCar(RaceWorld& w, const RaceCar& car);

// Appends a counter for `car` starting on the given pose and slot.
LapCounter& addCounter(RaceWorld& w, RaceCar& car, double x, double y, double heading, uint32_t slot);

// Gate, wall and post construction. A wall of zero length is not built.
PathNode& addPathNode(RaceWorld& w, double x1, double y1, double x2, double y2);
// The wall from (x1, y1) to (x2, y2) with its direction, length and normal;
// nothing when its length is zero or not finite.
std::optional<CollisionSegment> segmentBetween(double x1, double y1, double x2, double y2);
CollisionSegment* addSegment(RaceWorld& w, double x1, double y1, double x2, double y2);
CollisionPoint& addPoint(RaceWorld& w, double x, double y);

// Links `source` → `target` (next and previous lists) and turns `source`
// round when its normal points away from `target`.
void linkPathNodes(PathNode& source, PathNode& target);

// Accumulated path distances from the start gate, depth first along the next
// links; the start gate's resulting distance becomes the lap length and its
// own distance 0.
void accumulatePathDistances(RaceWorld& w);

// Puts a counter to the start of the race (its car is left where it is).
void resetCounter(const RaceWorld& w, LapCounter& counter);
// The same for a counter following the gates from `startNode`.
void resetCounter(PathNode* startNode, LapCounter& counter);

// Empties the race records (the first step of `destruct`).
void clearRaceRecords(RaceWorld& w);

// Drops the engine-sound buffers (a later step of `destruct`, after the
// streams that play from them went with the cars).
void freeEngineSounds(RaceWorld& w);

} // namespace engine
