/*
 * Tests two implementations of one neSimulator interface, the recording ne_fake kit and the
 * physics-library-backed ne_bullet kit, plus the shared inertia formula and ne::ProbeLine.
 * FlatGround answers terrain queries and keeps the bounds and body of each query.
 * CountingController records each per-step call and applies a fixed force and torque. Box and
 * TurnedBox build bodies in the same order: geometry, bounding info, inertia, mass, then position.
 * Advance runs fixed steps, at most eight per call, and carries any remainder under one step;
 * tests that cover both kits pick them through KitNamed.
 */
#include "ne_bullet.h"
#include "ne_common.h"
#include "ne_fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A flat square of ground at height h: two triangles, every query answered
// with both, and the bounds of each query kept.
struct FlatGround {
    explicit FlatGround(float h = 0, float half = 500)
    {
        // Corners at ±half in x and y, all at height h. The two triangles share the 0–2 diagonal,
        // so together they cover the whole square.
        vertices = {{-half, -half, h, 0}, {half, -half, h, 0}, {half, half, h, 0}, {-half, half, h, 0}};
        triangles[0].indices[0] = 0, triangles[0].indices[1] = 1, triangles[0].indices[2] = 2;
        triangles[1].indices[0] = 0, triangles[1].indices[1] = 2, triangles[1].indices[2] = 3;
    }
    neTerrainTriangleQueryCallback Query()
    {
        // Captures this: the FlatGround must outlive the simulator's use of the callback, and the
        // pointers it hands out point into its own members. Each query gets both triangles
        // whatever its bounds, and appends one Asked, so queries.size() counts the calls.
        return [this](const neV3& lo, const neV3& hi, const int32_t*& c, const neTriangle*& t, const neV3*& v,
                      int32_t& count, int32_t& total, neRigidBody* body) {
            queries.push_back({lo, hi, body});
            c = candidates;
            t = triangles;
            v = vertices.data();
            count = 2;
            total = 2;
        };
    }
    struct Asked {
        neV3 lo, hi;
        neRigidBody* body;
    };
    std::vector<neV3> vertices;
    neTriangle triangles[2];
    int32_t candidates[2] = {0, 1};
    std::vector<Asked> queries;
};

struct CountingController : neRigidBodyControllerCallback {
    // Records the step length. When a sensor is set, it also records that sensor's depth as it
    // stands when the controller runs. It then applies force and torque on every call.
    void RigidBodyControllerCallback(neRigidBodyController* c, float step) override
    {
        ++calls;
        steps.push_back(step);
        if (sensor)
            depths.push_back(sensor->GetDetectDepth());
        c->SetControllerForce(force);
        c->SetControllerTorque(torque);
    }
    int calls = 0;
    std::vector<float> steps;
    // Null means no depths are recorded.
    neSensor* sensor = nullptr;
    std::vector<float> depths;
    neV3 force, torque;
};

// A cube of edge `size`. Bounding info is updated after the geometry is added. For example, edge 2
// and mass 10 give an inertia of 10·(2²+2²)/3 ≈ 26.67 on each axis, as the expected fake log
// shows.
neRigidBody* Box(neSimulator& sim, float size, float mass, neV3 at, int32_t material = 1)
{
    neRigidBody* b = sim.CreateRigidBody();
    neGeometry* g = b->AddGeometry();
    g->SetBoxSize(size, size, size);
    g->SetMaterialIndex(material);
    b->UpdateBoundingInfo();
    b->SetInertiaTensor(neBoxInertiaTensor(size, size, size, mass));
    b->SetMass(mass);
    b->SetPos(at);
    return b;
}

// Default capacities, shared by every test that is not about running out of them.
const neSimulatorSizeInfo kSizes;
const neV3 kGravity{0, 0, -9.8f, 0};

} // namespace

