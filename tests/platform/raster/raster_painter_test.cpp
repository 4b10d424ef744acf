#include "raster_fixture.h"
#include "raster_painter.h"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <filesystem>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr int kW = 64, kH = 48;
constexpr uint32_t kBlue = 0xFF0000FF, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

// A vertex on the screen (x, y in pixels, rows from the top).
struct ScreenVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A vertex in world space, with a normal.
struct WorldVertex {
    float x, y, z;
    float nx, ny, nz;
    DWORD colour;
};
constexpr DWORD kWorldFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE;

// Colour channels of 0xAARRGGBB.
int R(uint32_t c)
{
    return static_cast<int>(c >> 16 & 0xFF);
}
int G(uint32_t c)
{
    return static_cast<int>(c >> 8 & 0xFF);
}

class Raster : public PainterFixture<kW, kH> {
  protected:
    void SetUp() override
    {
        PainterFixture::SetUp();
        // Untextured colour by default; each test sets what it checks.
        dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    }
    // A frame: cleared to `clear`, then `draw`, presented and painted.
    template <class Draw> raster::Picture Frame(Draw draw, D3DCOLOR clear = kBlue)
    {
        PaintFrame(draw, clear);
        return painter_->Presented();
    }
    // A rectangle on the screen from (x0, y0) to (x1, y1), as two triangles.
    void Rect(float x0, float y0, float x1, float y1, DWORD colour, float z = 0.5f, float u1 = 1,
              float v1 = 1)
    {
        const ScreenVertex v[4] = {{x0, y0, z, 1, colour, 0, 0},
                                   {x1, y0, z, 1, colour, u1, 0},
                                   {x0, y1, z, 1, colour, 0, v1},
                                   {x1, y1, z, 1, colour, u1, v1}};
        dev_->SetFVF(kScreenFvf);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex)), D3D_OK);
    }
    void Triangle(const ScreenVertex (&v)[3])
    {
        dev_->SetFVF(kScreenFvf);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(ScreenVertex)), D3D_OK);
    }
    // A render target the size of the back buffer, released with the fixture.
    IDirect3DTexture9* RenderTarget()
    {
        IDirect3DTexture9* target = nullptr;
        EXPECT_EQ(dev_->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                      &target, nullptr),
                  D3D_OK);
        if (target)
            textures_.push_back(target);
        return target;
    }
    // The back buffer copied into the render target's level 0.
    void CopyBackBuffer(IDirect3DTexture9* target)
    {
        IDirect3DSurface9 *back = nullptr, *copy = nullptr;
        dev_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        target->GetSurfaceLevel(0, &copy);
        EXPECT_EQ(dev_->StretchRect(back, nullptr, copy, nullptr, D3DTEXF_NONE), D3D_OK);
        copy->Release();
        back->Release();
    }
    void Textured()
    {
        dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
};

// A new painter's back buffer holds the device's reset state, black at
// depth 1: a first frame drawn without a clear shows its drawing on black.
TEST_F(Raster, ANewBackBufferIsBlackAtTheFarthestDepth)
{
    dev_->BeginScene();
    Rect(9.5f, 4.5f, 19.5f, 14.5f, kRed, 0.99f);
    dev_->EndScene();
    dev_->Present(nullptr, nullptr, nullptr, nullptr);
    painter_->Paint();
    const raster::Picture& p = painter_->Presented();
    EXPECT_EQ(p.At(10, 5), kRed);
    EXPECT_EQ(p.At(0, 0) & 0xFFFFFFu, 0u);
    EXPECT_EQ(p.At(kW - 1, kH - 1) & 0xFFFFFFu, 0u);
}

// Pixel centres lie on whole coordinates and rows count from the top: a
// rectangle from (9.5, 4.5) to (19.5, 14.5) covers pixels 10..19 x 5..14.
TEST_F(Raster, PixelCentresOnWholeCoordinatesRowsFromTheTop)
{
    const raster::Picture p = Frame([&] { Rect(9.5f, 4.5f, 19.5f, 14.5f, kRed); });
    ASSERT_EQ(p.width, kW);
    ASSERT_EQ(p.height, kH);
    EXPECT_EQ(p.At(10, 5), kRed);
    EXPECT_EQ(p.At(19, 14), kRed);
    for (auto [x, y] : {std::pair{9, 5}, {20, 5}, {10, 4}, {10, 15}})
        EXPECT_EQ(p.At(x, y), kBlue) << x << "," << y;
    EXPECT_EQ(p.At(0, kH - 1), kBlue) << "the clear colour elsewhere";

    // Written as a PNG file, read back the same.
    const std::string path = (std::filesystem::temp_directory_path() / "pd-raster-test.png").string();
    ASSERT_TRUE(raster::WritePng(path, p));
    int w = 0, h = 0, n = 0;
    stbi_uc* back = stbi_load(path.c_str(), &w, &h, &n, 3);
    std::filesystem::remove(path);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
    auto at = [&](int x, int y) {
        const stbi_uc* q = back + (static_cast<size_t>(y) * kW + x) * 3;
        return 0xFF000000u | uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2];
    };
    EXPECT_EQ(at(10, 5), kRed);
    EXPECT_EQ(at(9, 5), kBlue);
    EXPECT_EQ(at(19, 14), kRed);
    stbi_image_free(back);
}

// Clockwise on the screen is the front: D3DCULL_CCW culls counter-clockwise
// triangles only, D3DCULL_CW clockwise ones, none neither.
TEST_F(Raster, CullingFollowsTheWindingOnTheScreen)
{
    const ScreenVertex clockwise[3] = {
        {10, 10, 0.5f, 1, kRed, 0, 0}, {40, 10, 0.5f, 1, kRed, 0, 0}, {10, 40, 0.5f, 1, kRed, 0, 0}};
    const ScreenVertex counter[3] = {clockwise[0], clockwise[2], clockwise[1]};
    const struct {
        DWORD cull;
        bool clockwiseShown, counterShown;
    } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const auto& c : cases) {
        dev_->SetRenderState(D3DRS_CULLMODE, c.cull);
        EXPECT_EQ(Frame([&] { Triangle(clockwise); }).At(15, 15) == kRed, c.clockwiseShown) << c.cull;
        EXPECT_EQ(Frame([&] { Triangle(counter); }).At(15, 15) == kRed, c.counterShown) << c.cull;
    }
}

// The depth test and its function; a later draw wins where depth is off.
TEST_F(Raster, DepthTestDecidesWhatLiesInFront)
{
    // Depth is cleared to 1: nothing lies beyond it.
    const struct {
        DWORD enable, func;
        uint32_t overlap, greenAlone;
    } cases[] = {{D3DZB_TRUE, D3DCMP_LESSEQUAL, kRed, kGreen},
                 {D3DZB_FALSE, D3DCMP_LESSEQUAL, kGreen, kGreen},
                 {D3DZB_TRUE, D3DCMP_GREATER, kBlue, kBlue}};
    for (const auto& c : cases) {
        dev_->SetRenderState(D3DRS_ZENABLE, c.enable);
        dev_->SetRenderState(D3DRS_ZFUNC, c.func);
        const raster::Picture p = Frame([&] {
            Rect(0, 0, 32, 32, kRed, 0.3f);
            Rect(16, 16, 48, 48, kGreen, 0.6f);
        });
        EXPECT_EQ(p.At(20, 20), c.overlap) << c.enable << " " << c.func;
        EXPECT_EQ(p.At(40, 40), c.greenAlone) << c.enable << " " << c.func;
    }
}

// World space through row-vector matrices: depth runs 0 to 1 in clip space
// (a triangle before the near plane is clipped), +y is up, a translation in
// the world matrix moves the triangle the way it says.
TEST_F(Raster, TransformsFollowTheDevicesConventions)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    dev_->SetTransform(D3DTS_VIEW, &identity);
    dev_->SetTransform(D3DTS_PROJECTION, &identity);
    auto triangle = [&](float z) {
        const WorldVertex v[3] = {{-0.2f, -0.2f, z, 0, 0, 1, kRed},
                                  {-0.2f, 0.2f, z, 0, 0, 1, kRed},
                                  {0.2f, -0.2f, z, 0, 0, 1, kRed}};
        dev_->SetFVF(kWorldFvf);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, sizeof(WorldVertex)), D3D_OK);
    };
    dev_->SetTransform(D3DTS_WORLD, &identity);
    EXPECT_EQ(Frame([&] { triangle(0.5f); }).At(kW / 2 - 2, kH / 2), kRed);
    EXPECT_EQ(Frame([&] { triangle(-0.5f); }).At(kW / 2 - 2, kH / 2), kBlue) << "before the near plane";
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 0.5f, 0.5f, 0);
    dev_->SetTransform(D3DTS_WORLD, &moved);
    const raster::Picture p = Frame([&] { triangle(0.5f); });
    EXPECT_EQ(p.At(kW / 2 - 2, kH / 2), kBlue);
    EXPECT_EQ(p.At(kW * 3 / 4 - 2, kH / 4), kRed) << "moved right and up";
}

