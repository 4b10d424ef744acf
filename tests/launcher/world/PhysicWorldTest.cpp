/*
 * Tests of CPPhysicWorld on a fake physics kit whose simulator writes each call it receives to a
 * text log, so the expected lines are the world's calls in order. The Fixture builds a world whose
 * hooks record dents, spawned spark particles, car velocity, the followed car and a sound lookup,
 * then clears the log so each test sees only the calls it causes. Tests add objects with physics
 * data, drive the fake with Advance, FireCollision or TerrainQuery, and check the log, the parked
 * bodies and what reached the hooks. ProcessContext is shared across tests, so settings, clocks
 * and the random seed are set where they matter.
 */
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PParticleDesc.h"
#include "PPhysicWorld.h"
#include "PRandom.h"
#include "ne_fake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using ne_fake::FakeSimulator;

// Turns a vector into the fake kit's text form with w as 0, so vectors compare as strings such as
// "0,0,1".
std::string T(const Vector3& v)
{
    return ne_fake::Text(neV3{v.x, v.y, v.z, 0});
}

// A bare object with nothing but identity: it serves as a render object or static mesh and is
// compared only by pointer.
struct WorldDrawable : CPObject {
    WorldDrawable() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(WorldDrawable); }
    std::string GetTypeName() const override { return "WorldDrawable"; }
};

// Found by the world under the name "slam". Each Play is logged as "start,flags" and leaves the
// sound playing until Stop, so a second impact finds it still playing and adds no entry.
struct SlamSound : WorldSound {
    bool IsPlaying() const override { return playing; }
    void Play(int32_t start, int32_t flags) override
    {
        plays.push_back(std::to_string(start) + "," + std::to_string(flags));
        playing = true;
    }
    void Reset() override { plays.push_back("reset"); }
    void Stop() override { playing = false; }
    void SetFrequencyScale(float scale) override { frequency = scale; }
    bool playing = false;
    float frequency = 0;
    std::vector<std::string> plays;
};

// One call to the deform hook, with its arguments kept in order.
struct Dent {
    CPObject* renderObject;
    Vector3 point, direction;
    float amount;
};

// The particle fields the spawn hook copies; the name is left out because the hook checks it is
// "iskra".
struct Spark {
    Vector3 position, velocity, acceleration;
    float size, parameter, lifeTime;
    uint8_t flag1, flag2;
};

// A world on the fake kit with every hook recorded.
struct Fixture {
    // The hooks capture this, so a Fixture has to stay where it was built; each test makes its
    // own.
    Fixture()
    {
        PhysicWorldHooks hooks;
        hooks.deform = [this](CPObject* r, const Vector3& p, const Vector3& d, float a) {
            dents.push_back({r, p, d, a});
        };
        hooks.spawn = [this](const PParticleDesc& d) {
            EXPECT_EQ(d.name, "iskra");
            sparks.push_back(
                {d.position, d.velocity, d.acceleration, d.size, d.parameter, d.lifeTime, d.flag1, d.flag2});
        };
        hooks.carVelocity = [this](CPGameObject*) { return carVelocity; };
        hooks.followedCar = [this] { return followed; };
        hooks.findSound = [this](const std::string& name) { return name == "slam" ? &slam : nullptr; };
        world = std::make_unique<CPPhysicWorld>(ProcessContext(), ne_fake::Kit(), hooks);
        // ne_fake::Made lists the simulators the fake has made; the last one is the simulator this
        // world just created.
        EXPECT_TRUE(world->CreateSimulator());
        sim = ne_fake::Made().back();
        // The creation calls are checked once, in the first test; clearing here keeps them out of
        // every other expected log.
        sim->log.clear();
        // Process-wide settings, set on each construction so one test's changes do not carry into
        // the next.
        ProcessContext().settings.RateBase = 25;
        ProcessContext().objects.massScale = 1;
    }