TEST(PhysicsKit, InertiaAndLineProbe)
{
    // The largest size, 3, is used on every axis: 6·(3²+3²)/3 = 36.
    const neV3 i = neBoxInertiaTensor(1, 3, 2, 6);
    EXPECT_FLOAT_EQ(i.x, 36.0f) << "the largest size on every axis";
    EXPECT_FLOAT_EQ(i.z, 36.0f);

    FlatGround ground(0.5f);
    // Depth is the part of the probe past the surface. The start at 2.5 lies 2 above the ground at
    // 0.5, so a length of 3 leaves 1.
    const ne::LineHit hit = ne::ProbeLine({1, 1, 2.5f, 0}, {1, 1, -0.5f, 0}, ground.candidates, 2,
                                          ground.triangles, 2, ground.vertices.data());
    EXPECT_FLOAT_EQ(hit.depth, 1.0f) << "length 3, ground 2 below the start";
    // Only the magnitude is checked; the normal may face either way.
    EXPECT_FLOAT_EQ(std::fabs(hit.normal.z), 1.0f);
    EXPECT_FLOAT_EQ(hit.point.z, 0.5f);
    const ne::LineHit miss = ne::ProbeLine({1, 1, 2.5f, 0}, {1, 1, 1.5f, 0}, ground.candidates, 2,
                                           ground.triangles, 2, ground.vertices.data());
    // The probe ends 1 above the ground, so nothing is hit.
    EXPECT_EQ(miss.depth, 0.0f);
    // Both indices fall outside the table of 2 triangles.
    const int32_t bad[] = {7, -1};
    EXPECT_EQ(
        ne::ProbeLine({1, 1, 2.5f, 0}, {1, 1, -0.5f, 0}, bad, 2, ground.triangles, 2, ground.vertices.data())
            .depth,
        0.0f)
        << "candidates outside the table are ignored";
}

TEST(FakeKit, RecordsCallsAndRunsSensorsAndControllersPerStep)
{
    auto sim = ne_fake::Kit().create(kSizes, kGravity);
    auto* fake = static_cast<ne_fake::FakeSimulator*>(sim.get());
    ASSERT_EQ(ne_fake::Made().back(), fake);
    FlatGround ground;
    sim->SetMaterial(1, 0.2f, 0);
    // Get(-1, 0) at the end reads the same 3, so the table answers a pair in either order.
    sim->GetCollisionTable().Set(0, -1, 3);
    sim->SetTerrainTriangleQueryCallback(ground.Query());
    neRigidBody* body = Box(*sim, 2, 10, {0, 0, 3, 0});
    neSensor* sensor = body->AddSensor();
    // The sensor starts 1 below the centre (z 2) and reaches down to z -1; with ground at 0 the
    // depth is 3 - 2 = 1.
    sensor->SetLineSensor({0, 0, -1, 0}, {0, 0, -3, 0});
    CountingController controller;
    controller.sensor = sensor;
    body->AddController(&controller, 0);

    // 0.05 s at 1/60 s per step is three steps, each running the controller once and issuing one
    // terrain query for the body.
    sim->Advance(0.05f);
    EXPECT_EQ(controller.calls, 3) << "three steps of 1/60 s";
    EXPECT_FLOAT_EQ(controller.steps[0], 1.0f / 60);
    EXPECT_FLOAT_EQ(controller.depths[0], 1.0f) << "sensor from 2 above the ground, 3 long";
    ASSERT_EQ(ground.queries.size(), 3u) << "one query per body per step";
    // The box of edge 2 at z 3 spans 2..4, and is grown down to the sensor's end at -1.
    EXPECT_FLOAT_EQ(ground.queries[0].lo.z, -1.0f) << "the box grown to the sensor's end";
    EXPECT_FLOAT_EQ(ground.queries[0].hi.z, 4.0f);
    EXPECT_EQ(ground.queries[0].body, body);
    sim->Advance(1.0f);
    // 1 s would be 60 steps, but only 8 run.
    EXPECT_EQ(controller.calls, 3 + 8) << "at most eight steps a frame";

    // Advance appears once per call; the steps, controller calls and queries it causes add no
    // lines.
    const std::vector<std::string> expected = {
        "CreateSimulator 500 1000 500 50 1500 5000 150 150 10 1000 200 -1 gravity 0,0,-9.8",
        "SetMaterial 1 0.2 0",
        "CollisionTable Set 0 -1 3",
        "SetTerrainTriangleQueryCallback",
        "CreateRigidBody rigid0",
        "rigid0 AddGeometry",
        "rigid0 UpdateBoundingInfo",
        "rigid0 SetInertiaTensor 26.6667,26.6667,26.6667",
        "rigid0 SetMass 10",
        "rigid0 SetPos 0,0,3",
        "rigid0 AddSensor",
        "rigid0 AddController 0",
        "Advance 0.05",
        "Advance 1",
    };
    EXPECT_EQ(fake->log, expected);
    EXPECT_EQ(sim->GetCollisionTable().Get(-1, 0), 3);

    // Contacts are delivered only for pairs the table asks to hear about.
    int heard = 0;
    // Whether a contact is heard depends on the table entry for its pair. onGround has no bodyB
    // and matches the entry set above; onBody pairs the body with itself and needs (0, 0).
    sim->SetCollisionCallback([&](const neCollisionInfo&) { ++heard; });
    neCollisionInfo onGround, onBody;
    onGround.bodyA = onBody.bodyA = body;
    onBody.bodyB = body;
    fake->FireCollision(onGround);
    fake->FireCollision(onBody);
    EXPECT_EQ(heard, 1) << "(0, 0) was never set";
    sim->GetCollisionTable().Set(0, 0, 3);
    fake->FireCollision(onBody);
    EXPECT_EQ(heard, 2);
}

