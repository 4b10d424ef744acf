/*
 * Simulates a car on a rigid body by casting one downward line sensor per wheel. Setup reads the
 * owner's XML description, links the wheel child objects, adds the sensors and registers the car
 * as the body's controller, so it must run before any physics step. Each step,
 * RigidBodyControllerCallback caches the body transform and velocity, then sums spring, damper,
 * side friction, drive or held brake, a drag term and the nitro push into one force and torque for
 * the controller. It also turns the wheel meshes and spawns dust, and once per frame updates
 * nitro, glass sprites and engine pitch. SetControls and SetBrake only store state that the next
 * step reads.
 */
#include "PCar.h"

#include "PCommand.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PParticleDesc.h"
#include "PPhysicWorld.h"
#include "PRandom.h"
#include "ne_common.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

using ne::Add;
using ne::Cross;
using ne::Dot;
using ne::Scale;
using ne::Sub;
using ne::V;

// Passed as the colour of each sensor debug line when the description sets debug.
constexpr uint32_t kDebugLineColour = 0xFFFF00FF;
// Larger description numbers are refused: no car is built from them, and the
// forces they would make overflow.
constexpr double kLargestDescriptionValue = 1e6;

// Zero when its squared length is below 1e-6 or its length is 0.
neV3 SafeNormalize(const neV3& v)
{
    // A tiny vector gives zero rather than a huge unit vector; e.g. (3,4,0) gives (0.6,0.8,0),
    // while (0.0005,0,0) gives zero. An overflowing square makes len infinite, which also gives
    // zero.
    const float sq = Dot(v, v);
    if (sq < 1e-6f)
        return {};
    const float len = std::sqrt(sq);
    return len > 0.0f && std::isfinite(len) ? Scale(v, 1.0f / len) : neV3{};
}

Vector3 ToVector(const neV3& v)
{
    return {v.x, v.y, v.z};
}

// The attribute as a float; false (the field untouched) when it is missing,
// not finite or beyond a million.
bool ReadFloat(const TiXmlElement* e, const char* name, float& out)
{
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text)
        return false;
    // Text that does not start with a number parses as 0 and is stored. The million limit keeps
    // the float cast finite.
    const double value = std::strtod(text, nullptr);
    if (!std::isfinite(value) || std::fabs(value) > kLargestDescriptionValue)
        return false;
    out = static_cast<float>(value);
    return true;
}

// A command value: 0 when missing or not a number a float holds.
float CommandValue(const TiXmlElement* e, const char* name)
{
    // A refused or missing attribute leaves the 0 this starts from.
    float value = 0.0f;
    ReadFloat(e, name, value);
    return value;
}

const TiXmlElement* Child(const TiXmlNode* parent, const char* name)
{
    // A null parent gives null, so a chain such as Child(Child(doc, "physics"), "geometry") stays
    // null when any level is missing, and each reader checks for that.
    return parent ? parent->FirstChildElement(name) : nullptr;
}

void Show(CPGameObject* light, bool visible)
{
    if (light)
        light->SetVisible(visible);
}

CPGameObject* Light(CPGameObject& owner, const char* name)
{
    // Null when the child is missing or is not a game object; Show accepts null, so a car without
    // these lights still works.
    return dynamic_cast<CPGameObject*>(owner.GetChild(name).Get());
}

} // namespace

// Spins about X first, then steers about Z, so the steer turns the already spinning wheel.
D3DXQUATERNION MakeWheelRotation(float spin, float steer)
{
    D3DXMATRIX m;
    D3DXMatrixRotationX(&m, spin);
    if (steer != 0.0f) {
        D3DXMATRIX z;
        D3DXMatrixRotationZ(&z, steer);
        D3DXMatrixMultiply(&m, &m, &z);
    }
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    return q;
}

CPCar::CPCar(CPGameObject* owner, CPPhysicWorld& world)
    : CPCarBase(world.Services().core.objects), services_(world.Services()), owner_(owner), world_(&world)
{
}