// A stage adds its arguments signed (the sum less a half), doubled for the
// 2x form, and clamps to 0..1.
TEST_F(Raster, AddSignedStagesAddAroundAHalf)
{
    dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFF806040);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    const struct {
        DWORD op;
        int r, g, b;
    } cases[] = {{8 /* ADDSIGNED */, 0x40, 0x20, 0x00}, {9 /* ADDSIGNED2X */, 0x80, 0x40, 0x00}};
    for (const auto& c : cases) {
        dev_->SetTextureStageState(0, D3DTSS_COLOROP, c.op);
        const uint32_t p = Frame([&] { Rect(-0.5f, -0.5f, 7.5f, 7.5f, 0xFF404040); }).At(4, 4);
        EXPECT_NEAR(R(p), c.r, 2) << c.op;
        EXPECT_NEAR(G(p), c.g, 2) << c.op;
        EXPECT_NEAR(static_cast<int>(p & 0xFF), c.b, 2) << c.op;
    }
}

// A texture drawn at half its size is minified as the stage's sampler says:
// each pixel's centre lies between two texels of alternating black and
// white columns, their mean with a linear filter, one of them with a point
// filter, whatever the magnification filter.
TEST_F(Raster, MinificationFollowsTheSamplersMinFilter)
{
    std::vector<uint32_t> columns(16);
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i] = i % 2 ? kWhite : 0xFF000000;
    Textured();
    dev_->SetTexture(0, Texture(8, 2, columns));
    dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    for (const auto& [min, mag] :
         {std::pair{D3DTEXF_LINEAR, D3DTEXF_POINT}, {D3DTEXF_POINT, D3DTEXF_LINEAR}}) {
        dev_->SetSamplerState(0, D3DSAMP_MINFILTER, min);
        dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, mag);
        const int r = R(Frame([&] { Rect(-0.5f, -0.5f, 3.5f, 3.5f, kWhite); }).At(1, 1));
        if (min == D3DTEXF_LINEAR)
            EXPECT_NEAR(r, 128, 8) << "linear: the mean";
        else
            EXPECT_TRUE(r < 8 || r > 247) << "point: one texel, not " << r;
    }
}

// Blending mixes by the source alpha; alpha testing drops texels below the
// reference.
TEST_F(Raster, BlendingAndAlphaTest)
{
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const uint32_t mixed = Frame([&] { Rect(0, 0, kW, kH, 0x8000FF00); }, kRed).At(5, 5);
    EXPECT_NEAR(R(mixed), 127, 2);
    EXPECT_NEAR(G(mixed), 128, 2);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(Frame([&] { Rect(0, 0, kW, kH, 0x8000FF00); }, kRed).At(5, 5), kGreen);

    dev_->SetTexture(0, Texture(2, 1, {0xFFFFFFFF, 0x00FFFFFF}));
    Textured();
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ALPHAREF, 128);
    dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    const raster::Picture p = Frame([&] { Rect(-0.5f, -0.5f, 63.5f, 47.5f, kWhite); });
    EXPECT_EQ(p.At(10, 10), kWhite) << "the opaque texel";
    EXPECT_EQ(p.At(50, 10), kBlue) << "the clear texel is dropped";
}

// Linear fog over the distance in view space takes a far surface toward the
// fog colour.
TEST_F(Raster, FogTakesFarSurfacesTowardItsColour)
{
    IdentityTransforms();
    auto quad = [&] {
        const WorldVertex v[4] = {{-1, -1, 0.9f, 0, 0, 1, kWhite},
                                  {1, -1, 0.9f, 0, 0, 1, kWhite},
                                  {-1, 1, 0.9f, 0, 0, 1, kWhite},
                                  {1, 1, 0.9f, 0, 0, 1, kWhite}};
        dev_->SetFVF(kWorldFvf);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(WorldVertex));
    };
    EXPECT_EQ(Frame(quad).At(5, 5), kWhite);
    const float start = 0, end = 1.8f;
    DWORD bits = 0;
    dev_->SetRenderState(D3DRS_FOGENABLE, TRUE);
    dev_->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    dev_->SetRenderState(D3DRS_FOGCOLOR, kRed);
    std::memcpy(&bits, &start, 4);
    dev_->SetRenderState(D3DRS_FOGSTART, bits);
    std::memcpy(&bits, &end, 4);
    dev_->SetRenderState(D3DRS_FOGEND, bits);
    const uint32_t fogged = Frame(quad).At(5, 5);
    EXPECT_EQ(R(fogged), 255);
    EXPECT_NEAR(G(fogged), 128, 3) << "half way to the fog colour";
}

// Drawing lands inside the viewport only, counted from the top left.
TEST_F(Raster, ViewportPlacesTheDrawing)
{
    IdentityTransforms();
    D3DVIEWPORT9 vp{8, 4, 16, 8, 0, 1};
    // The frame is cleared whole, then drawn through the viewport.
    auto whole = [&] {
        dev_->SetViewport(&vp);
        const WorldVertex v[4] = {{-1, -1, 0.5f, 0, 0, 1, kRed},
                                  {1, -1, 0.5f, 0, 0, 1, kRed},
                                  {-1, 1, 0.5f, 0, 0, 1, kRed},
                                  {1, 1, 0.5f, 0, 0, 1, kRed}};
        dev_->SetFVF(kWorldFvf);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(WorldVertex));
        const D3DVIEWPORT9 full{0, 0, kW, kH, 0, 1};
        dev_->SetViewport(&full);
    };
    raster::Picture p = Frame(whole);
    EXPECT_EQ(p.At(8, 4), kRed);
    EXPECT_EQ(p.At(23, 11), kRed);
    for (auto [x, y] : {std::pair{7, 4}, {24, 4}, {8, 3}, {8, 12}})
        EXPECT_EQ(p.At(x, y), kBlue) << x << "," << y;
    vp = {30, 20, 1, 1, 0, 1};
    p = Frame(whole);
    size_t red = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            red += p.At(x, y) == kRed;
    EXPECT_EQ(red, 1u) << "a 1x1 viewport shows one pixel";
    EXPECT_EQ(p.At(30, 20), kRed);
}

// Texels land where their coordinates say (v = 0 at the top), from a locked
// texture, an image file and a DDS; a stage without a texture samples white.
TEST_F(Raster, TexturesFromTheirTexels)
{
    Textured();
    auto quadrants = [&](IDirect3DBaseTexture9* t) {
        dev_->SetTexture(0, t);
        return Frame([&] { Rect(-0.5f, -0.5f, 31.5f, 31.5f, kWhite); });
    };
    raster::Picture p = quadrants(Texture(2, 2, {kRed, kGreen, kBlue, kWhite}));
    EXPECT_EQ(p.At(4, 4), kRed);
    EXPECT_EQ(p.At(28, 4), kGreen);
    EXPECT_EQ(p.At(4, 28), kBlue);
    EXPECT_EQ(p.At(28, 28), kWhite);

    // The same texels as a PNG file (red, green / blue, white).
    const uint8_t rgb[12] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void* c, void* d, int n) {
            auto* out = static_cast<std::vector<uint8_t>*>(c);
            out->insert(out->end(), static_cast<uint8_t*>(d), static_cast<uint8_t*>(d) + n);
        },
        &png, 2, 2, 3, rgb, 6);
    IDirect3DTexture9* file = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(dev_, png.data(), static_cast<UINT>(png.size()), &file),
              D3D_OK);
    textures_.push_back(file);
    p = quadrants(file);
    EXPECT_EQ(p.At(4, 4), kRed);
    EXPECT_EQ(p.At(28, 28), kWhite);

    // A DDS of 2 x 2 A8R8G8B8 texels.
    std::vector<uint8_t> dds(128);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&dds[at], &v, 4); };
    std::memcpy(dds.data(), "DDS ", 4);
    put(4, 124), put(8, 0x1007), put(12, 2), put(16, 2), put(76, 32), put(80, 0x41), put(88, 32);
    put(92, 0x00FF0000), put(96, 0x0000FF00), put(100, 0x000000FF), put(104, 0xFF000000), put(108, 0x1000);
    for (uint32_t texel : {kGreen, kRed, kWhite, kBlue})
        dds.insert(dds.end(), reinterpret_cast<uint8_t*>(&texel), reinterpret_cast<uint8_t*>(&texel) + 4);
    IDirect3DTexture9* fromDds = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(dev_, dds.data(), static_cast<UINT>(dds.size()), &fromDds),
              D3D_OK);
    textures_.push_back(fromDds);
    p = quadrants(fromDds);
    EXPECT_EQ(p.At(4, 4), kGreen);
    EXPECT_EQ(p.At(4, 28), kWhite);

    // A vertex without a diffuse colour is white; a stage reads the
    // coordinate set its index names; outside the texture, a border address
    // gives the border colour.
    struct TwoSets {
        float x, y, z, rhw;
        float u0, v0, u1, v1;
    };
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 1);
    dev_->SetTexture(0, textures_[0]);
    const TwoSets twoSets[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0, 0.75f, 0.75f},
                                {31.5f, -0.5f, 0.5f, 1, 0, 0, 0.75f, 0.75f},
                                {-0.5f, 31.5f, 0.5f, 1, 0, 0, 0.75f, 0.75f},
                                {31.5f, 31.5f, 0.5f, 1, 0, 0, 0.75f, 0.75f}};
    p = Frame([&] {
        dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, twoSets, sizeof(TwoSets));
    });
    EXPECT_EQ(p.At(4, 4), kWhite) << "the second set's texel (white), times white";
    dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    dev_->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0xFF00FF00);
    p = Frame([&] { Rect(-0.5f, -0.5f, 31.5f, 31.5f, kWhite, 0.5f, 2.0f, 1.0f); });
    EXPECT_EQ(p.At(4, 4), kRed) << "inside: the texel";
    EXPECT_EQ(p.At(28, 4), kGreen) << "past u = 1: the border colour";
    dev_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);

    // Modulated by the diffuse colour; without a texture, the diffuse alone.
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev_->SetTexture(0, textures_[0]);
    EXPECT_EQ(Frame([&] { Rect(-0.5f, -0.5f, 31.5f, 31.5f, 0xFF00FF00); }).At(28, 28), kGreen);
    dev_->SetTexture(0, nullptr);
    EXPECT_EQ(Frame([&] { Rect(-0.5f, -0.5f, 31.5f, 31.5f, 0xFF00FF00); }).At(4, 4), kGreen);
}

