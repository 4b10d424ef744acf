// The painter's state tables through the device: every blend factor and
// operation, every stage operation, the alpha test's functions, texture
// coordinate sizes, index widths, a texture rewritten after its first paint,
// an effect pass's culling and a viewport away from the origin. Vertex
// colours are never white and the target is cleared to a known colour and
// alpha, so a factor or an argument taken for another shows.
#include "raster_fixture.h"
#include "raster_painter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace raster_states {

constexpr int kW = 32, kH = 16;

struct Rgba {
    int r, g, b, a;
};

// 0xAARRGGBB as channels.
Rgba Split(uint32_t c)
{
    return {static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF),
            static_cast<int>(c >> 24)};
}

struct Corner {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
constexpr DWORD kCornerFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

class RasterStates : public PainterFixture<kW, kH> {
  protected:
    void SetUp() override
    {
        PainterFixture::SetUp();
        Stage(0, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_TEXTURE,
              D3DTA_DIFFUSE);
    }
    void Stage(DWORD s, DWORD colourOp, DWORD colour1, DWORD colour2, DWORD alphaOp, DWORD alpha1,
               DWORD alpha2)
    {
        dev_->SetTextureStageState(s, D3DTSS_COLOROP, colourOp);
        dev_->SetTextureStageState(s, D3DTSS_COLORARG1, colour1);
        dev_->SetTextureStageState(s, D3DTSS_COLORARG2, colour2);
        dev_->SetTextureStageState(s, D3DTSS_ALPHAOP, alphaOp);
        dev_->SetTextureStageState(s, D3DTSS_ALPHAARG1, alpha1);
        dev_->SetTextureStageState(s, D3DTSS_ALPHAARG2, alpha2);
    }
    // A frame painted: the back buffer with its alpha.
    template <class Draw> raster::Picture Frame(Draw draw, D3DCOLOR clear)
    {
        PaintFrame(draw, clear);
        return painter_->BackBuffer();
    }
    // Pixels from (x0, y0) to (x1, y1) (whole pixels, ends excluded), u and v
    // 0 to 1 across.
    void Rect(int x0, int y0, int x1, int y1, DWORD colour)
    {
        const float l = static_cast<float>(x0) - 0.5f, r = static_cast<float>(x1) - 0.5f;
        const float t = static_cast<float>(y0) - 0.5f, b = static_cast<float>(y1) - 0.5f;
        const Corner v[4] = {{l, t, 0.5f, 1, colour, 0, 0},
                             {r, t, 0.5f, 1, colour, 1, 0},
                             {l, b, 0.5f, 1, colour, 0, 1},
                             {r, b, 0.5f, 1, colour, 1, 1}};
        dev_->SetFVF(kCornerFvf);
        ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Corner)), D3D_OK);
    }
    static Rgba At(const raster::Picture& p, int x, int y)
    {
        const uint8_t* q = &p.rgba[(static_cast<size_t>(y) * kW + x) * 4];
        return {q[0], q[1], q[2], q[3]};
    }
    static void ExpectNear(const Rgba& got, const Rgba& want, bool alphaToo, const std::string& what)
    {
        EXPECT_NEAR(got.r, want.r, 3) << what << " (red)";
        EXPECT_NEAR(got.g, want.g, 3) << what << " (green)";
        EXPECT_NEAR(got.b, want.b, 3) << what << " (blue)";
        if (alphaToo) {
            EXPECT_NEAR(got.a, want.a, 3) << what << " (alpha)";
        }
    }
};

// The colours the tables draw with: none white, none black, alphas apart.
constexpr uint32_t kTarget = 0x60408CC0; // the cleared back buffer
constexpr uint32_t kVertex = 0xC080A030; // the vertices' colour
constexpr uint32_t kTexel = 0x50C04080;  // the texture's one texel
constexpr uint32_t kFactor = 0x90206CE0; // the texture factor

double Unit(int c)
{
    return c / 255.0;
}

