// The level's ray tests, sphere query and traffic release on a small scene
// built in code, and the geometry transform of an object tree.
#include "PAITask.h"
#include "PLauncherContext.h"
#include "PLevelBranch.h"
#include "PRayQuery.h"
#include "running_level.h"
#include "world_harness.h"

#include <gtest/gtest.h>

namespace {

using testsupport::WorldHarness;

// Fixture whose helpers build objects straight into level_, a level made by MakeRunningLevel in
// world_'s context; level_->Own keeps each object alive as long as the level and hands back a raw
// pointer for the test.
class LevelServices : public ::testing::Test {
  protected:
    // A game object with one part box of half size 1 around its position.
    CPGameObject* Box(const std::string& name, const Vector3& at)
    {
        auto o = std::make_unique<CPGameObject>(ProcessContext().objects, name);
        // Both a bounding box and one part box of the same extent are set, so the object spans its
        // position ±1 on every axis for whichever box a query reads; UpdateTransform after
        // SetPosition puts the placed transform in effect before any query.
        o->SetBoundingBox(CPBoundingBox({}, {1, 1, 1}));
        o->GetPartBoxes().push_back(CPBoundingBox({}, {1, 1, 1}));
        o->SetPosition(at);
        o->UpdateTransform();
        return level_->Own(std::move(o));
    }
    // A car with a 1 × 2 × 0.5 half-size box and one wheel "w0" at (0, -3, 0) from its origin;
    // withBody also gives it a physic box and adds it to the world, which ReleaseTraffic needs for
    // a rigid body.
    CPPlayer* Car(const Vector3& at, bool withBody = false)
    {
        auto car = std::make_unique<CPPlayer>(world_.Context());
        car->SetBoundingBox(CPBoundingBox({}, {1, 2, 0.5f}));
        car->GetPartBoxes().push_back(CPBoundingBox({}, {1, 2, 0.5f}));
        auto wheel = std::make_unique<CPGameObject>(ProcessContext().objects, "w0");
        wheel->SetBoundingBox(CPBoundingBox({}, {0.5f, 0.5f, 0.5f}));
        wheel->GetPartBoxes().push_back(CPBoundingBox({}, {0.5f, 0.5f, 0.5f}));
        wheel->SetPosition({0, -3, 0});
        // wheel.get() is taken before Adopt moves the pointer away: AddChild links the wheel into
        // the car's tree, Adopt gives the car ownership.
        car->AddChild(wheel.get());
        car->Adopt(std::move(wheel));
        car->SetPosition(at);
        if (withBody) {
            auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, car.get());
            data->SetBoxInertia(2, 1, 4, 100);
            data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 100);
            car->SetPhysicData(std::move(data));
            world_.World().AddObject(car.get(), true, 1);
        }
        car->UpdateTransform();
        return level_->Own(std::move(car));
    }
    // Only origin, direction and length are set; every other field keeps RayQuery's default.
    static RayQuery Ray(const Vector3& origin, const Vector3& direction, float length)
    {
        RayQuery ray;
        ray.origin = origin;
        ray.direction = direction;
        ray.length = length;
        return ray;
    }

    // Declared before level_, so the world exists when the level is made from its context and
    // outlives it at teardown.
    WorldHarness world_;
    std::unique_ptr<CPLevel> level_ = MakeRunningLevel<CPLevel>(world_.Context());
};

} // namespace