// A directional light lights what faces it; what faces away keeps the
// ambient light.
// Each texel format the device takes is read channel by channel: one texel
// of each, drawn on its own, where its alpha is above 0 (over blue).
TEST_F(Raster, TexelsOfEveryFormatKeepTheirChannels)
{
    struct Case {
        D3DFORMAT format;
        std::vector<uint8_t> texel; // the bytes in memory
        uint32_t drawn;             // kBlue: left out by its alpha
    };
    const Case cases[] = {
        {D3DFMT_R5G6B5, {0x00, 0xF8}, kRed},
        {D3DFMT_R5G6B5, {0xE0, 0x07}, kGreen},
        {D3DFMT_X1R5G5B5, {0xE0, 0x03}, kGreen},
        {D3DFMT_A1R5G5B5, {0xE0, 0x83}, kGreen},
        {D3DFMT_A1R5G5B5, {0xE0, 0x03}, kBlue},
        {D3DFMT_A4R4G4B4, {0x00, 0xFF}, kRed},
        {D3DFMT_A4R4G4B4, {0x00, 0x0F}, kBlue},
        {D3DFMT_R8G8B8, {0x00, 0x00, 0xFF}, kRed},
        {D3DFMT_X8B8G8R8, {0x00, 0xFF, 0x00, 0x00}, kGreen},
        {D3DFMT_A8B8G8R8, {0xFF, 0x00, 0x00, 0xFF}, kRed},
        {D3DFMT_A8B8G8R8, {0xFF, 0x00, 0x00, 0x00}, kBlue},
        {D3DFMT_A8, {0xFF}, 0xFF000000u},
        {D3DFMT_A8, {0x00}, kBlue},
        {D3DFMT_L8, {0x80}, 0xFF808080u},
    };
    Textured();
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev_->SetRenderState(D3DRS_ALPHAREF, 0);
    for (const Case& c : cases) {
        dev_->SetTexture(0, OneTexel(c.format, c.texel));
        const raster::Picture p = Frame([&] { Rect(-0.5f, -0.5f, 31.5f, 31.5f, kWhite); });
        EXPECT_EQ(p.At(8, 8), c.drawn) << "format " << c.format << ", first byte " << int{c.texel[0]};
    }
}

// A strip or a fan of two triangles draws both: the corner only the second
// one covers is drawn too.
TEST_F(Raster, StripsAndFansDrawEveryTriangle)
{
    const raster::Picture strip = Frame([&] { Rect(-0.5f, -0.5f, 31.5f, 31.5f, kRed); });
    EXPECT_EQ(strip.At(2, 2), kRed);
    EXPECT_EQ(strip.At(29, 29), kRed) << "the strip's second triangle";
    const ScreenVertex fan[4] = {{-0.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
                                 {31.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
                                 {31.5f, 31.5f, 0.5f, 1, kGreen, 0, 0},
                                 {-0.5f, 31.5f, 0.5f, 1, kGreen, 0, 0}};
    const raster::Picture p = Frame([&] {
        dev_->SetFVF(kScreenFvf);
        dev_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(ScreenVertex));
    });
    EXPECT_EQ(p.At(29, 2), kGreen);
    EXPECT_EQ(p.At(2, 29), kGreen) << "the fan's second triangle";
}

TEST_F(Raster, LightingFromTheDevicesLights)
{
    IdentityTransforms();
    dev_->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev_->SetRenderState(D3DRS_AMBIENT, 0xFF202020);
    D3DMATERIAL9 material{};
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 1, 1, 1};
    dev_->SetMaterial(&material);
    dev_->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1}; // shining away from the viewer, onto what faces -z
    dev_->SetLight(0, &light);
    dev_->LightEnable(0, TRUE);
    auto quad = [&](float nz) {
        return [&, nz] {
            const WorldVertex v[4] = {{-1, -1, 0.5f, 0, 0, nz, kWhite},
                                      {1, -1, 0.5f, 0, 0, nz, kWhite},
                                      {-1, 1, 0.5f, 0, 0, nz, kWhite},
                                      {1, 1, 0.5f, 0, 0, nz, kWhite}};
            dev_->SetFVF(kWorldFvf);
            dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(WorldVertex));
        };
    };
    EXPECT_GE(G(Frame(quad(-1)).At(5, 5)), 250) << "facing the light";
    EXPECT_NEAR(G(Frame(quad(1)).At(5, 5)), 0x20, 2) << "facing away: the ambient light";
}

// A copy of the back buffer into a render target is drawn back from it: the
// picture of the frame before, laid over the next (as a motion blur does).
TEST_F(Raster, RenderTargetCopiesCarryThePicture)
{
    IDirect3DTexture9* target = RenderTarget();
    ASSERT_TRUE(target);
    Frame([&] {
        Rect(-0.5f, -0.5f, 15.5f, 47.5f, kRed);
        CopyBackBuffer(target);
    });
    Textured();
    dev_->SetTexture(0, target);
    const raster::Picture p = Frame([&] { Rect(-0.5f, -0.5f, 63.5f, 47.5f, kWhite); }, kGreen);
    EXPECT_EQ(p.At(5, 40), kRed);
    EXPECT_EQ(p.At(40, 5), kBlue);
    dev_->SetTexture(0, nullptr);
}

// Two frames held and painted at once: the first is drawn only where it can
// show in the second's picture, through its copy of the back buffer or the
// pixels (or depth) the second does not clear. Its red covers the screen;
// the second clears to green.
TEST_F(Raster, TheFrameBeforeIsDrawnOnlyWhereItCanShow)
{
    IDirect3DTexture9* target = RenderTarget();
    ASSERT_TRUE(target);
    const D3DVIEWPORT9 whole{0, 0, kW, kH, 0, 1};
    const DWORD both = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    const struct {
        const char* what;
        DWORD flags;
        bool rect;
        D3DVIEWPORT9 viewport;
        bool copy, drawn;
        uint32_t first, last; // pixels (0, 0) and (kW - 1, kH - 1)
        bool draws = true;    // the second's rectangle
    } cases[] = {
        {"the whole back buffer cleared", both, false, whole, false, false, kGreen, kGreen},
        // (after a frame that began with a whole clear: its room is the next's)
        {"nothing in the second", 0, false, whole, false, true, kRed, kRed, false},
        {"the colour cleared, not the depth", D3DCLEAR_TARGET, false, whole, false, true, kGreen, kGreen},
        {"the depth cleared, not the colour", D3DCLEAR_ZBUFFER, false, whole, false, true, kRed, kRed},
        {"a rectangle cleared", both, true, whole, false, true, kGreen, kGreen},
        {"a viewport from column 1", both, false, {1, 0, kW - 1, kH, 0, 1}, false, true, kRed, kGreen},
        {"a viewport from row 1", both, false, {0, 1, kW, kH - 1, 0, 1}, false, true, kRed, kGreen},
        {"a viewport a column short", both, false, {0, 0, kW - 1, kH, 0, 1}, false, true, kGreen, kRed},
        {"a viewport a row short", both, false, {0, 0, kW, kH - 1, 0, 1}, false, true, kGreen, kRed},
        {"the first copies the back buffer", both, false, whole, true, true, kGreen, kGreen},
        {"a draw before any clear", 0, false, whole, false, true, kRed, kRed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dev_->Clear(0, nullptr, both, kBlue, 1.0f, 0);
        dev_->BeginScene();
        Rect(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, kRed);
        if (c.copy)
            CopyBackBuffer(target);
        dev_->EndScene();
        dev_->Present(nullptr, nullptr, nullptr, nullptr);

        dev_->SetViewport(&c.viewport);
        const D3DRECT all{0, 0, kW, kH};
        if (c.flags)
            dev_->Clear(c.rect ? 1 : 0, c.rect ? &all : nullptr, c.flags, kGreen, 1.0f, 0);
        dev_->SetViewport(&whole);
        dev_->BeginScene();
        // The copy drawn back in the middle.
        if (c.copy) {
            Textured();
            dev_->SetTexture(0, target);
        }
        if (c.draws)
            Rect(19.5f, 19.5f, 29.5f, 29.5f, kWhite);
        dev_->SetTexture(0, nullptr);
        dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
        dev_->EndScene();
        dev_->Present(nullptr, nullptr, nullptr, nullptr);

        const uint64_t before = painter_->Draws();
        painter_->Paint();
        EXPECT_EQ(painter_->Draws() - before, (c.drawn ? 1u : 0u) + (c.draws ? 1u : 0u));
        const raster::Picture& p = painter_->Presented();
        EXPECT_EQ(p.At(0, 0), c.first);
        EXPECT_EQ(p.At(kW - 1, kH - 1), c.last);
        EXPECT_EQ(p.At(25, 25), c.copy || !c.draws ? kRed : kWhite);
    }
}

// The object-id pass counts what is seen of each object: hidden by what
// lies in front, not by a see-through draw of nothing.
TEST_F(Raster, ObjectIdsCountVisiblePixels)
{
    Frame([&] {
        Rect(-0.5f, -0.5f, 19.5f, 9.5f, kRed, 0.5f);  // object 1: 20 x 10
        Rect(-0.5f, -0.5f, 9.5f, 9.5f, kGreen, 0.2f); // in front, no object: hides 10 x 10
        dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        Rect(-0.5f, -0.5f, 63.5f, 47.5f, 0x40000000, 0.0f); // a fade over everything
        dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    });
    ASSERT_EQ(painter_->PresentedDraws().size(), 3u);
    const auto counts = painter_->CountIds(
        [&](const raster::KeptDraw& d, uint32_t) { return &d == &painter_->PresentedDraws()[0] ? 1u : 0u; },
        2);
    EXPECT_EQ(counts[1], 100u);

    // A draw of no object over the object's left half, before or after it,
    // with or without depth: it hides that half where it writes the depth
    // in front, or paints over the object after it.
    const struct {
        bool before, depth;
        uint64_t seen;
    } cases[] = {{true, true, 100}, {true, false, 200}, {false, true, 100}, {false, false, 100}};
    for (const auto& c : cases) {
        auto cover = [&] {
            dev_->SetRenderState(D3DRS_ZENABLE, c.depth ? D3DZB_TRUE : D3DZB_FALSE);
            Rect(-0.5f, -0.5f, 9.5f, 9.5f, kGreen, 0.2f);
            dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        };
        Frame([&] {
            if (c.before)
                cover();
            Rect(-0.5f, -0.5f, 19.5f, 9.5f, kRed, 0.5f);
            if (!c.before)
                cover();
        });
        const size_t object = c.before ? 1 : 0;
        EXPECT_EQ(
            painter_->CountIds([&](const raster::KeptDraw& d,
                                   uint32_t) { return &d == &painter_->PresentedDraws()[object] ? 1u : 0u; },
                               2)[1],
            c.seen)
            << "before " << c.before << ", depth " << c.depth;
    }
}

// A transformed draw's depth lies in its viewport's depth range: red at
// 0.2 in a viewport of depths 0.5 to 1 is behind green at 0.4 in one of 0
// to 1.
TEST_F(Raster, TransformedDepthLiesInTheViewportsRange)
{
    IdentityTransforms();
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    struct World {
        float x, y, z;
        DWORD colour;
    };
    auto quad = [&](float z, DWORD colour, float minZ) {
        const D3DVIEWPORT9 vp{0, 0, kW, kH, minZ, 1};
        dev_->SetViewport(&vp);
        const World v[4] = {{-1, 1, z, colour}, {1, 1, z, colour}, {-1, -1, z, colour}, {1, -1, z, colour}};
        dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(World)), D3D_OK);
    };
    const raster::Picture p = Frame([&] {
        quad(0.2f, kRed, 0.5f);
        quad(0.4f, kGreen, 0);
    });
    EXPECT_EQ(p.At(kW / 2, kH / 2), kGreen);
}

