#pragma once
// Engine and skid sounds of the cars: every frame the pitch, volume and
// stereo position of each car's two looping streams follow its engine load
// and sliding, heard from the camera's look-at point.
#include "engine.h"
#include "race_world.h"

namespace engine {

// The car's engine level after one more frame (smoothed load 0..1).
double nextEngineLevel(const RaceCar& car);

// Updates one car's engine level and both of its streams.
void updateCarSounds(RaceCar& car, const CameraState& camera, double volume);

namespace api {

double updateSounds(Engine& e);

} // namespace api
} // namespace engine