// Every blend factor, on each side in turn (the other side ZERO), and every
// blend operation with ONE on both sides.
TEST_F(RasterStates, EveryBlendFactorAndOperation)
{
    const Rgba s = Split(kVertex), d = Split(kTarget);
    // A factor of D3D's numbering for one channel of source s and dest d.
    auto factor = [&](DWORD f, int sc, int dc, bool alpha) -> double {
        switch (f) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return Unit(sc);
        case 4:
            return 1 - Unit(sc);
        case 5:
            return Unit(s.a);
        case 6:
            return 1 - Unit(s.a);
        case 7:
            return Unit(d.a);
        case 8:
            return 1 - Unit(d.a);
        case 9:
            return Unit(dc);
        case 10:
            return 1 - Unit(dc);
        default: // 11: SRCALPHASAT
            return alpha ? 1 : std::min(Unit(s.a), 1 - Unit(d.a));
        }
    };
    auto channel = [&](DWORD src, DWORD dest, int sc, int dc, bool alpha) {
        const double v = sc * factor(src, sc, dc, alpha) + dc * factor(dest, sc, dc, alpha);
        return static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
    };
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (DWORD f = 1; f <= 11; ++f) {
        for (bool onSource : {true, false}) {
            const DWORD src = onSource ? f : D3DBLEND_ZERO, dest = onSource ? D3DBLEND_ZERO : f;
            dev_->SetRenderState(D3DRS_SRCBLEND, src);
            dev_->SetRenderState(D3DRS_DESTBLEND, dest);
            const raster::Picture p = Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget);
            const Rgba want{channel(src, dest, s.r, d.r, false), channel(src, dest, s.g, d.g, false),
                            channel(src, dest, s.b, d.b, false), channel(src, dest, s.a, d.a, true)};
            ExpectNear(At(p, 5, 5), want, true,
                       "factor " + std::to_string(f) + (onSource ? " as the source's" : " as the target's"));
        }
    }
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const struct {
        DWORD op;
        int (*of)(int, int);
    } ops[] = {{1, [](int a, int b) { return std::min(255, a + b); }},
               {2, [](int a, int b) { return std::max(0, a - b); }},
               {3, [](int a, int b) { return std::max(0, b - a); }},
               {4, [](int a, int b) { return std::min(a, b); }},
               {5, [](int a, int b) { return std::max(a, b); }}};
    for (const auto& o : ops) {
        dev_->SetRenderState(D3DRS_BLENDOP, o.op);
        const raster::Picture p = Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget);
        ExpectNear(At(p, 5, 5), {o.of(s.r, d.r), o.of(s.g, d.g), o.of(s.b, d.b), o.of(s.a, d.a)}, true,
                   "blend operation " + std::to_string(o.op));
    }
}

// Every stage operation on stage 0, colour and alpha, with a texture, the
// vertex colour and the texture factor none of them white.
TEST_F(RasterStates, EveryStageOperation)
{
    const Rgba t = Split(kTexel), v = Split(kVertex), f = Split(kFactor);
    dev_->SetTexture(0, Texture(1, 1, {kTexel}));
    dev_->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
    // One channel: a1 from the texture, a2 from the vertices.
    const struct {
        DWORD op;
        const char* name;
        double (*of)(double a1, double a2, double textureAlpha, double vertexAlpha, double factorAlpha);
    } ops[] = {
        {2, "SELECTARG1", [](double a1, double, double, double, double) { return a1; }},
        {3, "SELECTARG2", [](double, double a2, double, double, double) { return a2; }},
        {4, "MODULATE", [](double a1, double a2, double, double, double) { return a1 * a2 / 255; }},
        {5, "MODULATE2X", [](double a1, double a2, double, double, double) { return 2 * a1 * a2 / 255; }},
        {6, "MODULATE4X", [](double a1, double a2, double, double, double) { return 4 * a1 * a2 / 255; }},
        {7, "ADD", [](double a1, double a2, double, double, double) { return a1 + a2; }},
        {8, "ADDSIGNED", [](double a1, double a2, double, double, double) { return a1 + a2 - 127.5; }},
        {9, "ADDSIGNED2X",
         [](double a1, double a2, double, double, double) { return 2 * (a1 + a2 - 127.5); }},
        {10, "SUBTRACT", [](double a1, double a2, double, double, double) { return a1 - a2; }},
        {12, "BLENDDIFFUSEALPHA",
         [](double a1, double a2, double, double va, double) { return a1 * va + a2 * (1 - va); }},
        {13, "BLENDTEXTUREALPHA",
         [](double a1, double a2, double ta, double, double) { return a1 * ta + a2 * (1 - ta); }},
        {14, "BLENDFACTORALPHA",
         [](double a1, double a2, double, double, double fa) { return a1 * fa + a2 * (1 - fa); }},
        // On the first stage the current colour is the vertices'.
        {16, "BLENDCURRENTALPHA",
         [](double a1, double a2, double, double va, double) { return a1 * va + a2 * (1 - va); }},
    };
    const double ta = Unit(t.a), va = Unit(v.a), fa = Unit(f.a);
    for (const auto& o : ops) {
        Stage(0, o.op, D3DTA_TEXTURE, D3DTA_DIFFUSE, o.op, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        const raster::Picture p = Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget);
        ExpectNear(At(p, 5, 5),
                   {clamp(o.of(t.r, v.r, ta, va, fa)), clamp(o.of(t.g, v.g, ta, va, fa)),
                    clamp(o.of(t.b, v.b, ta, va, fa)), clamp(o.of(t.a, v.a, ta, va, fa))},
                   true, o.name);
    }
    // The dot product of the two, less a half each, in every colour channel.
    Stage(0, 24, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    const double dot = 4 * ((Unit(t.r) - 0.5) * (Unit(v.r) - 0.5) + (Unit(t.g) - 0.5) * (Unit(v.g) - 0.5) +
                            (Unit(t.b) - 0.5) * (Unit(v.b) - 0.5));
    const int d = clamp(dot * 255);
    ExpectNear(At(Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget), 5, 5), {d, d, d, 0}, false,
               "DOTPRODUCT3");
    // A disabled first stage leaves the vertices' colour.
    Stage(0, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_TEXTURE);
    ExpectNear(At(Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget), 5, 5), v, true, "DISABLE");
}

