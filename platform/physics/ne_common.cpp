#include "ne_common.h"

#include <algorithm>
#include <cmath>

neV3 neBoxInertiaTensor(float width, float height, float depth, float mass)
{
    const float largest = std::max({width, height, depth});
    const float i = 2.0f * largest * largest * mass / 3.0f;
    return {i, i, i, 0};
}

namespace ne {

namespace {

// Of the largest coordinate of a probe: the box a hit must lie in grows by it.
constexpr float kProbeMargin = 1e-3f;
// Up to this many near candidates a body's ground refresh drops repeats.
constexpr size_t kMostNear = 64;

} // namespace

float Length(const neV3& a)
{
    return std::sqrt(Dot(a, a));
}

neV3 Normalized(const neV3& a)
{
    const float l = Length(a);
    return l > 0 ? Scale(a, 1.0f / l) : V(0, 0, 0);
}

neQ Normalized(const neQ& q)
{
    const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(l > 0) || !std::isfinite(l))
        return neQ();
    return {q.x / l, q.y / l, q.z / l, q.w / l};
}

neM3 ToMatrix(const neQ& q)
{
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    neM3 m;
    m.M[0] = V(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y));
    m.M[1] = V(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x));
    m.M[2] = V(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y));
    return m;
}

namespace {

// The box a probe's hit must lie in: the segment's box grown by a margin far
// beyond the rounding of the crossing test.
struct ProbeBox {
    neV3 lo, hi;

    ProbeBox(const neV3& start, const neV3& end)
    {
        const float margin =
            kProbeMargin * (1.0f + std::max({std::fabs(start.x), std::fabs(start.y), std::fabs(start.z),
                                             std::fabs(end.x), std::fabs(end.y), std::fabs(end.z)}));
        lo = V(std::min(start.x, end.x) - margin, std::min(start.y, end.y) - margin,
               std::min(start.z, end.z) - margin);
        hi = V(std::max(start.x, end.x) + margin, std::max(start.y, end.y) + margin,
               std::max(start.z, end.z) + margin);
    }
    // Grows this box to hold the other one too.
    void Cover(const ProbeBox& other)
    {
        lo = V(std::min(lo.x, other.lo.x), std::min(lo.y, other.lo.y), std::min(lo.z, other.lo.z));
        hi = V(std::max(hi.x, other.hi.x), std::max(hi.y, other.hi.y), std::max(hi.z, other.hi.z));
    }
    // A triangle wholly on one side of the box.
    bool Beside(const neV3& a, const neV3& b, const neV3& c) const
    {
        return (a.x < lo.x && b.x < lo.x && c.x < lo.x) || (a.x > hi.x && b.x > hi.x && c.x > hi.x) ||
               (a.y < lo.y && b.y < lo.y && c.y < lo.y) || (a.y > hi.y && b.y > hi.y && c.y > hi.y) ||
               (a.z < lo.z && b.z < lo.z && c.z < lo.z) || (a.z > hi.z && b.z > hi.z && c.z > hi.z);
    }
};

// The triangle of a candidate, null for an index outside the table or a
// triangle without its three vertices.
const neTriangle* Candidate(int32_t t, const neTriangle* triangles, int32_t triangleCount)
{
    if (t < 0 || t >= triangleCount)
        return nullptr;
    const neTriangle& tri = triangles[t];
    if (tri.indices[0] < 0 || tri.indices[1] < 0 || tri.indices[2] < 0)
        return nullptr;
    return &tri;
}

} // namespace

LineHit ProbeLine(const neV3& start, const neV3& end, const int32_t* candidates, int32_t count,
                  const neTriangle* triangles, int32_t triangleCount, const neV3* vertices)
{
    LineHit hit;
    const neV3 dir = Sub(end, start);
    const float length = Length(dir);
    if (!(length > 0) || !candidates || !triangles || !vertices)
        return hit;
    float best = 2.0f; // nearest hit as a fraction of the segment
    // A triangle wholly beside the segment's box cannot be hit: most
    // candidates end here without the test.
    const ProbeBox box(start, end);
    for (int32_t i = 0; i < count; ++i) {
        const neTriangle* tri = Candidate(candidates[i], triangles, triangleCount);
        if (!tri)
            continue;
        const neV3& a = vertices[tri->indices[0]];
        const neV3& b = vertices[tri->indices[1]];
        const neV3& c = vertices[tri->indices[2]];
        if (box.Beside(a, b, c))
            continue;
        // Moeller-Trumbore, both faces.
        const neV3 e1 = Sub(b, a), e2 = Sub(c, a);
        const neV3 p = Cross(dir, e2);
        const float det = Dot(e1, p);
        if (std::fabs(det) < 1e-12f)
            continue;
        const float inv = 1.0f / det;
        const neV3 s = Sub(start, a);
        const float u = Dot(s, p) * inv;
        if (u < 0 || u > 1)
            continue;
        const neV3 q = Cross(s, e1);
        const float v = Dot(dir, q) * inv;
        if (v < 0 || u + v > 1)
            continue;
        const float f = Dot(e2, q) * inv;
        if (f < 0 || f > 1 || f >= best)
            continue;
        best = f;
        hit.normal = Normalized(Cross(e1, e2));
        hit.point = Add(start, Scale(dir, f));
    }
    if (best <= 1.0f)
        hit.depth = length * (1.0f - best);
    return hit;
}

