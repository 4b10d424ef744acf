/*
 * Exercises the render queue and its dynamic buffer ring. AddObject files each drawable into a
 * per-material block; the blocks persist across BeginFrame, while each frame's lists and counts
 * restart. Tree walks honour visibility and an optional pass filter, and lights go to the
 * renderer's light array. FillDynamicBuffers appends each reachable mesh once into the locked
 * ring. Other tests drive the ring directly, covering pair rotation, lock flags, capacity, the
 * 16-bit base-vertex limit, reporting of failed locks, and rebuilding after a lost device.
 */
#include "PDynamicBufferRing.h"
#include "PEffect.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "RenderTestSupport.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using d3d_standin::Call;

class RenderQueueTest : public RenderTest {
  protected:
    PRenderQueue& Queue() { return *render_->RenderQueue(); }
    PDynamicBufferRing& Ring() { return *Queue().GetRing(); }

    // Stone and glass differ in their third constructor argument, which is the value the block
    // sort test expects to order by.
    CPMaterial stone_{ProcessContext().objects, nullptr, 0, {}, {}};
    CPMaterial glass_{ProcessContext().objects, nullptr, 5, {}, {}};
    TestScene scene_;
};

// Reads n 16-bit indices starting at element from out of the buffer's bytes; the caller must keep
// from + n inside the buffer.
std::vector<uint16_t> IndicesOf(IDirect3DIndexBuffer9* ib, size_t from, size_t n)
{
    const auto* p = reinterpret_cast<const uint16_t*>(ib->Bytes().data());
    return {p + from, p + from + n};
}

TEST_F(RenderQueueTest, ObjectsOfOneMaterialShareABlockAndStaticOnesAddNoCounts)
{
    CPGameObject* a = scene_.Mesh("a", 4, &stone_);
    CPGameObject* b = scene_.Mesh("b", 3, &stone_);
    CPGameObject* fixed = scene_.Mesh("fixed", 5, &stone_, nullptr, true);
    CPGameObject* other = scene_.Mesh("other", 3, &glass_);
    for (CPGameObject* o : {a, b, fixed, other})
        Queue().AddObject(o);

    // Stone counts 4 + 3 = 7 vertices and 6 + 3 = 9 indices. The static mesh is listed in the
    // block but adds nothing to either count.
    ASSERT_EQ(Queue().GetFrameBlocks().size(), 2u);
    CPIVBlock* block = Queue().FindBlock(&stone_);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetObjects().size(), 3u);
    EXPECT_EQ(block->vertexCount, 7u);
    EXPECT_EQ(block->indexCount, 9u);
    EXPECT_EQ(block->GetTypeName(), "CPIVBlock");

    // Blocks stay across frames; only their lists and counts start again.
    Queue().BeginFrame();
    EXPECT_TRUE(Queue().GetFrameBlocks().empty());
    // GetBlockCount counts every block ever made, while the frame list holds only this frame's
    // blocks.
    EXPECT_EQ(Queue().GetBlockCount(), 2u);
    EXPECT_TRUE(block->GetObjects().empty());
    EXPECT_EQ(block->vertexCount, 0u);
    Queue().AddObject(b);
    // Re-queueing reuses the block made in the earlier frame.
    EXPECT_EQ(Queue().FindBlock(&stone_), block);
    EXPECT_EQ(block->vertexCount, 3u);
    // A drawable without a game object of its own is filed the same way.
    Queue().AddRenderable(TestScene::MeshOf(a));
    // The 3 vertices already queued plus a's 4 give 7.
    EXPECT_EQ(block->vertexCount, 7u);
    EXPECT_EQ(block->GetObjects().size(), 2u);
}