// The projection places a transformed draw before the screen's rows are
// counted from the top: a quad of the top left quarter of clip space,
// moved right and up by half of it, covers the middle of the top quarter.
TEST_F(Raster, TheProjectionMovesADrawInClipSpace)
{
    IdentityTransforms();
    D3DXMATRIX move;
    D3DXMatrixTranslation(&move, 0.5f, 0.5f, 0);
    dev_->SetTransform(D3DTS_PROJECTION, &move);
    struct World {
        float x, y, z;
        DWORD colour;
    };
    const World v[4] = {{-1, 1, 0.5f, kRed}, {0, 1, 0.5f, kRed}, {-1, 0, 0.5f, kRed}, {0, 0, 0.5f, kRed}};
    const raster::Picture p = Frame([&] {
        dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(World)), D3D_OK);
    });
    EXPECT_EQ(p.At(kW / 2, kH / 8), kRed);
    EXPECT_EQ(p.At(kW / 2, kH / 2 - kH / 8), kBlue);
    EXPECT_EQ(p.At(kW / 8, kH / 8), kBlue);
}

// Painters share one context, each drawing into its own back buffer: a
// frame without a clear, painted after another painter's, lands in its own.
TEST_F(Raster, EachPainterDrawsIntoItsOwnBackBuffer)
{
    std::string why;
    const auto other = raster::Painter::Make(kW, kH, &why);
    ASSERT_NE(other, nullptr) << why;
    dev_->SetPainter(other.get());
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlue, 1.0f, 0);
    dev_->Present(nullptr, nullptr, nullptr, nullptr);
    other->Paint();
    dev_->SetPainter(painter_.get());
    dev_->BeginScene();
    Rect(-0.5f, -0.5f, 7.5f, 7.5f, kRed);
    dev_->EndScene();
    dev_->Present(nullptr, nullptr, nullptr, nullptr);
    painter_->Paint();
    EXPECT_EQ(painter_->Presented().At(2, 2), kRed);
    EXPECT_EQ(other->BackBuffer().At(2, 2), kBlue);
}

// A frame's kept draws are its own, though their room is the frame
// before's: an alpha-tested strip and a fan of the first frame leave nothing
// in the second's one plain rectangle.
TEST_F(Raster, KeptDrawsAreTheLastFramesOwn)
{
    IDirect3DTexture9* clear = Texture(1, 1, {0x00FFFFFF});
    Frame([&] {
        Textured();
        dev_->SetTexture(0, clear);
        dev_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        dev_->SetRenderState(D3DRS_ALPHAREF, 0x80);
        Rect(-0.5f, -0.5f, 63.5f, 47.5f, kRed);
        dev_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        dev_->SetTexture(0, nullptr);
        const ScreenVertex fan[4] = {{-0.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
                                     {31.5f, -0.5f, 0.5f, 1, kGreen, 0, 0},
                                     {31.5f, 31.5f, 0.5f, 1, kGreen, 0, 0},
                                     {-0.5f, 31.5f, 0.5f, 1, kGreen, 0, 0}};
        dev_->SetFVF(kScreenFvf);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, fan, sizeof(ScreenVertex)), D3D_OK);
    });
    ASSERT_EQ(painter_->PresentedDraws().size(), 2u);
    EXPECT_TRUE(painter_->PresentedDraws()[0].alphaTest);
    Frame([&] { Rect(-0.5f, -0.5f, 7.5f, 3.5f, kRed); });
    ASSERT_EQ(painter_->PresentedDraws().size(), 1u);
    const raster::KeptDraw& k = painter_->PresentedDraws()[0];
    EXPECT_FALSE(k.alphaTest);
    EXPECT_EQ(k.alphaTexture, 0u);
    EXPECT_EQ(k.triangles.size(), 6u);
    EXPECT_EQ(k.clip.size(), 16u);
    EXPECT_EQ(k.uv.size(), 8u);
    EXPECT_EQ(painter_->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2)[1], 8u * 4);
}

// An effect pass's textures are bound in its stages, and its plain states
// hold while it lasts.
TEST_F(Raster, EffectPassesBindTexturesAndStates)
{
    ID3DXEffect* fx =
        MakeEffect("texture tex0;\n"
                   "technique T { pass P { AlphaBlendEnable = true; SrcBlend = Zero;\n"
                   "  DestBlend = SrcColor; ColorOp[0] = SelectArg1; ColorArg1[0] = Texture; } }\n");
    ASSERT_NE(fx, nullptr);
    fx->SetTexture("tex0", Texture(1, 1, {0xFF808080}));
    const raster::Picture p = Frame(
        [&] {
            InFirstPass(fx, [&] { Rect(-0.5f, -0.5f, 31.5f, 47.5f, kWhite); });
            Rect(31.5f, -0.5f, 63.5f, 47.5f, kGreen);
        },
        kWhite);
    EXPECT_NEAR(R(p.At(5, 5)), 128, 2) << "the texture multiplied what lay under it";
    EXPECT_EQ(p.At(40, 5), kGreen) << "outside the pass, the device's own states";
    fx->Release();

    // Stage n binds the nth texture parameter: a texture among a
    // parameter's annotations is none.
    fx = MakeEffect("texture tex0 < texture hint; >;\ntexture tex1;\n"
                    "technique T { pass P { ColorOp[0] = SelectArg1; ColorArg1[0] = Texture;\n"
                    "  ColorOp[1] = Modulate; ColorArg1[1] = Texture; ColorArg2[1] = Current; } }\n");
    ASSERT_NE(fx, nullptr);
    fx->SetTexture("tex0", Texture(1, 1, {0xFFFFFFFF}));
    fx->SetTexture("tex1", Texture(1, 1, {0xFF808080}));
    const raster::Picture q =
        Frame([&] { InFirstPass(fx, [&] { Rect(-0.5f, -0.5f, 63.5f, 47.5f, kWhite); }); });
    EXPECT_NEAR(R(q.At(5, 5)), 128, 2) << "tex1 in stage 1";
    fx->Release();
}