TEST(FakeKit, CapacitiesRunOut)
{
    // One body, one geometry, and none of the other kinds. Each create or add returns nullptr once
    // its pool is full.
    neSimulatorSizeInfo sizes;
    sizes.rigidBodiesCount = 1;
    sizes.geometriesCount = 1;
    sizes.sensorsCount = 0;
    sizes.controllersCount = 0;
    sizes.animatedBodiesCount = 0;
    auto sim = ne_fake::Kit().create(sizes, kGravity);
    neRigidBody* body = sim->CreateRigidBody();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(sim->CreateRigidBody(), nullptr);
    EXPECT_EQ(sim->CreateAnimatedBody(), nullptr);
    EXPECT_NE(body->AddGeometry(), nullptr);
    EXPECT_EQ(body->AddGeometry(), nullptr);
    EXPECT_EQ(body->AddSensor(), nullptr);
    CountingController c;
    EXPECT_EQ(body->AddController(&c, 0), nullptr);
}

TEST(BulletKit, FallsUnderGravityThenRestsOnTheGround)
{
    auto sim = ne_bullet::Kit().create(kSizes, kGravity);
    FlatGround ground;
    sim->SetTerrainTriangleQueryCallback(ground.Query());
    // With an edge of 1, the box rests on its face with its centre 0.5 above the ground at z 0.
    neRigidBody* box = Box(*sim, 1, 100, {0, 0, 10.5f, 0});
    // Falling freely: z = 10.5 - g t^2 / 2 (light damping aside).
    for (int i = 0; i < 30; ++i)
        sim->Advance(1.0f / 60);
    // 30 steps are 0.5 s, so z ≈ 10.5 - 4.9·0.25 ≈ 9.28 and the velocity ≈ -4.9.
    EXPECT_NEAR(box->GetPos().z, 10.5f - 0.5f * 9.8f * 0.25f, 0.05f);
    EXPECT_LT(box->GetVelocity().z, -4.5f);
    // 10 s to land and settle, then another 10 s to check that it does not drift.
    for (int i = 0; i < 600; ++i)
        sim->Advance(1.0f / 60);
    const neV3 rest = box->GetPos();
    EXPECT_NEAR(rest.z, 0.5f, 0.03f) << "resting on its face";
    for (int i = 0; i < 600; ++i)
        sim->Advance(1.0f / 60);
    EXPECT_NEAR(box->GetPos().x, rest.x, 0.01f) << "and staying put";
    EXPECT_NEAR(box->GetPos().z, rest.z, 0.01f);
}

