#include "ai_drivers.h"

#include "car_physics.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

bool isBehind(const PathNode& gate, Vec2 at)
{
    return !isTiny(gate.normal) && dot(at - gate.midpoint, gate.normal) < 0;
}

// Angle of the unit direction `d` from the heading `h`: positive on the side
// that positive steering turns to.
double angleFrom(Vec2 h, Vec2 d)
{
    return std::asin(std::clamp(d.x * h.y - d.y * h.x, -1.0, 1.0));
}

bool isAhead(Vec2 h, Vec2 d)
{
    return dot(d, h) > kAheadCosine;
}

// Rays from the angle θ − e to θ + e see no further than `fraction` of the
// look-ahead distance.
void narrowRays(AiDriver& d, double theta, double e, double fraction)
{
    const int lo = std::max(0, rayIndex(theta - e));
    const int hi = std::min(kRayCount - 1, rayIndex(theta + e));
    for (int k = lo; k <= hi; ++k)
        d.rays[static_cast<std::size_t>(k)] = std::min(d.rays[static_cast<std::size_t>(k)], fraction);
}

const RaceCar* followedCar(const RaceWorld& w)
{
    if (w.car_follow < 0 || static_cast<std::size_t>(w.car_follow) >= w.cars.size())
        return nullptr;
    return w.cars[static_cast<std::size_t>(w.car_follow)].get();
}

// Step 1: the chain moves on when the gate ahead is passed, and back when the
// car drops behind the gate it came from.
void followGates(Engine& e, AiDriver& d, Vec2 c)
{
    auto& n = d.chain;
    if (hasPassed(*n[0], c)) {
        PathNode* last = n[7];
        d.previous = n[0];
        std::copy(n.begin() + 1, n.end(), n.begin());
        n[7] = randomLink(e, last->next, last);
    }
    if (isBehind(*d.previous, c)) {
        std::copy_backward(n.begin(), n.end() - 1, n.end());
        n[0] = d.previous;
        d.previous = randomLink(e, d.previous->previous, d.previous);
    }
}

// Step 2: the offset from the line P→N0 in half gate widths, and the way back
// to it.
void lateralPosition(AiDriver& d, Vec2 c)
{
    const PathNode& p = *d.previous;
    const PathNode& n0 = *d.chain[0];
    const Vec2 line = n0.midpoint - p.midpoint;
    const Vec2 u = normalised({line.y, -line.x});
    const double s = isTiny(u) ? 0 : dot(c - n0.midpoint, u);
    // Gates without width give no offset rather than a division by zero.
    const double widths = p.length + n0.length;
    d.lateral = widths > 0 ? 4 * s / widths : 0;
    d.towardLine = d.lateral > 0 ? -u : u;
}

// Step 3: a driver that has not moved 200 units for 300 frames is put back on
// the track, when the followed car is far enough not to see it.
void stuckCheck(RaceWorld& w, AiDriver& d, Vec2 c)
{
    if (length(c - d.lastChecked) > kStuckDistance) {
        d.framesWithoutProgress = 0;
        d.lastChecked = c;
    } else {
        ++d.framesWithoutProgress;
    }
    if (d.framesWithoutProgress < kStuckFrames)
        return;
    const RaceCar* followed = followedCar(w);
    if (followed && length(followed->centre() - c) > kRespawnDistance && respawn(w, d))
        d.framesWithoutProgress = 0;
}

// Step 4: other cars, where they will be after the look-ahead time.
void raysFromCars(const RaceWorld& w, AiDriver& d, double lookAheadTime)
{
    const RaceCar& car = *d.car;
    const Vec2 c = car.centre();
    const Vec2 h = car.heading;
    for (const auto& other : w.cars) {
        if (other.get() == &car)
            continue;
        const Vec2 to = other->centre() - c;
        const double g = length(to);
        const Vec2 dir = normalised(to);
        const double m = (car.diagonal + other->diagonal) / 3;
        const double t = dot(other->centreVelocity(), dir) * lookAheadTime;
        double v = g + t;
        double r;
        if (g > m) {
            v = std::max(v, m);
            r = v;
        } else if (t > 0) {
            r = v;
        } else {
            v = g;
            r = g;
        }
        if (!(v < d.lookAhead && v >= m && isAhead(h, dir)))
            continue;
        narrowRays(d, angleFrom(h, dir), std::asin(std::clamp(m / r, -1.0, 1.0)), r / d.lookAhead);
    }
}