// The arguments a stage reads: the factor, the complement, the alpha
// replicated, and on the second stage the first stage's result.
TEST_F(RasterStates, StageArgumentsAndTheSecondStage)
{
    const Rgba t = Split(kTexel), v = Split(kVertex), f = Split(kFactor);
    dev_->SetTexture(0, Texture(1, 1, {kTexel}));
    dev_->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    constexpr DWORD kComplement = 0x10, kReplicate = 0x20;
    const struct {
        DWORD arg;
        Rgba want;
        const char* name;
    } args[] = {{D3DTA_TFACTOR, f, "the factor"},
                {D3DTA_TEXTURE | kComplement, {255 - t.r, 255 - t.g, 255 - t.b, 255 - t.a}, "the complement"},
                {D3DTA_DIFFUSE | kReplicate, {v.a, v.a, v.a, v.a}, "the alpha replicated"},
                {D3DTA_CURRENT, v, "the current colour on the first stage"}};
    for (const auto& a : args) {
        Stage(0, D3DTOP_SELECTARG1, a.arg, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, a.arg, D3DTA_DIFFUSE);
        ExpectNear(At(Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget), 5, 5), a.want, true, a.name);
    }
    // Stage 0 takes the texel, stage 1 modulates what it passes with the
    // vertices' colour.
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    Stage(1, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_DIFFUSE);
    ExpectNear(At(Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget), 5, 5),
               {t.r * v.r / 255, t.g * v.g / 255, t.b * v.b / 255, t.a}, true, "two stages");
}

// The alpha test's functions on each side of the reference: texels of
// alpha ref - 1, ref and ref + 1 side by side.
TEST_F(RasterStates, AlphaTestFunctionsAtTheReference)
{
    constexpr DWORD kRef = 0x80;
    dev_->SetTexture(0, Texture(3, 1, {0x7F30C060, 0x8030C060, 0x8130C060}));
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ALPHAREF, kRef);
    const struct {
        DWORD func;
        bool below, at, above;
    } cases[] = {{D3DCMP_NEVER, false, false, false},      {D3DCMP_LESS, true, false, false},
                 {D3DCMP_EQUAL, false, true, false},       {D3DCMP_LESSEQUAL, true, true, false},
                 {D3DCMP_GREATER, false, false, true},     {D3DCMP_NOTEQUAL, true, false, true},
                 {D3DCMP_GREATEREQUAL, false, true, true}, {D3DCMP_ALWAYS, true, true, true}};
    // Columns 0-9 sample the first texel, 11-20 the second, 22-31 the third.
    for (const auto& c : cases) {
        dev_->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        const raster::Picture p = Frame([&] { Rect(0, 0, 33, kH, kVertex); }, kTarget);
        const bool shown[3] = {c.below, c.at, c.above};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(At(p, 5 + 11 * i, 5).g, shown[i] ? 0xC0 : 0x8C)
                << "function " << c.func << ", texel " << i;
        // The object-id pass drops what the test dropped.
        const auto counts = painter_->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2);
        const uint64_t want = (c.below ? 11 : 0) + (c.at ? 11 : 0) + (c.above ? 10 : 0);
        EXPECT_EQ(counts[1], want * kH) << "function " << c.func;
    }
    // With the test off its function holds nothing back.
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_NEVER);
    Frame([&] { Rect(0, 0, 33, kH, kVertex); }, kTarget);
    EXPECT_EQ(painter_->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2)[1],
              uint64_t{kW} * kH);
}

// DXT1 with its first colour not above its second keeps a fourth code for
// a clear texel: the right half of this block is see-through.
TEST_F(RasterStates, DxtOneKeepsItsOneBitAlpha)
{
    IDirect3DTexture9* t = nullptr;
    ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    textures_.push_back(t);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Colour 0 blue (0x001F) below colour 1 red (0xF800); each row's codes
    // 0, 0, 3, 3 from the left (two bits a texel, the lowest first).
    const uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xF0, 0xF0, 0xF0, 0xF0};
    std::memcpy(locked.pBits, block, sizeof block);
    t->UnlockRect(0);
    dev_->SetTexture(0, t);
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const raster::Picture p = Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget);
    const Rgba target = Split(kTarget);
    ExpectNear(At(p, 4, 8), {0, 0, 255, 255}, false, "the opaque blue half");
    ExpectNear(At(p, 28, 8), target, false, "the clear half shows the target");
}