TEST(BulletKit, ControllersRunBeforeEachStepAndSensorsSeeTheGround)
{
    auto sim = ne_bullet::Kit().create(kSizes, kGravity);
    // Ground at 1 and the box centre at 5. The sensor runs 6 down from the centre to z -1, so it
    // crosses the ground 4 below: depth 6 - 4 = 2, contact at z 1.
    FlatGround ground(1.0f);
    sim->SetTerrainTriangleQueryCallback(ground.Query());
    neRigidBody* box = Box(*sim, 1, 2, {0, 0, 5, 0});
    neSensor* sensor = box->AddSensor();
    sensor->SetLineSensor({0, 0, 0, 0}, {0, 0, -6, 0});
    CountingController hover;
    hover.sensor = sensor;
    // The mass is 2, so 2·9.8 upward balances gravity only if it acts in every step, the first
    // included.
    hover.force = {0, 0, 2 * 9.8f, 0}; // cancels gravity for the step it is set in
    box->AddController(&hover, 0);
    for (int i = 0; i < 120; ++i)
        sim->Advance(1.0f / 60);
    EXPECT_EQ(hover.calls, 120);
    EXPECT_NEAR(box->GetPos().z, 5.0f, 1e-3f) << "the force applied in every step before it integrates";
    EXPECT_NEAR(hover.depths.back(), 6.0f - 4.0f, 1e-4f) << "depth = length - distance to the ground";
    EXPECT_FLOAT_EQ(sensor->GetDetectContactPoint().z, 1.0f);
}