    // An object with physics data of the given mass and one box, rotated.
    std::unique_ptr<CPGameObject> Object(const std::string& name, float mass, bool withRenderObject = false)
    {
        // The mass decides the body kind on AddObject: a negative mass gives an animated body,
        // zero or more a rigid one.
        auto object = std::make_unique<CPGameObject>(ProcessContext().objects, name);
        auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, object.get());
        data->SetBoxInertia(2, 1, 4, mass);
        object->SetPhysicData(std::move(data));
        // Only with a render object does an impact reach the deform hook.
        if (withRenderObject)
            object->SetRenderObject(std::make_unique<WorldDrawable>(), 1);
        return object;
    }

    // Side A is the object with material 1 and B has the given material; 0 acts as terrain in the
    // impact tests. Bodies are looked up only for objects with physics data, so a null object
    // gives null body and user data.
    neCollisionInfo Contact(CPGameObject* a, int32_t materialB, const Vector3& rv, CPGameObject* b = nullptr)
    {
        neCollisionInfo info;
        info.materialIdA = 1;
        info.materialIdB = materialB;
        info.userDataA = a;
        info.userDataB = b;
        info.bodyA = a && a->GetPhysicData() ? a->GetPhysicData()->GetRigidBody() : nullptr;
        info.bodyB = b && b->GetPhysicData() ? b->GetPhysicData()->GetRigidBody() : nullptr;
        // Point A becomes the spark position ("1,0,0") and the z normal becomes the dent direction
        // ("0,0,1").
        info.worldContactPointA = {1, 0, 0, 0};
        info.worldContactPointB = {2, 0, 0, 0};
        info.relativeVelocity = {rv.x, rv.y, rv.z, 0};
        info.collisionNormal = {0, 0, 1, 0};
        return info;
    }

    std::unique_ptr<CPPhysicWorld> world;
    FakeSimulator* sim = nullptr;
    std::vector<Dent> dents;
    std::vector<Spark> sparks;
    // What the carVelocity hook returns for any car.
    Vector3 carVelocity;
    // The followed car: only an impact on this car plays the slam.
    CPGameObject* followed = nullptr;
    SlamSound slam;
};

} // namespace

TEST(PhysicWorld, CreatesTheSimulatorAndReplacesItWithoutDanglingBodies)
{
    CPPhysicWorld world(ProcessContext(), ne_fake::Kit());
    // The world registers as a kernel task at priority 400.
    EXPECT_EQ(world.GetPriority(), 400);
    ASSERT_TRUE(world.CreateSimulator());
    FakeSimulator* first = ne_fake::Made().back();
    const std::vector<std::string> expected = {
        "CreateSimulator 500 1000 500 50 1500 5000 150 150 10 1000 200 -1 gravity 0,0,-9.8",
        "SetMaterial 1 0.2 0",
        "SetMaterial 0 0.2 0",
        "SetCollisionCallback",
        "CollisionTable Set 0 -1 3",
        "CollisionTable Set 0 0 3",
        "SetTerrainTriangleQueryCallback",
    };
    EXPECT_EQ(first->log, expected);

    CPGameObject car(ProcessContext().objects, "car");
    car.SetPhysicData(std::make_unique<CPPhysicData>(ProcessContext().objects, &car));
    car.GetPhysicData()->SetBoxInertia(1, 1, 1, 10);
    car.GetPhysicData()->AddBox({}, {0, 0, 0, 1}, 1, 1, 1, 1);
    world.AddObject(&car, true, 1);
    ASSERT_NE(car.GetPhysicData()->GetRigidBody(), nullptr);
    // A record with no host still gets a body; removing it parks that body, giving one parked
    // entry to be cleared on re-creation.
    CPPhysicData removed(ProcessContext().objects, nullptr);
    removed.SetBoxInertia(1, 1, 1, 1);
    world.AddBody(removed, {}, {0, 0, 0, 1}, false, 0);
    world.RemoveBody(removed);
    ASSERT_EQ(world.GetParked().size(), 1u);

    const size_t living = ne_fake::Made().size();
    ASSERT_TRUE(world.CreateSimulator());
    // The count stays the same because the old simulator is destroyed as the new one is made.
    ASSERT_EQ(ne_fake::Made().size(), living) << "the old simulator is destroyed";
    EXPECT_EQ(ne_fake::Made().back()->log.size(), expected.size()) << "a fresh simulator";
    // Re-creating drops every body and shape pointer the records held, since they belonged to the
    // destroyed simulator.
    EXPECT_EQ(car.GetPhysicData()->GetRigidBody(), nullptr);
    EXPECT_EQ(car.GetPhysicData()->GetShapes()[0].geometry, nullptr);
    EXPECT_TRUE(world.GetParked().empty());
    car.GetPhysicData()->SetPosition({1, 2, 3}); // nothing left to reach

    // Without a kit no simulator is made, and AddObject then gives the object no body.
    CPPhysicWorld noKit(ProcessContext());
    EXPECT_FALSE(noKit.CreateSimulator());
    CPGameObject other(ProcessContext().objects, "other");
    other.SetPhysicData(std::make_unique<CPPhysicData>(ProcessContext().objects, &other));
    noKit.AddObject(&other, true, 1);
    EXPECT_EQ(other.GetPhysicData()->GetRigidBody(), nullptr);
}

