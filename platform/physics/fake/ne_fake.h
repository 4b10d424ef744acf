#pragma once
// The recording kit: keeps what a caller set, logs every call in order, runs
// the terrain query, sensors and controllers each step exactly as a real
// simulator would, but integrates nothing: bodies stay where they are put.
// Tests set velocities and poses, fire collisions and shrink capacities.
#include "ne_common.h"

#include <memory>
#include <string>
#include <vector>

namespace ne_fake {

class FakeSimulator;

class FakeRigidBody : public neRigidBody {
  public:
    FakeRigidBody(FakeSimulator& sim, std::string name, bool particle);
    neGeometry* AddGeometry() override;
    neSensor* AddSensor() override;
    neRigidBodyController* AddController(neRigidBodyControllerCallback* callback, int32_t period) override;
    void UpdateBoundingInfo() override;
    void SetPos(const neV3& p) override;
    neV3 GetPos() const override { return pose.pos; }
    void SetRotation(const neQ& q) override;
    neQ GetRotation() const override { return rotation; }
    neT3 GetTransform() const override { return pose; }
    void SetMass(float m) override;
    float GetMass() const override { return mass; }
    void SetInertiaTensor(const neV3& d) override;
    neV3 GetVelocity() const override { return velocity; }
    void SetVelocity(const neV3& v) override;
    neV3 GetAngularVelocity() const override { return angularVelocity; }
    void SetAngularMomentum(const neV3& l) override;
    neV3 GetVelocityAtPoint(const neV3& offset) const override;
    void ApplyImpulse(const neV3& impulse, const neV3& worldPoint) override;
    void SetForce(const neV3& f) override;
    void SetTorque(const neV3& t) override;
    void SetUserData(void* data) override { parts.userData = data; }
    void* GetUserData() const override { return parts.userData; }
    void Active(bool active, neRigidBody* hint) override;
    bool IsActive() const override { return parts.active; }

    FakeSimulator& sim;
    std::string name;
    bool particle;
    ne::BodyParts parts;
    neT3 pose;
    neQ rotation;
    float mass = 1;
    neV3 inertia{1, 1, 1, 0};
    neV3 velocity, angularVelocity, angularMomentum;
    // What the controllers handed over in the last step.
    neV3 lastForce, lastTorque;
};

class FakeAnimatedBody : public neAnimatedBody {
  public:
    FakeAnimatedBody(FakeSimulator& sim, std::string name);
    neGeometry* AddGeometry() override;
    void UpdateBoundingInfo() override;
    void SetPos(const neV3& p) override;
    neV3 GetPos() const override { return pose.pos; }
    void SetRotation(const neQ& q) override;
    neQ GetRotation() const override { return rotation; }
    void SetUserData(void* data) override { parts.userData = data; }
    void* GetUserData() const override { return parts.userData; }
    void Active(bool active, neRigidBody* hint) override;
    bool IsActive() const override { return parts.active; }

    FakeSimulator& sim;
    std::string name;
    ne::BodyParts parts;
    neT3 pose;
    neQ rotation;
};

class FakeCollisionTable : public neCollisionTable {
  public:
    explicit FakeCollisionTable(FakeSimulator& sim) : sim_(sim) {}
    void Set(int32_t id1, int32_t id2, int32_t response) override;
    int32_t Get(int32_t id1, int32_t id2) const override;

  private:
    FakeSimulator& sim_;
    std::vector<std::array<int32_t, 3>> entries_;
};

class FakeSimulator : public neSimulator {
  public:
    FakeSimulator(const neSimulatorSizeInfo& sizes, const neV3& gravity);
    ~FakeSimulator() override;
    void SetMaterial(int32_t index, float friction, float restitution) override;
    void SetCollisionCallback(neCollisionCallback callback) override;
    neCollisionTable& GetCollisionTable() override { return table_; }
    void SetTerrainTriangleQueryCallback(neTerrainTriangleQueryCallback callback) override;
    neRigidBody* CreateRigidBody() override;
    neRigidBody* CreateRigidParticle() override;
    neAnimatedBody* CreateAnimatedBody() override;
    neV3 GetGravity() const override { return gravity_; }
    void Advance(float dt) override;

    // For tests.
    void Log(const std::string& entry) { log.push_back(entry); }
    // Delivers a contact as a step would: only when the collision table asks
    // for the callback for its pair.
    void FireCollision(const neCollisionInfo& info) const;
    const neTerrainTriangleQueryCallback& TerrainQuery() const { return query_; }

    std::vector<std::string> log;
    neSimulatorSizeInfo sizes;
    ne::Capacity capacity;
    // When false, steps leave the sensors' detect results as tests set them.
    bool sensorsFromGround = true;
    int steps = 0;
    float carried = 0;
    std::vector<std::unique_ptr<FakeRigidBody>> rigidBodies;
    std::vector<std::unique_ptr<FakeAnimatedBody>> animatedBodies;
    struct Material {
        float friction = 0, restitution = 0;
    };
    Material materials[256];

  private:
    neV3 gravity_;
    neCollisionCallback collision_;
    neTerrainTriangleQueryCallback query_;
    FakeCollisionTable table_{*this};
};

// The fake as a kit. Every living fake simulator is listed here, the latest
// last, so tests reach the one a world made.
PhysicsKit Kit();
const std::vector<FakeSimulator*>& Made();

// "x,y,z" with %g, for log entries.
std::string Text(const neV3& v);
std::string Text(const neQ& q);

} // namespace ne_fake
