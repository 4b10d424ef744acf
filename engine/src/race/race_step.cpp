#include "race_step.h"

#include "ai_drivers.h"
#include "car_physics.h"
#include "laps.h"
#include "net_race.h"
#include "traffic.h"

#include <algorithm>

namespace engine {

namespace {

inline constexpr double kShakeDecay = 0.05;

RaceCar* followedCar(RaceWorld& w)
{
    if (w.car_follow < 0 || static_cast<std::size_t>(w.car_follow) >= w.cars.size())
        return nullptr;
    return w.cars[static_cast<std::size_t>(w.car_follow)].get();
}

// The exchange with the other players of a networked race: own state out,
// received states in, then the wait that keeps the machines in lock-step.
// It runs first in every frame, before the race has started too. Nothing to
// exchange while no session is open.
void networkExchange(Engine& e)
{
    netRaceExchange(e);
}

// Counts down one frame; at 30 every car may drive. True while the cars still
// wait.
bool countDown(RaceWorld& w)
{
    if (w.flags.countdown > 0) {
        --w.flags.countdown;
        if (w.flags.countdown == kCountdownRacing) {
            for (auto& c : w.counters)
                c->racing = 1;
        }
    }
    return w.flags.countdown > kCountdownRacing;
}

void shakeCamera(Engine& e, RaceWorld& w)
{
    w.camera.shake = std::max(0.0, w.camera.shake - kShakeDecay);
    w.camera.shakeAngle = e.random.Next() / 32767.0 * kTwoPi;
}

} // namespace

void followCamera(RaceWorld& w)
{
    const RaceCar* car = followedCar(w);
    if (!car)
        return;
    double speed = (car->cornerSpeed(0) + car->cornerSpeed(2)) / 2;
    if (speed < kTiny)
        speed = 1;
    const double lead = (1 - 1 / (speed / 24 + 1)) * 600;
    const Vec2 target = car->centre() + lead * (car->velocity[0] + car->velocity[2]) / 2 / speed;
    CameraState& cam = w.camera;
    cam.x = 0.2 * target.x + 0.8 * cam.x;
    cam.y = 0.2 * target.y + 0.8 * cam.y;
    cam.z = 0.2 * (lead / 2 + kCameraHeight) + 0.8 * cam.z;
}

void readyRace(Engine& e, RaceWorld& w)
{
    for (auto& c : w.counters)
        resetCounter(w, *c);
    lapPass(e);
    w.flags.started = 0;
    w.flags.frameCounter = 0;
    w.flags.countdown = kCountdownStart;
    w.flags.newLapTimer = 0;
    w.flags.newRecord = 0;
    resetDrivers(e);
}

void restartRace(Engine& e)
{
    RaceWorld& w = e.state<RaceWorld>();
    removeAllTraffic(w);
    for (auto& c : w.counters) {
        if (RaceCar* car = c->car) {
            placeCar(*car, c->start.x, c->start.y, c->startHeading);
            car->velocity.fill({});
            car->tracePoint = car->corner;
            car->engineLevel = 0;
            car->slideAmount = 0;
        }
    }
    readyRace(e, w);
    if (const RaceCar* car = followedCar(w)) {
        w.camera.x = car->centre().x;
        w.camera.y = car->centre().y;
        w.camera.z = kCameraHeight;
    }
}

namespace api {

double step(Engine& e)
{
    RaceWorld& w = e.state<RaceWorld>();
    networkExchange(e);
    if (!w.flags.started || countDown(w))
        return 0;
    trafficStep(e);
    driveAll(e);
    lapPass(e);
    physicsFrame(w);
    followCamera(w);
    shakeCamera(e, w);
    return 0;
}

double restart(Engine& e)
{
    restartRace(e);
    return 0;
}

} // namespace api
} // namespace engine