TEST(PhysicWorld, AddsAnimatedAndRigidBodiesWithInvertedShapeFrames)
{
    Fixture f;
    // A quarter turn about z, not normalised: the shape frame is its inverse.
    const float h = std::sqrt(0.5f);
    struct Case {
        float mass;
        bool particle;
        const char* creation;
    };
    // One fixture for all three cases, so the rigid names run on: rigid0 for mass 0, rigid1 for
    // the particle.
    for (const Case& c :
         {Case{-1, false, "CreateAnimatedBody animated0"}, Case{0, false, "CreateRigidBody rigid0"},
          Case{5, true, "CreateRigidParticle rigid1"}}) {
        SCOPED_TRACE(c.creation);
        f.sim->log.clear();
        auto object = f.Object("o", c.mass);
        object->GetPositionRef() = {1, 2, 3};
        // Not unit length: the animated body's log shows it normalised, 2 / sqrt(8) = 0.707107 for
        // z and w.
        object->GetRotationRef() = {0, 0, 2, 2};
        CPPhysicData& data = *object->GetPhysicData();
        data.GetSettings().particle = c.particle;
        data.AddBox({0.5f, 0, 0}, {0, 0, 2 * h, 2 * h}, 1, 2, 3, 1);
        data.AddCylinder({0, 0, 1}, {0, 0, 0, 1}, 0.6f, 0.3f, 1);
        f.world->AddObject(object.get(), true, 1);

        ASSERT_FALSE(f.sim->log.empty());
        EXPECT_EQ(f.sim->log[0], c.creation);
        const ne::BodyParts* parts = nullptr;
        if (c.mass < 0) {
            ne_fake::FakeAnimatedBody* body = f.sim->animatedBodies.back().get();
            ASSERT_EQ(data.GetAnimatedBody(), body);
            EXPECT_EQ(data.GetRigidBody(), nullptr);
            EXPECT_EQ(body->GetUserData(), object.get());
            // An animated body gets its shapes, bounding info, position and rotation all at once
            // inside AddObject.
            const std::vector<std::string> expected = {
                c.creation,
                "animated0 AddGeometry",
                "animated0 AddGeometry",
                "animated0 UpdateBoundingInfo",
                "animated0 SetPos 1,2,3",
                "animated0 SetRotation 0,0,0.707107,0.707107",
            };
            EXPECT_EQ(f.sim->log, expected);
            parts = &body->parts;
        } else {
            ne_fake::FakeRigidBody* body = f.sim->rigidBodies.back().get();
            ASSERT_EQ(data.GetRigidBody(), body);
            EXPECT_EQ(body->particle, c.particle);
            EXPECT_EQ(body->GetUserData(), object.get());
            // AddObject was called with true, which registers the record at once.
            EXPECT_TRUE(data.IsRegistered());
            EXPECT_EQ(f.sim->log.back(), body->name + " UpdateBoundingInfo")
                << "placement waits for SetupBody";
            parts = &body->parts;
        }
        ASSERT_EQ(parts->geometries.size(), 2u);
        const ne::GeometryRecord& box = *parts->geometries[0];
        EXPECT_EQ(data.GetShapes()[0].geometry, &box);
        EXPECT_EQ(box.kind, ne::GeometryRecord::Box);
        // AddBox sizes 1, 2, 3 are stored as first, third, second.
        EXPECT_EQ(ne_fake::Text(box.size), "1,3,2") << "first, third, second size";
        EXPECT_EQ(ne_fake::Text(box.transform.pos), "0.5,0,0");
        EXPECT_NEAR(box.transform.rot.M[0].y, -1.0f, 1e-6f) << "x axis turned a quarter the other way";
        EXPECT_NEAR(box.transform.rot.M[1].x, 1.0f, 1e-6f);
        EXPECT_EQ(box.material, 1);
        const ne::GeometryRecord& cylinder = *parts->geometries[1];
        EXPECT_EQ(cylinder.kind, ne::GeometryRecord::Cylinder);
        // The cylinder's two values are stored as first, second, first again.
        EXPECT_EQ(ne_fake::Text(cylinder.size), "0.6,0.3,0.6");
        EXPECT_EQ(cylinder.material, 1);
    }
}

