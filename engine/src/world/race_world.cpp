/*
 * Builds and tears down the records of a RaceWorld: cars with their looping sound streams, lap
 * counters, gates, and walls and posts entered in the collision grid. Gates are added unlinked;
 * linkPathNodes turns each towards its successors, and accumulatePathDistances then walks them
 * from startNode, so links and startNode must be in place before it runs. Sound streams play from
 * the engineSounds buffers, so a car's streams are freed whenever the car leaves the list, before
 * those buffers can be dropped.
 */
#include "race_world.h"

#include "bass_audio.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace engine {

namespace {

// A looping stream over engine-sound entry k, started silent; 0 when the
// entry is not loaded or cannot be played.
uint32_t startLoopStream(const RaceWorld& w, uint32_t k)
{
    // An entry past the table or not loaded gives 0, the same value as a failed stream, so callers
    // test only for 0.
    if (k >= w.engineSounds.size() || w.engineSounds[k].empty())
        return 0;
    const auto& data = w.engineSounds[k];
    // The stream reads straight from the buffer in memory (first argument true), which is why the
    // buffer must outlive the stream.
    const HSTREAM h = BASS_StreamCreateFile(1, data.data(), 0, data.size(), kBassLoop);
    if (h != 0) {
        BASS_ChannelSetAttribute(h, kBassAttribVolume, 0);
        BASS_ChannelPlay(h, 0);
    }
    return h;
}

// Zeroing the handles afterwards makes a second call on the same car free nothing twice.
void freeStreams(RaceCar& car)
{
    if (car.engineStream != 0)
        BASS_StreamFree(car.engineStream);
    if (car.skidStream != 0)
        BASS_StreamFree(car.skidStream);
    car.engineStream = 0;
    car.skidStream = 0;
}

} // namespace

// Each step captures this, so it may only run while this world exists.
RaceWorld::RaceWorld(Engine& e)
{
    e.addDestructStep(kDestructRaceRecords, [this] { clearRaceRecords(*this); });
    e.addDestructStep(kDestructEngineSounds, [this] { freeEngineSounds(*this); });
    e.addDestructStep(kDestructCollisionGrid, [this] { grid.clear(); });
}

RaceWorld::~RaceWorld()
{
    // The streams play from the engine-sound buffers: free them first.
    for (auto& car : cars)
        freeStreams(*car);
}

void throwOutOfRange()
{
    throw std::out_of_range("invalid vector<T> subscript");
}

// Example: (0, 1) gives acos(0) = 90 and, with y positive, 270; (0, −1) gives 90. The clamp keeps
// rounding from pushing the ratio past ±1 into NaN.
double directionDegrees(Vec2 d)
{
    if (isTiny(d))
        return 0;
    const double l = length(d);
    const double a = std::acos(std::clamp(d.x / l, -1.0, 1.0)) * 180.0 / kPi;
    return d.y / l > 0 ? 360 - a : a;
}

// The length edge runs from front to rear, so the heading is its negative.
void updateCarFrame(RaceCar& car)
{
    car.lengthEdge = car.corner[1] - car.corner[0];
    car.widthEdge = car.corner[3] - car.corner[0];
    // A car without length (a damaged model) has no heading.
    car.heading = car.length >= kTiny ? -car.lengthEdge / car.length : Vec2{};
}

// Example: length 40, width 20, heading 0: d ≈ 0.464, r ≈ 22.36, corners at (20, 10), (−20, 10),
// (−20, −10), (20, −10) around the centre; the length edge is (−40, 0) and the heading (1, 0).
void placeCar(RaceCar& car, double x, double y, double heading)
{
    const double r = car.diagonal / 2;
    const double d = std::atan2(car.width, car.length);
    const double angles[4] = {heading + d, heading + kPi - d, heading + d - kPi, heading - d};
    for (int k = 0; k < 4; ++k)
        car.corner[k] = {x + r * std::cos(angles[k]), y + r * std::sin(angles[k])};
    updateCarFrame(car);
}

RaceCar& constructCar(RaceWorld& w, double x, double y, double heading, const CarModel& model)
{
    auto car = std::make_unique<RaceCar>();
    car->length = model.length;
    car->width = model.width;
    // The diagonal must be set before placeCar, which takes its radius from it.
    car->diagonal = std::sqrt(model.length * model.length + model.width * model.width);
    car->model = model;
    placeCar(*car, x, y, heading);
    car->tracePoint = car->corner;
    car->engineStream = startLoopStream(w, model.engineSound);
    // Every car's skid sound is entry 1, whatever its model.
    car->skidStream = startLoopStream(w, 1);
    w.cars.push_back(std::move(car));
    return *w.cars.back();
}

// The record is moved out before the erase, so the car survives and pointers to it stay valid
// until the caller drops the returned pointer.
std::unique_ptr<RaceCar> removeCar(RaceWorld& w, const RaceCar& car)
{
    for (auto it = w.cars.begin(); it != w.cars.end(); ++it) {
        if (it->get() == &car) {
            auto record = std::move(*it);
            w.cars.erase(it);
            freeStreams(*record);
            return record;
        }
    }
    return nullptr;
}