TEST_F(LevelServices, RayTests)
{
    ASSERT_TRUE(world_.World().CreateSimulator());
    CPPlayer* player = Car({0, 0, 0});
    level_->SetPlayerCar(player);
    level_->SetFollowedCar(player);
    CPGameObject* nearBox = Box("near", {5, 0, 0});
    CPGameObject* farBox = Box("far", {60, 0, 0});
    level_->SetObjects({nearBox, farBox});
    // The tree holds one object of its own, further on.
    CPGameObject* treeBox = Box("tree", {100, 0, 0});
    level_->SetLevelTree(level_->Own(std::make_unique<CPLevelBranch>(world_.Context())));
    level_->GetLevelTree()->Build({treeBox});

    const Vector3 x(1, 0, 0);
    const struct {
        const char* what;
        Vector3 origin;
        float length;
        bool withPlayer;
        bool hit;
        const CPGameObject* hitObject;
        float endX;
    } cases[] = {
        {"CrossRay reports the player car", {-10, 0, 0}, 200, true, true, player, -1},
        {"CrossPlayerRay never does", {-10, 0, 0}, 200, false, true, nearBox, 4},
        {"far from the player: the tree only, not the list", {50, 0, 0}, 200, false, true, treeBox, 99},
        {"a miss keeps the length", {50, 5, 0}, 20, true, false, nullptr, 70},
    };
    // Along +x: the player's box spans x -1..1, so a ray from -10 stops at -1; skipping the
    // player, nearBox (4..6) stops it at 4; from x 50 the player is far, farBox at 60 is not tried
    // and the tree's box stops it at 99; at y 5 the ray misses and its end stays at 50 + 20 = 70.
    for (const auto& c : cases) {
        RayQuery ray = Ray(c.origin, x, c.length);
        const bool hit = c.withPlayer ? level_->CrossRay(ray) : level_->CrossPlayerRay(ray);
        EXPECT_EQ(hit, c.hit) << c.what;
        EXPECT_EQ(ray.hitObject.Get(), c.hitObject) << c.what;
        EXPECT_NEAR(ray.endPoint.x, c.endX, 1e-4f) << c.what;
    }

    // A slanting ray beside the player is near while it passes within
    // (|D.x| + |D.y|) x 10 = 14 of it: the object list is searched then only.
    const Vector3 slant(0.6f, 0.8f, 0), across(0.8f, -0.6f, 0);
    for (const auto& [beside, searched] : {std::pair{13.9f, true}, std::pair{14.1f, false}}) {
        CPGameObject* onRay = Box("beside", across * beside);
        level_->SetObjects({nearBox, farBox, onRay});
        // Starting 20 back along slant and running 40, the ray passes through the box's centre,
        // which lies beside units from the player because across is perpendicular to slant
        // (0.6·0.8 − 0.8·0.6 = 0).
        RayQuery ray = Ray(across * beside - slant * 20, slant, 40);
        EXPECT_EQ(level_->CrossPlayerRay(ray), searched) << beside;
        EXPECT_EQ(ray.hitObject.Get(), searched ? onRay : nullptr) << beside;
    }
    // Each pass added a new box; the list is put back so later checks see only the first two.
    level_->SetObjects({nearBox, farBox});

    // The car as ignored object: its wheel is skipped with it.
    RayQuery through = Ray({0, -10, 0}, {0, 1, 0}, 20);
    through.ignored = player;
    EXPECT_FALSE(level_->CrossRay(through));
    RayQuery wheel = Ray({0, -10, 0}, {0, 1, 0}, 20);
    EXPECT_TRUE(level_->CrossRay(wheel));
    EXPECT_EQ(wheel.hitObject->GetTypeName(), "CPGameObject - w0");
    EXPECT_EQ(wheel.hitOwner.Get(), player) << "the top of the chain without script objects";
}

// CrossCars takes the first opponent the ray hits in list order, even with followed on the ray,
// and tries the followed car when the list is empty; it shortens length to the hit but leaves
// endPoint, hence the marker value.
TEST_F(LevelServices, CrossCarsStopsAtTheFirstOpponent)
{
    CPPlayer* followed = Car({0, 0, 0});
    CPPlayer* farther = Car({30, 0, 0});
    CPPlayer* nearer = Car({10, 0, 0});
    level_->SetFollowedCar(followed);
    level_->SetOpponents({farther, nearer});
    RayQuery ray = Ray({-10, 0, 0}, {1, 0, 0}, 100);
    ray.endPoint = {7, 7, 7};
    EXPECT_TRUE(level_->CrossCars(ray));
    EXPECT_EQ(ray.hitObject.Get(), farther) << "list order, not distance";
    // farther's box starts at x 29, and 29 − (−10) = 39.
    EXPECT_NEAR(ray.length, 39.0f, 1e-4f);
    EXPECT_EQ(ray.endPoint, Vector3(7, 7, 7)) << "no end point";

    level_->SetOpponents({});
    RayQuery toFollowed = Ray({-10, 0, 0}, {1, 0, 0}, 100);
    EXPECT_TRUE(level_->CrossCars(toFollowed));
    EXPECT_EQ(toFollowed.hitObject.Get(), followed);
    level_->SetFollowedCar(nullptr);
    RayQuery none = Ray({-10, 0, 0}, {1, 0, 0}, 100);
    EXPECT_FALSE(level_->CrossCars(none));
}

// Results come in order tree, player, list; both is in tree and list and is returned twice, while
// farListed at x 40 lies outside radius 3 around (2, 2).
TEST_F(LevelServices, ObjectsNearASphere)
{
    CPPlayer* player = Car({0, 0, 0});
    level_->SetPlayerCar(player);
    CPGameObject* listed = Box("listed", {4, 0, 0});
    CPGameObject* farListed = Box("far", {40, 0, 0});
    CPGameObject* both = Box("both", {0, 4, 0});
    level_->SetObjects({listed, farListed, both});
    level_->SetLevelTree(level_->Own(std::make_unique<CPLevelBranch>(world_.Context())));
    level_->GetLevelTree()->Build({both, farListed});

    std::vector<CPObjectRef> found;
    level_->CollectObjectsNear({2, 2, 0}, 3, found);
    std::vector<CPObject*> got;
    for (const CPObjectRef& r : found)
        got.push_back(r.Get());
    EXPECT_EQ(got, (std::vector<CPObject*>{both, player, listed, both})) << "tree, player, then the list";

    // The list is searched only while the player lies strictly within r + 10
    // of the centre in X and in Y.
    CPGameObject* edgeX = Box("edgeX", {12, 0, 0});
    CPGameObject* edgeY = Box("edgeY", {0, -12, 0});
    level_->SetObjects({edgeX, edgeY});
    const struct {
        Vector3 centre;
        CPGameObject* found;
    } edges[] = {
        {{11.9f, 0, 0}, edgeX}, {{12, 0, 0}, nullptr}, {{0, -11.9f, 0}, edgeY}, {{0, -12, 0}, nullptr}};
    // With radius 2 the bound is 2 + 10 = 12: at 11.9 the player at the origin is inside it, so
    // the list is searched and the box at 12 found, while at exactly 12 it is not; at most one
    // result shows the player and the tree's boxes stay out of reach.
    for (const auto& e : edges) {
        found.clear();
        level_->CollectObjectsNear(e.centre, 2, found);
        EXPECT_EQ(found.empty() ? nullptr : found[0].Get(), e.found) << e.centre.x << "," << e.centre.y;
        EXPECT_LE(found.size(), 1u);
    }
    level_->SetObjects({listed, farListed, both});

    // The player far from the sphere: the list is not searched.
    found.clear();
    // The player lies 40 from this centre, beyond 2 + 10, so farListed can only come from the
    // tree, once.
    level_->CollectObjectsNear({40, 0, 0}, 2, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Get(), farListed) << "from the tree";
}

