// A cached mesh as the device draws it, on Mesa's software renderer: a
// see-through pane, drawn from its cached buffers, lays its colour over what
// lies behind it once.
#include "PCamera.h"
#include "PRenderQueue.h"
#include "RenderTestSupport.h"
#include "SceneTestSupport.h"
#include "raster_painter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

class CachedMeshPixels : public RenderTest {
  protected:
    void TearDown() override
    {
        scene_.objects.clear();
        RenderTest::TearDown();
    }
    TestScene scene_;
};

TEST_F(CachedMeshPixels, ASeeThroughPaneIsLaidOverWhatLiesBehindItOnce)
{
    // Half-opaque red, unlit, both sides.
    WriteFile("data/effects/glass.fx",
              "technique Main { pass P0 { Lighting = false; FogEnable = false; CullMode = None; "
              "AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; "
              "ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; "
              "AlphaArg1[0] = TFactor; TextureFactor = 0x80ff0000; } }\n");
    render_->SetDefaultStates();
    CPPerspectiveCamera view;
    view.eye = {0, -40, 5};
    view.target = {0, 0, 5};
    view.viewDirty = view.projectionDirty = 1;
    render_->SetCamera(16, &view);
    CurrentViewCamera = &view;

    // A pane of 10 x 10 facing the eye, drawn from the buffers cached under
    // its name.
    CPGameObject* pane = scene_.Mesh("pane", 4, GetMaterialManager()->GetMaterial(0, "glass.fx", {}));
    CPRenderObject* own = TestScene::MeshOf(pane);
    const float corners[4][2] = {{-5, 0}, {5, 0}, {5, 10}, {-5, 10}};
    for (int i = 0; i < 4; ++i) {
        MeshVertex& v = own->GetVertexList()[i];
        v.x = corners[i][0], v.y = 0, v.z = corners[i][1];
        v.diffuse = 0xFFFFFFFFu;
    }
    own->GetSourceVertexList() = own->GetVertexList();
    CPRenderObject proto(pane);
    proto.CopyFrom(own);
    proto.SetStatic(true);
    proto.SetStaticBufferName("pane.p3d");
    auto cached = std::make_unique<CPRenderObject>(pane);
    cached->CopyFrom(&proto);
    pane->SetRenderObject(std::move(cached), kRenderMesh);
    pane->UpdateTransform();

    std::string error;
    auto painter = raster::Painter::Make(static_cast<int>(g_EngineSettings.ScreenWidth),
                                         static_cast<int>(g_EngineSettings.ScreenHeight), &error);
    ASSERT_TRUE(painter) << error;
    device_->SetPainter(painter.get());
    render_->BeginFrame();
    render_->RenderQueue()->AddObjectTree(pane);
    ASSERT_TRUE(render_->RenderFrame(0.02f));
    device_->SetPainter(nullptr);
    ASSERT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
    painter->Paint();
    const raster::Picture& picture = painter->Presented();
    ASSERT_GT(picture.width, 0);

    // What the frame was cleared to, and the pane over it: half of each.
    const uint32_t behind = picture.At(0, 0);
    auto channel = [](uint32_t c, int shift) { return static_cast<int>(c >> shift & 0xFF); };
    size_t pane_pixels = 0, once = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const uint32_t c = picture.At(x, y);
            if (c == behind)
                continue;
            ++pane_pixels;
            bool blended = true;
            for (const auto& [shift, over] : {std::pair{16, 255}, {8, 0}, {0, 0}}) {
                const int want = (channel(behind, shift) * 127 + over * 128) / 255;
                blended = blended && std::abs(channel(c, shift) - want) <= 2;
            }
            once += blended;
        }
    EXPECT_GT(pane_pixels, static_cast<size_t>(picture.width * picture.height / 50)) << "the pane is seen";
    EXPECT_GT(once, pane_pixels * 9 / 10)
        << "laid over once: " << std::hex << picture.At(picture.width / 2, picture.height / 2) << " over "
        << behind;
}

} // namespace
