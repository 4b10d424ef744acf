// A verdict of an earlier frame is kept only while everything it was made
// on is the same: each part changed alone makes the view read the draw anew.
// Also a picture asked of a record that no longer holds the frame's draws.
#include "FrameViewFixture.h"

#include <functional>
#include <utility>

namespace {

class FrameViewMemo : public FrameViewAttribution {
  protected:
    // The listed calls again, from the device state as it is after
    // `change`, on a log of their own.
    void Again(FrameView* view, const std::function<void()>& change = {})
    {
        device_->Standin().ClearLog();
        device_->BeginScene();
        if (change)
            change();
        DrawListedAgain(view);
    }
    // Bytes [first, first + n) of the vertex buffer moved up by dz, as a
    // lock that writes them where they were.
    void RewriteVertices(uint32_t first, uint32_t n, float dz)
    {
        void* data = nullptr;
        ASSERT_EQ(vertices_->Lock(first * sizeof(MeshVertex), n * sizeof(MeshVertex), &data, 0), D3D_OK);
        auto* v = static_cast<MeshVertex*>(data);
        for (uint32_t i = 0; i < n; ++i)
            v[i].z += dz;
        vertices_->Unlock();
    }
};

TEST_F(FrameViewMemo, EachPartOfWhatAVerdictWasMadeOnMakesItReadAnew)
{
    CPRenderObject* post = TestScene::MeshOf(post_);
    const uint32_t postVertices = static_cast<uint32_t>(post->GetVertexList().size());
    struct Case {
        const char* what;
        bool cached; // drawn under its owner's matrix, else written in world space
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the mesh's vertices, through its list", true,
         [&] {
             for (MeshVertex& v : post->GetVertexList())
                 v.x += 2;
         }},
        {"the mesh's indices, through its list", true,
         [&] { std::swap(post->GetIndexList()[0], post->GetIndexList()[1]); }},
        {"the buffer's bytes, rewritten where they were", true, [&] { RewriteVertices(0, postVertices, 3); }},
        {"the buffer's indices, rewritten where they were", false,
         [&] {
             void* data = nullptr;
             ASSERT_EQ(indices_->Lock(0, 4, &data, 0), D3D_OK);
             auto* i = static_cast<uint16_t*>(data);
             std::swap(i[0], i[1]);
             indices_->Unlock();
         }},
        {"the owner's world matrix", false,
         [&] {
             post_->SetPosition({6, -7, 0});
             post_->UpdateTransform();
         }},
        {"the device's world matrix", false,
         [&] {
             D3DXMATRIX moved;
             D3DXMatrixTranslation(&moved, 0, 0, 3);
             device_->SetTransform(D3DTS_WORLD, &moved);
         }},
        {"the device's world matrix, all zeros", false,
         [&] {
             D3DXMATRIX zero;
             D3DXMatrixScaling(&zero, 0, 0, 0);
             zero._44 = 0;
             device_->SetTransform(D3DTS_WORLD, &zero);
         }},
        {"the device's world matrix, for a cached mesh", true,
         [&] {
             D3DXMATRIX moved = post_->GetWorldMatrix();
             moved._43 += 3;
             device_->SetTransform(D3DTS_WORLD, &moved);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        post_->SetPosition({4, -7, 0});
        post_->UpdateTransform();
        FrameView view;
        Frame({c.cached ? Cached({{post_}}) : Written({{post_}})}, &view);
        ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
        // Drawn again unchanged: the same verdict.
        Again(&view);
        ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
        Again(&view, c.change);
        EXPECT_EQ(Draws(view, DrawKind::Scenery), 0u);
        EXPECT_EQ(Draws(view, DrawKind::Other), 1u);
        // The mesh's lists as they were, for the next case.
        if (&c == &cases[0])
            for (MeshVertex& v : post->GetVertexList())
                v.x -= 2;
        if (&c == &cases[1])
            std::swap(post->GetIndexList()[0], post->GetIndexList()[1]);
    }
}

// Indices copied into the log (their buffer rewritten after the draw) are
// read whole every time, though the vertices beside them are still held
// where they were.
TEST_F(FrameViewMemo, IndicesCopiedForAChangeAreReadWholeBesideHeldVertices)
{
    FrameView view;
    Frame({Cached({{post_}})}, &view);
    ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
    const uint32_t count = static_cast<uint32_t>(TestScene::MeshOf(post_)->GetIndexList().size());
    // Swaps the first two indices in the buffer.
    auto swapIndices = [&] {
        void* data = nullptr;
        ASSERT_EQ(indices_->Lock(0, count * sizeof(uint16_t), &data, 0), D3D_OK);
        auto* i = static_cast<uint16_t*>(data);
        std::swap(i[0], i[1]);
        indices_->Unlock();
    };
    // The right indices drawn, then rewritten twice (the same again).
    device_->Standin().ClearLog();
    device_->BeginScene();
    Send(meshDraws_.front());
    swapIndices();
    swapIndices();
    ShowAndRead(&view);
    ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
    // Wrong indices drawn, then put right after the draw.
    device_->Standin().ClearLog();
    device_->BeginScene();
    swapIndices();
    Send(meshDraws_.front());
    swapIndices();
    ShowAndRead(&view);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 0u);
    EXPECT_EQ(Draws(view, DrawKind::Other), 1u);
}

// A shadow flattened by the shadow pass's matrix is read anew when that
// matrix changes, to any other (all zeros too).
TEST_F(FrameViewMemo, AShadowIsReadAnewWhenTheFlatteningChanges)
{
    constexpr int kShadowPass = FrameDrawPass::kShadowCamera + FrameDrawPass::kShadowDrawn;
    D3DXMATRIX halved;
    D3DXMatrixScaling(&halved, 1, 1, 0.5f);
    const D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const std::pair<const char*, D3DXMATRIX> cases[] = {{"halved", halved}, {"all zeros", zero}};
    for (const auto& [name, changed] : cases) {
        SCOPED_TRACE(name);
        FrameView view;
        cast_.shadowMatrix = flatten_;
        DrawCall shadow = Written({{post_, kShadowPass}});
        shadow.extra = flatten_, shadow.hasExtra = true;
        Frame({shadow}, &view);
        ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
        Again(&view);
        ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
        cast_.shadowMatrix = changed;
        Again(&view);
        EXPECT_EQ(Draws(view, DrawKind::Scenery), 0u);
    }
}

// What is kept of the meshes stays bounded: a mesh no frame drew for 64
// reads is forgotten (looked at every 64th read), one drawn every frame is
// kept.
TEST_F(FrameViewMemo, AMeshNotDrawnLatelyIsForgotten)
{
    FrameView view;
    Frame(WholeScene(), &view); // read 1: the car, its wheel, the post
    const size_t all = view.KeptMeshes();
    ASSERT_GT(all, 1u);
    for (int read = 2; read <= 127; ++read)
        Frame({Cached({{post_}})}, &view);
    EXPECT_EQ(view.KeptMeshes(), all) << "last drawn 126 reads ago, not yet looked at again";
    Frame({Cached({{post_}})}, &view); // read 128
    EXPECT_EQ(view.KeptMeshes(), 1u);
    Frame({Cached({{post_}})}, &view);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 1u);
}

