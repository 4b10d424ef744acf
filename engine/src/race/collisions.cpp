#include "collisions.h"

#include <algorithm>

namespace engine {

namespace {

// Coordinates (s, t) of `r` in the basis of a car's edges: r = s·A + t·B.
struct EdgeBasis {
    Vec2 a, b;
    double det;

    explicit EdgeBasis(const RaceCar& car) : a(car.lengthEdge), b(car.widthEdge), det(cross(a, b)) {}
    // A car squashed flat has no inside.
    bool usable() const { return std::fabs(det) >= kTiny * kTiny && std::isfinite(det); }
    Vec2 coords(Vec2 r) const { return {cross(r, b) / det, cross(a, r) / det}; }
};

bool inUnitSquare(Vec2 st)
{
    return st.x >= 0 && st.x <= 1 && st.y >= 0 && st.y <= 1;
}

// Puts the three neighbours of corner k back at their rest distances from it,
// moving only the neighbours (positions and velocities).
void restoreAround(RaceCar& car, int k)
{
    auto fix = [&](int j, double rest) {
        const Vec2 v = car.corner[j] - car.corner[k];
        const double l = length(v);
        if (l < kTiny)
            return; // coincident corners: no line to move along
        const double f = rest / l - 1;
        car.corner[j] += f * v;
        car.velocity[j] += f * v;
    };
    fix((k + 2) % 4, car.diagonal);
    if (k % 2 == 0) {
        fix(k + 1, car.length);
        fix((k + 3) % 4, car.width);
    } else {
        fix((k + 1) % 4, car.width);
        fix((k + 3) % 4, car.length);
    }
}

enum class Edge { Front, Left, Rear, Right };

// The corners an edge runs between, and whether its normal direction is the
// length edge (front, rear) or the width edge (sides).
struct EdgeCorners {
    int a, b;
    bool alongWidth;
};

EdgeCorners cornersOf(Edge e)
{
    switch (e) {
    case Edge::Front:
        return {0, 3, true};
    case Edge::Rear:
        return {1, 2, true};
    case Edge::Left:
        return {0, 1, false};
    case Edge::Right:
        return {3, 2, false};
    }
    return {0, 3, true};
}

// Where the line from (s, t) to (sj, tj) meets the line through the edge
// coordinate `at` of one axis, as the other axis' coordinate there.
double crossingAt(double from, double to, double otherFrom, double otherTo, double at)
{
    const double span = to - from;
    const double k = span == 0 ? 0 : (at - from) / span;
    return otherFrom + k * (otherTo - otherFrom);
}

void playAt(RaceWorld& w, uint32_t effect, Vec2 at, double volume)
{
    if (w.playEffect)
        w.playEffect(effect, at.x, at.y, volume);
}

} // namespace

void impact(RaceWorld& w, double strength, const RaceCar& a, const RaceCar& b)
{
    const int n = std::max(w.subSteps, 1);
    const auto follow = toIndex(w.car_follow, w.cars.size());
    const RaceCar* followed = follow ? w.cars[*follow].get() : nullptr;
    if (&a == followed || &b == followed)
        w.camera.shake = std::max(w.camera.shake, std::min(1.0, std::fabs(strength * n) * kImpactShakeGain));
    const double g = strength * n;
    if (g > 1) {
        const Vec2 at = (a.centre() + b.centre()) * 0.5;
        playAt(w, kSoundCrash, at, 1 - 2 / (g + 1));
        if (g > 8)
            playAt(w, kSoundHardCrash, at, 1 - 3 / (g - 2));
    }
}

void carAgainstSegment(RaceWorld& w, RaceCar& car, const CollisionSegment& s)
{
    const Vec2 n = s.normal;
    const Vec2 d = s.direction;
    // The centre's distance from the wall's line, once for all four corners.
    const double e = dot(s.p1 - car.centre(), n);
    if (2 * std::fabs(e) > car.diagonal)
        return;
    for (int k = 0; k < 4; ++k) {
        const Vec2 c = car.corner[k];
        const double a = dot(s.p1 - c, n);
        if (e * a > 0)
            continue; // on the centre's side of the line
        // The line from the corner through the centre must meet the wall
        // itself, not its extension: cars slide round the ends of walls.
        const Vec2 u = car.centre() - c;
        double den = u.y * d.x - u.x * d.y;
        if (std::fabs(den) < kTiny)
            den = 1;
        const double t = (u.y * (c.x - s.p1.x) + u.x * (s.p1.y - c.y)) / den;
        if (!(t >= 0 && t <= 1))
            continue;

        for (auto& p : car.corner)
            p += a * n;
        // The corner's velocity together with what the other corners push
        // along their lines to it.
        Vec2 pushed = car.velocity[k];
        for (int j = 0; j < 4; ++j) {
            if (j == k)
                continue;
            const Vec2 line = car.corner[k] - car.corner[j];
            pushed += projection(car.velocity[j], line) * line;
        }
        // Only a corner still moving towards the wall's far side bounces; one
        // already moving back out keeps its velocity. The far side lies
        // beyond the line from the centre, or, with the centre on the line,
        // on the corner's side of it.
        const double o = dot(pushed, n);
        const double towards = dot(car.velocity[k], n);
        const double farSide = e != 0 ? e : -a;
        if (o * towards > 0 && towards * farSide > 0) {
            car.velocity[k] -= kBounce * o * n;
            impact(w, std::fabs(o) / 2, car, car);
        }
        restoreAround(car, k);
    }
}

void carAgainstPoint(RaceWorld& w, RaceCar& car, const CollisionPoint& point)
{
    const Vec2 p = point.p;
    const Vec2 c = car.centre();
    if (2 * std::fabs(c.x - p.x) > car.diagonal || 2 * std::fabs(c.y - p.y) > car.diagonal)
        return;
    const EdgeBasis basis(car);
    if (!basis.usable())
        return;
    const Vec2 st = basis.coords(p - car.corner[0]);
    if (!inUnitSquare(st))
        return;
    const double s = st.x, t = st.y;

    // Where the post was a frame earlier, relative to the car, tells the side
    // it came in by; the square's diagonals split the sides.
    const Vec2 was = basis.coords(p - car.corner[0] + car.centreVelocity());
    const bool lower = was.x + was.y < 1;
    const Edge edge =
        lower ? (was.y > was.x ? Edge::Front : Edge::Left) : (was.y <= was.x ? Edge::Rear : Edge::Right);

    Vec2 move;
    switch (edge) {
    case Edge::Front:
        move = s * basis.a;
        break;
    case Edge::Left:
        move = t * basis.b;
        break;
    case Edge::Rear:
        move = (s - 1) * basis.a;
        break;
    case Edge::Right:
        move = (t - 1) * basis.b;
        break;
    }
    for (auto& q : car.corner)
        q += move;

    const EdgeCorners ec = cornersOf(edge);
    const bool endEdge = ec.alongWidth; // front or rear
    const double x = endEdge ? t : s;   // the contact's place along the edge
    const Vec2 normal = endEdge ? basis.a : basis.b;
    const Vec2 ve = (1 - x) * car.velocity[ec.a] + x * car.velocity[ec.b];
    const double k = 2 * projection(ve, normal);
    const Vec2 dv = -kBounce * k * normal;
    if (endEdge) {
        car.velocity[0] += (1 - t) * dv;
        car.velocity[1] += (1 - t) * dv;
        car.velocity[3] += t * dv;
        car.velocity[2] += t * dv;
    } else {
        car.velocity[0] += (1 - s) * dv;
        car.velocity[3] += (1 - s) * dv;
        car.velocity[1] += s * dv;
        car.velocity[2] += s * dv;
    }
    impact(w, std::fabs(k) * (endEdge ? car.length : car.width), car, car);
}

void carAgainstCar(RaceWorld& w, RaceCar& other, RaceCar& car)
{
    const Vec2 cm = car.centre(), co = other.centre();
    const double reach = (car.diagonal + other.diagonal) / 2;
    if (std::fabs(cm.x - co.x) > reach || std::fabs(cm.y - co.y) > reach)
        return;
    const EdgeBasis basis(car);
    if (!basis.usable())
        return;
    std::array<Vec2, 4> st;
    for (int i = 0; i < 4; ++i)
        st[i] = basis.coords(other.corner[i] - car.corner[0]);

    for (int i = 0; i < 4; ++i) {
        if (!inUnitSquare(st[i]))
            continue;
        // The edge crossed by the line from this corner towards the opposite
        // corner of the other car.
        const Vec2 a = st[i], b = st[(i + 2) % 4];
        Edge edge;
        if (b.x <= 0) {
            const double p = crossingAt(a.x, b.x, a.y, b.y, 0);
            edge = p < 0 ? Edge::Left : (p > 1 ? Edge::Right : Edge::Front);
        } else if (b.x >= 1) {
            const double p = crossingAt(a.x, b.x, a.y, b.y, 1);
            edge = p < 0 ? Edge::Left : (p > 1 ? Edge::Right : Edge::Rear);
        } else if (b.y <= 0) {
            const double p = crossingAt(a.y, b.y, a.x, b.x, 0);
            edge = p < 0 ? Edge::Front : (p > 1 ? Edge::Rear : Edge::Left);
        } else {
            const double p = crossingAt(a.y, b.y, a.x, b.x, 1);
            edge = p < 0 ? Edge::Front : (p > 1 ? Edge::Rear : Edge::Right);
        }

        const EdgeCorners ec = cornersOf(edge);
        const double x = ec.alongWidth ? a.y : a.x;
        const Vec2 normal = ec.alongWidth ? basis.a : basis.b;
        const Vec2 ve = (1 - x) * car.velocity[ec.a] + x * car.velocity[ec.b];
        const double l = projection(ve, normal);
        const double q = projection(other.velocity[i], normal);
        other.velocity[i] += (l - q) * normal;
        const double delta = q - l;
        car.velocity[ec.a] += (1 - x) * delta * normal;
        car.velocity[ec.b] += x * delta * normal;
        other.corner[i] = car.corner[ec.a] + x * (car.corner[ec.b] - car.corner[ec.a]);
        impact(w, std::fabs(delta) * length(normal), car, other);
    }
}

void collideWithCars(RaceWorld& w, RaceCar& car)
{
    for (auto& other : w.cars) {
        if (other.get() != &car)
            carAgainstCar(w, *other, car);
    }
}

void collideWithTrack(RaceWorld& w, RaceCar& car)
{
    const double r = car.diagonal / 2;
    const Vec2 c = car.centre();
    const double x0 = c.x - r, y0 = c.y - r, x1 = c.x + r, y1 = c.y + r;
    w.grid.forEachCell(x0, y0, x1, y1, [&](const CollisionGrid::Cell& cell) {
        for (const CollisionPoint* p : cell.points)
            carAgainstPoint(w, car, *p);
    });
    w.grid.forEachCell(x0, y0, x1, y1, [&](const CollisionGrid::Cell& cell) {
        for (const CollisionSegment* s : cell.segments)
            carAgainstSegment(w, car, *s);
    });
}

} // namespace engine
