#include "car_physics.h"

#include "collisions.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

// How far a car is towards its top speed in the drive formula: speed / top.
// A model without a top speed counts as already there, so it has no drive
// left (its top-speed drive is 0 too) instead of dividing by zero.
double speedRatio(double speed, double top)
{
    return top > 0 ? speed / top : 1.0;
}

struct TraceSide {
    int a, b;     // corners whose trace points are joined
    double inset; // +1: inset towards the rear, -1: towards the front
    double& intensity;
    int32_t& slideFrames;
};

void traceSide(RaceWorld& w, RaceCar& car, const TraceSide& side, double slide)
{
    const Vec2 e = car.lengthEdge / 5 * side.inset;
    const Vec2 pa = car.corner[side.a] + e;
    const Vec2 pb = car.corner[side.b] + e;
    auto piece = [&](double now) {
        const Vec2 la = car.tracePoint[side.a], lb = car.tracePoint[side.b];
        const double values[10] = {
            std::min(side.intensity, 1.0), la.x, la.y, lb.x, lb.y, now, pa.x, pa.y, pb.x, pb.y};
        w.skidTrace.insert(w.skidTrace.end(), std::begin(values), std::end(values));
    };
    if (slide > 0) {
        // A piece every second sliding frame, joining the last points to these.
        if (++side.slideFrames < 2)
            return;
        piece(std::min(slide, 1.0));
        side.intensity = slide;
    } else {
        if (side.slideFrames > 0)
            piece(0); // the slide ended: close the trace
        side.intensity = 0;
    }
    car.tracePoint[side.a] = pa;
    car.tracePoint[side.b] = pb;
    side.slideFrames = 0;
}

// Moves corners i and j apart or together, half the error each, positions and
// velocities alike. Coincident corners have no line to move along and stay.
void restoreDistance(RaceCar& car, int i, int j, double rest)
{
    const Vec2 d = car.corner[j] - car.corner[i];
    const double l = length(d);
    if (l < kTiny)
        return;
    const double k = (rest / l - 1) / 2;
    car.corner[i] -= k * d;
    car.velocity[i] -= k * d;
    car.corner[j] += k * d;
    car.velocity[j] += k * d;
}

} // namespace

double wheelForce(RaceCar& car, int k, double steering, double share, double gripFactor)
{
    const CarModel& m = car.model;
    const Vec2 h = car.heading;
    const double t = std::tan(m.turnAngle * steering);
    const Vec2 wheel = normalised({h.x + t * h.y, h.y - t * h.x});
    const Vec2 side{wheel.y, -wheel.x};

    Vec2 v = car.velocity[k];
    const double u = dot(v, side);
    const double limit = gripFactor * m.grip;
    const double q = u < -limit ? -limit : (u > limit ? limit : u);
    Vec2 out;
    if (std::fabs(q) < limit) {
        // The wheel holds: the velocity turns onto the wheel, keeping its speed.
        out = v - u * side;
        const double l = length(out);
        if (l > kTiny)
            out *= length(v) / l;
    } else {
        out = v - q * side; // it slides: only the grip's worth is taken off
    }

    if (share > 0) {
        const double f = forwardSpeed(car);
        const double g = car.throttle;
        double drive;
        if (f * g < 0)
            drive = 3 * m.acceleration; // braking
        else if (f >= 0)
            drive = m.topSpeedDrive + (1 - speedRatio(f, m.topSpeed)) * (m.acceleration - m.topSpeedDrive);
        else // reversing: F / reverse top speed + 1
            drive = m.reverseTopSpeedDrive +
                    (1 - speedRatio(-f, m.reverseTopSpeed)) * (m.acceleration - m.reverseTopSpeedDrive);
        drive *= share * g;
        if (drive < 0)
            out += drive * (wheel + h) * 0.5;
        else
            out += drive * wheel;
    }
    car.velocity[k] = out;
    return std::fabs(u) - kSlideThreshold * gripFactor * m.grip;
}

void wheelsAndTraces(RaceWorld& w, RaceCar& car)
{
    const double frontGrip = 1.6 - 0.4 * std::fabs(car.throttle);
    const double f3 = wheelForce(car, 3, car.steering, kFrontDriveShare, frontGrip);
    const double f0 = wheelForce(car, 0, car.steering, kFrontDriveShare, frontGrip);
    const double front = ((f3 + f0) / 2 - kSlideThreshold) * 4;
    traceSide(w, car, {0, 3, 1, car.frontTraceIntensity, car.frontSlideFrames}, front);

    const double r2 = wheelForce(car, 2, 0, kRearDriveShare, 1);
    const double r1 = wheelForce(car, 1, 0, kRearDriveShare, 1);
    const double rear = ((r2 + r1) / 2 - kSlideThreshold) * 4;
    traceSide(w, car, {1, 2, -1, car.rearTraceIntensity, car.rearSlideFrames}, rear);

    car.slideAmount = std::max(front > 0 ? front : 0, rear > 0 ? rear : 0);
}

void integrate(RaceCar& car)
{
    for (int k = 0; k < 4; ++k)
        car.corner[k] += car.velocity[k];
    restoreDistance(car, 0, 2, car.diagonal);
    restoreDistance(car, 1, 3, car.diagonal);
    restoreDistance(car, 0, 1, car.length);
    restoreDistance(car, 2, 3, car.length);
    restoreDistance(car, 1, 2, car.width);
    restoreDistance(car, 3, 0, car.width);
    updateCarFrame(car);
}

int subStepsFor(double v)
{
    // False for NaN as well: then the most sub-steps.
    if (!(v < 2.0 * (kMaxSubSteps - 1)))
        return kMaxSubSteps;
    return 1 + static_cast<int>(std::floor(v / 2));
}

void moveCars(RaceWorld& w)
{
    const int n = std::max(w.subSteps, 1);
    for (auto& car : w.cars) {
        for (auto& v : car->velocity)
            v /= n;
    }
    for (int s = 0; s < n; ++s) {
        for (auto& car : w.cars) {
            integrate(*car);
            collideWithCars(w, *car);
            collideWithTrack(w, *car);
        }
    }
    double fastest = 0;
    for (auto& car : w.cars) {
        double carFastest = 0;
        for (int k = 0; k < 4; ++k) {
            car->velocity[k] *= n * kVelocityDamping;
            carFastest = std::max(carFastest, car->cornerSpeed(k));
        }
        // Slowed as a whole, so that the car keeps the shape of its motion;
        // a car gone infinite is left to the sub-step limit.
        if (carFastest > kMaxCornerSpeed && std::isfinite(carFastest)) {
            for (auto& v : car->velocity)
                v *= kMaxCornerSpeed / carFastest;
            carFastest = kMaxCornerSpeed;
        }
        fastest = std::max(fastest, carFastest);
    }
    w.subSteps = subStepsFor(fastest);
}

void physicsFrame(RaceWorld& w)
{
    for (auto& car : w.cars)
        wheelsAndTraces(w, *car);
    moveCars(w);
}

} // namespace engine
