#include "laps.h"

#include "car_physics.h"
#include "ohs_race.h"
#include "profile_store.h"

#include <algorithm>
#include <string_view>

namespace engine {

namespace {

// a is placed before b.
bool placesBefore(const LapCounter& a, const LapCounter& b)
{
    if (a.finished != b.finished)
        return a.finished;
    if (a.finished)
        return a.lapStartTime < b.lapStartTime;
    if (a.lapCount != b.lapCount)
        return a.lapCount > b.lapCount;
    return a.progress > b.progress;
}

// The decimal digits of a text as a number, kept as a digit string without
// leading zeros so that any length compares correctly.
std::string digitValue(std::string_view text)
{
    std::string digits;
    for (char ch : text) {
        if (ch >= '0' && ch <= '9' && !(digits.empty() && ch == '0'))
            digits.push_back(ch);
    }
    return digits;
}

bool digitValueLess(const std::string& a, const std::string& b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

namespace {

void updateCounter(Engine& e, RaceWorld& w, LapCounter& c, std::size_t index)
{
    RaceCar& car = *c.car;
    if (c.finished)
        car.throttle = std::clamp(forwardSpeed(car) / -20, -1.0, 1.0); // brake to a standstill
    const bool followed = static_cast<int64_t>(index) == w.car_follow;
    const double now = static_cast<double>(w.flags.frameCounter) / kFramesPerSecond;
    const GateStep step = followGates(w.startNode, w.trackLaps, c, car.centre(), car.centreVelocity(), now);
    if (step.newBest && followed)
        checkRecord(e, step.lap);
    if (step.finished)
        car.steering = followed ? 0 : e.random.Next() / 32767.0 * 0.4 - 0.2;
    if (step.lapTimed && followed)
        w.flags.newLapTimer = kNewLapFrames;

    if (c.nextNode && c.previousNode) {
        // Speed along the path and which way the car faces it. Gates whose
        // midpoints (nearly) coincide leave the facing at 0, so the speed
        // alone decides; with no distance at all there is no speed along
        // the path and the flag stays.
        const Vec2 d = c.nextNode->midpoint - c.previousNode->midpoint;
        const double span = length(d);
        if (span > 0) {
            const double along = dot(car.centreVelocity(), d) / span;
            const double facing = isTiny(d) ? 0 : dot(car.heading, d) / dot(d, d);
            if (along < -2 && facing <= 0)
                c.wrongWay = 1;
            else if (along > 2 && facing >= 0)
                c.wrongWay = 0;
        }
    }
}

} // namespace

void lapPass(Engine& e)
{
    RaceWorld& w = e.state<RaceWorld>();
    if (w.flags.newLapTimer <= 0)
        w.flags.newRecord = 0;
    else
        --w.flags.newLapTimer;
    for (std::size_t i = 0; i < w.counters.size(); ++i) {
        if (w.counters[i]->car)
            updateCounter(e, w, *w.counters[i], i);
    }
    computePlaces(w);
    ++w.flags.frameCounter;
}

void computePlaces(RaceWorld& w)
{
    for (auto& c : w.counters)
        c->place = -1;
    const auto count = static_cast<int32_t>(w.counters.size());
    for (int32_t place = 0; place < count; ++place) {
        LapCounter* best = nullptr;
        for (auto& c : w.counters) {
            if (c->place == -1 && (!best || placesBefore(*c, *best)))
                best = c.get();
        }
        best->place = place;
    }
}

void handBestLapToScores(Engine& e, double lapTime)
{
    ohsSetWaitingTime(e, lapTime);
}

void checkRecord(Engine& e, double lapTime)
{
    handBestLapToScores(e, lapTime);
    RaceWorld& w = e.state<RaceWorld>();
    std::string text = hundredthsText(lapTime);
    const std::string record = digitValue(w.recordText);
    if (record.empty() || digitValueLess(digitValue(text), record)) {
        w.flags.recordBeaten = 1;
        w.recordText = std::move(text);
        api::iniSet(e, w.recordKey, w.recordText);
        api::iniWrite(e);
        w.flags.newRecord = 1;
    }
}

} // namespace engine
