#pragma once
// The motion of a car's body as its four corner velocities give it: the speed
// along its heading and the turn per frame, which the race, the car sounds
// and the network race read, and a rigid motion set into the corners.
#include "race_world.h"

namespace engine {

// The car's speed along its heading: the motion of its centre projected on
// the heading vector; 0 when the car has no heading.
double forwardSpeed(const RaceCar& car);

// Turn of the car's body in radians per frame, from its corner velocities.
double rotationRate(const RaceCar& car);

// Sets the corner velocities to a rigid motion blended from the car's own and
// the given translation (vx, vy) and turn per frame; `factor` 0 keeps the
// car's own, 1 takes the given.
void blendMotion(RaceCar& car, double vx, double vy, double rotation, double factor);

} // namespace engine
