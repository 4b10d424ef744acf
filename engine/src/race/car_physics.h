#pragma once
// Car physics: the four corners of a car each carry a wheel that turns the
// driver's steering and throttle into velocity changes and leaves skid
// traces; the corners then move in sub-steps, held in shape by distance
// constraints while the collisions push cars apart and off the walls; at the
// end of the frame the velocities are damped.
#include "car_motion.h"
#include "race_world.h"

namespace engine {

inline constexpr double kVelocityDamping = 0.995;
inline constexpr double kFrontDriveShare = 1.5;
inline constexpr double kRearDriveShare = 0.5;
inline constexpr double kSlideThreshold = 3;
// The sub-step count never exceeds this, however fast a corner moves.
inline constexpr int kMaxSubSteps = 1000;
// No corner leaves a frame faster than this, in units per frame: six times a
// racing car's top speed. The distance constraints and the collisions move
// corners into place, and that move becomes velocity, multiplied by the
// sub-step count at the frame's end; a car pushed into a wall or another car
// every frame, as a remote car is whose states lie beyond a wall, would
// otherwise gain speed and sub-steps frame after frame until it is thrown far
// off the world, with the cars it touches.
inline constexpr double kMaxCornerSpeed = 64;

// One wheel: grips or slides sideways, then drives when `share` > 0. Returns
// the slide value, the lateral speed beyond three times the wheel's grip.
double wheelForce(RaceCar& car, int corner, double steering, double share, double gripFactor);

// The wheels of one car for one frame, with its skid-trace pieces appended to
// the world's trace (ten values each).
void wheelsAndTraces(RaceWorld& w, RaceCar& car);

// One sub-step of motion: corners move by their velocities, then the six
// distances of the rectangle are restored.
void integrate(RaceCar& car);

// The sub-steps of a frame: velocities divided by the sub-step count; per
// sub-step every car moves, meets every other car and the walls and posts
// under it; then velocities are damped and the next frame's sub-step count is
// set from the fastest corner.
void moveCars(RaceWorld& w);

// The sub-step count for a fastest corner speed `v`: 1 + ⌊v / 2⌋.
int subStepsFor(double v);

// A whole frame of car physics: the wheels of every car in order, then
// moveCars.
void physicsFrame(RaceWorld& w);

} // namespace engine