TEST(BulletKit, ContactsReachTheCallbackWithTheMaterialOneBodyFirst)
{
    // Which pairs the collision table asks to hear about: (body, ground) and
    // (body, body) responses, and whether each kind of contact is reported.
    struct Case {
        const char* name;
        int32_t ground, bodies;
        bool groundSeen, pairSeen;
    };
    // Table values as the case names show: 1 asks for an impulse only, 2 for a callback only, 3
    // for both. -99 leaves the entry unset.
    const Case cases[] = {
        {"both with callback", 3, 3, true, true},
        {"ground only", 3, -99, true, false},
        {"bodies only, callback without impulse", -99, 2, false, true},
        {"impulse without callback", 1, 1, false, false},
        {"nothing set", -99, -99, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sim = ne_bullet::Kit().create(kSizes, kGravity);
        if (c.ground != -99)
            sim->GetCollisionTable().Set(0, neCollisionTable::kTerrain, c.ground);
        if (c.bodies != -99)
            sim->GetCollisionTable().Set(0, 0, c.bodies);
        FlatGround ground;
        sim->SetTerrainTriangleQueryCallback(ground.Query());
        int owner = 0, other = 0;
        // Both boxes have edge 1 and centres at 0.45, so each sits 0.05 into the ground. The
        // crate, 0.95 from the car, overlaps it by 0.05.
        neRigidBody* car = Box(*sim, 1, 10, {0, 0, 0.45f, 0}, 1);
        car->SetUserData(&owner);
        neRigidBody* crate = Box(*sim, 1, 10, {0.95f, 0, 0.45f, 0}, 0);
        crate->SetUserData(&other);
        // Dropped and settling, far from the others: its contact points pass
        // through no depth, which are never reported.
        Box(*sim, 1, 10, {50, 0, 0.8f, 0}, 1)->SetVelocity({3, 0, 0, 0});
        std::vector<neCollisionInfo> seen;
        sim->SetCollisionCallback([&](const neCollisionInfo& info) { seen.push_back(info); });
        for (int i = 0; i < 90; ++i)
            sim->Advance(1.0f / 60);
        bool ground_ = false, pair = false;
        int shallow = 0;
        for (const neCollisionInfo& i : seen) {
            // A ground contact has a null bodyB; the material and user data of A still come
            // through.
            if (i.bodyA == car && i.bodyB == nullptr && i.materialIdA == 1 && i.userDataA == &owner)
                ground_ = true;
            if (i.bodyA == car && i.bodyB == crate && i.materialIdB == 0 && i.userDataB == &other)
                pair = true;
            EXPECT_FALSE(i.bodyA == crate && i.bodyB == car) << "the material-1 body is always A";
            // Every reported contact must have (pointA - pointB)·normal below zero; zero or above
            // is counted as shallow.
            if (ne::Dot(ne::Sub(i.worldContactPointA, i.worldContactPointB), i.collisionNormal) >= 0)
                ++shallow;
        }
        EXPECT_EQ(ground_, c.groundSeen);
        EXPECT_EQ(pair, c.pairSeen);
        EXPECT_EQ(shallow, 0) << "only contacts of positive depth";
    }
}

TEST(BulletKit, InactiveBodiesLeaveTheSimulationAndMomentumSetsSpin)
{
    auto sim = ne_bullet::Kit().create(kSizes, kGravity);
    neRigidBody* box = Box(*sim, 1, 3, {0, 0, 100, 0});
    // Inactive, the box keeps its height through 30 steps; once active, one step moves it down.
    box->Active(false);
    for (int i = 0; i < 30; ++i)
        sim->Advance(1.0f / 60);
    EXPECT_FLOAT_EQ(box->GetPos().z, 100.0f);
    box->Active(true);
    sim->Advance(1.0f / 60);
    EXPECT_LT(box->GetPos().z, 100.0f);

    neRigidBody* spinner = Box(*sim, 1, 3, {50, 0, 100, 0});
    // 3·(1²+1²)/3 = 2, so a momentum of 4 gives a spin of 2.
    const float inertia = neBoxInertiaTensor(1, 1, 1, 3).x;
    spinner->SetAngularMomentum({0, 0, 4, 0});
    EXPECT_NEAR(spinner->GetAngularVelocity().z, 4 / inertia, 1e-5f);
    spinner->SetVelocity({1, 0, 0, 0});
    // The point is taken as an offset from the centre: ω × r = (0,0,2) × (0,1,0) = (-2,0,0), so
    // v.x = 1 - 2 = -1.
    const neV3 v = spinner->GetVelocityAtPoint({0, 1, 0, 0});
    EXPECT_NEAR(v.x, 1 - 4 / inertia, 1e-5f) << "v + w x r";

    // A body with no geometry, given mass 0, still reports a positive mass.
    neRigidBody* zero = sim->CreateRigidBody();
    zero->SetMass(0);
    EXPECT_GT(zero->GetMass(), 0.0f) << "a rigid body never turns static";
}

namespace {

// One triangle (0,0)-(1,0)-(0,1) at height 0, probed straight down.
float DepthUnder(float x, float y)
{
    const neV3 corners[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}};
    neTriangle t;
    t.indices[0] = 0, t.indices[1] = 1, t.indices[2] = 2;
    const int32_t candidate = 0;
    // The probe runs from z 1 to -1, so a hit has depth 1 and a miss 0.
    return ne::ProbeLine({x, y, 1, 0}, {x, y, -1, 0}, &candidate, 1, &t, 1, corners).depth;
}

const PhysicsKit& KitNamed(int k)
{
    // Built once, on the first call. Index 0 is the fake kit and 1 the physics-library kit; k must
    // be 0 or 1.
    static const PhysicsKit kits[] = {ne_fake::Kit(), ne_bullet::Kit()};
    return kits[k];
}

// A box of the given sizes at the origin, turned about z by `turn` inside
// its body; the body itself stays unturned.
neRigidBody* TurnedBox(neSimulator& sim, neV3 size, float turn, neV3 at)
{
    neRigidBody* b = sim.CreateRigidBody();
    neGeometry* g = b->AddGeometry();
    g->SetBoxSize(size.x, size.y, size.z);
    neT3 local;
    // A turn about z as the quaternion (0, 0, sin(turn/2), cos(turn/2)); a quarter of π gives
    // about (0, 0, 0.383, 0.924). The turn is set on the geometry before UpdateBoundingInfo.
    local.rot = ne::ToMatrix(neQ{0, 0, std::sin(turn / 2), std::cos(turn / 2)});
    g->SetTransform(local);
    b->UpdateBoundingInfo();
    b->SetInertiaTensor(neBoxInertiaTensor(size.x, size.y, size.z, 10));
    b->SetMass(10);
    b->SetPos(at);
    return b;
}

} // namespace