// An effect with shaders: a gradient no fixed-function stage can make (the
// colour from the texture coordinate), a texture through its sampler, the
// vertex colour, a tint and a transform from the effect's parameters.
constexpr const char* kShaded =
    "float4x4 g_mWorldViewProjection;\n"
    "float4 tint;\n"
    "texture tex0;\n"
    "sampler s0 = sampler_state { Texture = <tex0>; MinFilter = POINT; MagFilter = POINT;\n"
    "    AddressU = CLAMP; AddressV = CLAMP; };\n"
    "struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };\n"
    "VsOut Vs(float3 pos : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0)\n"
    "{\n"
    "    VsOut o;\n"
    "    o.pos = mul(float4(pos, 1), g_mWorldViewProjection);\n"
    "    o.colour = colour;\n"
    "    o.uv = uv;\n"
    "    return o;\n"
    "}\n"
    "float4 Gradient(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR { return float4(uv.x, 0, tint.b, "
    "1); }\n"
    "float4 Textured(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * colour; "
    "}\n"
    "technique Gradient { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 "
    "Gradient(); } }\n"
    "technique Texture { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 "
    "Textured(); } }\n";

struct ShadedVertex {
    float x, y, z;
    DWORD colour;
    float u, v;
};
constexpr DWORD kShadedFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class RasterShaders : public Raster {
  protected:
    void SetUp() override
    {
        Raster::SetUp();
        ASSERT_EQ(D3DXCreateEffect(dev_, kShaded, static_cast<UINT>(std::strlen(kShaded)), nullptr, nullptr,
                                   0, nullptr, &fx_, nullptr),
                  D3D_OK);
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        fx_->SetMatrix("g_mWorldViewProjection", &identity);
    }
    void TearDown() override
    {
        fx_->Release();
        Raster::TearDown();
    }
    // Draws `vertices` (a triangle list) in the technique's pass.
    void InPass(const char* technique, const std::vector<ShadedVertex>& vertices)
    {
        ASSERT_EQ(fx_->SetTechnique(technique), D3D_OK);
        UINT passes = 0;
        fx_->Begin(&passes, 0);
        fx_->BeginPass(0);
        dev_->SetFVF(kShadedFvf);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3),
                                        vertices.data(), sizeof(ShadedVertex)),
                  D3D_OK);
        fx_->EndPass();
        fx_->End();
    }
    // A quad over clip space from (x0, y0) to (x1, y1), u from 0 to 1 left to
    // right, v from 0 to 1 top to bottom; clockwise on the screen.
    static std::vector<ShadedVertex> Quad(float x0, float y0, float x1, float y1, float z, DWORD colour)
    {
        const ShadedVertex tl{x0, y1, z, colour, 0, 0}, tr{x1, y1, z, colour, 1, 0},
            bl{x0, y0, z, colour, 0, 1}, br{x1, y0, z, colour, 1, 1};
        return {tl, tr, bl, bl, tr, br};
    }

    ID3DXEffect* fx_ = nullptr;
};

TEST_F(RasterShaders, ThePixelShaderComputesWhatFixedFunctionCannot)
{
    const D3DXVECTOR4 tint{0, 0, 1, 1};
    fx_->SetVector("tint", &tint);
    const raster::Picture p = Frame([&] { InPass("Gradient", Quad(-1, -1, 1, 1, 0.5f, kWhite)); });
    EXPECT_LT(R(p.At(2, kH / 2)), 16) << "the gradient starts dark on the left";
    EXPECT_NEAR(R(p.At(kW / 2, kH / 2)), 128, 6);
    EXPECT_GT(R(p.At(kW - 3, kH / 2)), 240) << "and ends bright on the right";
    EXPECT_EQ(p.At(kW / 2, kH / 2) & 0xFF, 0xFFu) << "the tint from the effect's parameter";
    EXPECT_EQ(G(p.At(kW / 2, kH / 2)), 0);
    EXPECT_EQ(painter_->ShadedDraws(), 1u);
    EXPECT_TRUE(painter_->ShaderFailures().empty());

    // The texture of the sampler's parameter, point-sampled, times the
    // vertex colour (red stays red: the colour's bytes are read in order).
    fx_->SetTexture("tex0", Texture(2, 2, {kWhite, kGreen, kBlue, kWhite}));
    const raster::Picture t = Frame([&] { InPass("Texture", Quad(-1, -1, 1, 1, 0.5f, kRed)); });
    EXPECT_EQ(t.At(5, 5), kRed);
    EXPECT_EQ(t.At(30, 5), kRed) << "point-sampled, as the sampler's states say";
    EXPECT_EQ(t.At(kW - 5, 5), 0xFF000000u) << "green texel times red";
    EXPECT_EQ(t.At(kW - 5, kH - 5), kRed);
}

TEST_F(RasterShaders, ShadersKeepTheDevicesConventions)
{
    // Row-vector matrices: the translation in the fourth row moves the
    // quad right and up.
    D3DXMATRIX moved;
    D3DXMatrixTranslation(&moved, 1, 1, 0);
    fx_->SetMatrix("g_mWorldViewProjection", &moved);
    raster::Picture p = Frame([&] { InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed)); });
    EXPECT_EQ(p.At(kW * 3 / 4, kH / 4), kRed);
    EXPECT_EQ(p.At(kW / 4, kH * 3 / 4), kBlue);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    fx_->SetMatrix("g_mWorldViewProjection", &identity);

    // Pixel centres on whole coordinates: a quad whose left edge lies a
    // quarter pixel right of pixel 32's centre starts at pixel 33.
    p = Frame([&] { InPass("Texture", Quad(0.5f / kW, -1, 1, 1, 0.5f, kRed)); });
    EXPECT_EQ(p.At(kW / 2 + 1, 3), kRed);
    EXPECT_EQ(p.At(kW / 2, 3), kBlue);
    // And rows by the viewport's height: a top edge 0.06 of a pixel below
    // row 24's centre leaves that row out, 0.06 above takes it in.
    p = Frame([&] { InPass("Texture", Quad(-1, -1, 1, -0.12f / kH, 0.5f, kRed)); });
    EXPECT_EQ(p.At(3, kH / 2 + 1), kRed);
    EXPECT_EQ(p.At(3, kH / 2), kBlue);
    p = Frame([&] { InPass("Texture", Quad(-1, -1, 1, 0.12f / kH, 0.5f, kRed)); });
    EXPECT_EQ(p.At(3, kH / 2), kRed);
    EXPECT_EQ(p.At(3, kH / 2 - 1), kBlue);

    // Depth 0 to 1: a quad at 0.25 is drawn and hides one at 0.75 drawn
    // after it; one before the near plane is not drawn.
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    p = Frame([&] {
        InPass("Texture", Quad(-1, -1, 0, 1, 0.25f, kRed));
        InPass("Texture", Quad(-1, -1, 1, 1, 0.75f, kGreen));
        InPass("Texture", Quad(0, -1, 1, 1, -0.25f, kWhite));
    });
    EXPECT_EQ(p.At(kW / 4, kH / 2), kRed);
    EXPECT_EQ(p.At(kW * 3 / 4, kH / 2), kGreen);

    // Clockwise on the screen is the front: CULL_CCW keeps the quad, CULL_CW
    // drops it.
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    EXPECT_EQ(Frame([&] { InPass("Texture", Quad(-1, -1, 1, 1, 0.5f, kRed)); }).At(kW / 2, kH / 2), kRed);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    EXPECT_EQ(Frame([&] { InPass("Texture", Quad(-1, -1, 1, 1, 0.5f, kRed)); }).At(kW / 2, kH / 2), kBlue);
}

// A fixed-function draw after a shaded one is drawn as the device's states
// say: its own colour, not the program's, and its depth in 0 to 1 (at 0.25
// in front of a depth buffer cleared to 0.5).
TEST_F(RasterShaders, AFixedFunctionDrawAfterAShadedOneKeepsItsOwnColourAndDepth)
{
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    const raster::Picture p = Frame([&] {
        dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
        InPass("Gradient", Quad(-1, -1, 0, 1, 0.25f, kWhite));
        Rect(kW / 2.0f - 0.5f, -0.5f, kW - 0.5f, kH - 0.5f, kRed, 0.25f);
    });
    EXPECT_NE(p.At(kW / 4, kH / 2), kBlue) << "the shaded half";
    EXPECT_EQ(p.At(kW * 3 / 4, kH / 2), kRed) << "the fixed-function half";
}

