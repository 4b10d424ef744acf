#pragma once
// Collisions of the corner-point cars with the track's walls (segments), its
// posts (points) and each other, one physics sub-step at a time. Every hit
// reports its strength as an impact: the camera shakes when the followed car
// is involved, and hard hits play the crash sounds.
#include "race_world.h"

namespace engine {

inline constexpr double kBounce = 1.1;
inline constexpr double kImpactShakeGain = 0.04;
inline constexpr uint32_t kSoundCrash = 5;     // played above strength 1
inline constexpr uint32_t kSoundHardCrash = 6; // played above strength 8

// A corner of `car` beyond the wall's line (and inside its span as seen from
// the car's centre) is put back on the line and bounced off it.
void carAgainstSegment(RaceWorld& w, RaceCar& car, const CollisionSegment& segment);

// A post inside `car` pushes the car out through the side it came in by.
void carAgainstPoint(RaceWorld& w, RaceCar& car, const CollisionPoint& point);

// The corners of `other` inside `car` are put on the edge of `car` they came
// through, and the two exchange their velocities along that edge's normal.
void carAgainstCar(RaceWorld& w, RaceCar& other, RaceCar& car);

// An impact of `strength` between cars a and b (a car with itself for walls
// and posts) in a frame of the world's sub-step count.
void impact(RaceWorld& w, double strength, const RaceCar& a, const RaceCar& b);

// `car` against every other car, in car order.
void collideWithCars(RaceWorld& w, RaceCar& car);

// `car` against the posts, then the walls, of the grid cells under its
// bounding square.
void collideWithTrack(RaceWorld& w, RaceCar& car);

} // namespace engine