CPCar::~CPCar()
{
    // Stops looping sounds so they do not outlive the car.
    if (engineSound)
        engineSound->Stop();
    if (skidSound)
        skidSound->Stop();
}

neRigidBody* CPCar::Body() const
{
    // Null when there is no owner, no physics data or no body; every caller checks.
    CPPhysicData* data = owner_ ? owner_->GetPhysicData() : nullptr;
    return data ? data->GetRigidBody() : nullptr;
}

void CPCar::ReadDescription(bool sendCommands)
{
    if (!owner_)
        return;
    TiXmlDocument& doc = owner_->GetDescription();
    const TiXmlElement* physics = doc.FirstChildElement("physics");
    const TiXmlElement* geometry = Child(physics, "geometry");
    const TiXmlElement* params = Child(physics, "params");

    if (const TiXmlElement* w = Child(geometry, "wheels")) {
        float count = 0.0f;
        // The count is clamped to 1..kMaxWheels and truncated (4.7 becomes 4, 0 becomes 1), which
        // keeps every wheels[i] index in bounds.
        if (ReadFloat(w, "count", count))
            wheelCount = static_cast<int32_t>(std::clamp(count, 1.0f, static_cast<float>(kMaxWheels)));
        ReadFloat(w, "x", sensorInset);
        ReadFloat(w, "y", sensorHeight);
        ReadFloat(w, "length", sensorLength);
        ReadFloat(w, "radius", wheelRadius);
        ReadFloat(w, "front_min_radius", frontOffsetCeiling);
        ReadFloat(w, "back_min_radius", rearOffsetCeiling);
        ReadFloat(w, "width", wheelWidth);
        // Compared in lower case, so "MAX" sets fixedMax; any other value clears both flags, and a
        // missing attribute leaves them as they were.
        if (const char* fixed = w->Attribute("fixed")) {
            std::string value = fixed;
            for (char& c : value)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            fixedMin = value == "min";
            fixedMax = value == "max";
        }
    }
    // Only ever set here, never cleared by a later read.
    if (physics)
        if (const char* d = physics->Attribute("debug"); d && std::string(d) == "true")
            debug = true;
    if (const TiXmlElement* w = Child(params, "wheels")) {
        ReadFloat(w, "spring1", frontSpring);
        ReadFloat(w, "spring2", rearSpring);
        ReadFloat(w, "damping", damping);
    }
    const TiXmlElement* speedElement = Child(params, "speed");
    if (speedElement) {
        ReadFloat(speedElement, "max_front_speed", maxFrontSpeed);
        ReadFloat(speedElement, "max_rear_speed", maxRearSpeed);
    }
    const TiXmlElement* acceleration = Child(params, "acceleration");
    // Commands go out only when the speed element has an angle and sendCommands holds. Missing
    // values print as 0.00; e.g. angle 30, no fov_div, accel_front 1.5, accel_back 2 gives
    // "30.00,0.00,1.50,2.00".
    if (speedElement && speedElement->Attribute("angle") && sendCommands) {
        const TiXmlElement* camera = doc.FirstChildElement("camera");
        char buf[256];
        std::snprintf(buf, sizeof buf, "%.2f,%.2f,%.2f,%.2f",
                      static_cast<double>(CommandValue(speedElement, "angle")),
                      static_cast<double>(CommandValue(camera, "fov_div")),
                      static_cast<double>(CommandValue(acceleration, "accel_front")),
                      static_cast<double>(CommandValue(acceleration, "accel_back")));
        const std::string first = buf;
        std::snprintf(buf, sizeof buf, "%.2f,%.2f",
                      static_cast<double>(CommandValue(acceleration, "speed_front")),
                      static_cast<double>(CommandValue(acceleration, "speed_back")));
        const std::string second = buf;
        // The world's hook takes precedence over the core dispatcher; with neither, nothing is
        // sent.
        const auto& send = world_ ? world_->GetHooks().sendCommand : nullptr;
        for (const auto& [command, values] :
             {std::pair{"set_car_params", first}, std::pair{"set_car_params2", second}}) {
            if (send)
                send("jeep", command, values);
            else if (CPCommandDispatcher* dispatcher = services_.core.commands)
                dispatcher->SendCommandByName("jeep", command, values);
        }
    }
    if (const TiXmlElement* f = Child(params, "friction")) {
        ReadFloat(f, "front", frontFriction);
        ReadFloat(f, "back", rearFriction);
        ReadFloat(f, "slide", slideValue);
    }
    if (acceleration) {
        // These are the front, back and brake attributes, separate from the accel_* values sent in
        // the commands above.
        ReadFloat(acceleration, "front", forwardAcceleration);
        ReadFloat(acceleration, "back", reverseAcceleration);
        ReadFloat(acceleration, "brake", brakeValue);
    }
    if (const TiXmlElement* i = Child(params, "inertion")) {
        ReadFloat(i, "yaw", yawInertia);
        ReadFloat(i, "pitch", pitchInertia);
    }
    if (const TiXmlElement* shadow = Child(doc.FirstChildElement("render"), "shadow"))
        if (const char* name = shadow->Attribute("name"))
            shadowTexture = name;
}