// A sampler_state's minification filter holds where its texture is drawn
// at half its size (alternating black and white columns): a linear one gives
// the mean of the two texels a pixel's centre lies between, a point one
// either texel, whatever its magnification filter says.
TEST_F(RasterShaders, ASamplersMinFilterHoldsWhereItsTextureIsDrawnSmaller)
{
    constexpr const char* kFilters =
        "texture tex0;\n"
        "sampler sLinear = sampler_state { Texture = <tex0>; MinFilter = LINEAR; MagFilter = POINT; "
        "MipFilter = NONE; AddressU = CLAMP; AddressV = CLAMP; };\n"
        "sampler sPoint = sampler_state { Texture = <tex0>; MinFilter = POINT; MagFilter = LINEAR; "
        "MipFilter = NONE; AddressU = CLAMP; AddressV = CLAMP; };\n"
        "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VsOut Vs(float3 pos : POSITION, float2 uv : TEXCOORD0) { VsOut o; o.pos = float4(pos, 1); o.uv = "
        "uv; "
        "return o; }\n"
        "float4 Linear(float2 uv : TEXCOORD0) : COLOR { return tex2D(sLinear, uv); }\n"
        "float4 Point(float2 uv : TEXCOORD0) : COLOR { return tex2D(sPoint, uv); }\n"
        "technique Linear { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 "
        "Linear(); } }\n"
        "technique Point { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 "
        "Point(); } }\n";
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev_, kFilters, static_cast<UINT>(std::strlen(kFilters)), nullptr, nullptr, 0,
                               nullptr, &fx, nullptr),
              D3D_OK);
    std::vector<uint32_t> columns(16);
    for (size_t i = 0; i < columns.size(); ++i)
        columns[i] = i % 2 ? kWhite : 0xFF000000;
    fx->SetTexture("tex0", Texture(8, 2, columns));
    // Four pixels square at the top left: pixel centres 0..3 at u = 0, 1/4, ...
    const float x1 = -1 + 8.0f / kW, y0 = 1 - 8.0f / kH;
    const std::vector<ShadedVertex> quad = Quad(-1, y0, x1, 1, 0.5f, kWhite);
    auto drawn = [&](const char* technique) {
        return R(Frame([&] {
                     fx->SetTechnique(technique);
                     UINT passes = 0;
                     fx->Begin(&passes, 0);
                     fx->BeginPass(0);
                     dev_->SetFVF(kShadedFvf);
                     dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ShadedVertex));
                     fx->EndPass();
                     fx->End();
                 }).At(1, 1));
    };
    EXPECT_NEAR(drawn("Linear"), 128, 8) << "linear: the mean";
    const int point = drawn("Point");
    EXPECT_TRUE(point < 8 || point > 247) << "point: one texel, not " << point;
    EXPECT_TRUE(painter_->ShaderFailures().empty()) << painter_->ShaderFailures()[0].text;
    fx->Release();
}

// The object-id pass finds a shaded draw where its vertex shader put it
// (here a quarter of the size the device's own transforms would give).
// A sampler_state that names no addressing samples as the device's sampler
// states of its unit say, as the pass set them: outside the texture's
// square, the pass's border colour.
TEST_F(RasterShaders, ASamplerTakesTheAddressingItDoesNotNameFromThePass)
{
    constexpr const char* kDecal =
        "float4x4 g_mWorldViewProjection;\n"
        "texture tex0;\n"
        "sampler s0 = sampler_state { Texture = <tex0>; MinFilter = POINT; MagFilter = POINT; };\n"
        "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VsOut Vs(float3 pos : POSITION, float2 uv : TEXCOORD0)\n"
        "{ VsOut o; o.pos = mul(float4(pos, 1), g_mWorldViewProjection); o.uv = uv; return o; }\n"
        "float4 Ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv); }\n"
        "technique Border { pass P { AddressU[0] = Border; AddressV[0] = Border; BorderColor[0] = "
        "0xFF00FF00;\n"
        "    VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }\n"
        "technique Wrap { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } "
        "}\n";
    ID3DXEffect* decal = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev_, kDecal, static_cast<UINT>(std::strlen(kDecal)), nullptr, nullptr, 0,
                               nullptr, &decal, nullptr),
              D3D_OK);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    decal->SetMatrix("g_mWorldViewProjection", &identity);
    decal->SetTexture("tex0", Texture(1, 1, {kRed}));
    // u runs from 0 to 2: the right half lies outside the texture's square.
    std::vector<ShadedVertex> quad = Quad(-1, -1, 1, 1, 0.5f, kWhite);
    for (ShadedVertex& v : quad)
        v.u *= 2;
    const auto draw = [&](const char* technique) {
        return Frame([&] {
            decal->SetTechnique(technique);
            UINT passes = 0;
            decal->Begin(&passes, 0);
            decal->BeginPass(0);
            dev_->SetFVF(kShadedFvf);
            dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ShadedVertex));
            decal->EndPass();
            decal->End();
        });
    };
    const raster::Picture border = draw("Border");
    EXPECT_EQ(border.At(kW / 4, kH / 2), kRed);
    EXPECT_EQ(border.At(3 * kW / 4, kH / 2), kGreen) << "the pass's border colour";
    const raster::Picture wrap = draw("Wrap");
    EXPECT_EQ(wrap.At(3 * kW / 4, kH / 2), kRed) << "the device's default addressing repeats";
    EXPECT_TRUE(painter_->ShaderFailures().empty());
    decal->Release();
}

TEST_F(RasterShaders, ObjectIdsCountWhereTheShaderDrew)
{
    D3DXMATRIX half;
    D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
    fx_->SetMatrix("g_mWorldViewProjection", &half);
    const raster::Picture p = Frame([&] { InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed)); });
    ASSERT_EQ(p.At(kW / 2 - 2, kH / 2 + 2), kRed);
    ASSERT_EQ(painter_->PresentedDraws().size(), 1u);
    const auto counts = painter_->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2);
    EXPECT_EQ(counts[1], static_cast<uint64_t>(kW / 4 * kH / 4));

    // At its depth: a draw in front of it hides its right half (pixels 24..31
    // of 16..31).
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    Frame([&] {
        InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed));
        Rect(23.5f, -0.5f, 63.5f, 47.5f, kGreen, 0.3f);
    });
    const auto hidden = painter_->CountIds(
        [&](const raster::KeptDraw& d, uint32_t) { return &d == &painter_->PresentedDraws()[0] ? 1u : 0u; },
        2);
    EXPECT_EQ(hidden[1], static_cast<uint64_t>(kW / 8 * kH / 4));
}

// A shaded draw's corners are found for the object-id pass from the frame
// it was painted in, however many frames the device has made since; a
// see-through draw passed over by one count is found by a later one that
// gives it an id.
TEST_F(RasterShaders, ObjectIdsOfShadedDrawsComeFromThePaintedFrame)
{
    D3DXMATRIX half, whole;
    D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
    D3DXMatrixIdentity(&whole);
    const auto one = [](const raster::KeptDraw&, uint32_t) { return 1u; };
    const auto none = [](const raster::KeptDraw&, uint32_t) { return 0u; };
    fx_->SetMatrix("g_mWorldViewProjection", &half);
    Frame([&] { InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed)); });
    // Two frames taken down, not painted: they take the room of the frames
    // painted before.
    fx_->SetMatrix("g_mWorldViewProjection", &whole);
    for (int i = 0; i < 2; ++i) {
        dev_->BeginScene();
        InPass("Texture", Quad(-1, -1, 1, 1, 0.5f, kRed));
        dev_->EndScene();
        dev_->Present(nullptr, nullptr, nullptr, nullptr);
    }
    ASSERT_EQ(painter_->HeldFrames(), 2u);
    EXPECT_EQ(painter_->CountIds(one, 2)[1], static_cast<uint64_t>(kW / 4 * kH / 4));
    painter_->Paint();

    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Frame([&] { InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed)); });
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(painter_->CountIds(none, 2)[1], 0u);
    EXPECT_EQ(painter_->CountIds(one, 2)[1], static_cast<uint64_t>(kW / 2 * kH / 2));
}

// A shaded draw's corners wait for a count: they are those of its own draw
// (not the corners an earlier frame's draw left), the last painted frame
// stays countable when a paint finds nothing new, and the shaded draws of a
// frame counted before are not captured again into a later frame's.
TEST_F(RasterShaders, ShadedCornersAreCapturedForTheirOwnFrame)
{
    D3DXMATRIX half;
    D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
    fx_->SetMatrix("g_mWorldViewProjection", &half);
    const auto one = [](const raster::KeptDraw&, uint32_t) { return 1u; };
    const uint64_t quarter = kW / 4 * kH / 4;

    Frame([&] { Rect(0, 0, kW, kH, kGreen); });
    ASSERT_EQ(painter_->PresentedDraws()[0].clip.size(), 16u);
    Frame([&] { InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed)); });
    EXPECT_TRUE(painter_->PresentedDraws()[0].clip.empty()) << "not the earlier frame's corners";
    painter_->Paint(); // nothing new held
    EXPECT_EQ(painter_->CountIds(one, 2)[1], quarter);
    EXPECT_EQ(painter_->PresentedDraws()[0].clip.size(), 6u * 4);

    // A frame of one fixed-function draw after a shaded frame never counted.
    Frame([&] { InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed)); });
    Frame([&] { Rect(kW / 2, 0, kW, kH, kGreen); });
    EXPECT_EQ(painter_->CountIds(one, 2)[1], static_cast<uint64_t>(kW / 2 * kH));
}

// The shaded draws a count captures: an opaque one of no object still hides
// what lies behind it; a see-through one is counted where it carries an id.
TEST_F(RasterShaders, ACountCapturesTheShadedDrawsThatCanShowInIt)
{
    D3DXMATRIX half;
    D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
    fx_->SetMatrix("g_mWorldViewProjection", &half);
    const uint64_t quarter = kW / 4 * kH / 4;
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The object, the whole screen, behind a shaded quad of no object.
    Frame([&] {
        Rect(0, 0, kW, kH, kGreen, 0.9f);
        InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed));
    });
    const auto first = [&](const raster::KeptDraw& d, uint32_t) {
        return &d == &painter_->PresentedDraws()[0] ? 1u : 0u;
    };
    EXPECT_EQ(painter_->CountIds(first, 2)[1], static_cast<uint64_t>(kW * kH) - quarter);

    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Frame([&] { InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed)); });
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    EXPECT_EQ(painter_->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2)[1], quarter);
}

