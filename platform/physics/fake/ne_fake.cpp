#include "ne_fake.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ne_fake {

namespace {

// A function-local static, created on first use. It holds pointers to the simulators but does not
// own them.
std::vector<FakeSimulator*>& Living()
{
    static std::vector<FakeSimulator*> living;
    return living;
}

// Formats with %g, giving the shortest form: 0.5f reads "0.5" and 2.0f reads "2".
std::string Num(float f)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(f));
    return buf;
}

} // namespace

// Comma-separated components with no spaces, so (1, 2, 3) reads "1,2,3".
std::string Text(const neV3& v)
{
    return Num(v.x) + "," + Num(v.y) + "," + Num(v.z);
}
std::string Text(const neQ& q)
{
    return Num(q.x) + "," + Num(q.y) + "," + Num(q.z) + "," + Num(q.w);
}

FakeRigidBody::FakeRigidBody(FakeSimulator& s, std::string n, bool p)
    : sim(s), name(std::move(n)), particle(p), parts(s.capacity)
{
}

neGeometry* FakeRigidBody::AddGeometry()
{
    neGeometry* g = parts.NewGeometry();
    // When the shared capacity is used up, the log line ends in " full" and null is returned.
    sim.Log(name + " AddGeometry" + (g ? "" : " full"));
    return g;
}

neSensor* FakeRigidBody::AddSensor()
{
    neSensor* s = parts.NewSensor();
    sim.Log(name + " AddSensor" + (s ? "" : " full"));
    return s;
}

neRigidBodyController* FakeRigidBody::AddController(neRigidBodyControllerCallback* callback, int32_t period)
{
    neRigidBodyController* c = parts.NewController(this, callback, period);
    sim.Log(name + " AddController " + std::to_string(period) + (c ? "" : " full"));
    return c;
}

void FakeRigidBody::UpdateBoundingInfo()
{
    sim.Log(name + " UpdateBoundingInfo");
}

void FakeRigidBody::SetPos(const neV3& p)
{
    pose.pos = p;
    sim.Log(name + " SetPos " + Text(p));
}

void FakeRigidBody::SetRotation(const neQ& q)
{
    rotation = q;
    // The pose uses the normalised quaternion, while rotation keeps the value exactly as given.
    pose.rot = ne::ToMatrix(ne::Normalized(q));
    sim.Log(name + " SetRotation " + Text(q));
}

void FakeRigidBody::SetMass(float m)
{
    mass = m;
    sim.Log(name + " SetMass " + Num(m));
}

void FakeRigidBody::SetInertiaTensor(const neV3& d)
{
    inertia = d;
    sim.Log(name + " SetInertiaTensor " + Text(d));
}

void FakeRigidBody::SetVelocity(const neV3& v)
{
    velocity = v;
    sim.Log(name + " SetVelocity " + Text(v));
}

void FakeRigidBody::SetAngularMomentum(const neV3& l)
{
    angularMomentum = l;
    // omega = I_world^-1 L with a diagonal body inertia.
    const neV3 local = ne::ApplyTransposed(pose.rot, l);
    // The momentum is rotated into the body frame and divided by the diagonal inertia, and any
    // axis with zero inertia gets zero. A local momentum of (4, 3, 1) with inertia (2, 0, 1) gives
    // (2, 0, 1), which is then rotated back to world.
    const neV3 w = ne::V(inertia.x ? local.x / inertia.x : 0, inertia.y ? local.y / inertia.y : 0,
                         inertia.z ? local.z / inertia.z : 0);
    angularVelocity = ne::Apply(pose.rot, w);
    sim.Log(name + " SetAngularMomentum " + Text(l));
}

neV3 FakeRigidBody::GetVelocityAtPoint(const neV3& offset) const
{
    // Velocity plus ω × r: with ω (0,0,1) and offset (1,0,0), (0,1,0) is added.
    return ne::Add(velocity, ne::Cross(angularVelocity, offset));
}

void FakeRigidBody::ApplyImpulse(const neV3& impulse, const neV3& worldPoint)
{
    // Only logged; velocity and angular velocity stay as they were.
    sim.Log(name + " ApplyImpulse " + Text(impulse) + " at " + Text(worldPoint));
}

void FakeRigidBody::SetForce(const neV3& f)
{
    sim.Log(name + " SetForce " + Text(f));
}
void FakeRigidBody::SetTorque(const neV3& t)
{
    sim.Log(name + " SetTorque " + Text(t));
}

void FakeRigidBody::Active(bool active, neRigidBody*)
{
    // Sets the flag and logs on every call, even when the state does not change.
    parts.active = active;
    sim.Log(name + " Active " + (active ? "1" : "0"));
}

FakeAnimatedBody::FakeAnimatedBody(FakeSimulator& s, std::string n)
    : sim(s), name(std::move(n)), parts(s.capacity)
{
}

neGeometry* FakeAnimatedBody::AddGeometry()
{
    neGeometry* g = parts.NewGeometry();
    sim.Log(name + " AddGeometry" + (g ? "" : " full"));
    return g;
}

void FakeAnimatedBody::UpdateBoundingInfo()
{
    sim.Log(name + " UpdateBoundingInfo");
}

void FakeAnimatedBody::SetPos(const neV3& p)
{
    pose.pos = p;
    sim.Log(name + " SetPos " + Text(p));
}

void FakeAnimatedBody::SetRotation(const neQ& q)
{
    rotation = q;
    pose.rot = ne::ToMatrix(ne::Normalized(q));
    sim.Log(name + " SetRotation " + Text(q));
}

void FakeAnimatedBody::Active(bool active, neRigidBody*)
{
    parts.active = active;
    sim.Log(name + " Active " + (active ? "1" : "0"));
}

