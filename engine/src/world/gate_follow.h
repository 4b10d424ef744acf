#pragma once
// Following a car along the path of gates: what the race's lap pass does for
// every car, and what the network host does for each player from the car
// states it relays.
#include "race_world.h"

#include <cstdint>

namespace engine {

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

} // namespace engine
