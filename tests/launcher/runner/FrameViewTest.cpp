// The frame read back from the device's record: draws named by what they
// are, and the picture's triangles where the recorded transforms put them.
#include "PFrameView.h"
#include "PMeshVertex.h"
#include "PRender.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class FrameViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        d3d_standin::DeviceConfig config;
        config.CaptureDraws = true;
        ASSERT_EQ(d3d_standin::CreateDevice(config, &device_), D3D_OK);
    }
    void TearDown() override
    {
        if (device_)
            device_->Release();
    }
    void Screen(D3DCOLOR colour)
    {
        const ScreenVertex quad[4] = {{-0.5f, -0.5f, 0, 1, colour, 0, 0},
                                      {639.5f, -0.5f, 0, 1, colour, 1, 0},
                                      {-0.5f, 479.5f, 0, 1, colour, 0, 1},
                                      {639.5f, 479.5f, 0, 1, colour, 1, 1}};
        device_->SetFVF(kScreenVertexFvf);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex));
    }
    IDirect3DDevice9* device_ = nullptr;
};

TEST_F(FrameViewTest, DrawsAreNamedAndProjectedWithTheirRecordedTransforms)
{
    D3DXMATRIX identity, world, projection;
    D3DXMatrixIdentity(&identity);
    D3DXMatrixTranslation(&world, 0.5f, 0.0f, 0.0f);
    // w = z: a point at depth 2 lands at half its x and y, between the near
    // and far planes.
    projection = identity;
    projection._33 = 0.5f, projection._34 = 1.0f, projection._44 = 0.0f;
    device_->BeginScene();
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &projection);
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetFVF(kMeshVertexFvf);
    MeshVertex triangle[3];
    const float at[3][3] = {{-0.5f, -1.0f, 2.0f}, {0.5f, 1.0f, 2.0f}, {-0.5f, 1.0f, 2.0f}};
    for (int i = 0; i < 3; ++i)
        triangle[i].x = at[i][0], triangle[i].y = at[i][1], triangle[i].z = at[i][2];
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(MeshVertex));
    // Wholly behind the eye: nothing of it is in the picture.
    for (MeshVertex& v : triangle)
        v.z = -2.0f;
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(MeshVertex));
    device_->DrawPrimitiveUP(D3DPT_LINELIST, 1, triangle, sizeof(MeshVertex));
    Screen(0xFF000000); // the fade: black
    Screen(0x80FFFFFF); // the blur grid's picture
    device_->EndScene();
    ASSERT_TRUE(device_->Standin().Errors().empty()) << device_->Standin().Errors()[0].text;

    FrameView view;
    view.Read(device_->Standin(), {}, FrameCast{});
    const auto& kinds = view.DrawsByKind();
    EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Other)], 2u);
    EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Lines)], 1u);
    EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Fade)], 1u);
    EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Blur)], 1u);
    EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Cars)], 0u);
    EXPECT_FALSE(view.DrewFollowedCar() || view.DrewOtherCar() || view.DrewScenery());

    // World x + 0.5 then x / w: (0, -0.5), (0.5, 0.5), (0, 0.5), the
    // screen's y growing downwards.
    const std::string svg = view.Svg(device_->Standin(), 640, 480);
    EXPECT_NE(svg.find("<path class=\"other\" d=\"M320.0 360.0L480.0 120.0L320.0 120.0Z\"/>"), std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("<path class=\"lines\" d="), std::string::npos) << "behind the eye";
    EXPECT_NE(svg.find("<path class=\"fade\" d=\"M-0.5 -0.5L639.5 -0.5L-0.5 479.5Z"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<path class=\"blur\" d="), std::string::npos);
    for (size_t k = 0; k < kDrawKinds; ++k)
        EXPECT_NE(svg.find(std::string(">") + DrawKindName(static_cast<DrawKind>(k)) + "</text>"), std::string::npos)
            << "the legend names " << DrawKindName(static_cast<DrawKind>(k));
}

} // namespace