void FakeCollisionTable::Set(int32_t id1, int32_t id2, int32_t response)
{
    entries_.push_back({id1, id2, response});
    sim_.Log("CollisionTable Set " + std::to_string(id1) + " " + std::to_string(id2) + " " +
             std::to_string(response));
}

int32_t FakeCollisionTable::Get(int32_t id1, int32_t id2) const
{
    // Scans the newest entry first and matches the pair in either order. After Set(1,2,3) and then
    // Set(2,1,0), Get(1,2) is 0; a pair never set also gives 0.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (((*it)[0] == id1 && (*it)[1] == id2) || ((*it)[0] == id2 && (*it)[1] == id1))
            return (*it)[2];
    return 0;
}

FakeSimulator::FakeSimulator(const neSimulatorSizeInfo& s, const neV3& gravity)
    : sizes(s), capacity(s), gravity_(gravity)
{
    // Registered for Made, and removed again by the destructor, so Made never returns a destroyed
    // simulator.
    Living().push_back(this);
    Log("CreateSimulator " + std::to_string(s.rigidBodiesCount) + " " +
        std::to_string(s.animatedBodiesCount) + " " + std::to_string(s.rigidParticleCount) + " " +
        std::to_string(s.controllersCount) + " " + std::to_string(s.overlappedPairsCount) + " " +
        std::to_string(s.geometriesCount) + " " + std::to_string(s.constraintsCount) + " " +
        std::to_string(s.constraintSetsCount) + " " + std::to_string(s.constraintBufferSize) + " " +
        std::to_string(s.sensorsCount) + " " + std::to_string(s.terrainNodesStartCount) + " " +
        std::to_string(s.terrainNodesGrowByCount) + " gravity " + Text(gravity));
}

FakeSimulator::~FakeSimulator()
{
    auto& living = Living();
    living.erase(std::remove(living.begin(), living.end(), this), living.end());
}

void FakeSimulator::SetMaterial(int32_t index, float friction, float restitution)
{
    // An index outside 0..255 is not stored but is still logged.
    if (index >= 0 && index < 256)
        materials[index] = {friction, restitution};
    Log("SetMaterial " + std::to_string(index) + " " + Num(friction) + " " + Num(restitution));
}

void FakeSimulator::SetCollisionCallback(neCollisionCallback callback)
{
    collision_ = std::move(callback);
    Log("SetCollisionCallback");
}

void FakeSimulator::SetTerrainTriangleQueryCallback(neTerrainTriangleQueryCallback callback)
{
    query_ = std::move(callback);
    Log("SetTerrainTriangleQueryCallback");
}

neRigidBody* FakeSimulator::CreateRigidBody()
{
    if (!ne::Capacity::Take(capacity.rigid)) {
        Log("CreateRigidBody full");
        return nullptr;
    }
    // Particles share this counter, so a body, a particle and a body are named rigid0, rigid1 and
    // rigid2.
    rigidBodies.push_back(
        std::make_unique<FakeRigidBody>(*this, "rigid" + std::to_string(rigidBodies.size()), false));
    Log("CreateRigidBody " + rigidBodies.back()->name);
    return rigidBodies.back().get();
}

neRigidBody* FakeSimulator::CreateRigidParticle()
{
    if (!ne::Capacity::Take(capacity.particles)) {
        Log("CreateRigidParticle full");
        return nullptr;
    }
    rigidBodies.push_back(
        std::make_unique<FakeRigidBody>(*this, "rigid" + std::to_string(rigidBodies.size()), true));
    Log("CreateRigidParticle " + rigidBodies.back()->name);
    return rigidBodies.back().get();
}

neAnimatedBody* FakeSimulator::CreateAnimatedBody()
{
    if (!ne::Capacity::Take(capacity.animated)) {
        Log("CreateAnimatedBody full");
        return nullptr;
    }
    animatedBodies.push_back(
        std::make_unique<FakeAnimatedBody>(*this, "animated" + std::to_string(animatedBodies.size())));
    Log("CreateAnimatedBody " + animatedBodies.back()->name);
    return animatedBodies.back().get();
}

void FakeSimulator::Advance(float dt)
{
    Log("Advance " + Num(dt));
    carried += dt;
    int n = 0;
    // The same fixed-step rule as the Bullet kit: the tolerance lets a remainder just short of a
    // step run, and the loop stops after kMaxSteps steps.
    while (carried + kStepTolerance >= kStep && n < kMaxSteps) {
        carried = std::max(carried - kStep, 0.0f);
        ++n;
        ++steps;
        for (const auto& body : rigidBodies) {
            if (!body->parts.active)
                continue;
            if (sensorsFromGround)
                body->parts.RefreshGround(body->pose, query_, body.get());
            // Overwritten on every step, so after Advance only the last step's force and torque
            // remain.
            body->parts.RunControllers(kStep, body->lastForce, body->lastTorque);
        }
    }
    if (n == kMaxSteps && carried + kStepTolerance >= kStep)
        carried = std::fmod(carried, kStep); // a long frame drops what exceeds the step budget
}

void FakeSimulator::FireCollision(const neCollisionInfo& info) const
{
    // Fires only when a callback is set and the table reports the pair; the table is told whether
    // side B is a body of either kind.
    if (collision_ && table_.Reports(info.bodyB || info.animatedB))
        collision_(info);
}

PhysicsKit Kit()
{
    return {"fake",
            [](const neSimulatorSizeInfo& sizes, const neV3& gravity) -> std::unique_ptr<neSimulator> {
                return std::make_unique<FakeSimulator>(sizes, gravity);
            }};
}

// The live simulators, in the order they were built.
const std::vector<FakeSimulator*>& Made()
{
    return Living();
}

} // namespace ne_fake