// Every size of a texture coordinate set (one to four floats), given to the
// first two sets, places the sets after them where the device's vertex size
// says, and a stage reading a set of one float takes v as 0.
TEST_F(RasterStates, EveryTextureCoordinateSize)
{
    // Top left, top right, bottom left, bottom right.
    const uint32_t quarters[4] = {0xFF802020, 0xFF208020, 0xFF202080, 0xFF808020};
    dev_->SetTexture(0, Texture(2, 2, {quarters[0], quarters[1], quarters[2], quarters[3]}));
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    // The size code of each size, two bits a set from bit 16.
    const DWORD codeOf[5] = {0, 3, 0, 1, 2};
    for (int size = 1; size <= 4; ++size) {
        const DWORD fvf =
            D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX3 | codeOf[size] << 16 | codeOf[size] << 18;
        const UINT stride = 16 + 4 + 8 * static_cast<UINT>(size) + 8;
        ASSERT_EQ(D3DFvfVertexSize(fvf), stride) << size;
        // Sets 0 and 1: (0.75, 0.25, 0.25, 0.25) cut to their size; set 2:
        // (0.75, 0.75).
        std::vector<uint8_t> bytes(stride * 4);
        const float corners[4][2] = {
            {-0.5f, -0.5f}, {kW - 0.5f, -0.5f}, {-0.5f, kH - 0.5f}, {kW - 0.5f, kH - 0.5f}};
        for (int i = 0; i < 4; ++i) {
            uint8_t* v = bytes.data() + i * stride;
            const float position[4] = {corners[i][0], corners[i][1], 0.5f, 1};
            const float first[4] = {0.75f, 0.25f, 0.25f, 0.25f}, last[2] = {0.75f, 0.75f};
            std::memcpy(v, position, 16);
            std::memcpy(v + 16, &kVertex, 4);
            std::memcpy(v + 20, first, 4 * static_cast<size_t>(size));
            std::memcpy(v + 20 + 4 * size, first, 4 * static_cast<size_t>(size));
            std::memcpy(v + 20 + 8 * size, last, 8);
        }
        for (DWORD set : {0u, 1u, 2u}) {
            dev_->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, set);
            const raster::Picture p = Frame(
                [&] {
                    dev_->SetFVF(fvf);
                    ASSERT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bytes.data(), stride), D3D_OK);
                },
                kTarget);
            // Sets 0 and 1 read the top right (v 0 where they have one
            // float, 0.25 otherwise); set 2 the bottom right.
            const Rgba want = Split(set < 2 ? quarters[1] : quarters[3]);
            ExpectNear(At(p, 5, 5), want, false,
                       "set " + std::to_string(set) + " with sets of " + std::to_string(size));
        }
    }
}