TEST(PhysicWorld, SetupBodyPlacesTheRigidBodyAndRegistersTheOverrideController)
{
    Fixture f;
    auto object = f.Object("o", 3);
    object->GetPositionRef() = {4, 5, 6};
    object->GetRotationRef() = {0, 0, 0, 2};
    CPPhysicData& data = *object->GetPhysicData();
    data.SetWantsController(true);
    // With false the record is not registered until SetupBody.
    f.world->AddObject(object.get(), false, 1);
    EXPECT_FALSE(data.IsRegistered());
    f.sim->log.clear();
    data.SetupBody();
    // The second call repeats every placement step but leaves out AddController.
    data.SetupBody(); // the controller is registered once
    const std::vector<std::string> once = {
        "rigid0 SetInertiaTensor 32,32,32", "rigid0 SetMass 3",       "rigid0 SetPos 4,5,6",
        "rigid0 SetRotation 0,0,0,1",       "rigid0 AddController 1", "rigid0 UpdateBoundingInfo",
    };
    // The rotation {0,0,0,2} is logged normalised as 0,0,0,1.
    std::vector<std::string> expected = once;
    expected.insert(expected.end(),
                    {"rigid0 SetInertiaTensor 32,32,32", "rigid0 SetMass 3", "rigid0 SetPos 4,5,6",
                     "rigid0 SetRotation 0,0,0,1", "rigid0 UpdateBoundingInfo"});
    EXPECT_EQ(f.sim->log, expected);
    EXPECT_NE(data.GetController(), nullptr);

    // The override imposes its vectors each step while it is on.
    data.GetSettings().overrideVelocity = {0, 7, 0};
    f.sim->log.clear();
    // With the override off, the registered controller makes no call.
    f.sim->Advance(1.0f / 60);
    EXPECT_EQ(f.sim->log, std::vector<std::string>{"Advance 0.0166667"});
    // Once it is on, each Advance zeroes the angular momentum and sets the velocity to
    // overrideVelocity.
    data.SetOverride(true);
    f.sim->log.clear();
    f.sim->Advance(1.0f / 60);
    const std::vector<std::string> overridden = {"Advance 0.0166667", "rigid0 SetAngularMomentum 0,0,0",
                                                 "rigid0 SetVelocity 0,7,0"};
    EXPECT_EQ(f.sim->log, overridden);

    // Mass 0: no inertia, the mass still set; no body: nothing.
    auto still = f.Object("s", 0);
    f.world->AddObject(still.get(), true, 1);
    f.sim->log.clear();
    still->GetPhysicData()->SetupBody();
    // Mass 0 skips the inertia tensor, so SetMass comes first.
    EXPECT_EQ(f.sim->log.front(), "rigid1 SetMass 0");
    CPPhysicData bodiless(ProcessContext().objects, nullptr);
    // A record with no body: SetupBody does nothing and must not fail.
    bodiless.SetupBody();
}