// Each drawable goes to the block of the material it has when it is queued,
// whichever material the drawable before it had.
TEST_F(RenderQueueTest, EachDrawableGoesToTheBlockOfItsOwnMaterial)
{
    CPGameObject* a = scene_.Mesh("a", 4, &stone_);
    CPGameObject* b = scene_.Mesh("b", 3, &glass_);
    CPGameObject* c = scene_.Mesh("c", 5, &stone_);
    CPGameObject* bare = scene_.Mesh("bare", 2, nullptr);
    for (CPGameObject* o : {a, b, c, bare, a})
        Queue().AddObject(o);
    CPIVBlock* stone = Queue().FindBlock(&stone_);
    CPIVBlock* glass = Queue().FindBlock(&glass_);
    CPIVBlock* none = Queue().FindBlock(nullptr);
    ASSERT_TRUE(stone && glass && none);
    // Mesh a is queued twice, so stone counts 4 + 5 + 4 = 13. A repeat is counted again, and the
    // null material gets a block of its own.
    EXPECT_EQ(stone->vertexCount, 13u);
    EXPECT_EQ(glass->vertexCount, 3u);
    EXPECT_EQ(none->vertexCount, 2u);
    EXPECT_EQ(Queue().GetFrameBlocks().size(), 3u);

    // A drawable given another material since goes to that one's block.
    Queue().BeginFrame();
    Queue().AddObject(a);
    TestScene::MeshOf(a)->SetMaterial(&glass_);
    Queue().AddObject(a);
    // Each block counts a's 4 vertices once, and only these two blocks are in the frame.
    EXPECT_EQ(stone->vertexCount, 4u);
    EXPECT_EQ(glass->vertexCount, 4u);
    EXPECT_EQ(Queue().GetFrameBlocks().size(), 2u);
}

// A frame's blocks are drawn by material type, then in the order their blocks
// were first made, whatever order the frame queued them in.
TEST_F(RenderQueueTest, BlocksSortByMaterialTypeThenByWhenTheyWereMade)
{
    CPMaterial slate{ProcessContext().objects, nullptr, 0, {}, {}};
    CPGameObject* a = scene_.Mesh("a", 4, &stone_);
    CPGameObject* b = scene_.Mesh("b", 3, &glass_);
    CPGameObject* c = scene_.Mesh("c", 5, &slate);
    // Lists the materials of this frame's blocks in the order they would be drawn.
    const auto materials = [&] {
        std::vector<const CPMaterial*> out;
        for (const CPIVBlock* block : Queue().SortedFrameBlocks())
            out.push_back(block->GetMaterial());
        return out;
    };
    for (CPGameObject* o : {a, b, c})
        Queue().AddObject(o);
    // Stone and slate share the lower type value, and stone's block was made first, so it leads;
    // glass comes last.
    EXPECT_EQ(materials(), (std::vector<const CPMaterial*>{&stone_, &slate, &glass_}));
    Queue().BeginFrame();
    for (CPGameObject* o : {c, b, a})
        Queue().AddObject(o);
    // Reversing the queue order changes nothing, because the block creation order was fixed in the
    // first frame.
    EXPECT_EQ(materials(), (std::vector<const CPMaterial*>{&stone_, &slate, &glass_}));
}

TEST_F(RenderQueueTest, VisibilityAndThePassFilterDecideWhatATreeQueues)
{
    CPGameObject* root = scene_.Mesh("root", 3, &stone_);
    CPGameObject* child = scene_.Mesh("child", 3, &stone_, root);
    CPGameObject* grandchild = scene_.Mesh("grandchild", 3, &stone_, child);
    // Returns the size of the stone block's list, then starts a new frame so that each check
    // begins empty.
    auto queued = [&] {
        CPIVBlock* block = Queue().FindBlock(&stone_);
        const size_t n = block ? block->GetObjects().size() : 0;
        Queue().BeginFrame();
        return n;
    };

    Queue().AddObjectTree(root);
    EXPECT_EQ(queued(), 3u);

    // An invisible parent hides its visible children from the tree walk, but
    // a child queued on its own is drawn.
    child->SetVisible(false);
    Queue().AddObjectTree(root);
    // Only root is queued, because child is hidden and so grandchild is never reached.
    EXPECT_EQ(queued(), 1u);
    Queue().AddObject(grandchild);
    EXPECT_EQ(queued(), 1u);
    child->SetVisible(true);

    // With the filter on, an unmarked parent hides its marked children.
    bool filter = true;
    // The queue keeps a pointer to the filter value. Flipping filter to false below takes effect
    // without calling SetPassFilter again.
    Queue().SetPassFilter(&filter);
    child->SetPassMark(false);
    Queue().AddObjectTree(root);
    // The unmarked child hides itself and grandchild, which leaves only root.
    EXPECT_EQ(queued(), 1u);
    filter = false;
    Queue().AddObjectTree(root);
    EXPECT_EQ(queued(), 3u);
    // The queue's pointer is cleared before the local filter goes out of scope.
    Queue().SetPassFilter(nullptr);
}