// Indexed draws of 16- and 32-bit indices, from a vertex range that starts
// neither at the buffer's start nor at the base vertex: each index names
// its vertex, the range's first vertex being MinVertexIndex.
TEST_F(RasterStates, EveryIndexWidthFromAnOffsetRange)
{
    // Three quads of their own colours side by side; the draw takes the
    // middle one's vertices only (MinVertexIndex 4 of the base 2, which
    // begins at vertex 2 of the buffer).
    const uint32_t colours[3] = {0xC0802020, 0xC0208020, 0xC0202080};
    constexpr UINT kBase = 2, kMin = 4;
    std::vector<Corner> vertices(kBase);
    for (int q = 0; q < 3; ++q) {
        const float l = q * 10.0f - 0.5f, r = l + 10;
        for (const auto& [x, y] : {std::pair{l, -0.5f}, {r, -0.5f}, {l, kH - 0.5f}, {r, kH - 0.5f}})
            vertices.push_back({x, y, 0.5f, 1, colours[q], 0, 0});
    }
    IDirect3DVertexBuffer9* vb = nullptr;
    const UINT vbBytes = static_cast<UINT>(vertices.size() * sizeof(Corner));
    ASSERT_EQ(dev_->CreateVertexBuffer(vbBytes, 0, kCornerFvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    void* at = nullptr;
    ASSERT_EQ(vb->Lock(0, vbBytes, &at, 0), D3D_OK);
    std::memcpy(at, vertices.data(), vbBytes);
    vb->Unlock();
    // Two triangles: the second alone covers the quad's bottom right.
    const uint32_t indices[6] = {kMin, kMin + 1, kMin + 2, kMin + 2, kMin + 1, kMin + 3};
    for (D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        const UINT width = format == D3DFMT_INDEX32 ? 4 : 2;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(dev_->CreateIndexBuffer(6 * width, 0, format, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
        ASSERT_EQ(ib->Lock(0, 6 * width, &at, 0), D3D_OK);
        for (size_t i = 0; i < 6; ++i) {
            const uint16_t narrow = static_cast<uint16_t>(indices[i]);
            std::memcpy(static_cast<uint8_t*>(at) + i * width,
                        width == 4 ? static_cast<const void*>(&indices[i])
                                   : static_cast<const void*>(&narrow),
                        width);
        }
        ib->Unlock();
        const raster::Picture p = Frame(
            [&] {
                dev_->SetFVF(kCornerFvf);
                dev_->SetStreamSource(0, vb, 0, sizeof(Corner));
                dev_->SetIndices(ib);
                ASSERT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, kBase, kMin, 4, 0, 2), D3D_OK);
                dev_->SetIndices(nullptr);
                dev_->SetStreamSource(0, nullptr, 0, 0);
            },
            kTarget);
        const std::string what = width == 4 ? "32-bit" : "16-bit";
        const Rgba target = Split(kTarget), middle = Split(colours[1]);
        ExpectNear(At(p, 11, 1), middle, false, what + ", the first triangle");
        ExpectNear(At(p, 18, kH - 2), middle, false, what + ", the second triangle");
        for (int x : {5, 25})
            ExpectNear(At(p, x, 8), target, false, what + ", outside the quad");
        ib->Release();
    }
    vb->Release();
}

// The back buffer's size is taken up to 8,192 on each side and refused
// beyond.
TEST(RasterSize, BackBufferSidesUpTo8192)
{
    const struct {
        int w, h;
        bool made;
    } cases[] = {{16, 8192, true}, {16, 8193, false}, {8192, 16, true}, {8193, 16, false},
                 {0, 16, false},   {16, 0, false},    {1, 1, true}};
    for (const auto& c : cases) {
        std::string error;
        const auto painter = raster::Painter::Make(c.w, c.h, &error);
        EXPECT_EQ(painter != nullptr, c.made) << c.w << " x " << c.h;
        if (!c.made) {
            EXPECT_EQ(error, "back buffer size out of range") << c.w << " x " << c.h;
        }
    }
}

// A texture rewritten after its first paint is painted with its new
// texels, the whole of it or a rectangle of it.
TEST_F(RasterStates, ATextureRelockedAfterItsFirstPaintIsPaintedAnew)
{
    IDirect3DTexture9* t = Texture(2, 1, {0xFF802020, 0xFF802020});
    dev_->SetTexture(0, t);
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    auto frame = [&] { return Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget); };
    ExpectNear(At(frame(), 4, 4), Split(0xFF802020), false, "the first texels");
    Write(t, {0xFF208020, 0xFF208020});
    raster::Picture p = frame();
    ExpectNear(At(p, 4, 4), Split(0xFF208020), false, "rewritten whole");
    ExpectNear(At(p, 28, 4), Split(0xFF208020), false, "rewritten whole");
    D3DLOCKED_RECT locked{};
    const RECT right{1, 0, 2, 1};
    ASSERT_EQ(t->LockRect(0, &locked, &right, 0), D3D_OK);
    const uint32_t blue = 0xFF202080;
    std::memcpy(locked.pBits, &blue, 4);
    t->UnlockRect(0);
    p = frame();
    ExpectNear(At(p, 4, 4), Split(0xFF208020), false, "left of the rectangle rewritten");
    ExpectNear(At(p, 28, 4), Split(blue), false, "the rectangle rewritten");
}

// A texture drawn at an eighth of its size with a linear mip filter is
// sampled from the levels it has and no others: of one level, level 0 as it
// is; of two, level 1 at most. The white texels lie so that level 0, level 1
// and the smallest levels each give a pixel its own grey.
TEST_F(RasterStates, AMinifiedTextureIsSampledFromTheLevelsItHas)
{
    constexpr UINT kSide = 16;
    auto white = [](UINT i) { return i % 8 == 2 || i % 8 == 5; };
    std::vector<uint32_t> texels(kSide * kSide, 0xFF000000);
    for (UINT y = 0; y < kSide; ++y)
        for (UINT x = 0; x < kSide; ++x)
            if (white(x) && white(y))
                texels[y * kSide + x] = 0xFFFFFFFF;
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    const struct {
        UINT levels; // 0: all of them
        int grey;
    } cases[] = {{1, 0}, {2, 64}, {0, 16}};
    for (const auto& c : cases) {
        IDirect3DTexture9* t = nullptr;
        ASSERT_EQ(
            dev_->CreateTexture(kSide, kSide, c.levels, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3D_OK);
        textures_.push_back(t);
        Write(t, texels);
        dev_->SetTexture(0, t);
        const raster::Picture p = Frame([&] { Rect(0, 0, 2, 2, kVertex); }, kTarget);
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(At(p, i, i).g, c.grey, 6) << t->GetLevelCount() << " levels, pixel " << i;
    }
}

// An effect pass's CullMode: CW drops the triangles clockwise on the
// screen, CCW those counter-clockwise, in the picture and in the object-id
// pass.
TEST_F(RasterStates, AnEffectPassCullsTheWayItsCullModeSays)
{
    // Clockwise on the screen: left half; counter-clockwise: right half.
    const Corner clockwise[3] = {
        {0, 0, 0.5f, 1, kVertex, 0, 0}, {14, 0, 0.5f, 1, kVertex, 0, 0}, {0, 14, 0.5f, 1, kVertex, 0, 0}};
    const Corner counter[3] = {
        {16, 0, 0.5f, 1, kVertex, 0, 0}, {16, 14, 0.5f, 1, kVertex, 0, 0}, {30, 0, 0.5f, 1, kVertex, 0, 0}};
    const struct {
        const char* mode;
        bool clockwiseShown, counterShown;
    } cases[] = {{"CW", false, true}, {"CCW", true, false}, {"None", true, true}};
    for (const auto& c : cases) {
        const std::string text = std::string("technique T { pass P { CullMode = ") + c.mode + "; } }\n";
        ID3DXEffect* fx = MakeEffect(text);
        ASSERT_NE(fx, nullptr);
        const raster::Picture p = Frame(
            [&] {
                InFirstPass(fx, [&] {
                    dev_->SetFVF(kCornerFvf);
                    dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(Corner));
                    dev_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(Corner));
                });
            },
            kTarget);
        fx->Release();
        EXPECT_EQ(At(p, 3, 3).g == 0xA0, c.clockwiseShown) << c.mode << ", the clockwise triangle";
        EXPECT_EQ(At(p, 19, 3).g == 0xA0, c.counterShown) << c.mode << ", the counter-clockwise one";
        const auto& draws = painter_->PresentedDraws();
        ASSERT_EQ(draws.size(), 2u);
        const auto counts = painter_->CountIds(
            [&](const raster::KeptDraw& d, uint32_t) { return &d == &draws[0] ? 1u : 2u; }, 3);
        EXPECT_EQ(counts[1] > 0, c.clockwiseShown) << c.mode << ", the clockwise triangle's id";
        EXPECT_EQ(counts[2] > 0, c.counterShown) << c.mode << ", the counter-clockwise one's id";
    }
}

