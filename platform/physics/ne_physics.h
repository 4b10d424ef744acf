#pragma once
// The physics kit: the rigid-body simulator the game world drives, as the
// narrow set of operations the world and the cars use. Two kits implement it:
// one over a real physics library for real runs, and a recording fake for
// exact tests. The world is handed its kit when it is created.
//
// Frames: Z is up; a transform's rotation is given by its three columns; a
// rotation quaternion is (x, y, z, w) with w the scalar part.
#include "ne_terrain.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct neQ {
    float x = 0, y = 0, z = 0, w = 1;
};

// Rotation by columns: M[0] is the body's x axis in the world, and so on.
struct neM3 {
    neV3 M[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

struct neT3 {
    neM3 rot;
    neV3 pos;
};

// The simulator's fixed capacities, in its own field order.
struct neSimulatorSizeInfo {
    int32_t rigidBodiesCount = 500;
    int32_t animatedBodiesCount = 1000;
    int32_t rigidParticleCount = 500;
    int32_t controllersCount = 50;
    int32_t overlappedPairsCount = 1500;
    int32_t geometriesCount = 5000;
    int32_t constraintsCount = 150;
    int32_t constraintSetsCount = 150;
    int32_t constraintBufferSize = 10;
    int32_t sensorsCount = 1000;
    int32_t terrainNodesStartCount = 200;
    int32_t terrainNodesGrowByCount = -1;
};

// The inertia of a solid box, as the simulator's helper gives it: the
// largest of the three sizes for all three axes, 2 * largest^2 * mass / 3 on
// the diagonal.
neV3 neBoxInertiaTensor(float width, float height, float depth, float mass);

class neRigidBody;
class neAnimatedBody;

class neGeometry {
  public:
    virtual ~neGeometry() = default;
    virtual void SetTransform(const neT3& local) = 0;
    virtual void SetBoxSize(float width, float height, float depth) = 0;
    virtual void SetCylinder(float diameter, float height) = 0;
    virtual void SetMaterialIndex(int32_t index) = 0;
    virtual int32_t GetMaterialIndex() const = 0;
};

// A line sensor hung on a rigid body: reports the first ground contact along
// its segment, refreshed at the start of every step.
class neSensor {
  public:
    virtual ~neSensor() = default;
    // Start point and line vector in the body frame.
    virtual void SetLineSensor(const neV3& position, const neV3& lineVector) = 0;
    // Length of the line below the contact, > 0 in contact, else 0.
    virtual float GetDetectDepth() const = 0;
    virtual neV3 GetDetectNormal() const = 0;
    virtual neV3 GetDetectContactPoint() const = 0;
    virtual neV3 GetLinePos() const = 0;
    virtual neV3 GetLineUnitVector() const = 0;
};

class neRigidBodyController {
  public:
    virtual ~neRigidBodyController() = default;
    virtual neRigidBody* GetRigidBody() = 0;
    // World-frame force and torque for the current step only.
    virtual void SetControllerForce(const neV3& force) = 0;
    virtual void SetControllerTorque(const neV3& torque) = 0;
};

class neRigidBodyControllerCallback {
  public:
    virtual ~neRigidBodyControllerCallback() = default;
    // Called once per step, before the step integrates, with its length.
    virtual void RigidBodyControllerCallback(neRigidBodyController* controller, float timeStep) = 0;
};

class neRigidBody {
  public:
    virtual ~neRigidBody() = default;
    // Null when the simulator has no geometry, sensor or controller left.
    virtual neGeometry* AddGeometry() = 0;
    virtual neSensor* AddSensor() = 0;
    // period 0: every step.
    virtual neRigidBodyController* AddController(neRigidBodyControllerCallback* callback, int32_t period) = 0;
    virtual void UpdateBoundingInfo() = 0;
    virtual void SetPos(const neV3& position) = 0;
    virtual neV3 GetPos() const = 0;
    virtual void SetRotation(const neQ& rotation) = 0;
    virtual neQ GetRotation() const = 0;
    virtual neT3 GetTransform() const = 0;
    virtual void SetMass(float mass) = 0;
    virtual float GetMass() const = 0;
    virtual void SetInertiaTensor(const neV3& diagonal) = 0;
    virtual neV3 GetVelocity() const = 0;
    virtual void SetVelocity(const neV3& velocity) = 0;
    virtual neV3 GetAngularVelocity() const = 0;
    virtual void SetAngularMomentum(const neV3& momentum) = 0;
    // The velocity of the body at a point given relative to its centre.
    virtual neV3 GetVelocityAtPoint(const neV3& offset) const = 0;
    virtual void ApplyImpulse(const neV3& impulse, const neV3& worldPoint) = 0;
    virtual void SetForce(const neV3& force) = 0;
    virtual void SetTorque(const neV3& torque) = 0;
    virtual void SetUserData(void* data) = 0;
    virtual void* GetUserData() const = 0;
    // false takes the body out of the simulation, true puts it back.
    virtual void Active(bool active, neRigidBody* hint = nullptr) = 0;
    virtual bool IsActive() const = 0;
};

// A body moved only by its owner; others collide with it.
class neAnimatedBody {
  public:
    virtual ~neAnimatedBody() = default;
    virtual neGeometry* AddGeometry() = 0;
    virtual void UpdateBoundingInfo() = 0;
    virtual void SetPos(const neV3& position) = 0;
    virtual neV3 GetPos() const = 0;
    virtual void SetRotation(const neQ& rotation) = 0;
    virtual neQ GetRotation() const = 0;
    virtual void SetUserData(void* data) = 0;
    virtual void* GetUserData() const = 0;
    virtual void Active(bool active, neRigidBody* hint = nullptr) = 0;
    virtual bool IsActive() const = 0;
};

// One contact point, body A always the one of material 1 when there is one;
// B is empty for the terrain.
struct neCollisionInfo {
    neRigidBody* bodyA = nullptr;
    neRigidBody* bodyB = nullptr;
    neAnimatedBody* animatedA = nullptr;
    neAnimatedBody* animatedB = nullptr;
    void* userDataA = nullptr;
    void* userDataB = nullptr;
    int32_t materialIdA = 0;
    int32_t materialIdB = 0;
    neV3 worldContactPointA;
    neV3 worldContactPointB;
    // vA(p) - vB(p).
    neV3 relativeVelocity;
    neV3 collisionNormal;
};

// Responses by pair of collision ids: every body has id kBody, the ground
// kTerrain. A pair never set answers kIgnore. Contacts reach the collision
// callback only for pairs whose response has the kCallback bit.
class neCollisionTable {
  public:
    static constexpr int32_t kTerrain = -1;
    static constexpr int32_t kBody = 0;
    static constexpr int32_t kIgnore = 0;
    static constexpr int32_t kImpulse = 1;
    static constexpr int32_t kCallback = 2;
    virtual ~neCollisionTable() = default;
    virtual void Set(int32_t id1, int32_t id2, int32_t response) = 0;
    virtual int32_t Get(int32_t id1, int32_t id2) const = 0;
    // Whether a contact of a body with another body (or, without one, with
    // the ground) is reported.
    bool Reports(bool withBody) const { return (Get(kBody, withBody ? kBody : kTerrain) & kCallback) != 0; }
};

using neCollisionCallback = std::function<void(const neCollisionInfo& info)>;
// Answers a body's world box with the terrain triangles near it: its
// candidate list (the caller keeps it), the triangle and vertex tables and
// their counts.
using neTerrainTriangleQueryCallback = std::function<void(
    const neV3& minBound, const neV3& maxBound, const int32_t*& candidates, const neTriangle*& triangles,
    const neV3*& vertices, int32_t& candidateCount, int32_t& triangleCount, neRigidBody* body)>;

class neSimulator {
  public:
    virtual ~neSimulator() = default;
    virtual void SetMaterial(int32_t index, float friction, float restitution) = 0;
    virtual void SetCollisionCallback(neCollisionCallback callback) = 0;
    virtual neCollisionTable& GetCollisionTable() = 0;
    virtual void SetTerrainTriangleQueryCallback(neTerrainTriangleQueryCallback callback) = 0;
    // Null when the simulator is full.
    virtual neRigidBody* CreateRigidBody() = 0;
    virtual neRigidBody* CreateRigidParticle() = 0;
    virtual neAnimatedBody* CreateAnimatedBody() = 0;
    virtual neV3 GetGravity() const = 0;
    // Advances by dt in fixed steps of kStep, the remainder carried to the next
    // call, at most kMaxSteps per call; before each step the terrain
    // candidates and the sensors are refreshed and every controller runs.
    virtual void Advance(float dt) = 0;

    static constexpr float kStep = 1.0f / 60.0f;
    // Frame times that are whole numbers of steps (1/30 s) count as such
    // despite single-precision rounding.
    static constexpr float kStepTolerance = 1e-6f;
    static constexpr int kMaxSteps = 8;
};

// Which kit makes the simulators: the world holds one.
struct PhysicsKit {
    std::string name;
    std::function<std::unique_ptr<neSimulator>(const neSimulatorSizeInfo& sizes, const neV3& gravity)> create;
};