// A count alone carries out the newest frame's draws without drawing them:
// each object's pixels are those the whole paint counts (a shaded draw of
// no object hiding a quarter of it), and the picture and the draws carried
// out stay those of the frame painted before.
TEST_F(RasterShaders, ACountAloneCountsWhatThePaintWouldAndDrawsNothing)
{
    D3DXMATRIX half;
    D3DXMatrixScaling(&half, 0.5f, 0.5f, 1);
    fx_->SetMatrix("g_mWorldViewProjection", &half);
    dev_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    const auto first = [&](const raster::KeptDraw& d, uint32_t) {
        return &d == &painter_->PresentedDraws()[0] ? 1u : 0u;
    };
    auto scene = [&](DWORD colour) {
        Rect(0, 0, kW, kH, colour, 0.9f);
        InPass("Texture", Quad(-1, -1, 0, 0, 0.5f, kRed));
    };
    const raster::Picture painted = Frame([&] { scene(kGreen); });
    const uint64_t seen = kW * kH - kW / 4 * kH / 4;
    ASSERT_EQ(painter_->CountIds(first, 2)[1], seen);
    const uint64_t draws = painter_->Draws(), shaded = painter_->ShadedDraws();

    // Two frames held, the newer cleared to white.
    for (DWORD colour : {kBlue, kGreen}) {
        if (colour == kGreen)
            dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kWhite, 1.0f, 0);
        dev_->BeginScene();
        scene(colour);
        dev_->EndScene();
        dev_->Present(nullptr, nullptr, nullptr, nullptr);
    }
    painter_->PaintForCount();
    EXPECT_EQ(painter_->HeldFrames(), 0u);
    EXPECT_EQ(painter_->CountIds(first, 2)[1], seen);
    EXPECT_EQ(painter_->Draws(), draws);
    EXPECT_EQ(painter_->ShadedDraws(), shaded);
    EXPECT_EQ(painter_->Presented().rgba, painted.rgba);
    EXPECT_EQ(painter_->BackBuffer().rgba, painted.rgba);
}

// Inputs of every kind reach the shaders: a bool and a float array (its
// initial values) from the effect, a pre-transformed position with its rhw, and white for a colour
// the vertices do not carry.
TEST_F(Raster, ShadersTakeInputsOfEveryKind)
{
    const std::string text =
        "bool on;\nfloat weights[2] = {0.25, 0.75};\n"
        "struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float rhw : TEXCOORD0; };\n"
        "VsOut Vs(float4 pos : POSITION, float4 colour : COLOR0)\n"
        "{ VsOut o; o.pos = float4(pos.x / 32 - 1, 1 - pos.y / 24, 0.5, 1); o.colour = colour;\n"
        "  o.rhw = pos.w; return o; }\n"
        "float4 Ps(float4 colour : COLOR0, float rhw : TEXCOORD0) : COLOR\n"
        "{ return float4(on ? colour.r : 0, rhw * 0.25, weights[1], 1); }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }\n";
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev_, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                               nullptr, &fx, nullptr),
              D3D_OK);
    fx->SetTechnique("T");
    fx->SetBool("on", TRUE);
    struct Screen {
        float x, y, z, rhw;
    };
    const Screen v[6] = {{0, 0, 0.5f, 2},  {64, 0, 0.5f, 2}, {0, 48, 0.5f, 2},
                         {0, 48, 0.5f, 2}, {64, 0, 0.5f, 2}, {64, 48, 0.5f, 2}};
    const raster::Picture p = Frame([&] {
        UINT passes = 0;
        fx->Begin(&passes, 0);
        fx->BeginPass(0);
        dev_->SetFVF(D3DFVF_XYZRHW);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Screen)), D3D_OK);
        fx->EndPass();
        fx->End();
    });
    EXPECT_TRUE(painter_->ShaderFailures().empty()) << painter_->ShaderFailures()[0].text;
    const uint32_t c = p.At(kW / 2, kH / 2);
    EXPECT_EQ(R(c), 255) << "the bool set and the absent colour white";
    EXPECT_NEAR(G(c), 128, 2) << "the rhw as the position's w";
    EXPECT_NEAR(static_cast<int>(c & 0xFF), 191, 2) << "the array's second element";
    fx->Release();
}

// Shaders the compiler or OpenGL refuses: the pass is named once by the
// effect's file, the stage and the line, and drawn as the device's stages say
// (here the vertex colour). Another effect of the same file is not named
// again.
TEST_F(Raster, ShadersThatCannotRunAreNamedOnceAndDrawnFixedFunction)
{
    const std::string text = "float4 Vs(float4 p : POSITION) : POSITION { return p; }\n"
                             "float4 Ps() : COLOR { return missing; }\n"
                             "float4 Only(float4 p : POSITION) : POSITION { return p; }\n"
                             "technique Broken { pass P { VertexShader = compile vs_2_0 Vs();\n"
                             "    PixelShader = compile ps_2_0 Ps(); } }\n"
                             "technique Half { pass P { VertexShader = compile vs_2_0 Only(); } }\n";
    // The pixel shader reads a texture coordinate of another size than the
    // vertex shader writes.
    const std::string unlinked =
        "struct V { float4 p : POSITION; float2 uv : TEXCOORD0; };\n"
        "V Vs(float4 p : POSITION) { V v; v.p = p; v.uv = p.xy; return v; }\n"
        "float4 Ps(float3 uv : TEXCOORD0) : COLOR { return uv.xyzx; }\n"
        "technique Unlinked {\n"
        "  pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }\n";
    const std::string path = "data\\effects\\broken.fx", unlinkedPath = "data\\effects\\unlinked.fx";
    ID3DXEffect* effects[3] = {};
    for (size_t i = 0; i < 3; ++i) {
        const std::string& t = i < 2 ? text : unlinked;
        ASSERT_EQ(D3DXCreateEffect(dev_, t.data(), static_cast<UINT>(t.size()), nullptr, nullptr, 0, nullptr,
                                   &effects[i], nullptr),
                  D3D_OK);
        effects[i]->SetSourceName(i < 2 ? path : unlinkedPath);
    }
    auto draw = [&](ID3DXEffect* fx, const char* technique) {
        fx->SetTechnique(technique);
        return Frame([&] {
            for (int i = 0; i < 2; ++i) {
                UINT passes = 0;
                fx->Begin(&passes, 0);
                fx->BeginPass(0);
                Rect(-0.5f, -0.5f, 63.5f, 47.5f, kGreen);
                fx->EndPass();
                fx->End();
            }
        });
    };
    const struct {
        const char* technique;
        const std::string& effect;
        int line;
        const char* reason; // its start
    } kWant[] = {{"Broken", path, 2, "pixel shader 'Ps': "},
                 {"Half", path, 6, "technique 1, pass 0: a pass with only a vertex shader"},
                 {"Unlinked", unlinkedPath, 5, "technique 0, pass 0: OpenGL refuses the shaders: "}};
    for (const auto& w : kWant) {
        SCOPED_TRACE(w.technique);
        for (ID3DXEffect* fx : effects) {
            if (fx->GetTechniqueByName(w.technique)) {
                EXPECT_EQ(draw(fx, w.technique).At(10, 10), kGreen);
            }
        }
        const auto& failed = painter_->ShaderFailures().back();
        EXPECT_EQ(failed.effect, w.effect);
        EXPECT_EQ(failed.line, w.line);
        EXPECT_EQ(failed.reason.rfind(w.reason, 0), 0u) << failed.reason;
        EXPECT_EQ(failed.text,
                  "effect '" + w.effect + "' line " + std::to_string(w.line) + ": " + failed.reason);
    }
    EXPECT_EQ(painter_->ShaderFailures().size(), std::size(kWant));
    EXPECT_NE(painter_->ShaderFailures()[0].reason.find("missing"), std::string::npos);
    EXPECT_EQ(painter_->ShadedDraws(), 0u);
    for (ID3DXEffect* fx : effects)
        fx->Release();
}

} // namespace

TEST_F(RasterShaders, ASamplerTakesTheFiltersItDoesNotNameFromTheDevice)
{
    constexpr const char* kPlain =
        "float4x4 g_mWorldViewProjection;\n"
        "texture tex0;\n"
        "sampler s0 = sampler_state { Texture = <tex0>; AddressU = CLAMP; AddressV = CLAMP; };\n"
        "sampler s1 = sampler_state { Texture = <tex0>; MagFilter = POINT; AddressU = CLAMP; };\n"
        "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VsOut Vs(float3 pos : POSITION, float2 uv : TEXCOORD0)\n"
        "{ VsOut o; o.pos = mul(float4(pos, 1), g_mWorldViewProjection); o.uv = uv; return o; }\n"
        "float4 Ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv); }\n"
        "float4 Named(float2 uv : TEXCOORD0) : COLOR { return tex2D(s1, uv); }\n"
        "technique Device { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); "
        "} "
        "}\n"
        "technique Own { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Named(); "
        "} "
        "}\n";
    ID3DXEffect* plain = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev_, kPlain, static_cast<UINT>(std::strlen(kPlain)), nullptr, nullptr, 0,
                               nullptr, &plain, nullptr),
              D3D_OK);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    plain->SetMatrix("g_mWorldViewProjection", &identity);
    // Black and white texels magnified over the whole width: the device's
    // linear filter greys the middle, a point filter does not.
    plain->SetTexture("tex0", Texture(2, 1, {0xFF000000, kWhite}));
    const std::vector<ShadedVertex> quad = Quad(-1, -1, 1, 1, 0.5f, kWhite);
    const auto draw = [&](const char* technique) {
        return Frame([&] {
            dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev_->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            plain->SetTechnique(technique);
            UINT passes = 0;
            plain->Begin(&passes, 0);
            plain->BeginPass(0);
            dev_->SetFVF(kShadedFvf);
            dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad.data(), sizeof(ShadedVertex));
            plain->EndPass();
            plain->End();
        });
    };
    const raster::Picture device = draw("Device");
    EXPECT_NEAR(R(device.At(kW / 2, kH / 2)), 128, 16) << "the device's linear magnification";
    const raster::Picture own = draw("Own");
    EXPECT_EQ(R(own.At(kW / 2 - 4, kH / 2)), 0) << "the sampler's own point magnification";
    EXPECT_EQ(R(own.At(kW / 2 + 4, kH / 2)), 255);
    EXPECT_TRUE(painter_->ShaderFailures().empty());
    plain->Release();
}

