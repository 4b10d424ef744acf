#include "PCamera.h"
#include "PEffect.h"
#include "PQuadTree.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "RenderTestSupport.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

class QuadTreeTest : public RenderTest {
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        camera_.eye = {0, 0, 0};
        camera_.target = {1, 0, 0};
        camera_.viewDirty = camera_.projectionDirty = 1;
        camera_.Update();
    }

    // A mesh object with a 1 x 1 x 1 box around its position.
    CPObjectRef Placed(float x, float y, float z = 0)
    {
        CPGameObject* o = scene_.Mesh("o", 3, &material_);
        o->SetBoundingBox(CPBoundingBox({0, 0, 0}, {1, 1, 1}));
        o->SetPosition({x, y, z});
        o->UpdateTransform();
        return o;
    }

    size_t Queued()
    {
        CPIVBlock* block = render_->RenderQueue()->FindBlock(&material_);
        const size_t n = block ? block->GetObjects().size() : 0;
        render_->RenderQueue()->BeginFrame();
        return n;
    }

    static void Leaves(PQuadTreeNode& node, const std::function<void(PQuadTreeNode&)>& visit)
    {
        if (node.IsLeaf())
            return visit(node);
        for (int i = 0; i < 4; ++i)
            Leaves(*node.GetChild(i), visit);
    }

    CPMaterial material_{ProcessContext().objects, nullptr, 0, {}, {}};
    CPPerspectiveCamera camera_{ProcessContext()};
    TestScene scene_;
};

TEST_F(QuadTreeTest, DepthTwoGivesSixteenLeavesAndDropsObjectsOnADividingLine)
{
    ProcessContext().quadTreeDepthLimit = 2;
    const std::vector<CPObjectRef> objects = {Placed(-75, -75), Placed(0, 10), Placed(30, 60), Placed(50, 10),
                                              Placed(500, 0)};
    PQuadTreeNode root;
    root.SetBounds({0, 0, 0}, {100, 100, 10});
    root.Build(objects, 0, ProcessContext().quadTreeDepthLimit);

    int leaves = 0;
    size_t held = 0;
    Leaves(root, [&](PQuadTreeNode& leaf) {
        ++leaves;
        held += leaf.GetStaticObjects().size();
    });
    EXPECT_EQ(leaves, 16);
    EXPECT_EQ(held, 2u); // x = 0 and y = 50 lie on dividing lines, x = 500 outside

    // Child 0 is the (-, -) quadrant; its leaf fits its one object.
    PQuadTreeNode* leaf = root.GetChild(0)->GetChild(0);
    ASSERT_EQ(leaf->GetStaticObjects().size(), 1u);
    EXPECT_FLOAT_EQ(leaf->GetBounds()->centre.x, -75.0f);
    EXPECT_FLOAT_EQ(leaf->GetBounds()->half.x, 1.0f);
    // An empty leaf keeps its cell; the (+, +) child of the root is child 1.
    const PAxisBox* empty = root.GetChild(1)->GetChild(1)->GetBounds();
    EXPECT_FLOAT_EQ(empty->centre.x, 75.0f);
    EXPECT_FLOAT_EQ(empty->half.y, 25.0f);
    // The root's quadrants in order: (-, -), (+, +), (+, -), (-, +).
    const float centres[4][2] = {{-50, -50}, {50, 50}, {50, -50}, {-50, 50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(root.GetChild(i)->GetBounds()->centre.x, centres[i][0]) << i;
        EXPECT_FLOAT_EQ(root.GetChild(i)->GetBounds()->centre.y, centres[i][1]) << i;
    }

    // A limit below the start depth, never met exactly, ends the split too.
    ProcessContext().quadTreeDepthLimit = -1;
    PQuadTreeNode flat;
    flat.Build(objects, 0, ProcessContext().quadTreeDepthLimit);
    EXPECT_TRUE(flat.IsLeaf());
    EXPECT_EQ(flat.GetStaticObjects().size(), objects.size());
}

TEST_F(QuadTreeTest, ALeafIsDrawnOnlyInsideTheViewDistance)
{
    struct Case {
        float x;
        size_t drawn;
    };
    for (const Case c : {Case{200.0f, 0}, Case{199.5f, 1}}) {
        SCOPED_TRACE(c.x);
        PQuadTreeNode root; // depth limit 0: the root is the leaf
        root.Build({Placed(c.x, 0)}, 0, ProcessContext().quadTreeDepthLimit);
        render_->drawingStatistics = 0;
        root.Render(&camera_, render_);
        EXPECT_EQ(Queued(), c.drawn);
        EXPECT_EQ(render_->drawingStatistics, static_cast<int32_t>(c.drawn));
    }
}

TEST_F(QuadTreeTest, OnlyVisibleCellsWithStaticObjectsDraw)
{
    ProcessContext().quadTreeDepthLimit = 1;
    PQuadTreeNode root;
    root.SetBounds({0, 0, 0}, {100, 100, 10});
    // In front of the camera (+x) and behind it (-x).
    root.Build({Placed(50, 20), Placed(50, -20), Placed(-50, 20)}, 0, ProcessContext().quadTreeDepthLimit);
    root.Render(&camera_, render_);
    EXPECT_EQ(Queued(), 2u);

    // A leaf holding only dynamic objects draws nothing.
    PQuadTreeNode dynamicOnly;
    dynamicOnly.Build({}, 0, ProcessContext().quadTreeDepthLimit);
    dynamicOnly.GetDynamicObjects().push_back(Placed(5, 0));
    dynamicOnly.Render(&camera_, render_);
    EXPECT_EQ(Queued(), 0u);
}

} // namespace
