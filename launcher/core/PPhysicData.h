#pragma once
// The physics record of a scene object: the collision shapes and inertia its
// body is built from, the body the physics world made for it, and the terrain
// triangles the world last found near that body.
#include "PObject.h"
#include "d3dx_math.h"
#include "ne_physics.h"

#include <cstdint>
#include <vector>

class CPGameObject;
class CPPhysicData;

// The world that made a record's body or filed its owner: it parks the body
// when the record leaves the world, and forgets the record when it goes.
class PhysicBodyHost {
  public:
    virtual void RemoveBody(CPPhysicData& data) = 0;
    // The record is being destroyed.
    virtual void Forget(CPPhysicData& data) = 0;

  protected:
    ~PhysicBodyHost() = default;
};

// One collision shape in the body's frame. A cylinder keeps its diameter and
// stores its height as the second size and 5.0 as the first and third.
struct PhysicShape {
    enum Kind : int32_t { kBox = 0, kCylinder = 1 };
    int32_t kind = kBox;
    neGeometry* geometry = nullptr; // made with the body
    D3DXVECTOR3 position;
    D3DXQUATERNION rotation;
    float size[3] = {};
    float diameter = 0.0f;
    float massShare = 0.0f; // already divided by the mass scale
};

// What the body is built from; copied with the object, never the body itself.
struct PhysicSettings {
    float inertiaSize[3] = {};
    float mass = 0.0f;                   // divided by the mass scale; below 0: an animated body
    bool particle = false;               // the rigid body is made as a rigid particle
    D3DXVECTOR3 overrideAngularMomentum; // the two pending impulse slots
    D3DXVECTOR3 overrideVelocity;
};

// The terrain triangles near the body, refilled by the physics world's
// terrain query, which stops at kCapacity entries.
struct PhysicGroundList {
    static constexpr int32_t kCapacity = 1000;
    int32_t count = 0;
    int32_t indices[kCapacity] = {};
};

class CPPhysicData : public CPObject, public neRigidBodyControllerCallback {
  public:
    // A record of the state whose records these are; the owner may be null.
    CPPhysicData(ObjectRecords& records, CPGameObject* owner);
    // A record tells its world it goes, so that the world parks its body and
    // the simulator never calls into a destroyed record.
    ~CPPhysicData() override;

    // The inertia box and the mass (divided by the mass scale); clears both
    // pending impulse slots.
    void SetBoxInertia(float sizeX, float height, float sizeY, float mass);
    // Appends a box shape; the mass share is divided by the mass scale.
    void AddBox(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float sizeX, float height,
                float sizeY, float massShare);
    // Appends a cylinder shape; the mass share is divided by the mass scale.
    void AddCylinder(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float diameter,
                     float height, float massShare);

    // Moves (turns) the animated body when there is one, else the rigid body;
    // without a body nothing happens.
    void SetPosition(const D3DXVECTOR3& position);
    void SetRotation(const D3DXQUATERNION& rotation);

    // Gives the rigid body its inertia, mass and the owner's placement and
    // registers the velocity-override controller when one is wanted; without
    // a rigid body nothing happens.
    void SetupBody();
    // Hands the body back to the world that made it; without a body nothing
    // happens.
    void RemoveFromWorld();
    // The velocity-override controller: while the override is on, the stored
    // angular momentum and velocity are imposed every step.
    void RigidBodyControllerCallback(neRigidBodyController* controller, float timeStep) override;
    // Drops every pointer into the simulator (bodies, controller, geometries)
    // without touching it: used when the simulator goes away. The world stays.
    void ForgetBodies();

    // The settings block and the shapes of another record; the bodies stay.
    void CopySettingsFrom(const CPPhysicData& source);

    CPGameObject* GetOwner() const { return owner_; }
    const PhysicSettings& GetSettings() const { return settings_; }
    PhysicSettings& GetSettings() { return settings_; }
    const std::vector<PhysicShape>& GetShapes() const { return shapes_; }
    std::vector<PhysicShape>& GetShapes() { return shapes_; }
    PhysicGroundList& GetGroundList() { return ground_; }
    const PhysicGroundList& GetGroundList() const { return ground_; }

    // The bodies belong to the simulator; the record only points at them.
    neRigidBody* GetRigidBody() const { return rigidBody_; }
    neAnimatedBody* GetAnimatedBody() const { return animatedBody_; }
    void SetRigidBody(neRigidBody* body) { rigidBody_ = body; }
    void SetAnimatedBody(neAnimatedBody* body) { animatedBody_ = body; }
    PhysicBodyHost* GetHost() const { return host_; }
    void SetHost(PhysicBodyHost* host) { host_ = host; }

    bool IsRegistered() const { return registered_; }
    void SetRegistered(bool registered) { registered_ = registered; }
    bool GetWantsController() const { return wantsController_; }
    void SetWantsController(bool wants) { wantsController_ = wants; }
    neRigidBodyController* GetController() const { return controller_; }
    bool GetOverride() const { return override_; }
    void SetOverride(bool on) { override_ = on; }

    // Every living record of the state, in no particular order.
    static const std::vector<CPPhysicData*>& Living(const ObjectRecords& records);

    size_t GetObjectSize() const override { return sizeof(CPPhysicData); }
    std::string GetTypeName() const override { return "CPPhysicData"; }

  private:
    CPGameObject* owner_;
    PhysicSettings settings_;
    std::vector<PhysicShape> shapes_;
    PhysicGroundList ground_;
    neRigidBody* rigidBody_ = nullptr;
    neAnimatedBody* animatedBody_ = nullptr;
    neRigidBodyController* controller_ = nullptr;
    PhysicBodyHost* host_ = nullptr;
    bool registered_ = false;
    bool wantsController_ = false;
    bool override_ = false;
    size_t livingIndex_ = 0;
};