TEST_F(RenderQueueTest, TheThirtyFirstLightOfAFrameIsDropped)
{
    for (int i = 0; i < 31; ++i)
        Queue().AddObject(scene_.Light("light", static_cast<float>(i)));
    EXPECT_EQ(render_->lightCount, 30);
    EXPECT_FLOAT_EQ(render_->lights[29].Position.x, 29.0f);
    EXPECT_TRUE(Queue().GetFrameBlocks().empty());

    // A count gone below zero takes no light.
    render_->lightCount = -1;
    Queue().AddObject(scene_.Light("stray", 0.0f));
    EXPECT_EQ(render_->lightCount, -1);
}

TEST_F(RenderQueueTest, AFillAppendsAMeshReachedTwiceOnce)
{
    // The instance outlives the root that lists it.
    CPGameObject* child = scene_.Mesh("child", 4, &stone_);
    CPGameObject* root = scene_.Mesh("root", 3, &stone_);
    root->AddChild(child);
    CPGameObject* unmarked = scene_.Mesh("unmarked", 3, &stone_, root);
    unmarked->SetPassMark(false);
    scene_.Mesh("fixed", 3, &stone_, root, true); // draws from its cached buffers
    // Root lists itself as an instance, and it is still appended only once.
    root->AddInstance(root, 0);
    root->AddInstance(child, 50); // the same mesh again through an instance

    // The fill writes into the ring, so the renderer must hold it locked.
    ASSERT_TRUE(render_->LockDynamicRing());
    Queue().FillDynamicBuffers(root);
    render_->UnlockDynamicRing();

    // Only root (3 vertices) and child (4 vertices) are appended: the unmarked and static meshes
    // are skipped, and the base ends at 3 + 4 = 7.
    EXPECT_EQ(Ring().AppendedCount(), 2u);
    EXPECT_EQ(Ring().GetBaseVertex(), 7);
    const auto* placement = Ring().Find(TestScene::MeshOf(child));
    ASSERT_NE(placement, nullptr);
    EXPECT_EQ(placement->pair, 0);
    EXPECT_EQ(placement->baseVertex, 3);
    EXPECT_EQ(placement->firstIndex, 3);
    EXPECT_EQ(Ring().Find(TestScene::MeshOf(unmarked)), nullptr);
    // The second mesh's indices are offset by the first one's vertex count.
    EXPECT_EQ(IndicesOf(Ring().GetIndexBuffer(0), 0, 9), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
    EXPECT_TRUE(Log().Errors().empty());
}

TEST_F(RenderQueueTest, RingLocksInTurnAndOncePerUnlock)
{
    // The ring has three pairs, with 64 vertices and 192 indices each.
    PDynamicBufferRing ring(ProcessContext().objects, ProcessContext(), device_, 3, 64, 192);
    std::vector<int> pairs;
    EXPECT_TRUE(ring.Lock(0, 0, true, -1));
    EXPECT_FALSE(ring.Lock(0, 0, true, -1)); // already locked
    ring.Unlock(true);
    pairs.push_back(ring.GetCurrent());
    ring.Unlock(true); // not locked: does not move on
    pairs.push_back(ring.GetCurrent());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(ring.Lock(0, 0, true, -1));
        ring.Unlock(true);
        pairs.push_back(ring.GetCurrent());
    }
    // Each unlock of a locked ring moves to the next pair and wraps after pair 2. The unlock
    // without a lock leaves the pair at 1.
    EXPECT_EQ(pairs, (std::vector<int>{1, 1, 2, 0, 1}));

    // The last argument selects pair 1 directly, and unlocking still advances past it to pair 2.
    ASSERT_TRUE(ring.Lock(0, 0, true, 1));
    EXPECT_EQ(ring.GetCurrent(), 1);
    EXPECT_TRUE(ring.GetVertexBuffer(1)->Locked());
    ring.Unlock(true);
    EXPECT_FALSE(ring.GetVertexBuffer(1)->Locked());
    EXPECT_EQ(ring.GetCurrent(), 2);

    // Discarding locks outside append mode, keeping ones in it.
    std::vector<uint32_t> flags;
    for (const auto& r : CallsOf({Call::LockVertexBuffer}))
        flags.push_back(r.c);
    EXPECT_EQ(flags.back(), D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    // In append mode the lock drops the discard flag, so contents already written are kept.
    ring.appendMode = 1;
    ASSERT_TRUE(ring.Lock(0, 0, true, -1));
    ring.Unlock(true);
    EXPECT_EQ(CallsOf({Call::LockVertexBuffer}).back().c, D3DLOCK_NOSYSLOCK);
    EXPECT_TRUE(Log().Errors().empty());
}

TEST_F(RenderQueueTest, AppendWritesEachMeshOnceWhenItFits)
{
    // The ring has two pairs, each with room for 8 vertices and 12 indices.
    PDynamicBufferRing ring(ProcessContext().objects, ProcessContext(), device_, 2, 8, 12);
    CPRenderObject* first = TestScene::MeshOf(scene_.Mesh("first", 4, &stone_));
    CPRenderObject* second = TestScene::MeshOf(scene_.Mesh("second", 3, &stone_));
    CPRenderObject* empty = TestScene::MeshOf(scene_.Mesh("empty", 0, &stone_));
    CPRenderObject* big = TestScene::MeshOf(scene_.Mesh("big", 5, &stone_));

    EXPECT_FALSE(ring.AppendMesh(first)); // nothing locked
    ASSERT_TRUE(ring.Lock(0, 0, true, -1));
    EXPECT_TRUE(ring.AppendMesh(first));
    // A repeat of an appended mesh is refused, as is a mesh with no vertices.
    EXPECT_FALSE(ring.AppendMesh(first));
    EXPECT_FALSE(ring.AppendMesh(empty));
    EXPECT_TRUE(ring.AppendMesh(second));
    EXPECT_FALSE(ring.AppendMesh(big)); // 7 + 5 vertices past the 8 locked
    EXPECT_EQ(ring.GetVerticesWritten(), 7);
    EXPECT_EQ(ring.GetIndicesWritten(), 9);
    ring.Unlock(true);
    // The first mesh's six indices are followed by the second mesh's 0, 1, 2 offset by its base of
    // 4.
    EXPECT_EQ(IndicesOf(ring.GetIndexBuffer(0), 0, 9), (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6}));
    const auto* vertices = reinterpret_cast<const MeshVertex*>(ring.GetVertexBuffer(0)->Bytes().data());
    EXPECT_FLOAT_EQ(vertices[6].x, 2.0f);

    // A lock of fewer vertices than the buffer holds limits what fits.
    ASSERT_TRUE(ring.Lock(3, 0, true, -1));
    ring.Reset();
    EXPECT_FALSE(ring.AppendMesh(first));
    EXPECT_TRUE(ring.AppendMesh(second));
    ring.Unlock(true);
}