TEST(PhysicWorld, RemovedBodiesAreParkedDeeperAndDeeperThenBackAtTheTop)
{
    Fixture f;
    auto a = f.Object("a", 1);
    auto b = f.Object("b", -1);
    f.world->AddObject(a.get(), true, 1);
    f.world->AddObject(b.get(), true, 1);
    neRigidBody* rigid = a->GetPhysicData()->GetRigidBody();
    neAnimatedBody* animated = b->GetPhysicData()->GetAnimatedBody();
    f.sim->log.clear();
    a->GetPhysicData()->RemoveFromWorld();
    b->GetPhysicData()->RemoveFromWorld();
    // A removed body is moved far below the scene and deactivated; the second goes 500 deeper than
    // the first.
    const std::vector<std::string> expected = {"rigid0 SetPos 0,0,-1000", "rigid0 Active 0",
                                               "animated0 SetPos 0,0,-1500", "animated0 Active 0"};
    EXPECT_EQ(f.sim->log, expected);
    ASSERT_EQ(f.world->GetParked().size(), 2u);
    EXPECT_EQ(f.world->GetParked()[0].rigid, rigid);
    EXPECT_EQ(f.world->GetParked()[1].animated, animated);
    // The parked entry keeps the body and a state, 2 for this animated body.
    EXPECT_EQ(f.world->GetParked()[1].state, 2);
    EXPECT_EQ(a->GetPhysicData()->GetRigidBody(), nullptr);
    EXPECT_EQ(b->GetPhysicData()->GetAnimatedBody(), nullptr);
    a->GetPhysicData()->RemoveFromWorld(); // no body: nothing happens

    // Removing a record without a body only moves the depth on.
    CPPhysicData empty(ProcessContext().objects, nullptr);
    int removals = 0;
    // After the two removals above the depth is -2000, so (100000 - 2000) / 500 = 196 more
    // removals reach -100000.
    while (f.world->GetParkingDepth() > -100000.0f) {
        const float before = f.world->GetParkingDepth();
        f.world->RemoveBody(empty);
        ASSERT_EQ(f.world->GetParkingDepth(), before - 500.0f)
            << "each removal parks the next body 500 deeper (after " << removals << " removals)";
        ASSERT_LT(++removals, 1000) << "the parking depth never reached its lowest";
    }
    EXPECT_EQ(removals, 196);
    EXPECT_EQ(f.world->GetParkingDepth(), -100000.0f);
    // Past the lowest depth the next removal returns to -1000; a record without a body adds no
    // parked entry.
    f.world->RemoveBody(empty);
    EXPECT_EQ(f.world->GetParkingDepth(), -1000.0f);
    EXPECT_EQ(f.world->GetParked().size(), 2u);
}

TEST(PhysicWorld, ARecordDestroyedWithItsBodyParksItSoNoCallbackReachesIt)
{
    Fixture f;
    auto object = f.Object("o", 1);
    object->GetPhysicData()->SetWantsController(true);
    f.world->AddObject(object.get(), true, 1);
    object->GetPhysicData()->SetupBody();
    object->GetPhysicData()->SetOverride(true);
    neRigidBody* body = object->GetPhysicData()->GetRigidBody();
    // Destroying the object destroys its record, which parks the body and deactivates it.
    object.reset();
    EXPECT_FALSE(body->IsActive());
    EXPECT_EQ(f.world->GetParked().size(), 1u);
    f.sim->log.clear();
    f.sim->Advance(1.0f / 30);
    // The override was on, yet the step calls nothing on the body, so the registered controller no
    // longer reaches it.
    EXPECT_EQ(f.sim->log, std::vector<std::string>{"Advance 0.0333333"});
}

TEST(PhysicWorld, OutOfCapacityTheObjectOrTheShapeIsSkipped)
{
    Fixture f;
    // No room for rigid bodies and room for one geometry in all.
    f.sim->capacity.rigid = 0;
    f.sim->capacity.geometries = 1;
    auto full = f.Object("full", 1);
    f.world->AddObject(full.get(), true, 1);
    EXPECT_EQ(full->GetPhysicData()->GetRigidBody(), nullptr);

    auto shapes = f.Object("shapes", -1);
    shapes->GetPhysicData()->AddBox({}, {0, 0, 0, 1}, 1, 1, 1, 1);
    shapes->GetPhysicData()->AddBox({}, {0, 0, 0, 1}, 1, 1, 1, 1);
    f.world->AddObject(shapes.get(), true, 1);
    // Skipping is per shape: the animated body is made and only the second box gets no geometry.
    ASSERT_NE(shapes->GetPhysicData()->GetAnimatedBody(), nullptr);
    EXPECT_NE(shapes->GetPhysicData()->GetShapes()[0].geometry, nullptr);
    EXPECT_EQ(shapes->GetPhysicData()->GetShapes()[1].geometry, nullptr);
}

