// A drawable that goes while the render queue holds it (queued for the frame,
// or written into the buffer ring) leaves the queue as it goes: the frame
// draws what is left, with the counts of what is left.
#include "PDynamicBufferRing.h"
#include "PEffect.h"
#include "PFramePass.h"
#include "PRender.h"
#include "PRenderQueue.h"
#include "RenderTestSupport.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class QueuedDrawableLifetime : public RenderTest {
  protected:
    PRenderQueue& Queue() { return *render_->RenderQueue(); }
    PDynamicBufferRing& Ring() { return *Queue().GetRing(); }
    void Delete(CPGameObject* object)
    {
        std::erase_if(scene_.objects, [object](const auto& o) { return o.get() == object; });
    }

    CPMaterial stone_{ProcessContext().objects, nullptr, 0, {}, {}};
    TestScene scene_;
};

TEST_F(QueuedDrawableLifetime, ADrawableThatGoesLeavesTheFrameAndTheRing)
{
    render_->SetDefaultStates(); // the screen camera, which draws every type below it
    CPGameObject* gone = scene_.Mesh("gone", 4, &stone_);
    CPGameObject* kept = scene_.Mesh("kept", 3, &stone_);
    CPGameObject* fixed = scene_.Mesh("fixed", 5, &stone_, nullptr, true);
    ASSERT_TRUE(render_->LockDynamicRing());
    Queue().FillDynamicBuffers(gone);
    Queue().FillDynamicBuffers(kept);
    render_->UnlockDynamicRing();
    ASSERT_EQ(Ring().AppendedCount(), 2u);
    // Queued twice, as a script may queue an object twice in a frame.
    for (CPGameObject* o : {gone, kept, fixed, gone})
        Queue().AddObject(o);
    CPIVBlock* block = Queue().FindBlock(&stone_);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->GetObjects().size(), 4u);
    ASSERT_EQ(block->vertexCount, 11u);

    const PRenderable* keptMesh = TestScene::MeshOf(kept);
    const PRenderable* fixedMesh = TestScene::MeshOf(fixed);
    Delete(gone);
    EXPECT_EQ(block->GetObjects(),
              (std::vector<PRenderable*>{TestScene::MeshOf(kept), TestScene::MeshOf(fixed)}));
    EXPECT_EQ(block->vertexCount, 3u);
    EXPECT_EQ(block->indexCount, 3u);
    EXPECT_EQ(Ring().AppendedCount(), 1u);
    EXPECT_NE(Ring().Find(keptMesh), nullptr);

    // A static drawable added no counts and takes none away.
    Delete(fixed);
    EXPECT_EQ(block->GetObjects(), std::vector<PRenderable*>{TestScene::MeshOf(kept)});
    EXPECT_EQ(block->vertexCount, 3u);

    ASSERT_TRUE(render_->RenderFrame(1.0f / 30.0f));
    ASSERT_FALSE(render_->FramePass()->LastFrame().empty());
    for (const FrameDrawPass::Drawn& d : render_->FramePass()->LastFrame()) {
        EXPECT_EQ(d.renderable, keptMesh);
        EXPECT_NE(d.renderable, fixedMesh);
    }
}

} // namespace
