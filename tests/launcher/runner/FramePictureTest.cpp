// The frame's picture on small frames with known screen places: triangles
// clipped to the near plane and the screen before they are projected,
// painted far to near, and kept however thin as long as they can be seen.
#include "PFrameView.h"
#include "PMeshVertex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <regex>
#include <string>
#include <vector>

namespace {

class FramePicture : public ::testing::Test {
  protected:
    void SetUp() override
    {
        d3d_standin::DeviceConfig config;
        config.CaptureDraws = true;
        ASSERT_EQ(d3d_standin::CreateDevice(config, &device_), D3D_OK);
        Begin();
    }
    // A frame begun afresh, its log cleared.
    void Begin()
    {
        if (inScene_)
            device_->EndScene();
        device_->Standin().ClearLog();
        svg_.clear();
        inScene_ = true;
        // The eye at the origin looking along z; the near plane at depth 1,
        // the far one at 2, x and y to the screen's sides where they equal
        // the depth.
        D3DXMATRIX identity, projection;
        D3DXMatrixIdentity(&identity);
        projection = identity;
        projection._33 = 2.0f, projection._43 = -2.0f, projection._34 = 1.0f, projection._44 = 0.0f;
        device_->BeginScene();
        device_->SetTransform(D3DTS_VIEW, &identity);
        device_->SetTransform(D3DTS_WORLD, &identity);
        device_->SetTransform(D3DTS_PROJECTION, &projection);
        device_->SetFVF(kMeshVertexFvf);
    }
    void TearDown() override
    {
        if (device_)
            device_->Release();
    }
    void Draw(D3DPRIMITIVETYPE type, const std::vector<std::array<float, 3>>& points)
    {
        std::vector<MeshVertex> v(points.size());
        for (size_t i = 0; i < points.size(); ++i)
            v[i].x = points[i][0], v[i].y = points[i][1], v[i].z = points[i][2];
        const UINT primitives = type == D3DPT_LINELIST    ? static_cast<UINT>(points.size() / 2)
                                : type == D3DPT_LINESTRIP ? static_cast<UINT>(points.size() - 1)
                                                          : static_cast<UINT>(points.size() / 3);
        device_->DrawPrimitiveUP(type, primitives, v.data(), sizeof(MeshVertex));
    }
    // The picture's path data of each path of the class, in painting order.
    std::vector<std::string> Paths(const std::string& cssClass)
    {
        if (inScene_) {
            device_->EndScene();
            inScene_ = false;
            for (const auto& error : device_->Standin().Errors())
                ADD_FAILURE() << error.text;
            FrameView view;
            view.Read(device_->Standin(), {}, {}, FrameCast{});
            svg_ = view.Svg(device_->Standin(), 640, 480);
        }
        std::vector<std::string> out;
        const std::regex path("<path class=\"" + cssClass + "\" fill=\"[^\"]*\" d=\"([^\"]*)\"/>");
        for (auto it = std::sregex_iterator(svg_.begin(), svg_.end(), path); it != std::sregex_iterator();
             ++it)
            out.push_back((*it)[1]);
        return out;
    }