// Step 5: posts in the half of the search square ahead of the car.
void raysFromPosts(const RaceWorld& w, AiDriver& d, double half)
{
    const RaceCar& car = *d.car;
    const Vec2 c = car.centre();
    const Vec2 h = car.heading;
    double x0 = c.x - half, x1 = c.x + half, y0 = c.y - half, y1 = c.y + half;
    if (std::fabs(h.x) > std::fabs(h.y))
        (h.x > 0 ? x0 : x1) = c.x;
    else
        (h.y > 0 ? y0 : y1) = c.y;
    const double f = car.diagonal / 3;
    w.grid.forEachCell(x0, y0, x1, y1, [&](const CollisionGrid::Cell& cell) {
        for (const CollisionPoint* post : cell.points) {
            const Vec2 to = post->p - c;
            const double g = length(to);
            if (!(g < d.lookAhead && g > f) || !isAhead(h, to / g))
                continue;
            narrowRays(d, angleFrom(h, to / g), std::asin(f / g), g / d.lookAhead);
        }
    });
}

// Step 6: towards the point of the next gate on the way to the gate after it,
// kept off the gate's ends by the margin.
void drivingDirection(AiDriver& d, Vec2 c, double margin)
{
    const PathNode& n0 = *d.chain[0];
    const Vec2 a = n0.end1;
    const Vec2 gate = n0.direction;
    const Vec2 toTarget = d.chain[2]->midpoint - c;
    const double crossing = cross(gate, toTarget);
    double q = std::fabs(crossing) < kTiny ? 0 : cross(c - a, toTarget) / crossing;
    if (q < margin)
        q = margin;
    if (q > 1 - margin)
        q = 1 - margin;
    d.direction = normalised(a + q * gate - c);
}

// Step 7: back towards the line near the track's edges, then the free ray
// closest to the wanted angle.
void steer(AiDriver& d, double margin, double gain)
{
    RaceCar& car = *d.car;
    const double off = std::fabs(d.lateral);
    if (off > 1) {
        d.direction = d.towardLine;
    } else if (off > 1 - margin) {
        const double k = off + margin - 1;
        d.direction = normalised(k * d.towardLine + (1 - k) * d.direction);
    }
    const Vec2 h = car.heading;
    const Vec2 dir = d.direction;
    double alpha = std::min(std::acos(std::clamp(dot(h, dir), -1.0, 1.0)), kQuarterPi);
    if (h.y * dir.x - h.x * dir.y < 0)
        alpha = -alpha;
    int best = 0;
    double bestScore = std::cos(rayAngle(0) - alpha) * d.rays[0];
    for (int k = 1; k < kRayCount; ++k) {
        const double score = std::cos(rayAngle(k) - alpha) * d.rays[static_cast<std::size_t>(k)];
        if (score > bestScore) {
            best = k;
            bestScore = score;
        }
    }
    car.steering = std::clamp((best / 8.0 - 1) * gain, -1.0, 1.0);
}

// Step 8: slower before sharp bends; full brake for what the rays see just
// ahead.
void throttle(AiDriver& d, const AiProfile& profile)
{
    auto value = [&](int i) { return profile.values[static_cast<std::size_t>(i - 1)]; };
    RaceCar& car = *d.car;
    const Vec2 c = car.centre();
    const PathNode& n0 = *d.chain[0];
    const Vec2 line = n0.midpoint - d.previous->midpoint;
    const Vec2 foot = n0.midpoint + projection(c - n0.midpoint, line) * line;
    double pace = 0;
    for (int i = 1; i < 8; ++i) {
        const Vec2 toGate = d.chain[static_cast<std::size_t>(i)]->midpoint - foot;
        const double distance = length(toGate);
        double bend = 0;
        if (!isTiny(line) && distance >= kTiny)
            bend = std::acos(std::clamp(dot(line, toGate) / (length(line) * distance), -1.0, 1.0));
        const double m = std::min(bend, value(3)) / std::max(distance, value(4));
        if (i == 1 || m > pace)
            pace = m;
    }
    const double j = std::min(1.0, pace * value(5));
    const double limit = (car.model.grip + value(6)) * value(7) * (1 - 0.8 * j);
    const double f = forwardSpeed(car);
    if (f >= limit)
        car.throttle = -1;
    else
        car.throttle = car.slideAmount < value(9) ? 1 : 0;

    // The rays that cover the car's own width (fewer for a car longer than
    // wide).
    const double widthRays = -16 * (kQuarterPi - std::atan(car.width / car.length)) / kHalfPi;
    const int c16 = std::isfinite(widthRays) ? static_cast<int>(std::clamp(widthRays, -8.0, 8.0)) : 0;
    const double margin = f > 0 ? value(12) : value(11);
    const double reach = (car.length / 2 + margin) / d.lookAhead;
    for (int k = std::max(0, 1 - c16); k <= std::min(kRayCount - 1, 15 + c16); ++k) {
        const double entry = d.rays[static_cast<std::size_t>(k)];
        if (reach > entry && (k == 8 || (car.length / 2) / std::sin(rayAngle(k)) > entry)) {
            car.throttle = -1;
            car.steering = 0;
            break;
        }
    }
}

