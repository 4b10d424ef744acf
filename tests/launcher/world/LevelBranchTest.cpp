/*
 * Tests the level tree that CPLevelBranch builds over a scene's objects: Build takes object
 * references and records their bounding box, the pass-marked ones in the static list and the rest
 * in the dynamic list, and the number of distinct materials, and Split(0) then divides a node into
 * left and right children. IntersectRay, CollectInSphere, DeactivateObjects and Render all walk
 * the tree that Split leaves. The plain tests make their trees in the context of a fresh
 * ProcessState. The render tests register a camera at the origin, looking along +x, as the
 * process's view camera before any Render call, and they count the queued draws by material.
 */
#include "LevelTreeFixture.h"
#include "PDynamicBufferRing.h"
#include "PLauncherContext.h"
#include "PLevelBranch.h"
#include "PProcessState.h"
#include "PRayQuery.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using tree_fixture::Scenery;

// A fresh process state: the trees are made in its context.
class LevelBranchTest : public ::testing::Test {
  protected:
    // Each test gets its own fixture and so its own process state, and each tree is made in that
    // state's context.
    LauncherContext& Context() { return state_.Context(); }

  private:
    ProcessState state_;
};

// The leaves of the tree, left to right, each as the names of its objects.
std::vector<std::string> Leaves(const CPLevelBranch& root)
{
    std::vector<std::string> out;
    // The std::function lets the lambda call itself. A leaf adds one string of its objects' names
    // joined by spaces, and an inner node adds its left subtree before its right.
    std::function<void(const CPLevelBranch&)> walk = [&](const CPLevelBranch& node) {
        if (node.IsLeaf()) {
            std::string names;
            for (const CPObjectRef& ref : node.GetObjects())
                names += (names.empty() ? "" : " ") + ref.GetAs<CPGameObject>()->GetName();
            out.push_back(names);
            return;
        }
        // An inner node is taken to have both children, and neither is checked for null.
        walk(*node.GetLeft());
        walk(*node.GetRight());
    };
    walk(root);
    return out;
}

// The objects' boxes reach one unit around each centre here. So the root box runs on x from 0-1 to
// 10+1, on y from -6-1 to 4+1 and on z from -1 to 2+1.
TEST_F(LevelBranchTest, BuildTakesTheBoxTheListsAndTheDistinctMaterials)
{
    Scenery s;
    CPGameObject* a = s.Add("a", {0, 0, 0}, 0);
    CPGameObject* b = s.Add("b", {10, 4, 2}, 1);
    CPGameObject* c = s.Add("c", {5, -6, 0}, 0, /*pass*/ false);
    CPGameObject* child = s.Add("child", {0, 0, 0}, 2);
    a->AddChild(child);                  // a child's material counts
    b->SetShadowMaterial(s.Material(3)); // and a shadow caster's shadow
    b->SetShadowCaster(true);

    CPLevelBranch root{Context()};
    root.Build(s.Refs({a, b, c}));
    EXPECT_EQ(root.GetTypeName(), "CPLevelBranch");
    EXPECT_EQ(root.GetBox().minimum, D3DXVECTOR3(-1, -7, -1));
    EXPECT_EQ(root.GetBox().maximum, D3DXVECTOR3(11, 5, 3));
    EXPECT_EQ(root.GetObjects().size(), 3u);
    // The static list keeps the build order, a then b. c is not pass-marked and is the only
    // dynamic entry.
    ASSERT_EQ(root.GetStaticObjects().size(), 2u);
    EXPECT_EQ(root.GetStaticObjects()[0].Get(), a);
    EXPECT_EQ(root.GetStaticObjects()[1].Get(), b);
    ASSERT_EQ(root.GetDynamicObjects().size(), 1u);
    EXPECT_EQ(root.GetDynamicObjects()[0].Get(), c);
    // Materials 0, 1, 2 (a's child) and 3 (b's shadow); c is not pass-marked.
    EXPECT_EQ(root.GetMaterialCount(), 4u);
}

// The two objects differ only in z, so the split is along z. The left child takes the higher
// object, and its box centre is at z 10.
TEST_F(LevelBranchTest, ObjectsApartOnlyInZSplitAlongZ)
{
    Scenery s;
    CPLevelBranch root{Context()};
    root.Build(s.Refs({s.Add("low", {3, 3, 0}), s.Add("high", {3, 3, 10})}));
    root.Split(0);
    EXPECT_EQ(Leaves(root), (std::vector<std::string>{"high", "low"}));
    EXPECT_EQ(root.GetLeft()->GetBox().centre.z, 10.0f);
}