TEST_F(LevelServices, ReleaseTraffic)
{
    // Seven opponents at x 0, 10, …, 60 and height 9, each with a body; index 6 is made hidden,
    // uncollidable, moving and inactive so each change ReleaseTraffic makes to it shows.
    ASSERT_TRUE(world_.World().CreateSimulator());
    for (int i = 0; i < 7; ++i)
        level_->AddOpponent(Car({10.0f * static_cast<float>(i), 0, 9}, true));
    CPPlayer* traffic = level_->GetOpponents()[6].Get();
    traffic->SetCollision(false);
    traffic->SetVisible(false);
    neRigidBody* body = traffic->GetPhysicData()->GetRigidBody();
    ASSERT_NE(body, nullptr);
    body->SetVelocity({5, 5, 5, 0});
    body->Active(false);
    // The level and AI flags start opposite to what the call yields, so each expectation shows a
    // write.
    level_->SetTrafficActive(false);
    world_.AI().transportCount = 0;
    world_.AI().trafficActive = 1;

    level_->ReleaseTraffic();
    EXPECT_TRUE(level_->IsTrafficActive());
    EXPECT_EQ(world_.AI().trafficActive, 0) << "no transport";
    EXPECT_TRUE(traffic->GetCollision());
    EXPECT_TRUE(traffic->IsVisible());
    // Released: the car drops to height 3 at its own x and y, its body stopped, moved to match and
    // woken, while index 4 keeps height 9.
    EXPECT_EQ(traffic->GetPositionRef(), Vector3(60, 0, 3));
    EXPECT_EQ(body->GetVelocity().x, 0.0f);
    EXPECT_EQ(body->GetPos().z, 3.0f);
    EXPECT_TRUE(body->IsActive());
    EXPECT_EQ(level_->GetOpponents()[4]->GetPositionRef().z, 9.0f) << "the racing five stay";

    // Five or fewer: only the flags.
    std::vector<CPRef<CPPlayer>> racing = level_->GetOpponents();
    racing.resize(5);
    level_->SetOpponents(racing);
    // With five opponents and transportCount 2 the AI's trafficActive goes from 0 to 1, where
    // transportCount 0 gave 0.
    world_.AI().transportCount = 2;
    level_->ReleaseTraffic();
    EXPECT_EQ(world_.AI().trafficActive, 1);
}

TEST_F(LevelServices, TransformObjectTree)
{
    // A group (no mesh) holding a mesh child; a mesh with a linked instance.
    auto vertexAt = [](float x) {
        MeshVertex v;
        v.x = x;
        return v;
    };
    // Each object gets its own render object holding one vertex at x 1, so a transform shows as
    // that x changing; type decides whether the object counts as a mesh.
    auto meshObject = [&](const std::string& name, int32_t type) {
        auto o = std::make_unique<CPGameObject>(ProcessContext().objects, name);
        auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), o.get());
        mesh->GetVertexList().push_back(vertexAt(1));
        o->SetRenderObject(std::move(mesh), type);
        return level_->Own(std::move(o));
    };
    // Made before what refers to it: the level frees newest first.
    CPGameObject* instance = meshObject("lod", kRenderNone);
    CPGameObject* child = meshObject("child", kRenderMesh);
    CPGameObject* group = meshObject("group", kRenderNone);
    group->AddChild(child);
    child->AddInstance(child, 0); // the first entry is the object itself
    child->AddInstance(instance, 50);

    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 3, 3, 3);
    // Scaling by 3 turns x 1 into 3 on each object it reaches: the mesh child and, through it, its
    // linked instance, while the group without a mesh keeps 1.
    TransformObjectTree(group, scale);
    auto x = [](CPGameObject* o) {
        // The static_cast holds because meshObject gave every object a CPRenderObject.
        return static_cast<CPRenderObject*>(o->GetRenderObject())->GetVertexList()[0].x;
    };
    EXPECT_EQ(x(group), 1.0f) << "not a mesh: left alone";
    EXPECT_EQ(x(child), 3.0f);
    EXPECT_EQ(x(instance), 3.0f) << "a mesh's linked instance, whatever its type";
}