TEST_F(RenderQueueTest, AppendStopsBeforeTheBaseVertexPassesSixteenBits)
{
    // Each index list is cut to 3 and the buffer holds 70000 vertices, so only the 16-bit base
    // limit can refuse a mesh.
    PDynamicBufferRing ring(ProcessContext().objects, ProcessContext(), device_, 1, 70000, 300);
    CPRenderObject* huge = TestScene::MeshOf(scene_.Mesh("huge", 65000, &stone_));
    huge->GetIndexList().resize(3);
    CPRenderObject* more = TestScene::MeshOf(scene_.Mesh("more", 600, &stone_));
    more->GetIndexList().resize(3);
    CPRenderObject* last = TestScene::MeshOf(scene_.Mesh("last", 536, &stone_));
    last->GetIndexList().resize(3);
    ASSERT_TRUE(ring.Lock(0, 0, true, -1));
    EXPECT_TRUE(ring.AppendMesh(huge));
    // 65000 + 600 = 65600 would pass 65536, so this mesh is refused even though the buffer has
    // room.
    EXPECT_FALSE(ring.AppendMesh(more)); // 65,600 vertices
    EXPECT_TRUE(ring.AppendMesh(last));  // exactly 65,536
    ring.Unlock(true);

    // Reset starts the next fill at base 0 with nothing appended.
    ring.Reset();
    EXPECT_EQ(ring.GetBaseVertex(), 0);
    EXPECT_EQ(ring.AppendedCount(), 0u);
    ASSERT_TRUE(ring.Lock(0, 0, true, -1));
    EXPECT_TRUE(ring.AppendMesh(huge));
    ring.Unlock(true);
}

