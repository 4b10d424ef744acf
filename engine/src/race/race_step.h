#pragma once
// The race step: one frame of the whole race (countdown, traffic, computer
// drivers, laps, car physics, camera), and the restart of a loaded race.
#include "engine.h"
#include "race_times.h"
#include "race_world.h"

#include <cstdint>

namespace engine {

inline constexpr double kCameraHeight = 700;

// The race at its start: counters on the start gate, one lap pass for the
// places, the flags of a race waiting for its start, drivers on their way.
void readyRace(Engine& e, RaceWorld& w);

// Puts the loaded race back to its start: traffic gone, every car on its
// start pose, counters and drivers reset, one lap pass, the countdown at 150
// waiting for the start, the camera on the followed car.
void restartRace(Engine& e);

// The camera from the followed car: it leads the car in its direction of
// motion and rises with speed, smoothed from frame to frame.
void followCamera(RaceWorld& w);

namespace api {

double step(Engine& e);
double restart(Engine& e);

} // namespace api
} // namespace engine
