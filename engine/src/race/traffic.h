#pragma once
// Traffic cars: ordinary cars without a counter that drive along the track's
// traffic network. They are spawned on the network's nodes in a ring round
// the camera, removed when they fall far behind the followed car, and steer
// from node to node, braking for cars ahead of them.
#include "race_world.h"

#include <cstddef>

namespace engine {

inline constexpr double kTrafficSpawnNear = 700;       // spawn strictly beyond this from the camera
inline constexpr double kTrafficSpawnFar = 2000;       // and strictly within this
inline constexpr double kTrafficRemoveDistance = 2000; // from the followed car
inline constexpr double kTrafficArrival = 32;          // a node this close ahead is reached
inline constexpr double kTrafficBlocking = 160;        // cars this far ahead make it brake

// Appends a node without links to the traffic network.
TrafficNode& addTrafficNode(RaceWorld& w, double x, double y);

// Takes traffic car `index` off the road: its car leaves the car list.
void removeTrafficCar(RaceWorld& w, std::size_t index);
// Every traffic car, first to last.
void removeAllTraffic(RaceWorld& w);

// Spawn, remove, steer: once per moving frame, before the computer drivers.
void trafficStep(Engine& e);
void spawnTraffic(Engine& e);
void removeFarTraffic(RaceWorld& w);
void steerTraffic(Engine& e);

} // namespace engine