void CPCar::Setup(bool withSounds)
{
    // Clears any earlier hold; commands are sent only when withSounds is true.
    holdBrake = false;
    ReadDescription(withSounds);
    if (!owner_)
        return;
    // Wheel objects are the owner's children "w0" up to one less than wheelCount.
    for (int32_t i = 0; i < wheelCount; ++i)
        wheels[i].object = owner_->GetChild("w" + std::to_string(i));

    CPPhysicData* data = owner_->GetPhysicData();
    if (neRigidBody* body = data ? data->GetRigidBody() : nullptr) {
        for (int32_t i = 0; i < wheelCount; ++i) {
            Wheel& wheel = wheels[i];
            auto* object = dynamic_cast<CPGameObject*>(wheel.object.Get());
            if (!object)
                continue; // a missing wheel gets no sensor
            const Vector3& local = object->GetPositionRef();
            // Moves the sensor start by sensorInset along x, in opposite directions for even and
            // odd wheels; with inset 0.2, wheel 0 at x 1.0 starts at 0.8 and wheel 1 at x -1.0
            // starts at -0.8.
            const float sigma = i % 2 == 0 ? 1.0f : -1.0f;
            const neV3 start = V(local.x - sigma * sensorInset, local.y, sensorHeight);
            wheel.sensor = body->AddSensor();
            if (wheel.sensor)
                wheel.sensor->SetLineSensor(start, V(0.0f, 0.0f, -sensorLength));
            wheel.base = {local.x, local.y, sensorHeight};
            wheel.lastDust = {start.x, start.y, 0.0f};
            // Starts at the fully extended offset, the same value fixedMax pins.
            wheel.offset = wheelRadius - sensorLength;
        }
        // Registers this car so RigidBodyControllerCallback runs each physics step; this happens
        // only when a body exists.
        body->AddController(this, 0);
    }
    // Runs after the sensors are added to the body.
    if (data)
        data->SetupBody();

    stopLights = Light(*owner_, "stoplights");
    stopLights2 = Light(*owner_, "stoplights2");
    backLights = Light(*owner_, "backlights");
    backLights2 = Light(*owner_, "backlights2");
    // The rest state is the plain lights shown and the "2" variants hidden; SetBrake and
    // SetControls swap them.
    Show(stopLights, true);
    Show(backLights, true);
    Show(stopLights2, false);
    Show(backLights2, false);
}

