#pragma once
// Computer drivers. Each frame in which its counter races, a driver follows
// the path of gates through a chain of eight gates ahead, looks for other cars
// and posts along a fan of 17 rays, sets its car's steering and throttle and
// adapts its pace to the followed car. A driver stuck far from the followed
// car is put back on the track. All tuning comes from its profile.
#include "race_world.h"

#include <vector>

namespace engine {

inline constexpr int kRayCount = 17;
// A direction counts as ahead within 45 degrees of the heading.
inline constexpr double kAheadCosine = 0.70710678;
inline constexpr int32_t kStuckFrames = 300;
inline constexpr double kStuckDistance = 200;   // moving this far is progress
inline constexpr double kRespawnDistance = 700; // from the followed car

// Angle of ray k from the heading: -π/4 + k·π/32.
double rayAngle(int k);
// The ray nearest to an angle from the heading; may lie outside 0..16.
int rayIndex(double angle);

// A random gate of `links`; `keep` when there is none, without drawing.
PathNode* randomLink(Engine& e, const std::vector<PathNode*>& links, PathNode* keep);

// No car stands within reach of a car of `model` centred on (x, y).
bool spotFree(const RaceWorld& w, const CarModel& model, double x, double y);

// Puts the driver back to the start gate with a fresh chain of gates.
void resetDriver(Engine& e, AiDriver& d);
void resetDrivers(Engine& e);

// One frame of one driver: gates, lateral position, stuck check, rays,
// steering, throttle and pace.
void driveDriver(Engine& e, AiDriver& d);
// Every driver whose counter races, in list order.
void driveAll(Engine& e);

// Puts the driver's car on the gate behind it, facing the gate ahead, when
// that spot is free.
bool respawn(RaceWorld& w, AiDriver& d);

} // namespace engine