// Four objects in a square. The x split groups by x, the y split by y; the
// y split replaces the x split only with strictly fewer materials in total.
TEST_F(LevelBranchTest, TheSplitWithFewerMaterialsWinsTiesKeepX)
{
    // Trace of the first case: a split on x gives {b,d} and {a,c}, each with materials 0 and 1,
    // four in all. A split on y gives {c,d} with 1 and {a,b} with 0, two in all, so y wins. In
    // each case the left half holds the higher coordinate.
    struct Case {
        const char* what;
        int materials[4]; // of (0,0), (10,0), (0,10), (10,10)
        std::vector<std::string> leaves;
    } cases[] = {
        {"rows share a material: y wins", {0, 0, 1, 1}, {"c d", "a b"}},
        {"columns share a material: x stays", {0, 1, 0, 1}, {"b d", "a c"}},
        {"all the same: x stays", {0, 0, 0, 0}, {"b d", "a c"}},
    };
    for (const Case& c : cases) {
        Scenery s;
        CPLevelBranch root{Context()};
        root.Build(s.Refs({s.Add("a", {0, 0, 0}, c.materials[0]), s.Add("b", {10, 0, 0}, c.materials[1]),
                           s.Add("c", {0, 10, 0}, c.materials[2]), s.Add("d", {10, 10, 0}, c.materials[3])}));
        // Only the top split is checked. The names of each half are gathered straight from its
        // object list, not leaf by leaf.
        root.Split(0);
        ASSERT_FALSE(root.IsLeaf()) << c.what;
        std::vector<std::string> top;
        for (const CPLevelBranch* half : {root.GetLeft(), root.GetRight()}) {
            std::string names;
            for (const CPObjectRef& ref : half->GetObjects())
                names += (names.empty() ? "" : " ") + ref.GetAs<CPGameObject>()->GetName();
            top.push_back(names);
        }
        EXPECT_EQ(top, c.leaves) << c.what;
    }
}

// a and b share one centre, so no axis can part them and they end in one leaf. c, at the higher x,
// splits off to the left.
TEST_F(LevelBranchTest, SplitEndsWhereNoAxisSeparates)
{
    Scenery s;
    CPLevelBranch root{Context()};
    root.Build(s.Refs({s.Add("a", {1, 1, 1}), s.Add("b", {1, 1, 1}), s.Add("c", {5, 1, 1})}));
    root.Split(0);
    EXPECT_EQ(Leaves(root), (std::vector<std::string>{"c", "a b"}));

    // An empty node has nothing to divide and stays a leaf after Split.
    CPLevelBranch empty{Context()};
    empty.Build({});
    empty.Split(0);
    EXPECT_TRUE(empty.IsLeaf());
}

// Centres that double along x peel off one object per level: a chain as deep
// as there are objects. Splitting, querying and deleting it all work through
// lists of their own, and every object ends in exactly one leaf.
TEST_F(LevelBranchTest, ADeepChainSplitsQueriesAndGoesAway)
{
    Scenery s;
    std::vector<CPGameObject*> objects;
    for (int i = 0; i < 120; ++i)
        objects.push_back(s.Add("o" + std::to_string(i), {std::ldexp(1.0f, i), 0, 0}, -1, true, 0.25f));
    auto root = std::make_unique<CPLevelBranch>(Context());
    root->Build(s.Refs(objects));
    root->Split(0);
    const std::vector<std::string> leaves = Leaves(*root);
    ASSERT_EQ(leaves.size(), 120u);
    EXPECT_EQ(leaves.front(), "o119");
    EXPECT_EQ(leaves.back(), "o0");
    int depth = 0;
    // The walk follows right children only, since each left child is a single-object leaf. For 120
    // objects the right spine holds 119 inner nodes.
    for (const CPLevelBranch* node = root.get(); !node->IsLeaf(); node = node->GetRight())
        ++depth;
    EXPECT_EQ(depth, 119);

    std::vector<CPObjectRef> found;
    // The sphere sits at x 1, the centre of o0 (2^0), so it finds o0 alone.
    root->CollectInSphere({1, 0, 0}, 0.5f, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Get(), objects[0]);
    // The root is deleted inside the test, so tearing down the 120-deep chain is part of what the
    // test runs.
    root.reset();
}