void CPCar::SetControls(float throttle, float steer)
{
    if (throttle >= 0.0f) {
        throttleForce = throttle * forwardAcceleration;
        Show(backLights, true);
        Show(backLights2, false);
    } else {
        throttleForce = throttle * reverseAcceleration;
        // Uses the transform and velocity cached by the last physics step; the reverse lights come
        // on only while the body moves along +M[1], the opposite of the nitro push direction.
        if (Dot(transform.rot.M[1], velocity) > 0.0f) {
            Show(backLights, false);
            Show(backLights2, true);
        }
    }
    // Keeps the sign and caps the size at kMaxSteering; exactly 0 stays 0.
    steering = steer == 0.0f ? 0.0f : std::copysign(std::min(std::fabs(steer), kMaxSteering), steer);
}

void CPCar::SetBrake(bool on)
{
    // Lights swap only when the brake state changes, so repeated calls do not toggle them.
    if (on && !brake) {
        Show(stopLights, false);
        Show(stopLights2, true);
    } else if (!on && brake) {
        Show(stopLights, true);
        Show(stopLights2, false);
    }
    brake = on;
}

void CPCar::ApplyImpulse(const Vector3& point, const Vector3& impulse)
{
    if (neRigidBody* body = Body())
        body->ApplyImpulse(V(impulse.x, impulse.y, impulse.z), V(point.x, point.y, point.z));
}

void CPCar::RigidBodyControllerCallback(neRigidBodyController* controller, float dt)
{
    neRigidBody* body = controller ? controller->GetRigidBody() : nullptr;
    if (!body)
        return;
    // Braking holds slide at slideValue; after release it falls by 3 per second to 0, e.g. 0.6 is
    // gone in 0.2 s.
    slide = brake ? slideValue : std::max(slide - 3.0f * dt, 0.0f);

    transform = body->GetTransform();
    const neM3& r = transform.rot;
    // The inverse of a rigid transform is the transposed rotation with position -Rᵀp.
    inverse.rot.M[0] = V(r.M[0].x, r.M[1].x, r.M[2].x);
    inverse.rot.M[1] = V(r.M[0].y, r.M[1].y, r.M[2].y);
    inverse.rot.M[2] = V(r.M[0].z, r.M[1].z, r.M[2].z);
    inverse.pos = Scale(ne::ApplyTransposed(r, transform.pos), -1.0f);

    // All kMaxWheels are cleared, so flags of wheels beyond wheelCount never stay set.
    for (int32_t i = 0; i < kMaxWheels; ++i)
        wheels[i].contact = false;
    neV3 force, torque;

    velocity = body->GetVelocity();
    const float sq = Dot(velocity, velocity);
    // Speeds below 0.001 count as 0.
    speed = sq < 1e-6f ? 0.0f : std::sqrt(sq);

    // Steering fades with speed unless sliding: at speed 20 the factor is 0.5, and from 36 on it
    // stays at 0.1.
    const float k = slide == 0.0f ? 1.0f - std::min(0.025f * speed, 0.9f) : 1.0f;
    const float angle = steering * k;
    neV3 w = ne::Apply(r, V(std::sin(angle), std::cos(angle), 0.0f));
    w.z = 0.0f;
    frontHeading = SafeNormalize(w);

    // Every wheel's forces come first, because UpdateWheel reads the contact and rollSpeed that
    // ApplyWheelForces sets.
    for (int32_t i = 0; i < wheelCount; ++i)
        ApplyWheelForces(i, force, torque);
    for (int32_t i = 0; i < wheelCount; ++i)
        UpdateWheel(i, dt, velocity);

    const neV3& r1 = r.M[1];
    // Takes away half the velocity component along M[1]; e.g. 10 along M[1] adds -5 along it.
    force = Add(force, Scale(r1, 0.5f * -Dot(r1, velocity)));

    // Zero when nitroStrength is 0; e.g. forwardAcceleration 10, strength 1 and dt 0.01 push 8
    // along -M[1].
    nitroPush = Scale(SafeNormalize(Scale(r1, -1.0f)), 80.0f * forwardAcceleration * nitroStrength * dt);
    if (nitroStrength > 0.0f && sounds && nitroSound && !nitroSound->IsPlaying()) {
        nitroSound->Reset();
        nitroSound->Play(0, 0);
    }
    lastForce = Add(force, nitroPush);
    lastTorque = torque;
    controller->SetControllerForce(lastForce);
    controller->SetControllerTorque(lastTorque);

    const GameData* game = services_.world.gameData;
    // Callbacks can run several times per frame; the frame counter keeps PerFrame to at most once
    // per frame, and only after the level has started.
    if (frameMark != services_.core.clocks.frameCounter && game && game->levelStarted) {
        PerFrame();
        frameMark = services_.core.clocks.frameCounter;
    }
}