TEST(PhysicWorld, CarsAreFiledOnceAndRemovedObjectsLeaveTheSimulation)
{
    Fixture f;
    auto car = f.Object("car", 1);
    car->GetPhysicData()->AddBox({}, {0, 0, 0, 1}, 1, 1, 1, 1);
    CPGameObject plain(ProcessContext().objects, "plain");
    f.world->AddCar(car.get());
    // Filing the same car twice and a car without physics data both leave one entry; AddCar also
    // registers the record.
    f.world->AddCar(car.get());
    f.world->AddCar(&plain);
    EXPECT_EQ(f.world->GetObjectSet().size(), 1u);
    EXPECT_TRUE(car->GetPhysicData()->IsRegistered());
    f.world->AddObject(car.get(), true, 1);
    f.world->AddObject(&plain, true, 1); // without physics data: ignored

    f.world->RemoveObject(car.get());
    EXPECT_TRUE(f.world->GetObjectSet().empty());
    EXPECT_FALSE(car->GetPhysicData()->IsRegistered());
    // Removal leaves the body in place but deactivated, unregistered, and with its shapes set to
    // material 0.
    EXPECT_EQ(car->GetPhysicData()->GetShapes()[0].geometry->GetMaterialIndex(), 0);
    EXPECT_FALSE(car->GetPhysicData()->GetRigidBody()->IsActive());

    WorldDrawable mesh;
    f.world->AddStaticMesh(&mesh);
    EXPECT_EQ(f.world->GetStaticMeshes().size(), 1u);
}

TEST(PhysicWorld, TheTaskResetsTheEffectCountAndAdvancesByTheFrameTime)
{
    Fixture f;
    f.world->SetEffectParticleCount(40);
    ProcessContext().clocks.frameTime = 1.0f / 30;
    // Update zeroes the effect particle count and advances by the frame time, 1/30.
    f.world->Update();
    EXPECT_EQ(f.world->GetEffectParticleCount(), 0);
    EXPECT_EQ(f.sim->log, std::vector<std::string>{"Advance 0.0333333"});
    EXPECT_EQ(f.sim->steps, 2);
}

TEST(PhysicWorld, TerrainQueriesFillTheBodysGroundListOrAScratchList)
{
    Fixture f;
    // Two triangles covering [-8, 8]^2 at height 0.
    const float v[] = {-8, -8, 0, 8, -8, 0, 8, 8, 0, -8, 8, 0};
    const uint16_t idx[] = {0, 1, 2, 0, 2, 3};
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Four vertices 12 bytes apart and six indices give the two triangles 0 and 1.
    ASSERT_TRUE(f.world->BuildTerrainGrid(v, 4, 3 * sizeof(float), idx, 6, identity));
    auto object = f.Object("o", 1);
    object->GetPhysicData()->AddBox({}, {0, 0, 0, 1}, 1, 1, 1, 1);
    object->GetPositionRef() = {0, 0, 0.4f};
    f.world->AddObject(object.get(), true, 1);
    object->GetPhysicData()->SetupBody();
    f.sim->Advance(1.0f / 60);
    const PhysicGroundList& ground = object->GetPhysicData()->GetGroundList();
    ASSERT_GT(ground.count, 0);
    for (int32_t i = 0; i < ground.count; ++i)
        EXPECT_TRUE(ground.indices[i] == 0 || ground.indices[i] == 1);

    const int32_t* candidates = nullptr;
    const neTriangle* triangles = nullptr;
    const neV3* vertices = nullptr;
    int32_t count = 0, total = 0;
    // Called with no body, the query fills a list other than the body's ground list yet still
    // finds both triangles.
    f.sim->TerrainQuery()({-1, -1, -1, 0}, {1, 1, 1, 0}, candidates, triangles, vertices, count, total,
                          nullptr);
    EXPECT_GT(count, 0);
    EXPECT_EQ(total, 2);
    EXPECT_NE(candidates, object->GetPhysicData()->GetGroundList().indices);
}