// A viewport away from the origin: screen vertices keep their place on the
// screen and are cut to the viewport, world vertices fill it, a clear
// covers it alone, and the object-id pass counts inside it.
TEST_F(RasterStates, AViewportAwayFromTheOrigin)
{
    const D3DVIEWPORT9 vp{12, 4, 16, 8, 0, 1}, kWhole{0, 0, kW, kH, 0, 1};
    const Rgba target = Split(kTarget), vertex = Split(kVertex);
    constexpr DWORD kOther = 0xC0102030;
    // On the screen: pixels 14..17 x 6..9 and a rectangle over everything.
    raster::Picture p = Frame(
        [&] {
            dev_->SetViewport(&vp);
            dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
            Rect(14, 6, 18, 10, kVertex);
            dev_->SetViewport(&kWhole);
        },
        kTarget);
    ExpectNear(At(p, 14, 6), vertex, false, "the rectangle's top left");
    ExpectNear(At(p, 17, 9), vertex, false, "its bottom right");
    for (auto [x, y] : {std::pair{13, 6}, {18, 6}, {14, 5}, {14, 10}})
        ExpectNear(At(p, x, y), {0, 0, 0, 255}, false, "cleared inside the viewport, not drawn");
    for (auto [x, y] : {std::pair{11, 6}, {28, 6}, {14, 3}, {14, 12}})
        ExpectNear(At(p, x, y), target, false, "outside the viewport");
    const auto inRect = painter_->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2);
    EXPECT_EQ(inRect[1], 16u);

    p = Frame(
        [&] {
            dev_->SetViewport(&vp);
            Rect(0, 0, kW, kH, kVertex);
            dev_->SetViewport(&kWhole);
            // No object, left of the viewport: it hides nothing of it.
            Rect(0, 0, 12, kH, kOther);
        },
        kTarget);
    int drawn = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            drawn += At(p, x, y).g == vertex.g;
    EXPECT_EQ(drawn, 16 * 8) << "a screen rectangle over everything fills the viewport alone";
    ExpectNear(At(p, 12, 4), vertex, false, "the viewport's top left");
    ExpectNear(At(p, 27, 11), vertex, false, "its bottom right");
    const auto& draws = painter_->PresentedDraws();
    EXPECT_EQ(painter_->CountIds(
                  [&](const raster::KeptDraw& d, uint32_t) { return &d == &draws[0] ? 1u : 0u; }, 2)[1],
              16u * 8);

    // World vertices over the whole of clip space fill the viewport.
    IdentityTransforms();
    struct World {
        float x, y, z;
        DWORD colour;
    };
    const World quad[4] = {
        {-1, 1, 0.5f, kVertex}, {1, 1, 0.5f, kVertex}, {-1, -1, 0.5f, kVertex}, {1, -1, 0.5f, kVertex}};
    p = Frame(
        [&] {
            dev_->SetViewport(&vp);
            dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(World));
            dev_->SetViewport(&kWhole);
        },
        kTarget);
    ExpectNear(At(p, 12, 4), vertex, false, "world vertices at the viewport's top left");
    ExpectNear(At(p, 27, 11), vertex, false, "and its bottom right");
    ExpectNear(At(p, 11, 4), target, false, "not left of it");
    ExpectNear(At(p, 12, 3), target, false, "nor above it");
    ExpectNear(At(p, 28, 11), target, false, "nor right of it");
    EXPECT_EQ(painter_->CountIds([](const raster::KeptDraw&, uint32_t) { return 1u; }, 2)[1], 16u * 8);
}

// An effect's shaders through the painter: a texture named in mixed case is
// found by its sampler, and a plain const global keeps its value.
TEST_F(RasterStates, ShadersFindMixedCaseTexturesAndKeepConstValues)
{
    const std::string text =
        "float4x4 WorldViewProj;\n"
        "const float kHalf = 0.5;\n"
        "texture DiffuseMap;\n"
        "sampler Diffuse = sampler_state { Texture = <DiffuseMap>; MinFilter = POINT;\n"
        "    MagFilter = POINT; };\n"
        "struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
        "VsOut Vs(float3 pos : POSITION, float2 uv : TEXCOORD0)\n"
        "{ VsOut o; o.pos = mul(float4(pos, 1), WorldViewProj); o.uv = uv; return o; }\n"
        "float4 Ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(Diffuse, uv) * kHalf; }\n"
        "technique T { pass P { VertexShader = compile vs_2_0 Vs();\n"
        "    PixelShader = compile ps_2_0 Ps(); } }\n";
    ID3DXEffect* fx = MakeEffect(text);
    ASSERT_NE(fx, nullptr);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    fx->SetMatrix("WorldViewProj", &identity);
    fx->SetTexture("DiffuseMap", Texture(1, 1, {0xFF80C040}));
    struct Shaded {
        float x, y, z, u, v;
    };
    const Shaded quad[4] = {
        {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    const raster::Picture p = Frame(
        [&] {
            InFirstPass(fx, [&] {
                dev_->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
                dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Shaded));
            });
        },
        kTarget);
    fx->Release();
    EXPECT_TRUE(painter_->ShaderFailures().empty()) << painter_->ShaderFailures()[0].text;
    EXPECT_EQ(painter_->ShadedDraws(), 1u);
    ExpectNear(At(p, 10, 8), {0x40, 0x60, 0x20, 0x80}, true, "half the texel");
}