void CPCar::ApplyWheelForces(int32_t i, neV3& force, neV3& torque)
{
    Wheel& wheel = wheels[i];
    neRigidBody* body = Body();
    if (!wheel.sensor || !body)
        return;
    const float depth = wheel.sensor->GetDetectDepth();
    // Also rejects NaN; a wheel off the ground adds no force.
    if (!(depth > 0.0f))
        return;
    // The first two wheels steer and use the front settings.
    const bool front = i < 2;
    const neV3 cp = wheel.sensor->GetDetectContactPoint();
    const neV3 start = ne::Transform(transform, wheel.sensor->GetLinePos());
    if (debug && world_ && world_->GetHooks().drawLine)
        world_->GetHooks().drawLine(ToVector(start), ToVector(cp), kDebugLineColour);
    wheel.contact = true;
    wheel.contactPoint = ToVector(cp);
    SetSuspensionOffset(wheel, front, depth);

    neV3 n = wheel.sensor->GetDetectNormal();
    // Flipped so the normal points up and the spring pushes the body away from the ground.
    if (n.z < 0.0f)
        n = Scale(n, -1.0f);
    AddSuspensionForces(*body, wheel, front, depth, n, start, force, torque);

    const neV3 rc = Sub(cp, transform.pos);
    const neV3 vc = body->GetVelocityAtPoint(rc);
    // The contact velocity is taken in the body frame; its y part is the roll along M[1], stored
    // negated.
    const float forwardRoll = ne::ApplyTransposed(transform.rot, vc).y;
    wheel.rollSpeed = -forwardRoll;
    AddSideFriction(front, n, rc, vc, force, torque);
    // The held brake replaces the drive entirely.
    if (holdBrake)
        AddHoldBrake(front, rc, forwardRoll, force, torque);
    else
        AddDrive(front, n, rc, force, torque);
}

// How far the wheel mesh sits from its rest: pinned to either end, or
// following the ground up to the ceiling of its axle.
void CPCar::SetSuspensionOffset(Wheel& wheel, bool front, float depth) const
{
    // E.g. radius 0.4, sensorLength 1.0, ceiling 0.1: depth 0.3 gives -0.3, while depth 0.9 gives
    // 0.3, which is capped to 0.1.
    const float ceiling = front ? frontOffsetCeiling : rearOffsetCeiling;
    if (fixedMax)
        wheel.offset = wheelRadius - sensorLength;
    else if (fixedMin)
        wheel.offset = ceiling;
    else
        wheel.offset = std::min(wheelRadius - (sensorLength - depth), ceiling);
}

// The spring along the ground normal, by how deep the sensor reaches into
// the ground, and the damper along the sensor line against the speed there.
void CPCar::AddSuspensionForces(neRigidBody& body, const Wheel& wheel, bool front, float depth, const neV3& n,
                                const neV3& start, neV3& force, neV3& torque) const
{
    const float spring = front ? frontSpring : rearSpring;
    // Linear in depth; e.g. spring 100 at depth 0.2 pushes 20 along n.
    const neV3 fs = Scale(n, spring * depth);
    const neV3 arm = Sub(start, transform.pos);
    force = Add(force, fs);
    torque = Add(torque, Cross(arm, fs));

    const neV3 u = ne::Apply(transform.rot, wheel.sensor->GetLineUnitVector());
    const neV3 vp = body.GetVelocityAtPoint(arm);
    // Opposes the body's velocity along the sensor line at the sensor start.
    const neV3 fd = Scale(u, damping * -Dot(vp, u));
    force = Add(force, fd);
    torque = Add(torque, Cross(arm, fd));
}