    IDirect3DDevice9* device_ = nullptr;
    bool inScene_ = false;
    std::string svg_;
};

TEST_F(FramePicture, ATriangleReachingBehindTheEyeIsCutAtTheNearPlane)
{
    // Two corners at depth 2, the third at the eye: the near plane at depth
    // 1 cuts both edges to it half-way, at the screen's middle height.
    Draw(D3DPT_TRIANGLELIST, {{0, -1, 2}, {1, -1, 2}, {0, 1, 0}});
    EXPECT_EQ(Paths("other"), (std::vector<std::string>{"M320.0 360.0L480.0 360.0L480.0 240.0L320.0 240.0Z"}))
        << svg_;
}

TEST_F(FramePicture, WhatLiesBeyondTheScreenOrTheFarPlaneIsCut)
{
    struct Case {
        const char* name;
        std::vector<std::array<float, 3>> triangle;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        // x from 0 to 4 at depth 2: the screen's right side at x = 2.
        {"past the right side",
         {{0, 0, 2}, {4, 0, 2}, {0, 1, 2}},
         {"M320.0 240.0L640.0 240.0L640.0 180.0L320.0 120.0Z"}},
        {"past the top",
         {{0, 0, 2}, {1, 0, 2}, {0, 4, 2}},
         {"M320.0 240.0L480.0 240.0L400.0 0.0L320.0 0.0Z"}},
        // One corner at depth 3: the far plane at 2 cuts its edges a third
        // and two thirds of the way.
        {"past the far plane",
         {{0, 0, 1.5f}, {0, 1, 3}, {1, 0, 1.5f}},
         {"M320.0 240.0L320.0 200.0L426.7 200.0L533.3 240.0Z"}},
        {"wholly behind the eye", {{0, 0, -2}, {1, 0, -2}, {0, 1, -2}}, {}},
        {"wholly beside the screen", {{3, 0, 1.5f}, {4, 0, 1.5f}, {3, 1, 1.5f}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Begin();
        Draw(D3DPT_TRIANGLELIST, c.triangle);
        EXPECT_EQ(Paths("other"), c.paths) << svg_;
    }
}

TEST_F(FramePicture, EachDrawIsPicturedThroughTheViewportItWasMadeIn)
{
    // The same triangle over the whole screen, then through its right half;
    // a viewport the device refused leaves the one before it.
    const std::vector<std::array<float, 3>> triangle = {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}};
    Draw(D3DPT_TRIANGLELIST, triangle);
    const D3DVIEWPORT9 right{320, 0, 320, 480, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&right), D3D_OK);
    Draw(D3DPT_TRIANGLELIST, triangle);
    device_->Standin().FailCall(d3d_standin::Call::SetViewport, 1, D3DERR_INVALIDCALL);
    const D3DVIEWPORT9 left{0, 0, 320, 480, 0.0f, 1.0f};
    ASSERT_NE(device_->SetViewport(&left), D3D_OK);
    Draw(D3DPT_TRIANGLELIST, triangle);
    const std::string whole = "M320.0 240.0L480.0 240.0L320.0 120.0Z",
                      half = "M480.0 240.0L560.0 240.0L480.0 120.0Z";
    EXPECT_EQ(Paths("other"), (std::vector<std::string>{whole + half + half})) << svg_;
}

TEST_F(FramePicture, ThinLinesStayAndPointsGo)
{
    // An upright line (no width) and a level one (no height) are seen; a
    // triangle that falls on one point is not.
    Draw(D3DPT_LINELIST, {{0, -1, 2}, {0, 1, 2}, {-1, 0, 2}, {1, 0, 2}});
    Draw(D3DPT_TRIANGLELIST, {{0.5f, 0.5f, 2}, {0.5f, 0.5f, 2}, {0.5f, 0.5f, 2}});
    EXPECT_EQ(Paths("lines"), (std::vector<std::string>{"M320.0 360.0L320.0 120.0M160.0 240.0L480.0 240.0"}))
        << svg_;
    EXPECT_TRUE(Paths("other").empty()) << svg_;
    // A strip of lines: each point joined to the next.
    Begin();
    Draw(D3DPT_LINESTRIP, {{0, -1, 2}, {0, 1, 2}, {1, 0, 2}});
    EXPECT_EQ(Paths("lines"), (std::vector<std::string>{"M320.0 360.0L320.0 120.0M320.0 120.0L480.0 240.0"}))
        << svg_;
}

TEST_F(FramePicture, TheNearSurfaceIsPaintedOverTheFarOne)
{
    // Drawn near first, then far: the picture paints the far one first.
    Draw(D3DPT_TRIANGLELIST, {{0, 0, 1.2f}, {1, 0, 1.2f}, {0, 1, 1.2f}});
    Draw(D3DPT_TRIANGLELIST, {{0, 0, 1.8f}, {1, 0, 1.8f}, {0, 1, 1.8f}});
    const std::vector<std::string> paths = Paths("other");
    ASSERT_EQ(paths.size(), 1u) << svg_;
    EXPECT_EQ(paths[0], "M320.0 240.0L497.8 240.0L320.0 106.7ZM320.0 240.0L586.7 240.0L320.0 40.0Z") << svg_;
}

} // namespace