TEST(PhysicsKit, TheLineProbeHitsInsideTheTriangleOnly)
{
    // (0.55, 0.55) has u + v = 1.1, past the long edge.
    const struct {
        float x, y;
        bool hit;
    } cases[] = {
        {0.2f, 0.2f, true},    {0.45f, 0.45f, true}, {0.9f, 0.05f, true}, // inside
        {0.55f, 0.55f, false}, {0.8f, 0.8f, false},                       // u, v below 1, u + v above
        {-0.1f, 0.5f, false},  {0.5f, -0.1f, false}, {1.1f, 0.0f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DepthUnder(c.x, c.y) > 0, c.hit) << c.x << "," << c.y;
}

// A controller of period 0 or 1 runs every step, n > 1 every n-th; both
// kits alike.
TEST(PhysicsKit, ControllersRunByTheirPeriod)
{
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(KitNamed(k).name);
        auto sim = KitNamed(k).create(kSizes, {0, 0, 0, 0});
        neRigidBody* body = Box(*sim, 1, 1, {0, 0, 10, 0});
        // Over 6 steps, period 2 gives 3 calls and period 3 gives 2.
        const int periods[] = {0, 1, 2, 3};
        CountingController controllers[4];
        for (int i = 0; i < 4; ++i)
            body->AddController(&controllers[i], periods[i]);
        for (int step = 0; step < 6; ++step)
            sim->Advance(neSimulator::kStep);
        EXPECT_EQ(controllers[0].calls, 6);
        EXPECT_EQ(controllers[1].calls, 6);
        EXPECT_EQ(controllers[2].calls, 3);
        EXPECT_EQ(controllers[3].calls, 2);
    }
}

// What is left of a frame under one step carries to the next; what an
// over-long frame could not run is dropped, not caught up later.
TEST(PhysicsKit, AnOverLongFrameDropsWhatItCouldNotRun)
{
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(KitNamed(k).name);
        auto sim = KitNamed(k).create(kSizes, {0, 0, 0, 0});
        CountingController c;
        Box(*sim, 1, 1, {0, 0, 10, 0})->AddController(&c, 0);
        const struct {
            float frame;
            int steps; // run by this frame
        } frames[] = {
            {0.025f, 1}, {0.025f, 2}, {1.0f, 8}, {neSimulator::kStep, 1}, {0.5f * neSimulator::kStep, 0}};
        for (const auto& f : frames) {
            const int before = c.calls;
            sim->Advance(f.frame);
            EXPECT_EQ(c.calls - before, f.steps) << f.frame;
        }
    }
}

