#pragma once
// What both kits share: vector helpers, geometry records, line sensors and
// controllers, and the per-step work that is the same whatever integrates the
// bodies (terrain candidates, sensor refresh, controller calls).
#include "ne_physics.h"

#include <array>
#include <memory>
#include <vector>

namespace ne {

inline neV3 V(float x, float y, float z)
{
    return {x, y, z, 0};
}
inline neV3 Add(const neV3& a, const neV3& b)
{
    return V(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline neV3 Sub(const neV3& a, const neV3& b)
{
    return V(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline neV3 Scale(const neV3& a, float s)
{
    return V(a.x * s, a.y * s, a.z * s);
}
inline float Dot(const neV3& a, const neV3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline neV3 Cross(const neV3& a, const neV3& b)
{
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
float Length(const neV3& a);
neV3 Normalized(const neV3& a); // zero stays zero
neQ Normalized(const neQ& q);   // a zero quaternion gives the identity
neM3 ToMatrix(const neQ& q);    // of a unit quaternion
inline neV3 Apply(const neM3& m, const neV3& v)
{
    return Add(Add(Scale(m.M[0], v.x), Scale(m.M[1], v.y)), Scale(m.M[2], v.z));
}
inline neV3 ApplyTransposed(const neM3& m, const neV3& v)
{
    return V(Dot(m.M[0], v), Dot(m.M[1], v), Dot(m.M[2], v));
}
inline neV3 Transform(const neT3& t, const neV3& v)
{
    return Add(Apply(t.rot, v), t.pos);
}

struct GeometryRecord : neGeometry {
    void SetTransform(const neT3& local) override { transform = local; }
    void SetBoxSize(float w, float h, float d) override
    {
        kind = Box;
        size = V(w, h, d);
    }
    void SetCylinder(float diameter, float height) override
    {
        kind = Cylinder;
        size = V(diameter, height, diameter);
    }
    void SetMaterialIndex(int32_t index) override { material = index; }
    int32_t GetMaterialIndex() const override { return material; }

    enum Kind { None, Box, Cylinder } kind = None;
    neT3 transform;
    neV3
        size; // box: width, height, depth along local x, y, z; cylinder: diameter, height (local y), diameter
    int32_t material = 0;
};

struct LineSensor : neSensor {
    void SetLineSensor(const neV3& position, const neV3& line) override
    {
        pos = position;
        vec = line;
    }
    float GetDetectDepth() const override { return depth; }
    neV3 GetDetectNormal() const override { return normal; }
    neV3 GetDetectContactPoint() const override { return contact; }
    neV3 GetLinePos() const override { return pos; }
    neV3 GetLineUnitVector() const override { return Normalized(vec); }

    neV3 pos, vec;
    float depth = 0;
    neV3 normal, contact;
};

struct Controller : neRigidBodyController {
    Controller(neRigidBody* b, neRigidBodyControllerCallback* c, int32_t p) : body(b), callback(c), period(p)
    {
    }
    neRigidBody* GetRigidBody() override { return body; }
    void SetControllerForce(const neV3& f) override { force = f; }
    void SetControllerTorque(const neV3& t) override { torque = t; }

    neRigidBody* body;
    neRigidBodyControllerCallback* callback;
    int32_t period;
    int64_t stepsSinceCall = 0;
    neV3 force, torque;
};

// The first terrain triangle the world segment start..end meets among the
// candidates: depth = length of the segment beyond the hit (0 without one),
// the triangle's unit normal and the hit point.
struct LineHit {
    float depth = 0;
    neV3 normal;
    neV3 point;
};
LineHit ProbeLine(const neV3& start, const neV3& end, const int32_t* candidates, int32_t count,
                  const neTriangle* triangles, int32_t triangleCount, const neV3* vertices);

// The capacities left in a simulator; each creation takes one.
struct Capacity {
    explicit Capacity(const neSimulatorSizeInfo& s)
        : rigid(s.rigidBodiesCount), animated(s.animatedBodiesCount), particles(s.rigidParticleCount),
          controllers(s.controllersCount), geometries(s.geometriesCount), sensors(s.sensorsCount)
    {
    }
    static bool Take(int32_t& left)
    {
        if (left <= 0)
            return false;
        --left;
        return true;
    }
    int32_t rigid, animated, particles, controllers, geometries, sensors;
};

// The parts of a rigid body that do not depend on how it is integrated.
class BodyParts {
  public:
    explicit BodyParts(Capacity& capacity) : capacity_(capacity) {}
    neGeometry* NewGeometry();
    neSensor* NewSensor();
    neRigidBodyController* NewController(neRigidBody* body, neRigidBodyControllerCallback* callback,
                                         int32_t period);

    // The body's world box: its geometries' boxes and its sensor lines.
    void WorldBounds(const neT3& pose, neV3& lo, neV3& hi) const;
    // Refreshes the candidate list through the terrain query, then every
    // sensor against it.
    void RefreshGround(const neT3& pose, const neTerrainTriangleQueryCallback& query, neRigidBody* body);
    // Runs the controllers due in this step; their force and torque summed.
    void RunControllers(float step, neV3& force, neV3& torque);

    std::vector<std::unique_ptr<GeometryRecord>> geometries;
    std::vector<std::unique_ptr<LineSensor>> sensors;
    std::vector<std::unique_ptr<Controller>> controllers;
    void* userData = nullptr;
    bool active = true;

  private:
    struct Line {
        neV3 start, end;
    };
    Capacity& capacity_;
    std::vector<Line> lines_;   // each sensor's segment in the world, this step
    std::vector<int32_t> near_; // the candidates near enough to any sensor
};

} // namespace ne