// The tyre's grip against the sideways slip of the contact point, flat on
// the ground; a sliding car's rear wheels hold less.
void CPCar::AddSideFriction(bool front, const neV3& n, const neV3& rc, const neV3& vc, neV3& force,
                            neV3& torque) const
{
    const neV3 vt = Sub(vc, Scale(n, Dot(vc, n)));
    const neV3& along = front ? frontHeading : transform.rot.M[1];
    // The slip direction is normalised, so friction has the fixed size mu whatever the slip speed;
    // only x and y are applied.
    const neV3 side = SafeNormalize(Sub(vt, Scale(along, Dot(vt, along))));
    // E.g. slide 0.5 halves the rear grip.
    const float mu = front ? frontFriction : rearFriction * (1.0f - slide);
    const neV3 ff = Scale(side, -mu);
    force.x += ff.x;
    force.y += ff.y;
    torque = Add(torque, Cross(rc, V(ff.x, ff.y, 0.0f)));
}

// The held brake pushes against the wheel's roll along its heading.
void CPCar::AddHoldBrake(bool front, const neV3& rc, float forwardRoll, neV3& force, neV3& torque) const
{
    const neV3 e = Scale(front ? frontHeading : transform.rot.M[1], -1.0f);
    const neV3 fb = Scale(e, forwardRoll * 2.0f);
    force = Add(force, fb);
    // The torque uses the brake force scaled by pitchInertia, not the force itself.
    torque = Add(torque, Cross(rc, Scale(fb, pitchInertia)));
}

// The throttle drives the wheel along its heading (a rear wheel's follows the
// ground's slope), harder up a steeper slope.
void CPCar::AddDrive(bool front, const neV3& n, const neV3& rc, neV3& force, neV3& torque) const
{
    neV3 e;
    if (front) {
        e = SafeNormalize(Scale(frontHeading, -1.0f));
    } else {
        // n turned a quarter about the side axis, up towards forward.
        const neV3& x = transform.rot.M[0];
        e = Add(Cross(x, n), Scale(x, Dot(x, n)));
    }
    const neV3 g = SafeNormalize(V(e.x, e.y, 0.0f));
    const neV3 eHat = SafeNormalize(e);
    // The slope is the angle between e and its flat projection, times 5; a 0.1 rad slope gives
    // 0.5, so drive is 1.5 times as strong.
    const float slope = std::fabs(std::acos(std::clamp(Dot(eHat, g), -1.0f, 1.0f))) * 5.0f;
    if (throttleForce == 0.0f)
        return;
    // Only the sign of throttleForce counts here; partial throttle drives with the full
    // acceleration.
    const float a = throttleForce > 0.0f ? forwardAcceleration : -reverseAcceleration;
    const neV3 drive = Scale(e, a * (1.0f + slope));
    force = Add(force, drive);
    torque = Add(torque, Cross(rc, drive));
}

