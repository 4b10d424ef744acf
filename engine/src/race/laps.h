#pragma once
// Laps, places and times. Once per moving frame the lap pass follows every
// counter's car along the path of gates: forward and backward crossings, lap
// times and the best lap, the finish, the wrong-way flag, then the places.
// A new best lap of the followed car is checked against the track's record,
// which is kept in the profile.
#include "race_times.h"
#include "race_world.h"

#include <cstdint>

namespace engine {

inline constexpr int32_t kNewLapFrames = 60;

// What one frame did to a lap counter.
struct GateStep {
    bool lapTimed = false; // a lap ended and was timed
    bool newBest = false;  // that lap is the counter's best so far
    bool finished = false; // that lap was the race's last
    double lap = 0;        // its time, seconds
};

// Moves `c` along the gates to where a car is at race time `now` (seconds),
// at `centre` moving by `velocity` a frame: gates passed forwards and
// backwards, the lap count, the lap times and best lap, the finish and the
// progress within the lap. Nothing else of the race is read or changed, so
// the host can follow a player's car from the states it sends.
GateStep followGates(const PathNode* startNode, int32_t trackLaps, LapCounter& c, Vec2 centre, Vec2 velocity,
                     double now);

// The lap pass: new-lap timer, every counter in list order, the places, then
// the frame counter.
void lapPass(Engine& e);

// Places: finished counters first by finish time, the others by laps, then
// progress; equal counters keep list order.
void computePlaces(RaceWorld& w);

// A new best lap of the followed car: handed to the score client as the time
// to submit, and stored as the track's record when it beats it.
void checkRecord(Engine& e, double lapTime);

// Hands a new best lap (seconds) to the online score client as the time to
// submit with its next table update.
void handBestLapToScores(Engine& e, double lapTime);

} // namespace engine
