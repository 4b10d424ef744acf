/*
 * Runs the traffic cars of a race: each frame `trafficStep` spawns cars on random traffic nodes at
 * a distance from the camera, drops those far from the followed car, then steers every active car
 * toward its target node. Spawning and removal both depend on the followed car, so nothing happens
 * while `car_follow` names no car. Each traffic record points at a car in `w.cars` and at a node
 * in `w.trafficNodes`; removing a record also removes its car, so the two lists stay in step.
 */
#include "traffic.h"

#include "ai_drivers.h"
#include "car_physics.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// The followed car, or null when `car_follow` is negative or past the end of the car list.
const RaceCar* followedCar(const RaceWorld& w)
{
    if (w.car_follow < 0 || static_cast<std::size_t>(w.car_follow) >= w.cars.size())
        return nullptr;
    return w.cars[static_cast<std::size_t>(w.car_follow)].get();
}

// A random index below n (n > 0).
std::size_t randomIndex(Engine& e, std::size_t n)
{
    return static_cast<std::size_t>(e.random.Next()) % n;
}

// Brakes for the first car found ahead within the width band.
void brakeForCars(const RaceWorld& w, RaceCar& car, double speed)
{
    // The test measures `lateral` and `ahead` in units of the heading's length, against half the
    // summed widths and kTrafficBlocking. Example: another car 100 ahead and 10 to the side,
    // widths 40 and 40, is inside the band of 40 and triggers braking.
    const Vec2 h = car.heading;
    if (isTiny(h))
        return; // no heading: nothing lies ahead
    const Vec2 c = car.centre();
    // Race cars and traffic cars alike are in `w.cars`, so traffic also brakes for the players.
    for (const auto& other : w.cars) {
        if (other.get() == &car)
            continue;
        const Vec2 d = other->centre() - c;
        const double lateral = d.y * h.x - d.x * h.y;
        const double ahead = dot(d, h);
        if (std::fabs(lateral) < (other->width + car.width) / 2 && ahead > 0 && ahead < kTrafficBlocking) {
            // Brakes only while moving forward; at rest or reversing it just cuts the throttle.
            car.throttle = speed > 0 ? -1 : 0;
            return;
        }
    }
}

} // namespace

TrafficNode& addTrafficNode(RaceWorld& w, double x, double y)
{
    auto node = std::make_unique<TrafficNode>();
    node->p = {x, y};
    w.trafficNodes.push_back(std::move(node));
    return *w.trafficNodes.back();
}

void removeTrafficCar(RaceWorld& w, std::size_t index)
{
    if (index >= w.trafficCars.size())
        return;
    // The record is taken out of the vector before the erase, so it stays alive while its car is
    // removed.
    const std::unique_ptr<TrafficCar> record = std::move(w.trafficCars[index]);
    w.trafficCars.erase(w.trafficCars.begin() + static_cast<std::ptrdiff_t>(index));
    if (record->car)
        removeCar(w, *record->car);
}

void removeAllTraffic(RaceWorld& w)
{
    // Always removes index 0, because each removal shifts the rest down.
    while (!w.trafficCars.empty())
        removeTrafficCar(w, 0);
}

void spawnTraffic(Engine& e)
{
    RaceWorld& w = e.state<RaceWorld>();
    const RaceCar* followed = followedCar(w);
    if (!followed || w.trafficNodes.empty() || w.trafficModels.empty())
        return;
    const Vec2 camera{w.camera.x, w.camera.y};
    // A negative limit counts as 0, so no car is spawned.
    const auto limit = static_cast<std::size_t>(std::max(w.trafficLimit, 0));
    // At most `limit` random nodes are tried per frame, and spawning stops once the limit of live
    // cars is reached.
    for (std::size_t attempt = 0; attempt < limit && w.trafficCars.size() < limit; ++attempt) {
        const TrafficNode& node = *w.trafficNodes[randomIndex(e, w.trafficNodes.size())];
        const double d = length(node.p - camera);
        if (!(d > kTrafficSpawnNear && d < kTrafficSpawnFar))
            continue;
        // The free-spot test uses the followed car's model, whichever model is then picked; a node
        // without links is skipped because it gives no direction.
        if (!spotFree(w, followed->model, node.p.x, node.p.y) || node.links.empty())
            continue;
        TrafficNode* target = node.links[randomIndex(e, node.links.size())];
        const double a = directionDegrees(target->p - node.p);
        const uint32_t model = w.trafficModels[randomIndex(e, w.trafficModels.size())];
        // A traffic model index with no car model is skipped rather than built.
        if (model >= w.carModels.size())
            continue;
        // The car faces from the node to its first target: the direction in degrees is mirrored as
        // 360 − a and turned into radians.
        RaceCar& car = constructCar(w, node.p.x, node.p.y, (360 - a) * kDegreesToRadians, w.carModels[model]);
        car.modelIndex = model;
        auto record = std::make_unique<TrafficCar>();
        record->car = &car;
        record->target = target;
        record->active = 1;
        w.trafficCars.push_back(std::move(record));
    }
}

void removeFarTraffic(RaceWorld& w)
{
    const RaceCar* followed = followedCar(w);
    if (!followed)
        return;
    const Vec2 centre = followed->centre();
    for (std::size_t i = 0; i < w.trafficCars.size();) {
        const RaceCar* car = w.trafficCars[i]->car;
        // A record without a car is never removed here.
        if (car && length(car->centre() - centre) > kTrafficRemoveDistance)
            removeTrafficCar(w, i); // the next one moves into place i
        else
            ++i;
    }
}

void steerTraffic(Engine& e)
{
    RaceWorld& w = e.state<RaceWorld>();
    for (auto& traffic : w.trafficCars) {
        if (!traffic->active || !traffic->car || !traffic->target)
            continue;
        RaceCar& car = *traffic->car;
        const Vec2 h = car.heading;
        const Vec2 toTarget = traffic->target->p - car.centre();
        double a = 0, b = 0;
        // With no heading both projections stay 0, so the arrival branch below is taken.
        if (!isTiny(h)) {
            a = dot(toTarget, h);
            b = dot(toTarget, Vec2{h.y, -h.x});
        }
        // A target behind the car (a negative `a`) also counts as reached. This guard keeps `a` at
        // least kTrafficArrival, so the divisions below are safe.
        if (a < kTrafficArrival) {
            // Arrived: on to the next node, steering as before for this frame.
            if (!traffic->target->links.empty())
                traffic->target = traffic->target->links[randomIndex(e, traffic->target->links.size())];
            continue;
        }
        const double speed = forwardSpeed(car);
        // Example: a = 100 and b = 20 give steering 0.4 and cruise max(5 × 0.8, 2) = 4; at speed 3
        // the throttle is 1.
        car.steering = std::clamp(2 * b / a, -1.0, 1.0);
        const double cruise = std::max(5 * (1 - std::fabs(b / a)), 2.0);
        car.throttle = std::clamp(cruise - speed, -1.0, 1.0);
        brakeForCars(w, car, speed);
    }
}

void trafficStep(Engine& e)
{
    // Cars spawned here are steered in the same frame; removal runs before steering, so removed
    // cars are not steered.
    spawnTraffic(e);
    removeFarTraffic(e.state<RaceWorld>());
    steerTraffic(e);
}

} // namespace engine
