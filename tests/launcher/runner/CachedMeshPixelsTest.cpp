// Frames of small scenes as the device draws them, on Mesa's software
// renderer: a see-through pane, drawn from its cached buffers, lays its
// colour over what lies behind it once; the interface is laid over the
// finished scene.
#include "PCamera.h"
#include "PFramePass.h"
#include "PLauncherContext.h"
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
    void SetUp() override
    {
        RenderTest::SetUp();
        scene_.render = render_;
    }
    void TearDown() override
    {
        scene_.objects.clear();
        RenderTest::TearDown();
    }
    // The main view looks along +y at the origin from 40 away.
    void LookAlongY()
    {
        view_.eye = {0, -40, 5};
        view_.target = {0, 0, 5};
        view_.viewDirty = view_.projectionDirty = 1;
        render_->SetCamera(16, &view_);
        ProcessContext().viewCamera = &view_;
    }
    // Paints one frame of the objects and returns its picture.
    raster::Picture Paint(std::initializer_list<CPGameObject*> objects)
    {
        std::string error;
        auto painter =
            raster::Painter::Make(static_cast<int>(ProcessContext().settings.ScreenWidth),
                                  static_cast<int>(ProcessContext().settings.ScreenHeight), &error);
        EXPECT_TRUE(painter) << error;
        if (!painter)
            return {};
        device_->SetPainter(painter.get());
        render_->BeginFrame();
        for (CPGameObject* o : objects)
            render_->RenderQueue()->AddObjectTree(o);
        EXPECT_TRUE(render_->RenderFrame(0.02f));
        device_->SetPainter(nullptr);
        EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
        painter->Paint();
        return painter->Presented();
    }

    TestScene scene_;
    CPPerspectiveCamera view_{ProcessContext()};
};

int Channel(uint32_t c, int shift)
{
    return static_cast<int>(c >> shift & 0xFF);
}

TEST_F(CachedMeshPixels, ASeeThroughPaneIsLaidOverWhatLiesBehindItOnce)
{
    // Half-opaque red, unlit, both sides.
    WriteFile("data/effects/glass.fx",
              "technique Main { pass P0 { Lighting = false; FogEnable = false; CullMode = None; "
              "AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha; "
              "ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; "
              "AlphaArg1[0] = TFactor; TextureFactor = 0x80ff0000; } }\n");
    render_->SetDefaultStates();
    LookAlongY();

    // A pane of 10 x 10 facing the eye, drawn from the buffers cached under
    // its name.
    CPGameObject* pane = scene_.Mesh("pane", 4, state_->Context().materials->GetMaterial(0, "glass.fx", {}));
    CPRenderObject* own = TestScene::MeshOf(pane);
    const float corners[4][2] = {{-5, 0}, {5, 0}, {5, 10}, {-5, 10}};
    for (int i = 0; i < 4; ++i) {
        MeshVertex& v = own->GetVertexList()[i];
        v.x = corners[i][0], v.y = 0, v.z = corners[i][1];
        v.diffuse = 0xFFFFFFFFu;
    }
    own->GetSourceVertexList() = own->GetVertexList();
    CPRenderObject proto(ProcessContext(), ProcessContext(), pane);
    proto.CopyFrom(own);
    proto.SetStatic(true);
    proto.SetStaticBufferName("pane.p3d");
    auto cached = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), pane);
    cached->CopyFrom(&proto);
    pane->SetRenderObject(std::move(cached), kRenderMesh);
    pane->UpdateTransform();

    const raster::Picture picture = Paint({pane});
    ASSERT_GT(picture.width, 0);

    // What the frame was cleared to, and the pane over it: half of each.
    const uint32_t behind = picture.At(0, 0);
    auto channel = Channel;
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

// A see-through box of the interface over the whole screen, in front of an
// opaque wall: where the wall is, the box's blue lies over the wall's red,
// not over what the frame was cleared to (the interface draws after the
// world, whatever its depth).
TEST_F(CachedMeshPixels, TheInterfaceIsLaidOverTheScene)
{
    WriteFile("data/effects/wall.fx",
              "technique Main { pass P0 { Lighting = false; FogEnable = false; CullMode = None; "
              "ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; TextureFactor = 0xffff0000; } }\n");
    WriteFile("data/effects/box.fx",
              "technique Screen { pass P0 { Lighting = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; "
              "DestBlend = InvSrcAlpha; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; "
              "AlphaOp[0] = SelectArg1; AlphaArg1[0] = TFactor; TextureFactor = 0x800000ff; } }\n");
    render_->SetDefaultStates();
    LookAlongY();
    const float w = ProcessContext().settings.ScreenWidth, h = ProcessContext().settings.ScreenHeight;
    auto square = [](CPGameObject* o, const float(&corners)[4][3]) {
        CPRenderObject* mesh = TestScene::MeshOf(o);
        for (int i = 0; i < 4; ++i) {
            MeshVertex& v = mesh->GetVertexList()[i];
            v.x = corners[i][0], v.y = corners[i][1], v.z = corners[i][2];
            v.diffuse = 0xFFFFFFFFu;
        }
        mesh->GetSourceVertexList() = mesh->GetVertexList();
        o->UpdateTransform();
    };
    CPGameObject* wall = scene_.Mesh("wall", 4, state_->Context().materials->GetMaterial(0, "wall.fx", {}));
    square(wall, {{-5, 0, 0}, {5, 0, 0}, {5, 0, 10}, {-5, 0, 10}});
    CPGameObject* box = scene_.Mesh(
        "box", 4, state_->Context().materials->GetMaterial(FrameDrawPass::kScreenCamera, "box.fx", {}));
    square(box, {{0, 0, 0}, {w, 0, 0}, {w, h, 0}, {0, h, 0}});

    const raster::Picture picture = Paint({box, wall});
    ASSERT_GT(picture.width, 0);
    const uint32_t middle = picture.At(picture.width / 2, picture.height / 2);
    EXPECT_NEAR(Channel(middle, 16), 255 * 127 / 255, 2) << std::hex << middle;
    EXPECT_NEAR(Channel(middle, 8), 0, 2) << std::hex << middle;
    EXPECT_NEAR(Channel(middle, 0), 255 * 128 / 255, 2) << std::hex << middle;
    EXPECT_NE(picture.At(0, 0), middle) << "the wall does not fill the screen";
}

} // namespace
