#pragma once
// The kit over Bullet: bodies are Bullet rigid bodies with compound shapes of
// boxes and cylinders, animated bodies kinematic ones, and the ground a
// concave shape that asks the terrain query for the triangles near whatever
// touches it. Steps are fixed; before each, the kit refreshes every body's
// terrain candidates and sensors and runs the controllers, whose force and
// torque last that step only; after it, each contact point reaches the
// collision callback with body A the one of material 1.
#include "ne_physics.h"

namespace ne_bullet {

// Damping the bodies get; the cars' own drag is proportional to speed and
// would let it run away without any.
inline constexpr float kLinearDamping = 0.05f;
inline constexpr float kAngularDamping = 0.1f;
// A rigid body given a mass of zero or less gets this mass (Bullet would
// make it static).
inline constexpr float kSmallestMass = 0.01f;

PhysicsKit Kit();

} // namespace ne_bullet
