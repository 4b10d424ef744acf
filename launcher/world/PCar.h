#pragma once
// A driven car: one downward line sensor per wheel on the owner's rigid body,
// and a controller that each physics step sums the wheels' spring, damper,
// side friction and drive (or hold-brake) forces, the drag and the nitro push.
// The same step turns and places the wheel meshes and throws dust; once per
// frame it burns nitro, fades the nitro flames and sets the engine's pitch.
//
// Car frame: forward is local -Y, up local +Z, X the side axis. Wheels 0 and 1
// are the front wheels, every further one a rear wheel.
#include "PObject.h"
#include "PVector.h"
#include "PWorldServices.h"
#include "ne_physics.h"

#include <cstdint>
#include <memory>
#include <string>

class CPGameObject;
class CPPhysicWorld;
class WorldSound;

class CPCarBase : public CPObject {
  public:
    explicit CPCarBase(ObjectRecords& records) : CPObject(records) {}
    size_t GetObjectSize() const override = 0;
    std::string GetTypeName() const override = 0;
};

// The rotation of a wheel mesh: spin about X, then steer about Z.
D3DXQUATERNION MakeWheelRotation(float spin, float steer);

class CPCar : public CPCarBase, public neRigidBodyControllerCallback {
  public:
    static constexpr int32_t kMaxWheels = 8;
    static constexpr float kMaxSteering = 0.7f;

    struct Wheel {
        neSensor* sensor = nullptr;
        CPObjectRef object;
        Vector3 base;        // x, y and height in the car frame
        float offset = 0.0f; // suspension offset
        float spin = 0.0f;
        float rollSpeed = 0.0f;
        bool contact = false;
        Vector3 contactPoint;
        Vector3 lastDust;
    };

    // The world gives the car its hooks and the shared effect particle count;
    // A car of the physics world, whose services (the game data, the
    // dispatcher, the clocks and settings) it uses.
    CPCar(CPGameObject* owner, CPPhysicWorld& world);
    ~CPCar() override;

    // Reads the description, hangs the wheel sensors and the controller on
    // the owner's rigid body, sets the body up and switches the lights.
    void Setup(bool sounds);
    // Reads the owner's description document; with sendCommands, and when
    // the speed element names an angle, sends "set_car_params" and
    // "set_car_params2" to "jeep".
    void ReadDescription(bool sendCommands);
    void SetControls(float throttle, float steering);
    void SetBrake(bool on);
    // The impulse at a world point on the owner's rigid body; nothing
    // without one.
    void ApplyImpulse(const Vector3& point, const Vector3& impulse);
    void RigidBodyControllerCallback(neRigidBodyController* controller, float timeStep) override;
    void ApplyWheelForces(int32_t i, neV3& force, neV3& torque);
    void UpdateWheel(int32_t i, float dt, const neV3& velocity);

    size_t GetObjectSize() const override { return sizeof(CPCar); }
    std::string GetTypeName() const override { return "CPCar"; }

    // Description values.
    int32_t wheelCount = 4;
    float sensorInset = 0.0f;
    float sensorHeight = 0.0f;
    float sensorLength = 1.5f;
    float wheelRadius = 0.5f;
    float frontOffsetCeiling = 0.0f;
    float rearOffsetCeiling = 0.0f;
    float wheelWidth = 0.0f;
    bool fixedMin = false;
    bool fixedMax = false;
    bool debug = false;
    float frontSpring = 140.0f;
    float rearSpring = 150.0f;
    float damping = 150.0f;
    float maxFrontSpeed = 30.0f;
    float maxRearSpeed = 15.0f;
    float frontFriction = 100.0f;
    float rearFriction = 240.0f;
    float slideValue = 0.9f;
    float forwardAcceleration = 100.0f;
    float reverseAcceleration = 100.0f;
    float brakeValue = 100.0f;
    float yawInertia = 0.0f;
    float pitchInertia = 0.1f;
    std::string shadowTexture;

    // Controls.
    float throttleForce = 0.0f;
    float steering = 0.0f;
    bool brake = false;
    bool holdBrake = false;
    float nitroAmount = 100.0f;
    float nitroStrength = 0.0f;
    bool sounds = false;

    // Step state.
    float slide = 0.0f;
    neV3 frontHeading;
    neT3 transform;
    neT3 inverse;
    neV3 velocity;
    float speed = 0.0f;
    neV3 nitroPush;
    int32_t frameMark = 0;
    float enginePitch = 0.0f;
    // What the last step handed to the controller.
    neV3 lastForce, lastTorque;

    Wheel wheels[kMaxWheels];
    CPGameObject* stopLights = nullptr;
    CPGameObject* stopLights2 = nullptr;
    CPGameObject* backLights = nullptr;
    CPGameObject* backLights2 = nullptr;
    std::shared_ptr<WorldSound> nitroSound, engineSound, skidSound;

    CPGameObject* GetOwner() const { return owner_; }

  private:
    // The steps of one wheel's forces.
    void SetSuspensionOffset(Wheel& wheel, bool front, float depth) const;
    void AddSuspensionForces(neRigidBody& body, const Wheel& wheel, bool front, float depth, const neV3& n,
                             const neV3& start, neV3& force, neV3& torque) const;
    void AddSideFriction(bool front, const neV3& n, const neV3& rc, const neV3& vc, neV3& force,
                         neV3& torque) const;
    void AddHoldBrake(bool front, const neV3& rc, float forwardRoll, neV3& force, neV3& torque) const;
    void AddDrive(bool front, const neV3& n, const neV3& rc, neV3& force, neV3& torque) const;
    void PerFrame();
    neRigidBody* Body() const;

    WorldServices services_;
    CPGameObject* owner_;
    CPPhysicWorld* world_;
};