// Every channel of every texel format, each at a value of its own (none 0,
// none full), expanded to eight bits as its width says.
TEST_F(RasterStates, EveryChannelOfEveryTexelFormat)
{
    const struct {
        D3DFORMAT format;
        std::vector<uint8_t> texel; // the bytes in memory
        Rgba want;
    } cases[] = {
        {D3DFMT_R5G6B5, {0x0A, 0xA5}, {164, 161, 82, 255}},   // 20, 40, 10
        {D3DFMT_X1R5G5B5, {0x59, 0x51}, {164, 82, 205, 255}}, // 20, 10, 25
        {D3DFMT_A1R5G5B5, {0x59, 0xD1}, {164, 82, 205, 255}}, // the same, opaque
        {D3DFMT_A1R5G5B5, {0x59, 0x51}, {164, 82, 205, 0}},   // the same, clear
        {D3DFMT_A4R4G4B4, {0x96, 0xC3}, {51, 153, 102, 204}}, // 3, 9, 6, alpha 12
        {D3DFMT_R8G8B8, {0x30, 0x60, 0x90}, {0x90, 0x60, 0x30, 255}},
        {D3DFMT_A8R8G8B8, {0x30, 0x60, 0x90, 0xC0}, {0x90, 0x60, 0x30, 0xC0}},
        {D3DFMT_X8R8G8B8, {0x30, 0x60, 0x90, 0xC0}, {0x90, 0x60, 0x30, 255}},
        {D3DFMT_A8B8G8R8, {0x90, 0x60, 0x30, 0xC0}, {0x90, 0x60, 0x30, 0xC0}},
        {D3DFMT_X8B8G8R8, {0x90, 0x60, 0x30, 0xC0}, {0x90, 0x60, 0x30, 255}},
        {D3DFMT_A8, {0x70}, {0, 0, 0, 0x70}},
        {D3DFMT_L8, {0x50}, {0x50, 0x50, 0x50, 255}},
        {D3DFMT_A8L8, {0x50, 0xA0}, {0x50, 0x50, 0x50, 0xA0}},
    };
    Stage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE,
          D3DTA_DIFFUSE);
    for (const auto& c : cases) {
        dev_->SetTexture(0, OneTexel(c.format, c.texel));
        const raster::Picture p = Frame([&] { Rect(0, 0, kW, kH, kVertex); }, kTarget);
        const Rgba got = At(p, 5, 5);
        const std::string what = "format " + std::to_string(c.format);
        EXPECT_NEAR(got.r, c.want.r, 1) << what;
        EXPECT_NEAR(got.g, c.want.g, 1) << what;
        EXPECT_NEAR(got.b, c.want.b, 1) << what;
        EXPECT_NEAR(got.a, c.want.a, 1) << what;
    }
}