namespace {

TEST_F(FramePicture, SurfacesTurnedFromTheEyeAreDarker)
{
    // Facing the eye: the kind's own colour; turned away (normal
    // (-0.1, -0.35, 0.25), 0.55 + 0.45 x 0.566 = 0.8): eight tenths of it.
    Draw(D3DPT_TRIANGLELIST, {{0, 0, 1.5f}, {1, 0, 1.5f}, {0, 1, 1.5f}});
    Draw(D3DPT_TRIANGLELIST, {{0, 0, 1.2f}, {0.5f, 0, 1.4f}, {0, 0.5f, 1.9f}});
    Paths("other");
    EXPECT_NE(svg_.find("<path class=\"other\" fill=\"#a0522d\" d="), std::string::npos) << svg_;
    EXPECT_NE(svg_.find("<path class=\"other\" fill=\"#804224\" d="), std::string::npos) << svg_;
}

// Triangles drawn from a vertex buffer are pictured where the same drawn
// from memory are: the vertex count follows from the primitive type and
// count.
TEST_F(FramePicture, TrianglesFromABufferArePicturedAsFromMemory)
{
    const std::vector<std::array<float, 3>> points = {{-0.5f, -0.5f, 1.5f}, {0.5f, -0.5f, 1.5f},
                                                      {0.0f, 0.5f, 1.5f},   {-0.2f, 0.1f, 1.2f},
                                                      {0.3f, 0.1f, 1.2f},   {0.0f, 0.4f, 1.2f}};
    Draw(D3DPT_TRIANGLELIST, points);
    const std::vector<std::string> fromMemory = Paths("other");
    ASSERT_EQ(fromMemory.size(), 1u);

    Begin();
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(8 * sizeof(MeshVertex), 0, kMeshVertexFvf, D3DPOOL_MANAGED, &buffer,
                                          nullptr),
              D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    auto* v = static_cast<MeshVertex*>(data);
    for (size_t i = 0; i < 8; ++i)
        v[i] = MeshVertex{};
    // Two vertices before the ones drawn.
    for (size_t i = 0; i < points.size(); ++i)
        v[2 + i].x = points[i][0], v[2 + i].y = points[i][1], v[2 + i].z = points[i][2];
    buffer->Unlock();
    device_->SetStreamSource(0, buffer, 0, sizeof(MeshVertex));
    device_->DrawPrimitive(D3DPT_TRIANGLELIST, 2, 2);
    EXPECT_EQ(Paths("other"), fromMemory);
    buffer->Release();
}

} // namespace

namespace {

// Strips and fans are pictured whole: n points make n - 2 triangles, the
// last one too.
TEST_F(FramePicture, EveryTriangleOfAStripOrAFanIsPictured)
{
    const struct {
        D3DPRIMITIVETYPE type;
        std::vector<std::array<float, 3>> points;
    } cases[] = {
        {D3DPT_TRIANGLESTRIP, {{-1, -1, 1.5f}, {1, -1, 1.5f}, {-1, 1, 1.5f}, {1, 1, 1.5f}}},
        {D3DPT_TRIANGLESTRIP, {{-1, -1, 1.5f}, {0, -1, 1.5f}, {-1, 1, 1.5f}, {0, 1, 1.5f}, {1, -1, 1.5f}}},
        {D3DPT_TRIANGLEFAN, {{0, 0, 1.5f}, {1, -1, 1.5f}, {1, 1, 1.5f}, {-1, 1, 1.5f}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.points.size());
        Begin();
        std::vector<MeshVertex> v(c.points.size());
        for (size_t i = 0; i < c.points.size(); ++i)
            v[i].x = c.points[i][0], v[i].y = c.points[i][1], v[i].z = c.points[i][2];
        ASSERT_EQ(
            device_->DrawPrimitiveUP(c.type, static_cast<UINT>(v.size() - 2), v.data(), sizeof(MeshVertex)),
            D3D_OK);
        size_t triangles = 0;
        for (const std::string& d : Paths("other"))
            triangles += static_cast<size_t>(std::count(d.begin(), d.end(), 'Z'));
        EXPECT_EQ(triangles, c.points.size() - 2) << svg_;
    }
}

} // namespace