TEST(PhysicWorld, ImpactsDentThrowSparksAndSlam)
{
    struct Case {
        const char* name;
        int32_t materialB;
        float speed;
        bool renderObject, followed, alreadyPlaying;
        size_t dents, sparks, plays;
    };
    // Per the table, a terrain impact dents by speed times 0.008 (10 gives 0.08) and sparks at
    // speed 10 but not 4; only the followed car slams, and only when the sound is not playing;
    // material 2 does nothing.
    const Case cases[] = {
        {"terrain at 10: one spark", 0, 10, true, true, false, 1, 1, 1},
        {"terrain at 4: no spark", 0, 4, true, false, false, 1, 0, 0},
        {"slam already playing", 0, 10, true, true, true, 1, 1, 0},
        {"no render object: no dent", 0, 10, false, false, false, 0, 1, 0},
        {"material 2: nothing", 2, 10, true, true, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture per case, so the dent, spark and play counts start empty.
        Fixture f;
        auto car = f.Object("car", 1, c.renderObject);
        car->GetPositionRef() = {1, 0, 1};
        f.world->AddObject(car.get(), true, 1);
        f.followed = c.followed ? car.get() : nullptr;
        f.slam.playing = c.alreadyPlaying;
        f.sim->FireCollision(f.Contact(car.get(), c.materialB, {0, c.speed, 0}));
        ASSERT_EQ(f.dents.size(), c.dents);
        if (c.dents) {
            EXPECT_FLOAT_EQ(f.dents[0].amount, c.speed * 0.008f);
            EXPECT_EQ(T(f.dents[0].direction), "0,0,1");
        }
        EXPECT_EQ(f.sparks.size(), c.sparks);
        ASSERT_EQ(f.slam.plays.size(), c.plays);
        if (c.plays) {
            EXPECT_EQ(f.slam.plays[0], "0,0");
        }
    }

    // Without a user object: no dent, no slam, zero base velocity.
    Fixture f;
    // With no object the spark base velocity is zero; speed 30 gives three sparks where speed 10
    // gave one.
    f.sim->FireCollision(f.Contact(nullptr, 0, {0, 0, 30}));
    EXPECT_TRUE(f.dents.empty());
    ASSERT_EQ(f.sparks.size(), 3u);
    EXPECT_EQ(f.slam.plays.size(), 0u);
}

TEST(PhysicWorld, TerrainSparksFlyAgainstTheCarsTravel)
{
    Fixture f;
    CPGameObject driver(ProcessContext().objects, "driver"); // outlives the car that points at it
    auto car = f.Object("car", 1);
    car->SetCar(&driver);
    f.carVelocity = {3, -4, 0};
    // The world's random stream is seeded with 7 so the draws can be repeated below with
    // CrtRandom(7).
    LauncherSrand(ProcessContext().random, 7);
    f.sim->FireCollision(f.Contact(car.get(), 0, {0, 0, 10}));
    ASSERT_EQ(f.sparks.size(), 1u);

    // The draws come in this order: size, acceleration scale, angle about z, tilt, then spread.
    CrtRandom r(7);
    const float r1 = r.Next() / 32767.0f, r2 = r.Next() / 32767.0f;
    const float theta = (r.Next() % 360) * 0.017453292f, phi = (r.Next() % 45) * 0.017453292f;
    const float k = 0.5f + 5.5f * (r.Next() / 32767.0f);
    // The car moves (3, -4), so the base points the other way, (-3, 4), with a z of 1.8, and is
    // scaled to the impact speed of 10.
    const Vector3 base = Vector3(-3, 4, 0.45f * 4) / std::sqrt(9.0f + 16.0f + 1.8f * 1.8f) * 10.0f;
    const Spark& s = f.sparks[0];
    EXPECT_EQ(T(s.position), "1,0,0");
    EXPECT_NEAR(s.velocity.x, base.x + k * std::sin(phi) * std::cos(theta), 1e-4f);
    EXPECT_NEAR(s.velocity.y, base.y + k * std::sin(phi) * std::sin(theta), 1e-4f);
    EXPECT_NEAR(s.velocity.z, base.z, 1e-4f);
    EXPECT_NEAR(s.acceleration.x, r2 * base.x, 1e-4f);
    // The acceleration is the base scaled by the second draw, plus gravity of -9.8 on z.
    EXPECT_NEAR(s.acceleration.z, r2 * base.z - 9.8f, 1e-4f);
    EXPECT_FLOAT_EQ(s.size, 0.01f + 0.02f * r1);
    EXPECT_EQ(s.parameter, 0.0f);
    EXPECT_EQ(s.lifeTime, 1.0f);
    EXPECT_EQ(s.flag1 + s.flag2, 2);
}

TEST(PhysicWorld, CarCrashSparksOncePerIntervalWithinTheBudget)
{
    Fixture f;
    auto a = f.Object("a", 1, true);
    auto b = f.Object("b", 1, true);
    f.world->AddObject(a.get(), true, 1);
    f.world->AddObject(b.get(), true, 1);
    f.followed = b.get();
    a->GetPhysicData()->GetRigidBody()->SetVelocity({1, 0, 0, 0});
    b->GetPhysicData()->GetRigidBody()->SetVelocity({0, 5, 0, 0});
    // The spark count starts at 30, so a burst can add at most 40 - 30 = 10.
    f.world->SetEffectParticleCount(30);

    ProcessContext().clocks.frameTime = 0.02f;
    std::vector<size_t> bursts;
    for (int frame = 0; frame < 6; ++frame) {
        // The crash timer adds the frame time once per frame counter value, however many contacts
        // fire in that frame.
        ++ProcessContext().clocks.frameCounter;
        // From frame 3 only 2 are left below 40, so that burst is cut to 2 and the last adds none.
        if (frame == 3)
            f.world->SetEffectParticleCount(38);
        for (int contact = 0; contact < 3; ++contact) // several contacts in a frame count its time once
            f.sim->FireCollision(f.Contact(a.get(), 1, {1, 0, 0}, b.get()));
        bursts.push_back(f.sparks.size());
    }
    // Timer 0.02, 0.04 (> 0.038: a burst of 40 - 30 = 10), 0.02, 0.04 (2 left
    // of the budget), 0.02, 0.04 (none left).
    EXPECT_EQ(bursts, (std::vector<size_t>{0, 10, 10, 12, 12, 12}));
    // Every contact dents both cars: 6 frames of 3 contacts, 2 dents each.
    ASSERT_EQ(f.dents.size(), 6u * 3u * 2u);
    EXPECT_FLOAT_EQ(f.dents[0].amount, 0.08f);
    EXPECT_EQ(f.dents[1].renderObject, b->GetRenderObject());
    // B is faster, going +y: sparks thrown back along -y and up.
    EXPECT_EQ(f.sparks[0].acceleration.x, 0.0f);
    EXPECT_LE(f.sparks[0].acceleration.y, 0.0f);
    EXPECT_FLOAT_EQ(f.sparks[0].velocity.z, 2.0f);
    EXPECT_EQ(f.slam.plays.size(), 1u) << "the followed car was the faster one; the sound was still playing";
}

TEST(PhysicWorld, ARecordGoingLeavesTheObjectSetAndAWorldGoingLeavesItsRecords)
{
    auto world = std::make_unique<CPPhysicWorld>(ProcessContext(), ne_fake::Kit());
    ASSERT_TRUE(world->CreateSimulator());
    auto car = std::make_unique<CPGameObject>(ProcessContext().objects, "car");
    car->SetPhysicData(std::make_unique<CPPhysicData>(ProcessContext().objects, car.get()));
    world->AddCar(car.get());
    ASSERT_EQ(world->GetObjectSet().size(), 1u);
    // Destroying the object destroys its record, which takes itself out of the world's object set.
    car.reset();
    EXPECT_TRUE(world->GetObjectSet().empty());

    CPGameObject survivor(ProcessContext().objects, "survivor");
    survivor.SetPhysicData(std::make_unique<CPPhysicData>(ProcessContext().objects, &survivor));
    world->AddObject(&survivor, true, 1);
    // Destroying the world detaches every record still in it, so the survivor is left with no host
    // and no body.
    world.reset();
    EXPECT_EQ(survivor.GetPhysicData()->GetHost(), nullptr);
    EXPECT_EQ(survivor.GetPhysicData()->GetRigidBody(), nullptr);
}