// Two leaves along x, a wall in each. A ray along +x meets both leaves: both
// walls are asked and the ray ends at the nearer one.
TEST_F(LevelBranchTest, ARayThroughTwoLeavesEndsAtTheNearestHit)
{
    Scenery s;
    CPGameObject* near = s.Add("near", {10, 0, 0});
    CPGameObject* far = s.Add("far", {20, 0, 0});
    CPGameObject* aside = s.Add("aside", {15, 30, 0});
    CPLevelBranch root{Context()};
    root.Build(s.Refs({near, far, aside}));
    root.Split(0);
    ASSERT_FALSE(root.IsLeaf());

    struct Case {
        Vector3 origin, direction;
        float length;
        bool hit;
        CPGameObject* object;
        float endLength;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, 100, true, near, 9},
        {{30, 0, 0}, {-1, 0, 0}, 100, true, far, 9},
        {{0, 0, 0}, {1, 0, 0}, 5, false, nullptr, 5},     // too short
        {{0, 5, 0}, {1, 0, 0}, 100, false, nullptr, 100}, // passes beside both
    };
    for (const Case& c : cases) {
        RayQuery ray;
        ray.origin = c.origin;
        ray.direction = c.direction;
        ray.length = c.length;
        // IntersectRay says whether it hit. On a hit it shortens ray.length to the nearest hit:
        // the near wall's box starts at x 9, and from x 30 the far wall's box ends at x 21, both 9
        // away. On a miss the length stays as it was.
        EXPECT_EQ(root.IntersectRay(ray), c.hit);
        EXPECT_EQ(ray.hitObject.Get(), c.object);
        EXPECT_FLOAT_EQ(ray.length, c.endLength);
    }
}

TEST_F(LevelBranchTest, SphereQueriesUseTheHierarchyBoxes)
{
    Scenery s;
    CPGameObject* a = s.Add("a", {0, 0, 0});
    CPGameObject* b = s.Add("b", {10, 0, 0});
    CPGameObject* c = s.Add("c", {10, 10, 0});
    CPLevelBranch root{Context()};
    root.Build(s.Refs({a, b, c}));
    root.Split(0);

    // Boxes reach one unit around each centre, so a and b face each other at x 1 and x 9. A sphere
    // at x 5 with radius 4 just touches both, and with radius 3.9 it touches neither.
    struct Case {
        Vector3 centre;
        float radius;
        std::vector<CPGameObject*> want;
    } cases[] = {
        {{5, 0, 0}, 4.0f, {a, b}}, // touches both boxes
        {{5, 0, 0}, 3.9f, {}},     // between them
        {{10, 5, 0}, 4.0f, {b, c}},
        {{100, 0, 0}, 50.0f, {}},
    };
    for (const Case& k : cases) {
        std::vector<CPObjectRef> found;
        root.CollectInSphere(k.centre, k.radius, found);
        std::vector<CPGameObject*> got;
        for (const CPObjectRef& ref : found)
            got.push_back(ref.GetAs<CPGameObject>());
        // Both lists are sorted, so the check ignores the order in which the leaves report their
        // objects.
        std::sort(got.begin(), got.end());
        std::vector<CPGameObject*> want = k.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << k.centre.x << "," << k.centre.y << " r " << k.radius;
    }
}

// still is static and so is left active. outside is dynamic but was never built into the tree, so
// it too stays active.
TEST_F(LevelBranchTest, DeactivateTouchesOnlyTheRootsDynamicObjects)
{
    Scenery s;
    CPGameObject* still = s.Add("still", {0, 0, 0});
    CPGameObject* moving = s.Add("moving", {10, 0, 0}, -1, /*pass*/ false);
    CPGameObject* outside = s.Add("outside", {20, 0, 0}, -1, false);
    for (CPGameObject* o : {still, moving, outside})
        o->Activate(Context(), 200);
    CPLevelBranch root{Context()};
    root.Build(s.Refs({still, moving}));
    root.Split(0);
    root.DeactivateObjects();
    EXPECT_TRUE(still->IsActive());
    EXPECT_FALSE(moving->IsActive());
    EXPECT_TRUE(outside->IsActive());
}

// With no objects there are no boxes to enter: no ray hit, no sphere result and no materials.
TEST_F(LevelBranchTest, AnEmptyTreeHitsAndFindsNothing)
{
    CPLevelBranch root{Context()};
    root.Build({});
    root.Split(0);
    RayQuery ray;
    ray.direction = {1, 0, 0};
    ray.length = 1e6f;
    EXPECT_FALSE(root.IntersectRay(ray));
    std::vector<CPObjectRef> found;
    root.CollectInSphere({0, 0, 0}, 1e6f, found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(root.GetMaterialCount(), 0u);
}

class LevelBranchRenderTest : public RenderTest {
  protected:
    // The camera looks from the origin along +x, out to a far plane of 1000. The dirty flags make
    // Update compute both the view and the projection. Render reads the process's viewCamera, so
    // it is set here.
    void SetUp() override
    {
        RenderTest::SetUp();
        view_.eye = {0, 0, 0};
        view_.target = {1, 0, 0};
        view_.farPlane = 1000.0f;
        view_.viewDirty = view_.projectionDirty = 1;
        view_.Update();
        ProcessContext().viewCamera = &view_;
    }

    // The objects queued since the last call, by the material they carry.
    size_t Queued(CPMaterial& material)
    {
        // FindBlock gives null when nothing with that material is queued, which counts as zero.
        CPIVBlock* block = render_->RenderQueue()->FindBlock(&material);
        return block ? block->GetObjects().size() : 0;
    }

    // The object gets a one-triangle mesh (three vertices, indices 0 1 2) with the given material,
    // so a queued draw can be traced to the object by its material.
    CPGameObject* Mesh(const std::string& name, const Vector3& at, CPMaterial& material, bool pass = true)
    {
        CPGameObject* o = scene_.Add(name, at, -1, pass);
        auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), o);
        mesh->SetMaterial(&material);
        mesh->GetVertexList().resize(3);
        mesh->GetIndexList() = {0, 1, 2};
        o->SetRenderObject(std::move(mesh), kRenderMesh);
        return o;
    }

    CPPerspectiveCamera view_{ProcessContext()};
    // The scene's meshes hold these; they go after the scene.
    CPMaterial own_{ProcessContext().objects, render_, 0, {}, {}},
        nearer_{ProcessContext().objects, render_, 1, {}, {}},
        farther_{ProcessContext().objects, render_, 2, {}, {}};
    Scenery scene_;
};