// Its gates and lap state are those of a fresh LapCounter until resetCounter is called.
LapCounter& addCounter(RaceWorld& w, RaceCar& car, double x, double y, double heading, uint32_t slot)
{
    auto counter = std::make_unique<LapCounter>();
    counter->car = &car;
    counter->start = {x, y};
    counter->startHeading = heading;
    counter->startSlot = slot;
    w.counters.push_back(std::move(counter));
    return *w.counters.back();
}

// Example: ends (0, 0) and (0, 10) give direction (0, 10) and normal (1, 0).
PathNode& addPathNode(RaceWorld& w, double x1, double y1, double x2, double y2)
{
    auto node = std::make_unique<PathNode>();
    node->end1 = {x1, y1};
    node->end2 = {x2, y2};
    node->midpoint = (node->end1 + node->end2) * 0.5;
    node->direction = node->end2 - node->end1;
    node->length = length(node->direction);
    // A gate of no width has no normal (rather than a NaN one).
    if (node->length > 0)
        node->normal = Vec2{node->direction.y, -node->direction.x} / node->length;
    w.pathNodes.push_back(std::move(node));
    return *w.pathNodes.back();
}

std::optional<CollisionSegment> segmentBetween(double x1, double y1, double x2, double y2)
{
    CollisionSegment s;
    s.p1 = {x1, y1};
    s.p2 = {x2, y2};
    s.direction = s.p2 - s.p1;
    s.length = length(s.direction);
    // The negated test also rejects a NaN length.
    if (!(s.length > 0) || !std::isfinite(s.length))
        return std::nullopt;
    s.normal = Vec2{s.direction.y, -s.direction.x} / s.length;
    return s;
}

CollisionSegment* addSegment(RaceWorld& w, double x1, double y1, double x2, double y2)
{
    const auto made = segmentBetween(x1, y1, x2, y2);
    if (!made)
        return nullptr;
    auto s = std::make_unique<CollisionSegment>(*made);
    w.grid.insert(*s);
    w.segments.push_back(std::move(s));
    return w.segments.back().get();
}

CollisionPoint& addPoint(RaceWorld& w, double x, double y)
{
    auto p = std::make_unique<CollisionPoint>();
    p->p = {x, y};
    w.grid.insert(*p);
    w.points.push_back(std::move(p));
    return *w.points.back();
}

// Only the source is turned; with several targets each link tests again, so a later target can
// turn it back.
void linkPathNodes(PathNode& source, PathNode& target)
{
    source.next.push_back(&target);
    target.previous.push_back(&source);
    if (!isTiny(source.normal) && dot(source.normal, target.midpoint - source.midpoint) < 0) {
        std::swap(source.end1, source.end2);
        source.direction = -source.direction;
        source.normal = -source.normal;
    }
}

// Example: gates A (start) → B → C → A with midpoints 100 apart give B 100, C 200 and, on reaching
// A again, lap length 300. Only gates still at distance 0 are filled, so a second run changes
// nothing, and a start never reached again leaves lapLength 0.
void accumulatePathDistances(RaceWorld& w)
{
    PathNode* start = w.startNode;
    if (!start)
        return;
    // Depth first along the next links, in link order, into every gate whose
    // distance is still 0. A gate is entered once at most, so that gates at
    // distance 0 from the start (coincident midpoints) cannot loop forever.
    struct Frame {
        PathNode* node;
        std::size_t link;
    };
    std::vector<Frame> stack{{start, 0}};
    std::unordered_set<const PathNode*> entered;
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.link == f.node->next.size()) {
            stack.pop_back();
            continue;
        }
        PathNode* from = f.node;
        PathNode* n = from->next[f.link++];
        // A gate reached by a second route keeps the distance of the first route found.
        if (n->distance == 0 && entered.insert(n).second) {
            n->distance = from->distance + length(n->midpoint - from->midpoint);
            stack.push_back({n, 0});
        }
    }
    w.lapLength = start->distance;
    start->distance = 0;
}

void resetCounter(const RaceWorld& w, LapCounter& c)
{
    resetCounter(w.startNode, c);
}

void resetCounter(PathNode* start, LapCounter& c)
{
    c.nextNode = start;
    // With the first previous gate as previousNode, the first crossing of the start takes the
    // count from −1 to 0 untimed.
    c.previousNode = start && !start->previous.empty() ? start->previous.front() : nullptr;
    c.progress = 0;
    c.lapStartTime = 0;
    c.wrongWay = 0;
    c.lapCount = -1;
    c.place = 0;
    c.bestLap = -1;
    c.finished = 0;
    c.racing = 0;
    c.lapTimes.clear();
}

void freeEngineSounds(RaceWorld& w)
{
    w.engineSounds.clear();
    // Clearing alone keeps the capacity; shrinking releases it.
    w.engineSounds.shrink_to_fit();
}

void clearRaceRecords(RaceWorld& w)
{
    // The streams are freed by hand; clearing the list only destroys the records.
    for (auto& car : w.cars)
        freeStreams(*car);
    w.cars.clear();
    w.skidTrace.clear();
    w.trafficNodes.clear();
    w.trafficCars.clear();
    w.drivers.clear();
    w.pathNodes.clear();
    // The single pointers point into lists being cleared, so they are nulled with them; car
    // models, engine sounds and start slots stay.
    w.startNode = nullptr;
    w.counters.clear();
    w.followedCounter = nullptr;
    w.remoteCars.fill(nullptr);
    w.aiProfiles.clear();
    w.points.clear();
    w.segments.clear();
}

} // namespace engine