// Step 9: slower when ahead of the followed car, faster when behind.
void paceToFollowed(const RaceWorld& w, AiDriver& d, const AiProfile& profile)
{
    if (!w.followedCounter || !d.counter)
        return;
    auto value = [&](int i) { return profile.values[static_cast<std::size_t>(i - 1)]; };
    const LapCounter& own = *d.counter;
    const LapCounter& followed = *w.followedCounter;
    const double ahead = static_cast<double>(own.lapCount - followed.lapCount) * w.lapLength -
                         followed.progress + own.progress;
    const double behindBound = value(13), aheadBound = value(14);
    double factor;
    if (ahead > aheadBound)
        factor = value(15);
    else if (ahead > behindBound)
        factor = ((aheadBound - ahead) * value(16) + (ahead - behindBound) * value(15)) /
                 (aheadBound - behindBound);
    else
        factor = value(16);
    d.car->throttle *= factor;
}

} // namespace

double rayAngle(int k)
{
    return -kQuarterPi + k * kPi / 32;
}

int rayIndex(double angle)
{
    const double v = std::floor((angle + kQuarterPi) / kHalfPi * 16 + 0.5);
    // Far outside the fan (or no angle at all): just beyond its ends.
    if (!(v > -1))
        return -1;
    if (v > kRayCount)
        return kRayCount;
    return static_cast<int>(v);
}

PathNode* randomLink(Engine& e, const std::vector<PathNode*>& links, PathNode* keep)
{
    if (links.empty())
        return keep;
    return links[static_cast<std::size_t>(e.random.Next()) % links.size()];
}

bool spotFree(const RaceWorld& w, const CarModel& model, double x, double y)
{
    const double r = std::sqrt(model.length * model.length + model.width * model.width);
    const Vec2 spot{x, y};
    for (const auto& car : w.cars) {
        if (length(car->centre() - spot) < (r + car->diagonal) / 2)
            return false;
    }
    return true;
}

void resetDriver(Engine& e, AiDriver& d)
{
    PathNode* start = e.state<RaceWorld>().startNode;
    d.chain[0] = start;
    for (std::size_t k = 1; k < d.chain.size(); ++k) {
        PathNode* before = d.chain[k - 1];
        d.chain[k] = before ? randomLink(e, before->next, before) : nullptr;
    }
    d.previous = start ? randomLink(e, start->previous, start) : nullptr;
    d.rays.fill(1);
    d.framesWithoutProgress = 0;
    if (d.car)
        d.lastChecked = d.car->centre();
}

void resetDrivers(Engine& e)
{
    for (auto& d : e.state<RaceWorld>().drivers)
        resetDriver(e, *d);
}

void driveDriver(Engine& e, AiDriver& d)
{
    if (!d.car || !d.profile || !d.previous || !d.chain[0])
        return;
    RaceWorld& w = e.state<RaceWorld>();
    RaceCar& car = *d.car;
    const AiProfile& profile = *d.profile;
    auto value = [&](int i) { return profile.values[static_cast<std::size_t>(i - 1)]; };

    followGates(e, d, car.centre());
    d.lookAhead = (car.cornerSpeed(0) + car.cornerSpeed(2)) / 2 * value(8) + value(10);
    lateralPosition(d, car.centre());
    stuckCheck(w, d, car.centre());
    d.rays.fill(1);
    raysFromCars(w, d, value(8));
    raysFromPosts(w, d, value(10));
    drivingDirection(d, car.centre(), value(1));
    steer(d, value(1), value(2));
    throttle(d, profile);
    paceToFollowed(w, d, profile);
}

void driveAll(Engine& e)
{
    for (auto& d : e.state<RaceWorld>().drivers) {
        if (d->counter && d->counter->racing)
            driveDriver(e, *d);
    }
}

bool respawn(RaceWorld& w, AiDriver& d)
{
    RaceCar& car = *d.car;
    const Vec2 spot = d.previous->midpoint;
    if (!spotFree(w, car.model, spot.x, spot.y))
        return false;
    placeCar(car, spot.x, spot.y, directionDegrees(d.chain[0]->midpoint - spot) * (-kPi / 180));
    car.velocity.fill({});
    car.tracePoint = car.corner;
    return true;
}

} // namespace engine