// Detail variants at 50 and 100 units and a view distance of 200: from 100
// on the far variant, from 50 the near one, closer the object itself, beyond
// 200 nothing; a variant starts strictly beyond its distance.
TEST_F(LevelBranchRenderTest, StaticObjectsDrawTheVariantForTheirDistance)
{
    struct Case {
        float distance;
        int drawn; // 0 the object, 1 and 2 its variants, -1 none
    } cases[] = {{120, 2}, {100.5f, 2}, {100, 1}, {70, 1}, {50.5f, 1}, {50, 0}, {30, 0}, {200, 2}, {250, -1}};
    CPMaterial& own = own_;
    CPMaterial* materials[] = {&own_, &nearer_, &farther_};
    for (const Case& c : cases) {
        CPGameObject* object = Mesh("rock", {c.distance, 0, 0}, own);
        // The object is its own variant from 0. The variants at 50 and 100 carry their own
        // materials, so the queue shows which one was drawn. At 200, on the view distance itself,
        // the far variant is still drawn, and at 250 nothing is.
        object->AddInstance(object, 0);
        object->AddInstance(Mesh("rock50", {0, 0, 0}, nearer_), 50);
        object->AddInstance(Mesh("rock100", {0, 0, 0}, farther_), 100);
        // Each case builds a fresh root around one object and draws it without splitting.
        CPLevelBranch root{state_->Context()};
        root.Build(Scenery::Refs({object}));
        root.Render(view_, ProcessContext().viewCamera);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Queued(*materials[i]), i == c.drawn ? 1u : 0u) << c.distance << " variant " << i;
        // Starting a new frame empties the queue, so the next case counts only its own draws.
        render_->RenderQueue()->BeginFrame();
    }
}

// behind, at x -40, lies behind the camera and outside the frustum. Only the two objects ahead are
// queued, once each, and the draw statistic counts those two.
TEST_F(LevelBranchRenderTest, OnlyLeavesInTheFrustumDrawAndCount)
{
    CPMaterial &stone = own_, &wood = nearer_;
    CPGameObject* ahead = Mesh("ahead", {40, 0, 0}, stone);
    CPGameObject* moving = Mesh("moving", {40, 5, 0}, wood, /*pass*/ false);
    CPGameObject* behind = Mesh("behind", {-40, 0, 0}, stone);
    CPLevelBranch root{state_->Context()};
    root.Build(Scenery::Refs({ahead, moving, behind}));
    root.Split(0);
    render_->drawingStatistics = 0;
    root.Render(view_, ProcessContext().viewCamera);
    EXPECT_EQ(Queued(stone), 1u);
    EXPECT_EQ(Queued(wood), 1u);
    EXPECT_EQ(render_->drawingStatistics, 2);
}

// Static batching is on only while Build runs, with the dynamic ring locked. The ring then holds
// the one pass-marked mesh, rock, and not the dynamic car.
TEST_F(LevelBranchRenderTest, StaticBatchingFillsTheRingOnceAtBuild)
{
    ProcessContext().settings.StaticBatchingEnabled = 1;
    CPMaterial& stone = own_;
    CPGameObject* rock = Mesh("rock", {40, 0, 0}, stone);
    CPGameObject* car = Mesh("car", {40, 5, 0}, stone, false);
    ASSERT_TRUE(render_->LockDynamicRing());
    CPLevelBranch root{state_->Context()};
    root.Build(Scenery::Refs({rock, car}));
    render_->UnlockDynamicRing();
    ProcessContext().settings.StaticBatchingEnabled = 0;
    const PDynamicBufferRing& ring = *render_->RenderQueue()->GetRing();
    EXPECT_EQ(ring.AppendedCount(), 1u);
    EXPECT_NE(ring.Find(dynamic_cast<PRenderable*>(rock->GetRenderObject())), nullptr);
}

} // namespace
