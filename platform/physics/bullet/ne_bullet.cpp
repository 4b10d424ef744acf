/*
 * Connects the kit's simulator interface to Bullet. BulletSimulator owns the Bullet world, a
 * static terrain object and every body it creates. Each body keeps its Bullet rigid body, compound
 * shape and child shapes in BodyBase, and the body's user pointer leads contacts back to that
 * BodyBase. The B and N helpers carry vectors, quaternions and transforms between the two
 * libraries. Advance runs fixed steps: for each active rigid body it refreshes ground data and
 * runs the controllers, then steps the world and passes penetrating contact points to the
 * collision callback. Shapes change only through RebuildShape, which reads the geometries
 * collected in the body's parts.
 */
#include "ne_bullet.h"

#include "ne_common.h"

#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/CollisionShapes/btConcaveShape.h>
#include <BulletCollision/CollisionShapes/btTriangleCallback.h>
#include <LinearMath/btAabbUtil2.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ne_bullet {

namespace {

btVector3 B(const neV3& v)
{
    return btVector3(v.x, v.y, v.z);
}
neV3 N(const btVector3& v)
{
    return ne::V(v.x(), v.y(), v.z());
}
btQuaternion B(const neQ& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}

btTransform B(const neT3& t)
{
    const neM3& r = t.rot;
    // Columns of the kit's rotation are the rows' transposes of Bullet's basis.
    btMatrix3x3 basis(r.M[0].x, r.M[1].x, r.M[2].x, r.M[0].y, r.M[1].y, r.M[2].y, r.M[0].z, r.M[1].z,
                      r.M[2].z);
    return btTransform(basis, B(t.pos));
}

// Undoes B: column c of Bullet's basis becomes rot.M[c], so N(B(t)) gives back t's rotation and
// position.
neT3 N(const btTransform& t)
{
    neT3 out;
    const btMatrix3x3& b = t.getBasis();
    for (int c = 0; c < 3; ++c)
        out.rot.M[c] = ne::V(b[0][c], b[1][c], b[2][c]);
    out.pos = N(t.getOrigin());
    return out;
}

// The ground: every triangle near what touches it, found through the query.
class TerrainShape : public btConcaveShape {
  public:
    // A concave shape type makes Bullet pair the ground with bodies through its concave path,
    // which fetches triangles from processAllTriangles.
    explicit TerrainShape(const neTerrainTriangleQueryCallback& query) : query_(query)
    {
        m_shapeType = FAST_CONCAVE_MESH_PROXYTYPE;
    }
    // The box has no bounds, so the broadphase pairs the ground with every body. The culling
    // happens in processAllTriangles, through the query.
    void getAabb(const btTransform&, btVector3& aabbMin, btVector3& aabbMax) const override
    {
        aabbMin.setValue(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
        aabbMax.setValue(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    }
    // Asks the query for candidate triangle indices near the given box. Each usable triangle is
    // passed on with its own index as the triangle id.
    void processAllTriangles(btTriangleCallback* callback, const btVector3& aabbMin,
                             const btVector3& aabbMax) const override
    {
        // With no query set, the ground yields no triangles and nothing touches it.
        if (!query_)
            return;
        const int32_t* candidates = nullptr;
        const neTriangle* triangles = nullptr;
        const neV3* vertices = nullptr;
        int32_t count = 0, triangleCount = 0;
        query_(N(aabbMin), N(aabbMax), candidates, triangles, vertices, count, triangleCount, nullptr);
        for (int32_t i = 0; i < count; ++i) {
            const int32_t t = candidates[i];
            // Indices outside the array are skipped; with triangleCount 10, the candidates 3, 12
            // and -1 yield only triangle 3.
            if (t < 0 || t >= triangleCount)
                continue;
            const neTriangle& tri = triangles[t];
            if (tri.indices[0] < 0 || tri.indices[1] < 0 || tri.indices[2] < 0)
                continue;
            btVector3 corners[3] = {B(vertices[tri.indices[0]]), B(vertices[tri.indices[1]]),
                                    B(vertices[tri.indices[2]])};
            // Only the triangles that meet the box: the library's contact
            // callback would drop the others by this same test first.
            if (TestTriangleAgainstAabb2(corners, aabbMin, aabbMax))
                callback->processTriangle(corners, 0, t);
        }
    }
    void calculateLocalInertia(btScalar, btVector3& inertia) const override { inertia.setValue(0, 0, 0); }
    // The scaling is only stored and returned; the triangles handed out are not scaled by it.
    void setLocalScaling(const btVector3& scaling) override { scaling_ = scaling; }
    const btVector3& getLocalScaling() const override { return scaling_; }
    const char* getName() const override { return "TERRAIN"; }

  private:
    // Bound to the simulator's query_, so a callback set later through
    // SetTerrainTriangleQueryCallback is used without rebuilding the shape.
    const neTerrainTriangleQueryCallback& query_;
    btVector3 scaling_{1, 1, 1};
};

class BulletSimulator;

// What a Bullet rigid body of ours carries besides its shape.
struct BodyBase {
    BodyBase(BulletSimulator& s, ne::Capacity& capacity) : sim(s), parts(capacity) {}
    virtual ~BodyBase() = default;
    void RebuildShape();
    void Place(const neV3& p);
    void Turn(const neQ& q);
    // Puts the body into the simulation or takes it out.
    void SetActive(bool active);

    BulletSimulator& sim;
    ne::BodyParts parts;
    // Holds raw pointers into childShapes, so a child must leave the compound before its
    // unique_ptr frees it.
    btCompoundShape shape{false};
    std::vector<std::unique_ptr<btCollisionShape>> childShapes;
    std::unique_ptr<btRigidBody> body;
    // The quaternion exactly as last given, not normalised. Animated bodies return it from
    // GetRotation.
    neQ rotation;
    // Material of the last box or cylinder in the latest RebuildShape. It chooses friction and
    // restitution and is reported in contacts.
    int32_t material = 0;
    // The subclass constructor sets exactly one of these two, so the kind of body can be told
    // without a cast.
    neRigidBody* asRigid = nullptr;
    neAnimatedBody* asAnimated = nullptr;
};

class BulletSimulator : public neSimulator, public neCollisionTable {
  public:
    BulletSimulator(const neSimulatorSizeInfo& sizes, const neV3& gravity);
    ~BulletSimulator() override;

    void SetMaterial(int32_t index, float friction, float restitution) override
    {
        // An index outside 0..255 is ignored.
        if (index >= 0 && index < 256)
            materials_[index] = {friction, restitution};
    }
    void SetCollisionCallback(neCollisionCallback callback) override { collision_ = std::move(callback); }
    neCollisionTable& GetCollisionTable() override { return *this; }
    void SetTerrainTriangleQueryCallback(neTerrainTriangleQueryCallback callback) override
    {
        query_ = std::move(callback);
    }
    neRigidBody* CreateRigidBody() override;
    neRigidBody* CreateRigidParticle() override;
    neAnimatedBody* CreateAnimatedBody() override;
    neV3 GetGravity() const override { return gravity_; }
    void Advance(float dt) override;

    // Entries are appended and never replaced; Get reads the newest first.
    void Set(int32_t id1, int32_t id2, int32_t response) override { table_.push_back({id1, id2, response}); }
    // The pair matches in either order, and the newest entry wins. After Set(1,2,3) and then
    // Set(2,1,0), Get(1,2) returns 0; a pair never set gives 0.
    int32_t Get(int32_t id1, int32_t id2) const override
    {
        for (auto it = table_.rbegin(); it != table_.rend(); ++it)
            if (((*it)[0] == id1 && (*it)[1] == id2) || ((*it)[0] == id2 && (*it)[1] == id1))
                return (*it)[2];
        return 0;
    }

    void AddToWorld(BodyBase& b) { world_->addRigidBody(b.body.get()); }
    void RemoveFromWorld(BodyBase& b) { world_->removeRigidBody(b.body.get()); }
    // The index is clamped, so material 300 reads slot 255 and -1 reads slot 0.
    float Friction(int32_t material) const { return materials_[std::clamp(material, 0, 255)].friction; }
    float Restitution(int32_t material) const { return materials_[std::clamp(material, 0, 255)].restitution; }

  private:
    neRigidBody* MakeRigid(bool particle);
    void ReportContacts();

    struct Material {
        float friction = 0.2f, restitution = 0;
    };
    // Every slot starts at friction 0.2 and restitution 0 until SetMaterial changes it.
    Material materials_[256];
    ne::Capacity capacity_;
    neV3 gravity_;
    neCollisionCallback collision_;
    neTerrainTriangleQueryCallback query_;
    std::vector<std::array<int32_t, 3>> table_;
    // Time left over that is less than one step, kept for the next Advance.
    float carried_ = 0;

    // Declaration order matters: config_ comes before the dispatcher that takes its address, and
    // world_ is built in the constructor once all of these exist.
    btDefaultCollisionConfiguration config_;
    btCollisionDispatcher dispatcher_{&config_};
    btDbvtBroadphase broadphase_;
    btSequentialImpulseConstraintSolver solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    // Declared after query_, so the reference it binds points at a member that is already
    // constructed.
    TerrainShape terrainShape_{query_};
    btCollisionObject terrain_;
    // Declared last, so destroyed first. The destructor has already taken the active bodies out of
    // the world by then, and the world still exists at that point.
    std::vector<std::unique_ptr<BodyBase>> bodies_;
};

class BulletRigidBody : public neRigidBody, public BodyBase {
  public:
    BulletRigidBody(BulletSimulator& s, ne::Capacity& c) : BodyBase(s, c) { asRigid = this; }
    neGeometry* AddGeometry() override { return parts.NewGeometry(); }
    neSensor* AddSensor() override { return parts.NewSensor(); }
    neRigidBodyController* AddController(neRigidBodyControllerCallback* cb, int32_t period) override
    {
        return parts.NewController(this, cb, period);
    }
    void UpdateBoundingInfo() override { RebuildShape(); }
    void SetPos(const neV3& p) override { Place(p); }
    neV3 GetPos() const override { return N(body->getWorldTransform().getOrigin()); }
    void SetRotation(const neQ& q) override
    {
        Turn(q);
        // The world-frame inertia depends on orientation, so it is recomputed after the turn.
        body->updateInertiaTensor();
    }
    neQ GetRotation() const override
    {
        const btQuaternion q = body->getWorldTransform().getRotation();
        return {q.x(), q.y(), q.z(), q.w()};
    }
    neT3 GetTransform() const override { return N(body->getWorldTransform()); }
    void SetMass(float m) override
    {
        mass_ = m > 0 ? m : kSmallestMass;
        // setMassProps stores the inverse mass and local inertia; updateInertiaTensor then
        // refreshes the world-frame tensor from them.
        body->setMassProps(mass_, inertia_);
        body->updateInertiaTensor();
    }
    float GetMass() const override { return mass_; }
    void SetInertiaTensor(const neV3& d) override
    {
        inertia_ = B(d);
        body->setMassProps(mass_, inertia_);
        body->updateInertiaTensor();
    }
    neV3 GetVelocity() const override { return N(body->getLinearVelocity()); }
    void SetVelocity(const neV3& v) override
    {
        body->setLinearVelocity(B(v));
        body->activate(true);
    }
    neV3 GetAngularVelocity() const override { return N(body->getAngularVelocity()); }
    void SetAngularMomentum(const neV3& l) override
    {
        // Angular velocity is the world inverse inertia times the momentum.
        body->setAngularVelocity(body->getInvInertiaTensorWorld() * B(l));
        body->activate(true);
    }
    neV3 GetVelocityAtPoint(const neV3& offset) const override
    {
        return N(body->getVelocityInLocalPoint(B(offset)));
    }
    void ApplyImpulse(const neV3& impulse, const neV3& worldPoint) override
    {
        // Bullet takes the point relative to the centre of mass, not in world coordinates.
        body->applyImpulse(B(impulse), B(worldPoint) - body->getCenterOfMassPosition());
        body->activate(true);
    }
    void SetForce(const neV3& f) override
    {
        // clearForces also drops torque, so SetForce discards any torque set before it.
        body->clearForces();
        body->applyCentralForce(B(f));
    }
    void SetTorque(const neV3& t) override
    {
        // Replaces only the torque: both totals are cleared, the old force is put back, and then
        // the new torque is added.
        const btVector3 force = body->getTotalForce();
        body->clearForces();
        body->applyCentralForce(force);
        body->applyTorque(B(t));
    }
    void SetUserData(void* data) override { parts.userData = data; }
    void* GetUserData() const override { return parts.userData; }
    void Active(bool active, neRigidBody*) override { SetActive(active); }
    bool IsActive() const override { return parts.active; }

  private:
    float mass_ = 1;
    btVector3 inertia_{1, 1, 1};
};

class BulletAnimatedBody : public neAnimatedBody, public BodyBase {
  public:
    BulletAnimatedBody(BulletSimulator& s, ne::Capacity& c) : BodyBase(s, c) { asAnimated = this; }
    neGeometry* AddGeometry() override { return parts.NewGeometry(); }
    void UpdateBoundingInfo() override { RebuildShape(); }
    void SetPos(const neV3& p) override { Place(p); }
    neV3 GetPos() const override { return N(body->getWorldTransform().getOrigin()); }
    void SetRotation(const neQ& q) override { Turn(q); }
    // Returns the stored quaternion, not one read back from the transform.
    neQ GetRotation() const override { return rotation; }
    void SetUserData(void* data) override { parts.userData = data; }
    void* GetUserData() const override { return parts.userData; }
    void Active(bool active, neRigidBody*) override { SetActive(active); }
    bool IsActive() const override { return parts.active; }
};

void BodyBase::Place(const neV3& p)
{
    // Only the origin is replaced; the current rotation is kept.
    btTransform t = body->getWorldTransform();
    t.setOrigin(B(p));
    body->setWorldTransform(t);
    body->activate(true);
}

void BodyBase::Turn(const neQ& q)
{
    rotation = q;
    btTransform t = body->getWorldTransform();
    t.setRotation(B(ne::Normalized(q)));
    body->setWorldTransform(t);
    body->activate(true);
}

void BodyBase::SetActive(bool active)
{
    // A repeated call with the same state does nothing, so a body is never added to or removed
    // from the world twice.
    if (active == parts.active)
        return;
    parts.active = active;
    if (active) {
        sim.AddToWorld(*this);
        body->activate(true);
    } else {
        sim.RemoveFromWorld(*this);
    }
}

void BodyBase::RebuildShape()
{
    // Children are removed from the compound before childShapes frees them.
    while (shape.getNumChildShapes() > 0)
        shape.removeChildShapeByIndex(shape.getNumChildShapes() - 1);
    childShapes.clear();
    for (const auto& g : parts.geometries) {
        // Box and cylinder geometries become child shapes; any other kind is skipped.
        std::unique_ptr<btCollisionShape> child;
        // Sizes are full lengths, so box half extents are halved: size (2, 1, 4) gives (1, 0.5,
        // 2). Bullet's cylinder stands along Y with half extents (radius, half height, radius), so
        // size (2, 4, any) gives (1, 2, 1).
        if (g->kind == ne::GeometryRecord::Box)
            child = std::make_unique<btBoxShape>(btVector3(g->size.x, g->size.y, g->size.z) * 0.5f);
        else if (g->kind == ne::GeometryRecord::Cylinder)
            child = std::make_unique<btCylinderShape>(
                btVector3(g->size.x * 0.5f, g->size.y * 0.5f, g->size.x * 0.5f));
        else
            continue;
        // The last supported geometry wins. With none, the material keeps its earlier value.
        material = g->material;
        shape.addChildShape(B(g->transform), child.get());
        childShapes.push_back(std::move(child));
    }
    body->setFriction(sim.Friction(material));
    body->setRestitution(sim.Restitution(material));
    body->setCollisionShape(&shape);
    if (parts.active) {
        // A new shape needs a new broadphase entry.
        sim.RemoveFromWorld(*this);
        sim.AddToWorld(*this);
    }
}

// Friction as the materials give it: both sides' 0.2 combine to 0.2.
btScalar CombinedFriction(const btCollisionObject* a, const btCollisionObject* b)
{
    // Bullet's default multiplies the two frictions, which would turn 0.2 and 0.2 into 0.04. The
    // square root keeps equal sides at their own value and gives 0.4 for 0.2 against 0.8.
    return std::sqrt(a->getFriction() * b->getFriction());
}

BulletSimulator::BulletSimulator(const neSimulatorSizeInfo& sizes, const neV3& gravity)
    : capacity_(sizes), gravity_(gravity)
{
    // This is a Bullet global, so once any simulator is built it applies to every world in the
    // process.
    gCalculateCombinedFrictionCallback = &CombinedFriction;
    world_ = std::make_unique<btDiscreteDynamicsWorld>(&dispatcher_, &broadphase_, &solver_, &config_);
    world_->setGravity(B(gravity));
    terrain_.setCollisionShape(&terrainShape_);
    terrain_.setFriction(0.2f);
    terrain_.setRestitution(0);
    terrain_.setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT);
    world_->addCollisionObject(&terrain_);
}

BulletSimulator::~BulletSimulator()
{
    // Only active bodies are in the world, so only those are removed here.
    for (const auto& b : bodies_)
        if (b->parts.active)
            world_->removeRigidBody(b->body.get());
    world_->removeCollisionObject(&terrain_);
}

neRigidBody* BulletSimulator::MakeRigid(bool particle)
{
    // Returns null once the budget is used up. Particles and full rigid bodies draw on separate
    // budgets.
    if (!ne::Capacity::Take(particle ? capacity_.particles : capacity_.rigid))
        return nullptr;
    auto b = std::make_unique<BulletRigidBody>(*this, capacity_);
    // Mass 1 and inertia (1, 1, 1) match the defaults of mass_ and inertia_, so GetMass agrees
    // with Bullet before any SetMass.
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, &b->shape, btVector3(1, 1, 1));
    b->body = std::make_unique<btRigidBody>(info);
    b->body->setDamping(kLinearDamping, kAngularDamping);
    // The body never sleeps, so controller forces always take effect.
    b->body->setActivationState(DISABLE_DEACTIVATION);
    // Stored as BodyBase*, so ReportContacts' cast back to BodyBase* yields the right subobject
    // despite multiple inheritance.
    b->body->setUserPointer(static_cast<BodyBase*>(b.get()));
    world_->addRigidBody(b->body.get());
    neRigidBody* out = b.get();
    bodies_.push_back(std::move(b));
    return out;
}

neRigidBody* BulletSimulator::CreateRigidBody()
{
    return MakeRigid(false);
}
neRigidBody* BulletSimulator::CreateRigidParticle()
{
    return MakeRigid(true);
}

neAnimatedBody* BulletSimulator::CreateAnimatedBody()
{
    if (!ne::Capacity::Take(capacity_.animated))
        return nullptr;
    auto b = std::make_unique<BulletAnimatedBody>(*this, capacity_);
    // Zero mass plus the kinematic flag: the body moves only through SetPos and SetRotation,
    // pushes dynamic bodies and is never pushed itself.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, &b->shape);
    b->body = std::make_unique<btRigidBody>(info);
    b->body->setCollisionFlags(b->body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    b->body->setActivationState(DISABLE_DEACTIVATION);
    b->body->setUserPointer(static_cast<BodyBase*>(b.get()));
    world_->addRigidBody(b->body.get());
    neAnimatedBody* out = b.get();
    bodies_.push_back(std::move(b));
    return out;
}

void BulletSimulator::Advance(float dt)
{
    // Zero, negative and NaN steps are ignored, since the test is false for NaN too.
    if (!(dt > 0))
        return;
    carried_ += dt;
    int n = 0;
    // The tolerance lets a remainder just short of a step still run one step, and the clamp on the
    // next line then sets carried_ to 0. The loop stops after kMaxSteps steps.
    while (carried_ + kStepTolerance >= kStep && n < kMaxSteps) {
        carried_ = std::max(carried_ - kStep, 0.0f);
        ++n;
        for (const auto& b : bodies_) {
            // Animated bodies and inactive rigid bodies get no ground refresh and no controllers.
            if (!b->asRigid || !b->parts.active)
                continue;
            // The pose is read before the step, so ground data and controllers see the state at
            // the start of the step.
            const neT3 pose = N(b->body->getWorldTransform());
            b->parts.RefreshGround(pose, query_, b->asRigid);
            neV3 force, torque;
            b->parts.RunControllers(kStep, force, torque);
            // Replaces whatever forces were set with the controllers' sums, which then last for
            // this step only.
            b->body->clearForces();
            b->body->applyCentralForce(B(force));
            b->body->applyTorque(B(torque));
        }
        // One fixed step; Bullet adds gravity and clears the forces after it.
        world_->stepSimulation(kStep, 0, kStep);
        ReportContacts();
    }
    // At the step cap with a full step still pending, the backlog is cut below one step instead of
    // being carried into the next frame.
    if (n == kMaxSteps && carried_ + kStepTolerance >= kStep)
        carried_ = std::fmod(carried_, kStep);
}

void BulletSimulator::ReportContacts()
{
    // With no callback set, the manifolds are not scanned at all.
    if (!collision_)
        return;
    std::vector<neCollisionInfo> contacts;
    const int manifolds = dispatcher_.getNumManifolds();
    for (int m = 0; m < manifolds; ++m) {
        const btPersistentManifold* manifold = dispatcher_.getManifoldByIndexInternal(m);
        const auto* objA = manifold->getBody0();
        const auto* objB = manifold->getBody1();
        // The terrain has no user pointer. A null BodyBase stands for the ground, and the ground
        // counts as material 0.
        auto* a = objA == &terrain_ ? nullptr : static_cast<BodyBase*>(objA->getUserPointer());
        auto* b = objB == &terrain_ ? nullptr : static_cast<BodyBase*>(objB->getUserPointer());
        // Only pairs whose table entry asks for the callback are reported.
        if (!Reports(a && b))
            continue;
        const int32_t matA = a ? a->material : 0;
        const int32_t matB = b ? b->material : 0;
        // Body A is the one of material 1 when there is one.
        const bool swap = matA != 1 && matB == 1;
        for (int p = 0; p < manifold->getNumContacts(); ++p) {
            const btManifoldPoint& pt = manifold->getContactPoint(p);
            // Only penetrating points, those with negative distance, are reported.
            if (pt.getDistance() >= 0)
                continue;
            neCollisionInfo info;
            BodyBase* first = swap ? b : a;
            BodyBase* second = swap ? a : b;
            // Swapping also swaps the points, so each point stays with its own body.
            const btVector3 pointA = swap ? pt.getPositionWorldOnB() : pt.getPositionWorldOnA();
            const btVector3 pointB = swap ? pt.getPositionWorldOnA() : pt.getPositionWorldOnB();
            // Bullet's normal points from B towards A.
            const btVector3 normal = swap ? -pt.m_normalWorldOnB : pt.m_normalWorldOnB;
            // The ground, passed as null, has zero velocity.
            auto velocityAt = [](BodyBase* body, const btVector3& at) {
                return body ? body->body->getVelocityInLocalPoint(at - body->body->getCenterOfMassPosition())
                            : btVector3(0, 0, 0);
            };
            if (first) {
                info.bodyA = first->asRigid;
                info.animatedA = first->asAnimated;
                info.userDataA = first->parts.userData;
                info.materialIdA = first->material;
            }
            if (second) {
                info.bodyB = second->asRigid;
                info.animatedB = second->asAnimated;
                info.userDataB = second->parts.userData;
                info.materialIdB = second->material;
            }
            info.worldContactPointA = N(pointA);
            info.worldContactPointB = N(pointB);
            // First minus second, both taken at pointA. A body moving at (1,0,0) against the
            // ground gives (1,0,0).
            info.relativeVelocity = N(velocityAt(first, pointA) - velocityAt(second, pointA));
            info.collisionNormal = N(normal);
            contacts.push_back(info);
        }
    }
    // The callback runs only after every manifold has been read.
    for (const neCollisionInfo& info : contacts)
        collision_(info);
}

} // namespace

// The kit is named "bullet"; its factory builds one BulletSimulator per call.
PhysicsKit Kit()
{
    return {"bullet",
            [](const neSimulatorSizeInfo& sizes, const neV3& gravity) -> std::unique_ptr<neSimulator> {
                return std::make_unique<BulletSimulator>(sizes, gravity);
            }};
}

} // namespace ne_bullet