TEST_F(RenderQueueTest, FailedLocksAreReportedAndLeaveNothingLocked)
{
    struct Case {
        Call call;
        const char* line;
    };
    // Each case makes one lock call fail with D3DERR_INVALIDCALL. The test expects no buffer to
    // stay locked, including the vertex buffer already locked when the index lock fails, and
    // exactly one report that carries the case's marker text.
    for (const Case& c :
         {Case{Call::LockVertexBuffer, "line 167"}, Case{Call::LockIndexBuffer, "line 190"}}) {
        SCOPED_TRACE(c.line);
        PDynamicBufferRing ring(ProcessContext().objects, ProcessContext(), device_, 2, 16, 16);
        // The report log is cleared so that only this case's report is counted.
        d3d_standin::ClearReportLog();
        Log().FailCall(c.call, 1, D3DERR_INVALIDCALL);
        EXPECT_FALSE(ring.Lock(0, 0, true, -1));
        EXPECT_FALSE(ring.IsLocked());
        EXPECT_FALSE(ring.GetVertexBuffer(0)->Locked());
        EXPECT_FALSE(ring.GetIndexBuffer(0)->Locked());
        const auto reports = d3d_standin::ReportLog();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].rfind("DXError if Render\\PIVertexBuffer on ", 0), 0u) << reports[0];
        EXPECT_NE(reports[0].find(c.line), std::string::npos) << reports[0];
        // The next lock works.
        EXPECT_TRUE(ring.Lock(0, 0, true, -1));
        ring.Unlock(true);
    }
}

TEST_F(RenderQueueTest, ALostDeviceTakesTheRingAndTheResetRemakesIt)
{
    CPGameObject* mesh = scene_.Mesh("mesh", 3, &stone_);
    ASSERT_TRUE(render_->LockDynamicRing());
    Queue().FillDynamicBuffers(mesh);
    render_->UnlockDynamicRing();
    Queue().AddObject(mesh);
    CPIVBlock* block = Queue().FindBlock(&stone_);
    // The block is marked ready so that the test can see the reset clear the flag.
    block->ready = 1;
    EXPECT_GT(device_->DefaultPoolResources(), 0);

    D3DPRESENT_PARAMETERS params;
    Log().LoseDevice();
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    ASSERT_EQ(ResetDevice(ProcessContext(), device_, &params), D3D_OK);
    // After the reset the block must be prepared again, the appended list is empty, and the ring
    // holds new buffers.
    EXPECT_EQ(block->ready, 0);
    EXPECT_EQ(Ring().AppendedCount(), 0u); // the contents went with the buffers
    EXPECT_NE(Ring().GetVertexBuffer(0), nullptr);
    EXPECT_TRUE(Log().Errors().empty());
}

} // namespace