// A box of 4 x 0.5 x 0.5 turned 45 degrees about z inside its body reaches
// along (1, 1), not (1, -1): the shape's turn reaches the physics library as
// given. The contact is reported in the very step that finds it.
TEST(BulletKit, AShapesTurnInsideItsBodyDecidesWhatItTouches)
{
    const struct {
        neV3 probe;
        bool touches;
    } cases[] = {{{1, 1, 0, 0}, true}, {{1, -1, 0, 0}, false}, {{-1.2f, -1.2f, 0, 0}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.probe.x << "," << c.probe.y);
        auto sim = ne_bullet::Kit().create(kSizes, {0, 0, 0, 0});
        // 3 asks for both an impulse and a callback for every body pair.
        sim->GetCollisionTable().Set(neCollisionTable::kBody, neCollisionTable::kBody, 3);
        neRigidBody* rod = TurnedBox(*sim, {4, 0.5f, 0.5f, 0}, 0.7853982f, {0, 0, 0, 0});
        neRigidBody* probe = Box(*sim, 0.5f, 10, c.probe, 0);
        int seen = 0;
        sim->SetCollisionCallback([&](const neCollisionInfo& i) {
            seen += (i.bodyA == rod && i.bodyB == probe) || (i.bodyA == probe && i.bodyB == rod);
        });
        sim->Advance(neSimulator::kStep);
        EXPECT_EQ(seen > 0, c.touches);
    }

    // A turned body gives back the frame of its turn.
    auto sim = ne_bullet::Kit().create(kSizes, {0, 0, 0, 0});
    neRigidBody* body = Box(*sim, 1, 1, {0, 0, 0, 0});
    const neQ q = ne::Normalized(neQ{0.2f, -0.4f, 0.5f, 0.7f});
    body->SetRotation(q);
    // Compared column by column within 1e-5, since the matrix comes back through the physics
    // library's float rotation.
    const neM3 want = ne::ToMatrix(q), got = body->GetTransform().rot;
    for (int col = 0; col < 3; ++col) {
        EXPECT_NEAR(got.M[col].x, want.M[col].x, 1e-5f) << col;
        EXPECT_NEAR(got.M[col].y, want.M[col].y, 1e-5f) << col;
        EXPECT_NEAR(got.M[col].z, want.M[col].z, 1e-5f) << col;
    }
}

// A box sliding along the ground: its contacts carry its own velocity
// (vA - vB with the ground still), and friction, the two materials'
// geometric mean, stops it after v^2 / (2 mu g).
TEST(BulletKit, ASlidingBoxReportsItsVelocityAndStopsByItsFriction)
{
    const struct {
        float friction; // of the box's material; the ground's is 0.2
        float mu;
    } cases[] = {{0.2f, 0.2f}, {0.8f, 0.4f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.friction);
        auto sim = ne_bullet::Kit().create(kSizes, kGravity);
        sim->SetMaterial(1, c.friction, 0);
        sim->GetCollisionTable().Set(neCollisionTable::kBody, neCollisionTable::kTerrain, 3);
        FlatGround ground;
        sim->SetTerrainTriangleQueryCallback(ground.Query());
        neRigidBody* box = Box(*sim, 1, 10, {0, 0, 0.5f, 0}, 1);
        const float start = box->GetPos().x;
        std::vector<neCollisionInfo> seen;
        sim->SetCollisionCallback([&](const neCollisionInfo& i) { seen.push_back(i); });
        box->SetVelocity({3, 0, 0, 0});
        // The deceleration is μ·g, at most 3.92, so after 20 steps (1/3 s) the box still moves at
        // about 1.7 or more, above the 1.5 checked.
        for (int i = 0; i < 20; ++i) // while it still slides at 2 and more
            sim->Advance(neSimulator::kStep);
        ASSERT_FALSE(seen.empty());
        for (const neCollisionInfo& i : seen) {
            EXPECT_EQ(i.bodyA, box);
            EXPECT_GT(i.relativeVelocity.x, 1.5f);
        }
        // Cleared so that the later steps no longer append to seen.
        sim->SetCollisionCallback({});
        // 4 s, longer than the stopping time of 3/(μ·g): about 1.53 s or 0.77 s.
        for (int i = 0; i < 240; ++i)
            sim->Advance(neSimulator::kStep);
        EXPECT_NEAR(box->GetVelocity().x, 0.0f, 0.01f) << "stopped";
        const float slid = box->GetPos().x - start;
        const float expected = 3.0f * 3.0f / (2 * c.mu * 9.8f);
        // 20% of the expected slide is allowed.
        EXPECT_NEAR(slid, expected, 0.2f * expected); // damping takes a little
    }
}