// The picture reads the draws from the record: with the record cleared since
// the frame was read, none of them is drawn (nor read past the record).
TEST_F(FrameViewMemo, APictureOfARecordClearedSinceDrawsNothingOfIt)
{
    FrameView view;
    Frame(WholeScene(), &view);
    const std::string whole = view.Svg(device_->Standin(), 640, 480);
    ASSERT_NE(whole.find("class=\"scenery\""), std::string::npos);
    device_->Standin().ClearLog();
    const std::string svg = view.Svg(device_->Standin(), 640, 480);
    for (const char* kind : {"class=\"scenery\"", "class=\"cars\"", "class=\"interface\"", "class=\"other\""})
        EXPECT_EQ(svg.find(std::string("<path ") + kind), std::string::npos) << kind;
}

// Every draw call of every record read counts, failed ones too.
TEST_F(FrameViewMemo, DrawCallsCountEveryDrawOfEveryRecordRead)
{
    FrameView view;
    Frame(WholeScene(), &view);
    EXPECT_EQ(view.DrawCalls(), 3u);
    device_->Standin().ClearLog();
    device_->Standin().FailCall(d3d_standin::Call::DrawPrimitiveUP, 1, D3DERR_INVALIDCALL);
    device_->BeginScene();
    Screen(0xFF000000u);
    Screen(0xFF000000u);
    device_->EndScene();
    view.Read(device_->Standin(), {}, {}, cast_);
    EXPECT_EQ(view.DrawCalls(), 5u);
    // The failed one is a call, not a draw of any kind.
    uint32_t draws = 0;
    for (const uint32_t n : view.DrawsByKind())
        draws += n;
    EXPECT_EQ(draws, 1u);
    EXPECT_EQ(Draws(view, DrawKind::Fade), 1u);
}

// A draw made before its frame sets any state has the state the last frame
// left: its picture is the one of the same draw with that state set anew.
TEST_F(FrameViewMemo, ADrawBeforeAnyStateOfItsFrameHasTheLastFramesState)
{
    const MeshVertex triangle[3] = {{-20, -20, 0, 0, 0, 1, 0xFF00FF00u, 0, 0, 0},
                                    {20, -20, 0, 0, 0, 1, 0xFF00FF00u, 0, 1, 0},
                                    {0, 20, 0, 0, 0, 1, 0xFF00FF00u, 0, 0, 1}};
    D3DXMATRIX view, projection, world;
    D3DXMatrixTranslation(&view, 3, 4, 0);
    D3DXMatrixIdentity(&projection);
    projection._11 = projection._22 = 0.02f, projection._33 = 0.01f, projection._43 = 0.5f;
    D3DXMatrixRotationZ(&world, 0.5f);
    auto draw = [&] { device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(MeshVertex)); };
    FrameView frames;
    device_->Standin().ClearLog();
    device_->BeginScene();
    device_->SetFVF(kMeshVertexFvf);
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_VIEW, &view);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    draw();
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    frames.Read(device_->Standin(), {}, {}, cast_);
    const std::string first = frames.Svg(device_->Standin(), 640, 480);
    ASSERT_NE(first.find("class=\"other\""), std::string::npos);
    // The next frame: other calls first, then the draw with no state set.
    device_->Standin().ClearLog();
    device_->BeginScene();
    for (int i = 0; i < 6; ++i)
        device_->SetRenderState(D3DRS_ZENABLE, TRUE);
    draw();
    device_->EndScene();
    device_->Present(nullptr, nullptr, nullptr, nullptr);
    frames.Read(device_->Standin(), {}, {}, cast_);
    EXPECT_EQ(frames.Svg(device_->Standin(), 640, 480), first);
}

} // namespace
