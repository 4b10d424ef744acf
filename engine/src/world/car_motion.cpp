/*
 * Reads a car's body motion from its four corner velocities and writes a rigid motion back into
 * them. rotationRate and blendMotion use the same corner geometry, so each undoes the other.
 */
#include "car_motion.h"

#include <cmath>

namespace engine {

double forwardSpeed(const RaceCar& car)
{
    if (isTiny(car.heading))
        return 0;
    return dot(car.centreVelocity(), car.heading);
}

double rotationRate(const RaceCar& car)
{
    const Vec2 s = car.lengthEdge + car.widthEdge;
    const Vec2 p{s.y, -s.x};
    if (isTiny(p))
        return 0;
    const Vec2 d = (car.velocity[0] - car.velocity[2]) * 0.5;
    // blendMotion makes corners 0 and 2 differ by tan(ω)·p, so this ratio is tan(ω), and atan
    // gives ω back for |ω| below π/2.
    return std::atan(2 * dot(d, p) / dot(p, p));
}

void blendMotion(RaceCar& car, double vx, double vy, double rotation, double factor)
{
    const double omega = (1 - factor) * rotationRate(car) + factor * rotation;
    const double k = std::tan(omega) / 2;
    const Vec2 v = (1 - factor) * car.centreVelocity() + factor * Vec2{vx, vy};
    const Vec2 a = car.lengthEdge, b = car.widthEdge;
    car.velocity[0] = v + k * Vec2{a.y + b.y, -(a.x + b.x)};
    car.velocity[1] = v + k * Vec2{b.y - a.y, a.x - b.x};
    car.velocity[2] = v + k * Vec2{-(a.y + b.y), a.x + b.x};
    car.velocity[3] = v + k * Vec2{a.y - b.y, b.x - a.x};
}

} // namespace engine