neGeometry* BodyParts::NewGeometry()
{
    if (!Capacity::Take(capacity_.geometries))
        return nullptr;
    geometries.push_back(std::make_unique<GeometryRecord>());
    return geometries.back().get();
}

neSensor* BodyParts::NewSensor()
{
    if (!Capacity::Take(capacity_.sensors))
        return nullptr;
    sensors.push_back(std::make_unique<LineSensor>());
    return sensors.back().get();
}

neRigidBodyController* BodyParts::NewController(neRigidBody* body, neRigidBodyControllerCallback* callback,
                                                int32_t period)
{
    if (!callback || !Capacity::Take(capacity_.controllers))
        return nullptr;
    controllers.push_back(std::make_unique<Controller>(body, callback, period));
    return controllers.back().get();
}

void BodyParts::WorldBounds(const neT3& pose, neV3& lo, neV3& hi) const
{
    lo = hi = pose.pos;
    auto grow = [&](const neV3& p) {
        lo = V(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = V(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    };
    for (const auto& g : geometries) {
        const neV3 h = Scale(g->size, 0.5f);
        for (int corner = 0; corner < 8; ++corner) {
            const neV3 local = V(corner & 1 ? h.x : -h.x, corner & 2 ? h.y : -h.y, corner & 4 ? h.z : -h.z);
            grow(Transform(pose, Transform(g->transform, local)));
        }
    }
    for (const auto& s : sensors) {
        grow(Transform(pose, s->pos));
        grow(Transform(pose, Add(s->pos, s->vec)));
    }
}

void BodyParts::RefreshGround(const neT3& pose, const neTerrainTriangleQueryCallback& query,
                              neRigidBody* body)
{
    const int32_t* candidates = nullptr;
    const neTriangle* triangles = nullptr;
    const neV3* vertices = nullptr;
    int32_t count = 0, triangleCount = 0;
    if (query) {
        neV3 lo, hi;
        WorldBounds(pose, lo, hi);
        query(lo, hi, candidates, triangles, vertices, count, triangleCount, body);
    }
    // The candidates a sensor can meet at all, each once: the terrain lists a
    // triangle under every cell it touches, and a repeat finds nothing the
    // first did not, as do triangles beside the box of every sensor. What is
    // left keeps its order, so each sensor finds what it would among them
    // all; past kMostNear the repeats are no longer looked for.
    lines_.clear();
    for (const auto& s : sensors)
        lines_.push_back({Transform(pose, s->pos), Transform(pose, Add(s->pos, s->vec))});
    near_.clear();
    if (candidates && triangles && vertices && !lines_.empty()) {
        ProbeBox all(lines_[0].start, lines_[0].end);
        for (const Line& line : lines_)
            all.Cover(ProbeBox(line.start, line.end));
        for (int32_t i = 0; i < count; ++i) {
            const int32_t t = candidates[i];
            if (near_.size() < kMostNear && std::find(near_.begin(), near_.end(), t) != near_.end())
                continue;
            const neTriangle* tri = Candidate(t, triangles, triangleCount);
            if (tri &&
                !all.Beside(vertices[tri->indices[0]], vertices[tri->indices[1]], vertices[tri->indices[2]]))
                near_.push_back(t);
        }
    }
    for (size_t i = 0; i < sensors.size(); ++i) {
        const LineHit hit = ProbeLine(lines_[i].start, lines_[i].end, near_.data(),
                                      static_cast<int32_t>(near_.size()), triangles, triangleCount, vertices);
        LineSensor& s = *sensors[i];
        s.depth = hit.depth;
        s.normal = hit.normal;
        s.contact = hit.point;
    }
}

void BodyParts::RunControllers(float step, neV3& force, neV3& torque)
{
    force = torque = V(0, 0, 0);
    for (const auto& c : controllers) {
        c->force = c->torque = V(0, 0, 0);
        // A period of 0 or 1 calls every step; n > 1 every n-th step.
        if (++c->stepsSinceCall < c->period)
            continue;
        c->stepsSinceCall = 0;
        c->callback->RigidBodyControllerCallback(c.get(), step);
        force = Add(force, c->force);
        torque = Add(torque, c->torque);
    }
}

} // namespace ne