// Every vertex format of the device paints its vertex colour: the diffuse
// colour sits where the format puts it, after the position and its blend
// weights, the normal and the point size; the vertices are handed over in a
// buffer of exactly their size.
TEST_F(Raster, EveryVertexFormatPaintsItsColour)
{
    struct Case {
        DWORD fvf;
        size_t diffuse, stride;
    };
    const Case cases[] = {
        {D3DFVF_XYZ | D3DFVF_DIFFUSE, 12, 16},
        {D3DFVF_XYZB1 | D3DFVF_DIFFUSE, 16, 20},
        {D3DFVF_XYZB2 | D3DFVF_DIFFUSE, 20, 24},
        {D3DFVF_XYZB3 | D3DFVF_DIFFUSE, 24, 28},
        {D3DFVF_XYZB4 | D3DFVF_DIFFUSE, 28, 32},
        {D3DFVF_XYZB5 | D3DFVF_DIFFUSE, 32, 36},
        {D3DFVF_XYZB2 | D3DFVF_NORMAL | D3DFVF_DIFFUSE, 32, 36},
        {D3DFVF_XYZB1 | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1, 16, 32},
        {D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_DIFFUSE | D3DFVF_TEX2, 16, 36},
        {D3DFVF_XYZW | D3DFVF_DIFFUSE, 16, 20},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 16, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.fvf);
        ASSERT_EQ(D3DFvfVertexSize(c.fvf), c.stride);
        const bool screen = (c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW;
        // One triangle over the whole viewport: in clip space, or in pixels.
        const float corners[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};
        std::vector<uint8_t> bytes(3 * c.stride, 0);
        for (size_t v = 0; v < 3; ++v) {
            uint8_t* at = bytes.data() + v * c.stride;
            float position[4] = {corners[v][0], corners[v][1], 0.5f, 1};
            if (screen)
                position[0] = (corners[v][0] + 1) * kW, position[1] = (corners[v][1] + 1) * kH;
            const bool w = screen || (c.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZW;
            std::memcpy(at, position, (w ? 4 : 3) * sizeof(float));
            const DWORD red = kRed;
            std::memcpy(at + c.diffuse, &red, sizeof red);
        }
        const raster::Picture p = Frame([&] {
            dev_->SetFVF(c.fvf);
            ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, bytes.data(), static_cast<UINT>(c.stride)),
                      D3D_OK);
        });
        EXPECT_EQ(p.At(kW / 2, kH / 2), kRed);
        EXPECT_EQ(p.At(1, 1), kRed);
    }
}

// A texture made after another was released (and its shell let go) is
// painted with its own texels, even where it lies at the same address; the
// released one's GL texture goes with it.
TEST_F(Raster, ATextureMadeAfterAReleasedOneIsPaintedWithItsOwnTexels)
{
    Textured();
    const auto make = [&](D3DCOLOR texel) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(dev_->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        t->LockRect(0, &locked, nullptr, 0);
        std::memcpy(locked.pBits, &texel, 4);
        t->UnlockRect(0);
        return t;
    };
    const auto draw = [&](IDirect3DTexture9* t) {
        return Frame([&] {
            dev_->SetTexture(0, t);
            Rect(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, kWhite);
            dev_->SetTexture(0, nullptr);
        });
    };
    IDirect3DTexture9* first = make(kRed);
    EXPECT_EQ(draw(first).At(5, 5), kRed);
    const size_t held = painter_->Textures();
    const void* firstAddress = first;
    first->Release();
    // Enough textures made and released after it that its shell is freed.
    for (size_t i = 0; i < IDirect3DDevice9::kKeptShells; ++i)
        make(kBlue)->Release();
    IDirect3DTexture9* second = make(kGreen);
#ifndef __SANITIZE_ADDRESS__ // which holds freed memory back
    EXPECT_EQ(static_cast<const void*>(second), firstAddress)
        << "(the address is not reused: a weaker check)";
#else
    (void)firstAddress;
#endif
    EXPECT_EQ(draw(second).At(5, 5), kGreen);
    EXPECT_EQ(painter_->Textures(), held) << "the first one's GL texture went with it";
    second->Release();
}

// An effect parameter array is kept with each draw only as far as the
// linked program reads it, not whole.
TEST_F(Raster, AParameterArrayIsKeptOnlyAsFarAsTheProgramReadsIt)
{
    const std::string text =
        "float4x4 big[65536];\n"
        "float4 Vs(float3 pos : POSITION) : POSITION { return mul(float4(pos, 1), big[1]); }\n"
        "float4 Ps() : COLOR { return float4(1, 0, 0, 1); }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile "
        "ps_2_0 Ps(); } }\n";
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev_, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                               nullptr, &fx, nullptr),
              D3D_OK);
    fx->SetTechnique(fx->GetTechnique(0));
    dev_->BeginScene();
    UINT passes = 0;
    fx->Begin(&passes, 0);
    fx->BeginPass(0);
    Rect(-0.5f, -0.5f, 10.5f, 10.5f, kWhite);
    fx->EndPass();
    fx->End();
    dev_->EndScene();
    dev_->Present(nullptr, nullptr, nullptr, nullptr);
    EXPECT_LT(painter_->HeldBytes(), size_t{1} << 16) << "the array's 65,536 matrices are 4 MB";
    painter_->Paint();
    EXPECT_TRUE(painter_->ShaderFailures().empty()) << painter_->ShaderFailures()[0].text;
    EXPECT_EQ(painter_->ShadedDraws(), 1u);
    fx->Release();
}

// Each sampler a pass's shaders read is bound in one of the device's 8
// units, or the pass is named and drawn without its shaders.
TEST_F(Raster, AShaderReadingASamplerPastTheEighthUnitIsRefused)
{
    std::string text = "texture tex0;\n", sum = "0";
    for (int s = 0; s < 9; ++s) {
        text += "sampler s" + std::to_string(s) + " = sampler_state { Texture = <tex0>; };\n";
        sum += " + tex2D(s" + std::to_string(s) + ", uv)";
    }
    text +=
        "float4 Vs(float3 pos : POSITION) : POSITION { return float4(pos, 1); }\n"
        "float4 Ps(float2 uv : TEXCOORD0) : COLOR { return " +
        sum + "; }\n" +
        "technique T { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); } }\n";
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev_, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                               nullptr, &fx, nullptr),
              D3D_OK);
    fx->SetTechnique(fx->GetTechnique(0));
    testing::internal::CaptureStderr();
    Frame([&] {
        UINT passes = 0;
        fx->Begin(&passes, 0);
        fx->BeginPass(0);
        Rect(-0.5f, -0.5f, 10.5f, 10.5f, kWhite);
        fx->EndPass();
        fx->End();
    });
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(painter_->ShaderFailures().size(), 1u);
    EXPECT_NE(painter_->ShaderFailures()[0].text.find("sampler 's8' is in unit 8"), std::string::npos)
        << painter_->ShaderFailures()[0].text;
    EXPECT_EQ(painter_->ShadedDraws(), 0u);
    fx->Release();
}

// Compressed texels go to GL as they lie, a block of 4 x 4 texels in 8
// bytes (DXT1) or 16 (DXT3, DXT5).
TEST_F(Raster, CompressedTexelsArePaintedAsTheyLie)
{
    Textured();
    // One block, every texel colour 0 (red in 5-6-5), opaque.
    const uint8_t dxt1[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    uint8_t dxt5[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    std::memcpy(dxt5 + 8, dxt1, 8);
    for (const auto& [format, block, size] :
         {std::tuple{D3DFMT_DXT1, dxt1, size_t{8}},
          std::tuple{D3DFMT_DXT5, static_cast<const uint8_t*>(dxt5), size_t{16}}}) {
        SCOPED_TRACE(format);
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        textures_.push_back(t);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
        std::memcpy(locked.pBits, block, size);
        t->UnlockRect(0);
        const raster::Picture p = Frame([&] {
            dev_->SetTexture(0, t);
            Rect(-0.5f, -0.5f, kW - 0.5f, kH - 0.5f, kWhite);
            dev_->SetTexture(0, nullptr);
        });
        EXPECT_EQ(p.At(kW / 2, kH / 2), kRed);
    }
}