void CPCar::UpdateWheel(int32_t i, float dt, const neV3& v)
{
    Wheel& wheel = wheels[i];
    const bool front = i < 2;
    // Rear wheels stop turning while braking. On the ground the spin follows the roll speed; in
    // the air it turns by throttleForce.
    if (front || !brake) {
        if (wheel.contact)
            wheel.spin += dt * wheel.rollSpeed / (0.5f * wheelRadius);
        else
            wheel.spin -= dt * throttleForce;
    }

    // Dust appears only on the ground, above a squared speed of 80 (about 8.9 units/s), with smoke
    // enabled and while sliding.
    if (wheel.contact && Dot(v, v) > 80.0f && services_.core.settings.SmokeEnabled && slide > 0.0f) {
        const Vector3 p = wheel.contactPoint + Vector3(0.0f, 0.0f, 0.25f);
        const float size = 0.4f + 0.2f * LauncherRandUnit(services_.core.random);
        if (world_ && world_->GetEffectParticleCount() < CPPhysicWorld::kEffectParticleBudget) {
            const float spacing = sounds ? 1.0f : 5.0f;
            const float r2 = LauncherRandUnit(services_.core.random);
            const Vector3 d = p - wheel.lastDust;
            // E.g. size 0.5, spacing 1 and r2 0.5 need a squared gap of 0.1875 (about 0.43 units);
            // cars without sounds use spacing 5 and leave fewer puffs.
            if (Vec3Dot(d, d) >= 0.5f * (1.0f + r2) * spacing * size * size) {
                if (world_->GetHooks().spawn) {
                    PParticleDesc desc;
                    desc.name = "pil_";
                    desc.position = p;
                    desc.velocity = {0.0f, 0.0f, 0.5f};
                    desc.size = size;
                    desc.parameter = 0.5f;
                    desc.lifeTime = 1.0f;
                    desc.flag1 = 1;
                    desc.flag2 = 0;
                    world_->GetHooks().spawn(desc);
                }
                wheel.lastDust = p;
                // The budget count rises even when there is no spawn hook.
                world_->SetEffectParticleCount(world_->GetEffectParticleCount() + 1);
            }
        }
        if (sounds && skidSound && !skidSound->IsPlaying())
            skidSound->Play(0, 0);
    }

    auto* object = dynamic_cast<CPGameObject*>(wheel.object.Get());
    if (!object)
        return;
    // Front wheels turn by -steering; rear wheels only spin.
    object->SetRotation(MakeWheelRotation(wheel.spin, front ? -steering : 0.0f));
    // The height is the suspension offset above the sensor start.
    object->SetPosition({wheel.base.x, wheel.base.y, wheel.offset + sensorHeight});
}

void CPCar::PerFrame()
{
    const float ft = services_.core.clocks.frameTime;
    if (nitroStrength > 0.0f) {
        // Drains 25 per second; a full 100 lasts 4 s, and an empty tank ends the boost.
        nitroAmount = std::max(0.0f, nitroAmount - 25.0f * ft);
        if (nitroAmount == 0.0f)
            nitroStrength = 0.0f;
    }

    auto* glass = owner_ ? dynamic_cast<CPGameObject*>(owner_->GetChild("glass").Get()) : nullptr;
    if (glass && world_ && world_->GetHooks().spriteFade) {
        for (const CPObjectRef& sprite : glass->GetChildren()) {
            float f;
            if (nitroAmount > 0.0f && nitroStrength > 0.0f)
                f = 0.455f * (1.0f + LauncherRandUnit(services_.core.random) * nitroAmount / 100.0f);
            else if (nitroAmount > 0.0f)
                f = 0.728f * nitroAmount / 100.0f;
            else
                f = 0.364f * (1.0f + LauncherRandUnit(services_.core.random));
            // With nitroStrength 0 every sprite gets -0.09, whatever f is.
            world_->GetHooks().spriteFade(sprite.Get(), -(f * nitroStrength) - 0.09f);
        }
    }

    if (sounds && engineSound) {
        if (!engineSound->IsPlaying())
            engineSound->Play(0, 1);
        // Pitch aims at 0.5 + 0.05·speed, reaching the cap of 3 at speed 50, and closes
        // 5·frameTime of the gap each frame.
        const float target = std::min(0.05f * speed + 0.5f, 3.0f);
        enginePitch += (target - enginePitch) * ft * 5.0f;
        engineSound->SetFrequencyScale(enginePitch);
    }
}