// A draw from a vertex buffer names the buffer's vertex its first vertex
// is, counting the stream's offset in vertices.
TEST_F(RasterStates, ADrawNamesItsFirstVertexInItsBuffer)
{
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(dev_->CreateVertexBuffer(8 * sizeof(Corner), 0, kCornerFvf, D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    Frame(
        [&] {
            dev_->SetFVF(kCornerFvf);
            dev_->SetStreamSource(0, vb, 2 * sizeof(Corner), sizeof(Corner));
            ASSERT_EQ(dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 1), D3D_OK);
            dev_->SetStreamSource(0, nullptr, 0, 0);
        },
        kTarget);
    ASSERT_EQ(painter_->PresentedDraws().size(), 1u);
    EXPECT_EQ(painter_->PresentedDraws()[0].buffer, vb);
    EXPECT_EQ(painter_->PresentedDraws()[0].firstVertex, 5u);
    EXPECT_EQ(painter_->PresentedDraws()[0].vertexCount, 3u);
    vb->Release();
}

// Ids take all of their 24 bits in the object-id pass.
// Ids of every byte are counted as themselves, up to the last one asked
// for; an id past it, and id 0 (no object, the rest of the picture), are not
// counted.
TEST_F(RasterStates, ObjectIdsOfEveryByteAreCountedAsThemselves)
{
    Frame(
        [&] {
            Rect(0, 0, 8, kH, kVertex);
            Rect(8, 0, 24, kH, kVertex);
            Rect(24, 0, 28, kH, kVertex);
        },
        kTarget);
    const auto& draws = painter_->PresentedDraws();
    ASSERT_EQ(draws.size(), 3u);
    constexpr uint32_t kHigh = 0x010203; // in the third byte too
    const auto counts = painter_->CountIds(
        [&](const raster::KeptDraw& d, uint32_t) {
            return &d == &draws[0] ? 5u : &d == &draws[1] ? kHigh : kHigh + 1;
        },
        kHigh + 1);
    ASSERT_EQ(counts.size(), kHigh + 1u);
    EXPECT_EQ(counts[5], 8u * kH);
    EXPECT_EQ(counts[kHigh], 16u * kH);
    EXPECT_EQ(counts[0], 0u);
    uint64_t all = 0;
    for (uint64_t c : counts)
        all += c;
    EXPECT_EQ(all, 24u * kH) << "the id past the last asked for counts nowhere";
}

// An effect pass's BlendOp by each of its names.
TEST_F(RasterStates, AnEffectPassBlendsByTheOperationItNames)
{
    const Rgba s = Split(kVertex), d = Split(kTarget);
    const struct {
        const char* name;
        int (*of)(int, int);
    } ops[] = {{"Add", [](int a, int b) { return std::min(255, a + b); }},
               {"Subtract", [](int a, int b) { return std::max(0, a - b); }},
               {"RevSubtract", [](int a, int b) { return std::max(0, b - a); }},
               {"Min", [](int a, int b) { return std::min(a, b); }},
               {"Max", [](int a, int b) { return std::max(a, b); }}};
    for (const auto& o : ops) {
        ID3DXEffect* fx =
            MakeEffect(std::string("technique T { pass P { AlphaBlendEnable = true; SrcBlend = One;\n"
                                   "  DestBlend = One; BlendOp = ") +
                       o.name + "; } }\n");
        ASSERT_NE(fx, nullptr);
        const raster::Picture p =
            Frame([&] { InFirstPass(fx, [&] { Rect(0, 0, kW, kH, kVertex); }); }, kTarget);
        fx->Release();
        ExpectNear(At(p, 5, 5), {o.of(s.r, d.r), o.of(s.g, d.g), o.of(s.b, d.b), o.of(s.a, d.a)}, true,
                   o.name);
    }
}

// Unlit with the specular colour on, a vertex's specular colour is added to
// what the stages give, whether its vertices carry normals or not.
TEST_F(RasterStates, UnlitSpecularColourIsAddedWithOrWithoutNormals)
{
    IdentityTransforms();
    dev_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    constexpr DWORD kDiffuse = 0xFF402010, kSpecular = 0xFF103040;
    struct Plain {
        float x, y, z;
        DWORD diffuse, specular;
    };
    struct WithNormal {
        float x, y, z, nx, ny, nz;
        DWORD diffuse, specular;
    };
    const Plain plain[4] = {{-1, 1, 0.5f, kDiffuse, kSpecular},
                            {1, 1, 0.5f, kDiffuse, kSpecular},
                            {-1, -1, 0.5f, kDiffuse, kSpecular},
                            {1, -1, 0.5f, kDiffuse, kSpecular}};
    WithNormal normal[4]{};
    for (int i = 0; i < 4; ++i)
        normal[i] = {plain[i].x, plain[i].y, plain[i].z, 0, 0, -1, kDiffuse, kSpecular};
    const Rgba d = Split(kDiffuse), sp = Split(kSpecular);
    const Rgba sum{d.r + sp.r, d.g + sp.g, d.b + sp.b, 255};
    const raster::Picture p = Frame(
        [&] {
            dev_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
            dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plain, sizeof(Plain));
        },
        kTarget);
    ExpectNear(At(p, kW / 2, kH / 2), sum, false, "without normals");
    const raster::Picture q = Frame(
        [&] {
            dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR);
            dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, normal, sizeof(WithNormal));
        },
        kTarget);
    ExpectNear(At(q, kW / 2, kH / 2), sum, false, "with normals");
}

// Lit with the specular colour off, a light's specular part adds nothing,
// however much the material and the light have of it.
TEST_F(RasterStates, SpecularOffAddsNoHighlight)
{
    IdentityTransforms();
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Specular = {1, 1, 1, 1};
    light.Direction = {0, 0, 1}; // towards the quad's face
    dev_->SetLight(0, &light);
    dev_->LightEnable(0, TRUE);
    D3DMATERIAL9 material{};
    material.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    material.Specular = {1, 1, 1, 1};
    material.Power = 0; // a highlight over the whole face
    dev_->SetMaterial(&material);
    dev_->SetRenderState(D3DRS_LIGHTING, TRUE);
    dev_->SetRenderState(D3DRS_AMBIENT, 0);
    dev_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    struct Lit {
        float x, y, z, nx, ny, nz;
    };
    const Lit quad[4] = {
        {-1, 1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}};
    const raster::Picture p = Frame(
        [&] {
            dev_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
            dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Lit));
        },
        kTarget);
    ExpectNear(At(p, 10, 8), {128, 128, 128, 255}, false, "the diffuse half alone");
}

} // namespace raster_states
