#pragma once
// Laps, places and times. Once per moving frame the lap pass follows every
// counter's car along the path of gates: forward and backward crossings, lap
// times and the best lap, the finish, the wrong-way flag, then the places.
// A new best lap of the followed car is checked against the track's record,
// which is kept in the profile.
#include "gate_follow.h"
#include "race_times.h"
#include "race_world.h"

#include <cstdint>

namespace engine {

inline constexpr int32_t kNewLapFrames = 60;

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
