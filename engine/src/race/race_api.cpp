/*
 * Serves the exported race getters and the two driving setters over the RaceWorld kept in the
 * engine's state. Car arguments index the car list and counter arguments the counter list through
 * recordAt; the helpers here resolve the followed car and counter. Counter-based getters such as
 * the model or the map position read the counter's car through its car pointer. Lap and time text
 * comes from each counter's lapTimes, bestLap and lapStartTime, and the flags read here are set by
 * the race step, the lap pass and setStarted.
 */
#include "race_api.h"

#include "conventions.h"
#include "laps.h"
#include "race_world.h"

#include <algorithm>
#include <cmath>

namespace engine::api {

namespace {

RaceWorld& world(Engine& e)
{
    return e.state<RaceWorld>();
}

RaceCar& followedCar(RaceWorld& w)
{
    // After a track is built, car_follow holds an index into cars, because buildStartGrid turns
    // the chosen start slot into it; recordAt then checks it like any car argument.
    return recordAt(w.cars, w.car_follow);
}

LapCounter& followedCounter(RaceWorld& w)
{
    // The pointer stays null until a built start grid gave the followed slot a counter, so every
    // followed-counter getter before that is the out-of-range error.
    if (!w.followedCounter)
        throwOutOfRange();
    return *w.followedCounter;
}

// A counter argument; a negative one (after truncation) means the followed
// counter.
LapCounter& counterOrFollowed(RaceWorld& w, double counter)
{
    const auto i = toInt(counter);
    if (i && *i < 0)
        return followedCounter(w);
    // A non-negative index goes to recordAt as given, so the same range rule as for cars applies.
    return recordAt(w.counters, counter);
}

// The mean speed of corners 0 and 2 (a front and a rear corner on opposite
// sides).
double meanSpeed(const RaceCar& car)
{
    return (car.cornerSpeed(0) + car.cornerSpeed(2)) / 2;
}

std::string timeOrNone(const LapCounter& c, int64_t lap)
{
    // A lap index outside the recorded laps shows zero time: for instance the last lap of a
    // counter with no laps yet, whose index is 0 − 1 = −1.
    if (lap < 0 || lap >= static_cast<int64_t>(c.lapTimes.size()))
        return "00:00.00";
    return hundredthsText(c.lapTimes[static_cast<std::size_t>(lap)]);
}

// Spans of the map bounds are taken in doubles: a map without width or height
// gives an infinite or undefined ratio, never an integer division by zero.
double span(int32_t lo, int32_t hi)
{
    return static_cast<double>(hi) - static_cast<double>(lo);
}

} // namespace

double getCarNumb(Engine& e)
{
    return static_cast<double>(world(e).cars.size());
}

double getCarX(Engine& e, double car)
{
    return recordAt(world(e).cars, car).centre().x;
}

double getCarY(Engine& e, double car)
{
    return recordAt(world(e).cars, car).centre().y;
}

double getCarRot(Engine& e, double car)
{
    return directionDegrees(recordAt(world(e).cars, car).lengthEdge);
}

double getCarLength(Engine& e, double car)
{
    return recordAt(world(e).cars, car).length;
}

double getCarWidth(Engine& e, double car)
{
    return recordAt(world(e).cars, car).width;
}

double getCarModel(Engine& e, double car)
{
    return recordAt(world(e).cars, car).modelIndex;
}

double getCarTracePop(Engine& e)
{
    auto& trace = world(e).skidTrace;
    // Values are taken oldest first and each is removed as it is read; −1 means nothing is
    // waiting.
    if (trace.empty())
        return -1;
    const double v = trace.front();
    trace.pop_front();
    return v;
}

double getCameraX(Engine& e)
{
    const auto& c = world(e).camera;
    // The shake pushes the camera along shakeAngle by shake × 20: with shake 0.5 and angle 0 the
    // result is x + 10. The race step lowers shake by 0.05 every frame and draws a new angle.
    return c.x + std::cos(c.shakeAngle) * c.shake * 20;
}

double getCameraY(Engine& e)
{
    const auto& c = world(e).camera;
    return c.y + std::sin(c.shakeAngle) * c.shake * 20;
}

double getCameraZ(Engine& e)
{
    return world(e).camera.z;
}

double getCarSpeed(Engine& e)
{
    return meanSpeed(followedCar(world(e))) * 10;
}

double getCarSpeedRel(Engine& e)
{
    const RaceCar& car = followedCar(world(e));
    const double v = meanSpeed(car);
    const double top = car.model.topSpeed;
    // A model without a top speed is at it as soon as it moves.
    if (!(top > 0))
        return v > 0 ? 1 : 0;
    return std::min(v / top, 1.0);
}

double getCounterNumb(Engine& e)
{
    return static_cast<double>(world(e).counters.size());
}

std::string getCounterPosition(Engine& e)
{
    RaceWorld& w = world(e);
    const LapCounter& c = followedCounter(w);
    // Places count from 0, so place 0 among 4 counters reads "1/4".
    return integerText(static_cast<int64_t>(c.place) + 1) + "/" +
           integerText(static_cast<int64_t>(w.counters.size()));
}

std::string getCounterRound(Engine& e)
{
    RaceWorld& w = world(e);
    const LapCounter& c = followedCounter(w);
    // The lap shown is the laps done plus one, capped at the race length: with 3 laps, 3 done
    // shows "3/3", not "4/3".
    const int64_t lap = std::min<int64_t>(static_cast<int64_t>(c.lapTimes.size()) + 1, w.trackLaps);
    return integerText(lap) + "/" + integerText(w.trackLaps);
}

std::string getCounterModel(Engine& e, double counter)
{
    return recordAt(world(e).counters, counter).car->model.name;
}

double getCounterWrongWay(Engine& e)
{
    return fromFlag(followedCounter(world(e)).wrongWay != 0);
}

double getStarted(Engine& e)
{
    return fromFlag(world(e).flags.started != 0);
}

double getNewLap(Engine& e)
{
    return world(e).flags.newLapTimer;
}

double getFinished(Engine& e)
{
    return fromFlag(followedCounter(world(e)).finished != 0);
}

double getNewRecord(Engine& e)
{
    return fromFlag(world(e).flags.newRecord != 0);
}

std::string getRecord(Engine& e)
{
    return world(e).recordText;
}

double getLastLap(Engine& e)
{
    RaceWorld& w = world(e);
    const LapCounter& c = followedCounter(w);
    // Only a race of two or more laps has a last lap: with 3 laps it is flagged once 2 are done.
    return fromFlag(w.trackLaps > 1 && static_cast<int64_t>(c.lapTimes.size()) + 1 == w.trackLaps);
}

double getCarFinished(Engine& e, double counter)
{
    return fromFlag(recordAt(world(e).counters, counter).finished != 0);
}

double getCarPosition(Engine& e, double place)
{
    const auto wanted = toInt(place);
    const auto& counters = world(e).counters;
    // A linear search for the counter holding the place; the list index is returned. A place no
    // counter holds, or one toInt rejects, gives 0.
    for (std::size_t i = 0; wanted && i < counters.size(); ++i) {
        if (counters[i]->place == *wanted)
            return static_cast<double>(i);
    }
    return 0;
}

double getCarStart(Engine& e, double counter)
{
    return recordAt(world(e).counters, counter).startSlot;
}

std::string getTime(Engine& e, double counter)
{
    RaceWorld& w = world(e);
    const LapCounter& c = counterOrFollowed(w, counter);
    if (c.finished)
        return hundredthsText(c.lapStartTime);
    // The lap running, in whole seconds.
    const double running =
        std::trunc(static_cast<double>(w.flags.frameCounter) / kFramesPerSecond - c.lapStartTime);
    return minutesSecondsText(static_cast<int64_t>(running)) + "  ";
}

std::string getBestTime(Engine& e, double counter)
{
    const LapCounter& c = counterOrFollowed(world(e), counter);
    return timeOrNone(c, c.bestLap);
}

std::string getLastTime(Engine& e, double counter)
{
    const LapCounter& c = counterOrFollowed(world(e), counter);
    return timeOrNone(c, static_cast<int64_t>(c.lapTimes.size()) - 1);
}

double getRoundTimePlayer(Engine& e, double counter, double lap)
{
    const LapCounter& c = recordAt(world(e).counters, counter);
    // Unlike the text getters, a lap outside the recorded ones is the out-of-range error, not a
    // zero time.
    const auto i = toIndex(lap, c.lapTimes.size());
    if (!i)
        throwOutOfRange();
    return c.lapTimes[*i];
}

double setStarted(Engine& e)
{
    // step does nothing beyond the network exchange until this is set; from the next step on, the
    // countdown runs.
    world(e).flags.started = 1;
    return 0;
}

double getCountDown(Engine& e)
{
    return world(e).flags.countdown;
}

double getMapRatio(Engine& e)
{
    const MapValues& m = world(e).map;
    // Height over width of the bounds of the gates' midpoints, as mapBounds computed them when the
    // track was loaded.
    return span(m.minY, m.maxY) / span(m.minX, m.maxX);
}

double getMapLength(Engine& e)
{
    return world(e).map.length;
}

double getMapStartX(Engine& e)
{
    return world(e).map.startX;
}

double getMapStartY(Engine& e)
{
    return world(e).map.startY;
}

double getMapStartDir(Engine& e)
{
    return world(e).map.startDirection;
}

double getMapCarX(Engine& e, double counter)
{
    RaceWorld& w = world(e);
    const double x = recordAt(w.counters, counter).car->centre().x;
    // The fraction runs from the right edge: x = maxX gives 0 and x = minX gives 1. With bounds 0
    // to 1000, x = 250 gives 0.75, the same measure as map.startX.
    return (w.map.maxX - x) / span(w.map.minX, w.map.maxX);
}

double getMapCarY(Engine& e, double counter)
{
    RaceWorld& w = world(e);
    const double y = recordAt(w.counters, counter).car->centre().y;
    return (w.map.maxY - y) / span(w.map.minY, w.map.maxY);
}

double setCarTurn(Engine& e, double value)
{
    // A value that is not a number would spread through every car the
    // followed car touches: it is ignored like a value out of the race.
    RaceWorld& w = world(e);
    // Input is dropped until the countdown sets racing on every counter.
    if (followedCounter(w).racing && std::isfinite(value))
        followedCar(w).steering = value;
    return 0;
}

double setCarAccel(Engine& e, double value)
{
    RaceWorld& w = world(e);
    if (followedCounter(w).racing && std::isfinite(value))
        followedCar(w).throttle = value;
    return 0;
}

} // namespace engine::api
