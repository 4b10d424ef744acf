/*
 * Tests the compiler that turns a pass's HLSL entry points into linked GLSL. Effect text goes
 * either straight to hlsl::CompilePass or first through D3DXCreateEffect on a d3d_standin device,
 * whose PassShaders and Shaders hooks supply each pass's entries and rewritten text. The resulting
 * vertex and fragment GLSL is linked in an offscreen Mesa context (mesa_gl::Context), and some
 * tests draw with it and read pixels back to check matrix, colour, depth, half-pixel and
 * loop-count behaviour. Other tests check the refusal messages, the token and nesting bounds after
 * macro expansion, caching, and how d3d_standin::ShaderSourceOf blanks effect-only syntax while
 * keeping every line.
 */
#include "hlsl_bounds.h"
#include "hlsl_compiler.h"
#include "hlsl_source.h"
#include "mesa_gl.h"

#include "d3dx9.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Mesa keeps a few allocations of its software renderer to the end of the
// process, whatever the context's owner frees; the leak checker is told to
// pass over what Mesa's library itself allocated.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer reads this list at start-up; any leak whose stack passes through libOSMesa.so
    // is ignored, so leaks from this program's own code are still reported.
    return "leak:libOSMesa.so\n";
}

namespace {

// The shape of the demo's sky effects.
constexpr const char* kSky = R"(// a sky
float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
texture tex0;
sampler s0 = sampler_state { Texture = <tex0>; MipFilter = LINEAR; };

struct VsOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };

VsOut Vs(float4 pos : POSITION, float4 colour : COLOR0, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.colour = colour;
    o.uv = uv;
    return o;
}

float4 Ps(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * colour; }

technique Dome
{
    pass Base { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }
}
)";

// Copies the raw bytes into a string; callers pass the size explicitly, so the text needs no
// terminator and may hold any byte.
std::string Text(const gamedata::File& f)
{
    return {f.bytes.begin(), f.bytes.end()};
}

// --- The demo's effects ------------------------------------------------------

struct DemoEffect {
    const char* path;
    // A pass counts as fixed-function when both its vertex and pixel function names are empty.
    int shaderPasses; // passes that compile shaders; the others are fixed-function
    int fixedPasses;
};

// Every .fx among the game data must have a row in kWant, or the test stops at the ASSERT. The
// final count check also fails when a row names an effect that no longer exists, so adding or
// removing an effect means editing the table.
TEST(HlslDemoEffects, EveryPassCompilesAndLinksOrIsFixedFunction)
{
    const DemoEffect kWant[] = {
        {"data/effects/skydome.fx", 3, 0},      {"data/effects/skybody.fx", 1, 0},
        {"data/effects/skybody_glow.fx", 2, 0}, {"data/effects/skyscape_light.fx", 1, 0},
        {"data/effects/volume_cloud.fx", 1, 0}, {"data/effects/simple.fx", 1, 0},
        {"data/effects/error.fx", 1, 0},        {"data/effects/shadow.fx", 1, 0},
        {"data/effects/holey.fx", 1, 0},        {"data/effects/holey_shadow.fx", 1, 0},
        {"data/effects/shared.fx", 1, 0},       {"data/effects/particle.fx", 1, 0},
        {"data/effects/light_nofog.fx", 1, 0},  {"data/effects/gate.fx", 1, 0},
        {"data/effects/test.fx", 1, 0},         {"data/effects/terrain2.fx", 1, 0},
        {"data/effects/interface.fx", 0, 1},    {"data/effects/interface2.fx", 0, 1},
        {"data/effects/lensflare.fx", 0, 1},
    };
    std::vector<gamedata::File> files = gamedata::Effects();
    // The sky and interface families are appended to the general effects; files that are not .fx
    // are skipped below.
    for (auto family : {gamedata::Sky(), gamedata::Interface()})
        files.insert(files.end(), family.begin(), family.end());
    // A 4 x 4 context only has to make a GL current for Link; nothing is drawn here.
    mesa_gl::Context gl(4, 4);
    ASSERT_TRUE(gl.ok());
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d_standin::CreateDevice({}, &dev), D3D_OK);
    size_t checked = 0;
    for (const gamedata::File& file : files) {
        if (!file.path.ends_with(".fx"))
            continue;
        SCOPED_TRACE(file.path);
        const DemoEffect* want = nullptr;
        for (const DemoEffect& w : kWant)
            if (file.path == w.path)
                want = &w;
        ASSERT_NE(want, nullptr) << "a demo effect this table does not know";
        ++checked;
        const std::string text = Text(file);
        ID3DXEffect* fx = nullptr;
        ASSERT_EQ(D3DXCreateEffect(dev, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                                   nullptr, &fx, nullptr),
                  D3D_OK);
        D3DXHANDLE technique = nullptr;
        // Takes the first valid technique; the pass loop below ends when PassShaders returns false
        // past the last pass.
        fx->FindNextValidTechnique(nullptr, &technique);
        fx->SetTechnique(technique);
        int shaders = 0, fixed = 0;
        d3d_standin::ShaderEntry vs, ps;
        // vs and ps are reused across passes, so each call must refill both, including with empty
        // names for a fixed-function pass.
        for (UINT pass = 0; fx->PassShaders(pass, &vs, &ps); ++pass) {
            if (vs.function.empty() && ps.function.empty()) {
                ++fixed;
                continue;
            }
            ++shaders;
            // Each pass is compiled from the effect's shader text (fx->Shaders()) with that pass's
            // two entries, as a back end would do it.
            const auto p = hlsl::CompilePass(file.path, fx->Shaders(), vs, ps);
            ASSERT_TRUE(p->ok) << p->error;
            std::string log;
            // Link returns 0 when compiling or linking fails, and fills log with GL's message.
            EXPECT_NE(gl.Link(p->vertexGlsl, p->fragmentGlsl, &log), 0u) << log;
        }
        EXPECT_EQ(shaders, want->shaderPasses);
        EXPECT_EQ(fixed, want->fixedPasses);
        fx->Release();
    }
    EXPECT_EQ(checked, std::size(kWant));
    dev->Release();
}

// --- What a Program tells the back end ----------------------------------------

TEST(HlslProgram, ListsTheSkysUniformsSamplersAndInputs)
{
    const auto p = hlsl::CompilePass("sky.fx", kSky, "Vs", "Ps");
    ASSERT_TRUE(p->ok) << p->error;
    // Only the matrix is a uniform: tex0 is a texture, which is reached through the sampler and
    // never becomes a uniform of its own.
    ASSERT_EQ(p->uniforms.size(), 1u);
    EXPECT_EQ(p->uniforms[0].effectName, "g_mWorldViewProjection");
    EXPECT_EQ(p->uniforms[0].glslName, "g_mWorldViewProjection");
    EXPECT_EQ(p->uniforms[0].rows, 4);
    EXPECT_EQ(p->uniforms[0].cols, 4);
    // A non-array uniform reports 0 elements, not 1.
    EXPECT_EQ(p->uniforms[0].elements, 0);
    ASSERT_EQ(p->samplers.size(), 1u);
    const hlsl::Sampler& s = p->samplers[0];
    EXPECT_EQ(s.glslName, "s0");
    EXPECT_EQ(s.textureParameter, "tex0");
    EXPECT_EQ(s.unit, 0);
    EXPECT_EQ(s.mipFilter, hlsl::Filter::Linear);
    // The states not given keep D3D9's defaults.
    EXPECT_EQ(s.minFilter, hlsl::Filter::Point);
    EXPECT_EQ(s.magFilter, hlsl::Filter::Point);
    EXPECT_EQ(s.addressU, hlsl::Address::Wrap);
    EXPECT_EQ(s.addressV, hlsl::Address::Wrap);
    EXPECT_EQ(s.addressW, hlsl::Address::Wrap);
    EXPECT_EQ(s.borderColor, 0u);
    EXPECT_EQ(s.maxAnisotropy, 1);
    EXPECT_EQ(s.kind, hlsl::SamplerKind::Tex2D);
    ASSERT_EQ(p->inputs.size(), 3u);
    // Inputs follow the order of Vs's parameters, and each semantic with no digits has index 0.
    const std::pair<const char*, int> kInputs[] = {{"POSITION", 4}, {"COLOR", 4}, {"TEXCOORD", 2}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(p->inputs[i].semantic, kInputs[i].first);
        EXPECT_EQ(p->inputs[i].index, 0);
        EXPECT_EQ(p->inputs[i].components, kInputs[i].second);
        // Each input must be declared at its reported location with a GLSL type sized by its
        // component count, so a back end can bind attributes by location.
        EXPECT_NE(p->vertexGlsl.find("layout(location = " + std::to_string(p->inputs[i].location) + ") in " +
                                     (kInputs[i].second == 4 ? "vec4 " : "vec2 ") + p->inputs[i].glslName +
                                     ";"),
                  std::string::npos)
            << p->vertexGlsl;
    }
    // Varyings are named with the prefix plus the semantic and its index, so the two stages meet
    // by semantic rather than by the HLSL field names.
    EXPECT_NE(p->fragmentGlsl.find(std::string("in vec2 ") + hlsl::kVaryingPrefix + "TEXCOORD0;"),
              std::string::npos);
}

TEST(HlslProgram, StagesReadingDifferentParametersLinkAndEachListsItsOwn)
{
    // Appends a parameter tint, two samplers and a pixel function that reads s2 and s0 but not s1,
    // while Vs reads only the matrix.
    const std::string text = std::string(kSky) + "float4 tint;\nsampler s1;\nsampler s2;\n"
                                                 "float4 Tinted(float2 uv : TEXCOORD0) : COLOR "
                                                 "{ return tex2D(s2, uv) * tint + tex2D(s0, uv); }\n";
    const auto p = hlsl::CompilePass("tinted.fx", text, "Vs", "Tinted");
    ASSERT_TRUE(p->ok) << p->error;
    // The matrix stays first and tint comes second, so uniforms from both stages are gathered in
    // one list.
    ASSERT_EQ(p->uniforms.size(), 2u);
    EXPECT_EQ(p->uniforms[1].effectName, "tint");
    EXPECT_EQ(p->uniforms[1].rows, 1);
    EXPECT_EQ(p->uniforms[1].cols, 4);
    // Units follow the effect's order of declaration; s1 is not read.
    ASSERT_EQ(p->samplers.size(), 2u);
    EXPECT_EQ(p->samplers[0].glslName, "s0");
    EXPECT_EQ(p->samplers[0].unit, 0);
    EXPECT_EQ(p->samplers[1].glslName, "s2");
    EXPECT_EQ(p->samplers[1].unit, 1);
    // s2 has no sampler_state, so no texture parameter is named for it.
    EXPECT_EQ(p->samplers[1].textureParameter, "");
    mesa_gl::Context gl(4, 4);
    ASSERT_TRUE(gl.ok());
    std::string log;
    EXPECT_NE(gl.Link(p->vertexGlsl, p->fragmentGlsl, &log), 0u) << log;

    // An empty pixel function name compiles the vertex stage alone; since only the pixel stage
    // reads samplers here, the sampler list comes back empty.
    const auto vertexOnly = hlsl::CompilePass("tinted.fx", text, "Vs", "");
    ASSERT_TRUE(vertexOnly->ok) << vertexOnly->error;
    EXPECT_TRUE(vertexOnly->fragmentGlsl.empty());
    EXPECT_TRUE(vertexOnly->samplers.empty());
}

TEST(HlslProgram, SemanticsInAnyCaseWithTheirIndexLinkTheStages)
{
    const char* text =
        "struct VsOut { float4 pos : POSITION; float4 c : color1; float2 uv : TEXCOORD9; "
        "float2 far : TEXCOORD12; };\n"
        "VsOut Vs(float4 pos : position, float4 c : Color1, float2 uv : texcoord9, float3 n : NORMAL)\n"
        "{ VsOut o; o.pos = pos + float4(n, 0); o.c = c; o.uv = uv; o.far = uv; return o; }\n"
        "float4 Ps(float4 c : COLOR1, float2 uv : TEXCOORD9, float2 far : TEXCOORD12) : COLOR "
        "{ return c * uv.x * far.y; }\n";
    // Semantics are matched case-insensitively and reported in upper case with their trailing
    // digits as the index (TEXCOORD12 gives index 12). NORMAL is read only by the vertex stage yet
    // is still an input.
    const auto p = hlsl::CompilePass("cases.fx", text, "Vs", "Ps");
    ASSERT_TRUE(p->ok) << p->error;
    const std::pair<const char*, int> kWant[] = {
        {"POSITION", 0}, {"COLOR", 1}, {"TEXCOORD", 9}, {"NORMAL", 0}};
    ASSERT_EQ(p->inputs.size(), std::size(kWant));
    for (size_t i = 0; i < std::size(kWant); ++i) {
        EXPECT_EQ(p->inputs[i].semantic, kWant[i].first);
        EXPECT_EQ(p->inputs[i].index, kWant[i].second);
        // Locations are handed out 0, 1, 2, 3 in parameter order.
        EXPECT_EQ(p->inputs[i].location, static_cast<int>(i));
    }
    EXPECT_NE(p->fragmentGlsl.find(std::string(hlsl::kVaryingPrefix) + "TEXCOORD12;"), std::string::npos);
    mesa_gl::Context gl(4, 4);
    ASSERT_TRUE(gl.ok());
    std::string log;
    EXPECT_NE(gl.Link(p->vertexGlsl, p->fragmentGlsl, &log), 0u) << log;
}

// Draws the sky's shaders in Mesa the way the header tells a back end to, and
// looks at the pixels: matrices as D3D holds them, D3DCOLOR bytes, D3D's depth
// range and the half-pixel offset.
class HlslConventions : public ::testing::Test {
  protected:
    // An 8 x 8 framebuffer; Draw's pixel-to-clip conversion and the half-pixel uniform both derive
    // from it.
    static constexpr int kSize = 8;

    // A 1 x 1 white texture with nearest filtering makes tex2D return white, so each pixel drawn
    // equals the vertex colour. The matrix starts as identity and the half-pixel offset as zero.
    void SetUp() override
    {
        ASSERT_TRUE(gl_.ok());
        program_ = hlsl::CompilePass("sky.fx", kSky, "Vs", "Ps");
        ASSERT_TRUE(program_->ok) << program_->error;
        std::string log;
        id_ = gl_.Link(program_->vertexGlsl, program_->fragmentGlsl, &log);
        ASSERT_NE(id_, 0u) << log;
        const auto& g = gl_.gl();
        g.UseProgram(id_);
        g.Viewport(0, 0, kSize, kSize);
        GLuint vao = 0, texture = 0;
        g.GenVertexArrays(1, &vao);
        g.BindVertexArray(vao);
        g.GenBuffers(1, &buffer_);
        g.BindBuffer(mesa_gl::kArrayBuffer, buffer_);
        g.GenTextures(1, &texture);
        g.ActiveTexture(mesa_gl::kTexture0);
        g.BindTexture(mesa_gl::kTexture2D, texture);
        const uint32_t white = 0xFFFFFFFF;
        g.TexImage2D(mesa_gl::kTexture2D, 0, mesa_gl::kRgba, 1, 1, 0, mesa_gl::kRgba, mesa_gl::kUnsignedByte,
                     &white);
        g.TexParameteri(mesa_gl::kTexture2D, mesa_gl::kTextureMinFilter, mesa_gl::kNearest);
        g.TexParameteri(mesa_gl::kTexture2D, mesa_gl::kTextureMagFilter, mesa_gl::kNearest);
        // The sampler is pointed at texture unit 0, the unit the Program reports for it.
        g.Uniform1i(g.GetUniformLocation(id_, program_->samplers[0].glslName.c_str()), 0);
        SetMatrix(Translation(0, 0));
        SetHalfPixel(0, 0);
    }

    // The uniform is uploaded untransposed at SetMatrix; the tests check that the shader's mul
    // still moves vertices as D3D would with this layout.
    static std::vector<float> Translation(float x, float y)
    {
        // A D3DXMATRIX, row after row: the translation is the fourth row.
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
    }
    void SetMatrix(const std::vector<float>& m)
    {
        gl_.gl().UniformMatrix4fv(gl_.gl().GetUniformLocation(id_, "g_mWorldViewProjection"), 1, 0, m.data());
    }
    void SetHalfPixel(float x, float y)
    {
        // The uniform name comes from the header's kHalfPixelUniform, not from the effect.
        gl_.gl().Uniform2f(gl_.gl().GetUniformLocation(id_, hlsl::kHalfPixelUniform), x, y);
    }

    // 24 bytes per vertex: 12 for the position, 4 for the colour and 8 for uv, the stride given to
    // every attribute.
    struct Vertex {
        float x, y, z;
        uint32_t colour; // D3DCOLOR
        float u, v;
    };

    // A rectangle in D3D screen pixels (y down) at depth z, as two triangles.
    void Draw(float left, float top, float right, float bottom, float z, uint32_t colour)
    {
        // Pixels to clip space: px 0 gives -1, px 8 gives 1 and px 2 gives -0.5; y is flipped so
        // that py 0 is the top, +1.
        auto nx = [](float px) { return px / kSize * 2 - 1; };
        auto ny = [](float py) { return 1 - py / kSize * 2; };
        // uv is always (0, 0), which samples the single white texel.
        const Vertex v[6] = {
            {nx(left), ny(top), z, colour, 0, 0},     {nx(right), ny(top), z, colour, 0, 0},
            {nx(left), ny(bottom), z, colour, 0, 0},  {nx(right), ny(top), z, colour, 0, 0},
            {nx(right), ny(bottom), z, colour, 0, 0}, {nx(left), ny(bottom), z, colour, 0, 0}};
        const auto& g = gl_.gl();
        g.BufferData(mesa_gl::kArrayBuffer, sizeof v, v, mesa_gl::kStaticDraw);
        // Attributes are bound by each input's semantic and location. COLOR uses size kBgra with
        // normalised bytes, so the D3DCOLOR word's memory order B, G, R, A arrives as R, G, B, A.
        for (const hlsl::VertexInput& in : program_->inputs) {
            const auto at = static_cast<GLuint>(in.location);
            g.EnableVertexAttribArray(at);
            if (in.semantic == "POSITION")
                g.VertexAttribPointer(at, 3, mesa_gl::kFloat, 0, sizeof(Vertex), nullptr);
            else if (in.semantic == "COLOR")
                g.VertexAttribPointer(at, mesa_gl::kBgra, mesa_gl::kUnsignedByte, 1, sizeof(Vertex),
                                      reinterpret_cast<const void*>(offsetof(Vertex, colour)));
            else
                g.VertexAttribPointer(at, 2, mesa_gl::kFloat, 0, sizeof(Vertex),
                                      reinterpret_cast<const void*>(offsetof(Vertex, u)));
        }
        g.DrawArrays(mesa_gl::kTriangles, 0, 6);
        // Finish makes sure the draw is complete before Pixel reads it back.
        g.Finish();
    }

    void Clear(double depth = 1.0)
    {
        // Clearing to all zeros makes any pixel that is not drawn read back as 0.
        const auto& g = gl_.gl();
        g.ClearColor(0, 0, 0, 0);
        g.ClearDepth(depth);
        g.Clear(mesa_gl::kColorBufferBit | mesa_gl::kDepthBufferBit);
    }

    using GLuint = mesa_gl::GLuint;
    mesa_gl::Context gl_{kSize, kSize};
    std::shared_ptr<const hlsl::Program> program_;
    GLuint id_ = 0, buffer_ = 0;
};

constexpr uint32_t kRedD3d = 0xFFFF0000;  // A R G B
constexpr uint32_t kRedRgba = 0xFF0000FF; // the RGBA bytes R, G, B, A read as a little-endian word

TEST_F(HlslConventions, MatricesAsD3DHoldsThemMoveWhereMulPutsThem)
{
    Clear();
    // One unit of clip space is 4 of the 8 pixels, so a rectangle covering pixels 0 and 1 moves to
    // columns 4 and 5, and columns 0 and 6 stay empty.
    SetMatrix(Translation(1.0f, 0)); // half the viewport to the right
    Draw(0, 0, 2, 2, 0.5f, kRedD3d);
    EXPECT_EQ(gl_.Pixel(4, 0), kRedRgba);
    EXPECT_EQ(gl_.Pixel(5, 1), kRedRgba);
    EXPECT_EQ(gl_.Pixel(0, 0), 0u);
    EXPECT_EQ(gl_.Pixel(6, 0), 0u);
}

TEST_F(HlslConventions, D3DColourBytesBoundAsBgraKeepTheirChannels)
{
    Clear();
    // In memory the word holds the bytes 60 40 20 80 (B, G, R, A); read back as RGBA bytes 20 40
    // 60 80 they give 0x80604020.
    Draw(0, 0, 8, 8, 0.5f, 0x80204060);
    EXPECT_EQ(gl_.Pixel(3, 3), 0x80604020u); // R 0x20, G 0x40, B 0x60, A 0x80
}

TEST_F(HlslConventions, DepthZeroToOneMeetsOpenGLsDepthRange)
{
    gl_.gl().Enable(mesa_gl::kDepthTest);
    gl_.gl().DepthFunc(mesa_gl::kLess);
    // A stored depth of 0.4: D3D's z 0.39 passes, 0.41 does not. Without the
    // shader's own conversion both would land at 0.69 or more.
    Clear(0.4);
    // Under kLess, the left half at 0.41 must fail against the stored 0.4 and the right half at
    // 0.39 must pass.
    Draw(0, 0, 4, 8, 0.41f, kRedD3d);
    Draw(4, 0, 8, 8, 0.39f, kRedD3d);
    EXPECT_EQ(gl_.Pixel(1, 4), 0u);
    EXPECT_EQ(gl_.Pixel(6, 4), kRedRgba);
    // z 0 is the near plane, inside D3D's clip volume.
    Clear(0.4);
    // z 0 would fail a test against 0.4 only if it were clipped or mapped to 0.5, so the red pixel
    // shows it survives as depth 0.
    Draw(0, 0, 8, 8, 0.0f, kRedD3d);
    EXPECT_EQ(gl_.Pixel(1, 4), kRedRgba);
}

TEST_F(HlslConventions, HalfPixelOffsetCoversThePixelsD3D9Covers)
{
    // D3D9 fills the pixels whose whole-numbered centres the rectangle holds:
    // 1.5 .. 3.5 holds 2 and 3, on both axes.
    Clear();
    // One pixel spans 2/8 of clip space, so 1/8 is half a pixel. y is negative because clip
    // space's y points up while D3D's points down.
    SetHalfPixel(1.0f / kSize, -1.0f / kSize);
    Draw(1.5f, 1.5f, 3.5f, 3.5f, 0.5f, kRedD3d);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            EXPECT_EQ(gl_.Pixel(x, y), (x == 2 || x == 3) && (y == 2 || y == 3) ? kRedRgba : 0u)
                << x << "," << y;
}

// --- Refusals ------------------------------------------------------------------

struct Refusal {
    const char* what;
    std::string text;
    const char* vs;
    const char* ps;
    // Each string must appear somewhere in the error message; a case passes only if all of them
    // do.
    std::vector<std::string> says;
};

TEST(HlslRefusal, NamesTheEffectTheFunctionAndTheCompilersMessage)
{
    // The technique names Vs and Ps but the text defines neither.
    const std::string undefined = "shared float4x4 g_mWorldViewProjection;\ntexture tex0;\n"
                                  "technique Main { pass P0 { VertexShader = compile vs_2_0 Vs(); "
                                  "PixelShader = compile ps_2_0 Ps(); } }\n";
    std::string bad_line = kSky;
    // Replaces the six letters of return in Ps's line with a misspelling.
    bad_line.replace(bad_line.find("return tex2D"), 6, "retrun");
    std::string no_position = kSky;
    // The 22 characters "float4 pos : POSITION;" in VsOut become a TEXCOORD1 field, so the vertex
    // output carries no POSITION. The search skips Vs's parameter, which is followed by a comma,
    // not a semicolon.
    no_position.replace(no_position.find("float4 pos : POSITION; float4 colour"), 22,
                        "float4 pos : TEXCOORD1;");
    const Refusal kCases[] = {
        {"functions never defined",
         undefined,
         "Vs",
         "Ps",
         {"effect 'bad.fx': vertex shader 'Vs': no function 'Vs'"}},
        {"a pixel function never defined", kSky, "Vs", "Glow", {"pixel shader 'Glow': no function 'Glow'"}},
        // The vertex stage is compiled first and fails on the pixel
        // shader's line: the pixel shader is named.
        {"an error on line 17, in the pixel shader",
         bad_line,
         "Vs",
         "Ps",
         {"effect 'bad.fx' line 17: pixel shader 'Ps': ", "bad.fx:17:"}},
        {"no POSITION",
         no_position,
         "Vs",
         "Ps",
         {"vertex shader 'Vs': the vertex shader writes no POSITION"}},
        {"a comment never closed",
         "float4 a;\n/* open",
         "Vs",
         "Ps",
         {"effect 'bad.fx' line 2: comment never"}},
        {"a stray brace", "float4 a;\n}\n", "Vs", "Ps", {"effect 'bad.fx' line 2: unexpected '}'"}},
        {"a sampler array",
         "float4 a;\nsampler s[2];\n",
         "Vs",
         "Ps",
         {"line 2: sampler arrays are not supported ('s')"}},
        {"no function at all", kSky, "", "", {"effect 'bad.fx': the pass names no shader function"}},
    };
    for (const Refusal& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto p = hlsl::CompilePass("bad.fx", c.text, c.vs, c.ps);
        EXPECT_FALSE(p->ok);
        // A refusal leaves every output empty, so a caller cannot mistake part of a failed compile
        // for a usable program.
        EXPECT_TRUE(p->vertexGlsl.empty() && p->fragmentGlsl.empty() && p->uniforms.empty() &&
                    p->inputs.empty());
        for (const std::string& part : c.says)
            EXPECT_NE(p->error.find(part), std::string::npos) << p->error;
    }
}

std::string Repeat(const std::string& piece, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A pixel shader returning `expression`, after `head` (its macros).
std::string Returning(const std::string& head, const std::string& expression)
{
    return head + "float4 Ps() : COLOR { return " + expression + "; }\n";
}

// `levels` macros, each twice the one before: A<levels> is 2^levels x `item`.
std::string Doubling(int levels, const std::string& item)
{
    // For example, levels 2 gives A2 → A1 A1 → four copies of item; levels 40 gives 2^40 copies,
    // far more than could ever be held expanded.
    std::string head = "#define A0 " + item + "\n";
    for (int i = 1; i <= levels; ++i)
        head += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" +
                std::to_string(i - 1) + "\n";
    return head;
}

TEST(HlslRefusal, ShadersAreBoundedAfterTheirMacrosExpand)
{
    // "return" and the operand are two of a statement's tokens.
    const size_t longest = hlsl::kMaxStatementTokens - 2;
    // The function's body is one level of brackets.
    const size_t deepest = hlsl::kMaxExpandedNesting - 1;
    // The brackets appear only after L and R expand, so the nesting bound has to count expanded
    // tokens.
    const std::string brackets = "#define L (\n#define R )\n";
    // D(x) doubles its argument, and G is another name for D, so a call through G doubles too.
    const std::string call = "#define D(x) x x\n#define G D\n";
    const struct {
        const char* what;
        std::string text;
        const char* says; // null: compiles
    } cases[] = {
        {"100,000 minus signs", Returning("", Repeat("- ", 100000) + "1"),
         "a statement of more than 4096 tokens"},
        {"the longest statement", Returning("", Repeat("- ", longest) + "1"), nullptr},
        {"one token more", Returning("", Repeat("- ", longest + 1) + "1"),
         "line 1: a statement of more than 4096"},
        {"100,000 brackets a macro makes",
         Returning(brackets, Repeat("L ", 100000) + "1" + Repeat(" R", 100000)),
         "line 3: brackets nested more than 128 deep after macros"},
        {"the deepest brackets", Returning(brackets, Repeat("L ", deepest) + "1" + Repeat(" R", deepest)),
         nullptr},
        {"one bracket more", Returning(brackets, Repeat("L ", deepest + 1) + "1" + Repeat(" R", deepest + 1)),
         "brackets nested more than 128"},
        {"a macro doubled 40 times", Returning(Doubling(40, "1"), "A40"), "a statement of more than 4096"},
        {"statements doubled 40 times", Returning(Doubling(40, "1;"), "A40"), "tokens after macros"},
        {"a call doubled 40 times", Returning(call, Repeat("D(", 40) + "1;" + Repeat(")", 40)), "tokens"},
        {"a call through a name", Returning(call, Repeat("G(", 40) + "1;" + Repeat(")", 40)), "tokens"},
        {"a name defined twice", Returning(Doubling(40, "1;") + "#define A40 1\n", "A40"), "tokens"},
        {"macros doubled a little", Returning(Doubling(8, "+1") + call, "0 D(D(A8))"), nullptr},
    };
    // The vertex name is empty, so only the pixel stage is compiled.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto p = hlsl::CompilePass("big.fx", c.text, "", "Ps");
        // ok must be true exactly when no message is expected; a refusal must also name the effect
        // and a line.
        EXPECT_EQ(p->ok, c.says == nullptr) << p->error;
        if (c.says) {
            EXPECT_NE(p->error.find("effect 'big.fx' line "), std::string::npos) << p->error;
            EXPECT_NE(p->error.find(c.says), std::string::npos) << p->error;
        }
    }
}

// A buffer of one triangle over the whole of a 2 x 2 viewport, bound.
void WholeTriangle(const mesa_gl::Context& gl)
{
    const auto& g = gl.gl();
    // The corners (-1,-1), (3,-1) and (-1,3) cover the whole clip square with one triangle. Each
    // vertex is three floats, the 12-byte stride DrawTriangle gives.
    const float triangle[] = {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f};
    mesa_gl::GLuint vao = 0, buffer = 0;
    g.GenVertexArrays(1, &vao);
    g.BindVertexArray(vao);
    g.GenBuffers(1, &buffer);
    g.BindBuffer(mesa_gl::kArrayBuffer, buffer);
    g.BufferData(mesa_gl::kArrayBuffer, sizeof triangle, triangle, mesa_gl::kStaticDraw);
    // The VAO and buffer stay bound on return, which DrawTriangle relies on.
    g.Viewport(0, 0, 2, 2);
}

// The triangle drawn by the program in use, its position its first input,
// over black.
void DrawTriangle(const mesa_gl::Context& gl, const hlsl::Program& p)
{
    const auto& g = gl.gl();
    // at(0) throws on an empty list, so callers ASSERT that inputs exist first.
    const auto position = static_cast<mesa_gl::GLuint>(p.inputs.at(0).location);
    g.EnableVertexAttribArray(position);
    g.VertexAttribPointer(position, 3, mesa_gl::kFloat, 0, 12, nullptr);
    g.ClearColor(0, 0, 0, 0);
    g.Clear(mesa_gl::kColorBufferBit);
    g.DrawArrays(mesa_gl::kTriangles, 0, 3);
    g.Finish();
}

// A pixel shader adding 1/255 to red n.x times in a loop, compiled for
// `target`.
std::string CountingEffect(const std::string& target)
{
    // Each iteration adds one step of 1/255 to red, so the red byte read back equals the number of
    // iterations that ran.
    return "float2 n;\n"
           "float4 Vs(float3 p : POSITION) : POSITION { return float4(p, 1); }\n"
           "float4 Ps() : COLOR { float4 c = float4(0, 0, 0, 1);\n"
           "  for (int i = 0; i < (int)n.x; i++) c.x += 1.0 / 255.0;\n"
           "  return c; }\n"
           "technique T { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile " +
           target + " Ps(); } }\n";
}

TEST(HlslLoops, ALoopRunsNoMoreTimesThanItsShaderModelExecutes)
{
    mesa_gl::Context gl(2, 2);
    ASSERT_TRUE(gl.ok());
    const auto& g = gl.gl();
    WholeTriangle(gl);
    // ps_2_0 executes 96 instructions, ps_2_a 512, ps_3_0 65535.
    const struct {
        const char* target;
        float times;
        uint32_t red;
    } cases[] = {{"ps_2_0", 96, 96}, {"ps_2_0", 97, 96},   {"ps_2_0", 1e6f, 96},
                 {"ps_2_a", 97, 97}, {"PS_3_0", 255, 255}, {"ps_1_4", 40, 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " " + std::to_string(c.times));
        const auto p = hlsl::CompilePass("loop.fx", CountingEffect(c.target), "Vs", "Ps");
        ASSERT_TRUE(p->ok) << p->error;
        // The vertex shader has no loop, so no iteration counter may be emitted into it.
        EXPECT_EQ(p->vertexGlsl.find("pd_iterations"), std::string::npos) << "no loop, no count";
        std::string log;
        const mesa_gl::GLuint id = gl.Link(p->vertexGlsl, p->fragmentGlsl, &log);
        ASSERT_NE(id, 0u) << log << p->fragmentGlsl;
        g.UseProgram(id);
        g.Uniform2f(g.GetUniformLocation(id, "n"), c.times, 0);
        ASSERT_FALSE(p->inputs.empty());
        DrawTriangle(gl, *p);
        // The low byte of the RGBA word is red.
        EXPECT_EQ(gl.Pixel(1, 1) & 0xFF, c.red);
    }
}

// Arguments of a compile bind, in order, to the function's uniform
// parameters; its other parameters still come from the stage before.
TEST(HlslArguments, EachPassDrawsWithTheArgumentsItCompilesItsShadersWith)
{
    // Pass A gives red 0.5 and B gives 1.0. C binds 0.25 through an out parameter. D scales the
    // triangle by 0.001 so it covers no pixel centre of the 2 x 2 viewport.
    const std::string text =
        "float4 Vs(uniform float scale, float3 p : POSITION) : POSITION { return float4(p * scale, 1); }\n"
        "float4 Ps(uniform float red, uniform float3 rest) : COLOR { return float4(red, rest); }\n"
        "void Out(out float4 c : COLOR, uniform float red) { c = float4(red, 0, 0, 1); }\n"
        "technique T {\n"
        " pass A { VertexShader = compile vs_2_0 Vs(1.0); PixelShader = compile ps_2_0 Ps(0.5, float3(0, 0, "
        "1)); }\n"
        " pass B { VertexShader = compile vs_2_0 Vs(1); PixelShader = compile ps_2_0 Ps(1.0, float3(0, 0, "
        "1)); }\n"
        " pass C { VertexShader = compile vs_2_0 Vs(1); PixelShader = compile ps_2_0 Out(0.25); }\n"
        " pass D { VertexShader = compile vs_2_0 Vs(0.001); PixelShader = compile ps_2_0 Ps(1.0, float3(0, "
        "0, 1)); }\n"
        "}\n";
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d_standin::CreateDevice({}, &dev), D3D_OK);
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr,
                               &fx, nullptr),
              D3D_OK);
    fx->SetTechnique(fx->GetTechnique(0));
    mesa_gl::Context gl(2, 2);
    ASSERT_TRUE(gl.ok());
    const auto& g = gl.gl();
    WholeTriangle(gl);
    // Pass D's vertex shader shrinks the triangle to a speck at the centre.
    const uint32_t kRed[] = {128, 255, 64, 0};
    for (UINT pass = 0; pass < 4; ++pass) {
        SCOPED_TRACE(pass);
        d3d_standin::ShaderEntry vs, ps;
        ASSERT_TRUE(fx->PassShaders(pass, &vs, &ps));
        const auto p = hlsl::CompilePass("args.fx", fx->Shaders(), vs, ps);
        ASSERT_TRUE(p->ok) << p->error;
        std::string log;
        const mesa_gl::GLuint id = gl.Link(p->vertexGlsl, p->fragmentGlsl, &log);
        ASSERT_NE(id, 0u) << log;
        g.UseProgram(id);
        ASSERT_FALSE(p->inputs.empty());
        DrawTriangle(gl, *p);
        EXPECT_NEAR(static_cast<double>(gl.Pixel(1, 1) & 0xFF), kRed[pass], 1.0);
    }
    fx->Release();

    // Arguments no function takes are named at the compile's line.
    const std::string wrong = "float4 Ps(uniform float red) : COLOR { return red; }\n"
                              "technique T { pass P {\n PixelShader = compile ps_2_0 Ps(1, 2); } }\n";
    ASSERT_EQ(D3DXCreateEffect(dev, wrong.data(), static_cast<UINT>(wrong.size()), nullptr, nullptr, 0,
                               nullptr, &fx, nullptr),
              D3D_OK);
    fx->SetTechnique(fx->GetTechnique(0));
    d3d_standin::ShaderEntry vs, ps;
    ASSERT_TRUE(fx->PassShaders(0, &vs, &ps));
    const auto refused = hlsl::CompilePass("wrong.fx", fx->Shaders(), vs, ps);
    EXPECT_FALSE(refused->ok);
    // The compile with two arguments is on the effect's third line, since the pass opens on the
    // second line and breaks after "pass P {".
    EXPECT_EQ(refused->errorLine, 3);
    EXPECT_EQ(refused->reason, "no function 'Ps' with 2 uniform parameters declared before it is compiled");
    fx->Release();
    dev->Release();
}

// The function that binds the arguments passes the other parameters through
// whole, brackets and type arguments (whose commas split nothing) included,
// and returns what the compiled function returns.
TEST(HlslArguments, TheBindingFunctionKeepsTheOtherParametersWhole)
{
    // F's uniform parameters m and k take the compile's two arguments, even though the non-uniform
    // parameters uv and extra sit between them.
    const d3d_standin::ShaderSource s = d3d_standin::ShaderSourceOf(
        "float4 F(uniform matrix<float, 2, 2> m, float2 uv[2] : TEXCOORD0, uniform float k,\n"
        "         out float4 extra : COLOR1) : COLOR0 { extra = k; return float4(mul(uv[0], m), uv[1]); }\n"
        "technique T { pass P { PixelShader = compile ps_2_0 F(float2x2(1, 0, 0, 1), 0.5); } }\n");
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.entries[0].function, "F");
    EXPECT_EQ(s.entries[0].target, "ps_2_0");
    EXPECT_EQ(s.entries[0].line, 3);
    EXPECT_EQ(s.lines, 4);
    // The generated function, named by entries[0].start, keeps only uv and extra with their
    // semantics, and passes everything to F in F's own order. The commas inside matrix<float, 2,
    // 2> and float2x2(...) split nothing.
    const std::string bound = "float4 " + s.entries[0].start +
                              "(float2 uv[2] : TEXCOORD0, out float4 extra : COLOR1) : COLOR0 { return "
                              "F(float2x2(1, 0, 0, 1), uv, 0.5, extra); }";
    // The bound function must start on a line of its own.
    EXPECT_NE(s.text.find("\n" + bound), std::string::npos) << s.text;
    ASSERT_EQ(s.functions.size(), 1u);
    EXPECT_EQ(s.functions[0].firstLine, 1);
    EXPECT_EQ(s.functions[0].lastLine, 2);
}

TEST(HlslRefusal, TextSizeLimitHoldsAtItsBoundary)
{
    std::string text = "float4 a;";
    // Exactly 1 << 20 = 1,048,576 bytes are accepted; one more byte gives the line-1 refusal.
    text.resize(size_t{1} << 20, ' ');
    EXPECT_EQ(d3d_standin::ShaderSourceOf(text).error, "");
    text += ' ';
    EXPECT_EQ(d3d_standin::ShaderSourceOf(text).error, "(1): the effect is larger than 1 MiB");
}

// --- The cache -----------------------------------------------------------------

TEST(HlslCache, SameEffectAndEntriesCompileOnce)
{
    // The added comment makes this text unique, so programs cached by other tests cannot already
    // match it.
    const std::string text = std::string(kSky) + "// cache\n";
    // CompiledPrograms is read as a difference, so the count left by earlier tests does not
    // matter.
    const size_t before = hlsl::CompiledPrograms();
    const auto a = hlsl::CompilePass("cache.fx", text, "Vs", "Ps");
    const auto b = hlsl::CompilePass("cache.fx", text, "Vs", "Ps");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(hlsl::CompiledPrograms(), before + 1);
    // Another entry point, another text or another name is another program;
    // a refusal is cached as well.
    EXPECT_NE(hlsl::CompilePass("cache.fx", text, "Vs", "").get(), a.get());
    EXPECT_NE(hlsl::CompilePass("cache.fx", text + " ", "Vs", "Ps").get(), a.get());
    EXPECT_NE(hlsl::CompilePass("cache2.fx", text, "Vs", "Ps").get(), a.get());
    const auto refused = hlsl::CompilePass("cache.fx", text, "Nope", "Ps");
    EXPECT_EQ(hlsl::CompilePass("cache.fx", text, "Nope", "Ps").get(), refused.get());
    // Five compiles: a, the vertex-only pass, the longer text, the other name and the first
    // refusal; b and the repeated refusal come from the cache.
    EXPECT_EQ(hlsl::CompiledPrograms(), before + 5);
}

// --- The effect's own parts ------------------------------------------------------

TEST(HlslSource, BlanksTheEffectsOwnPartsAndKeepsEveryLine)
{
    const char* effect = "shared float4 g_vLight : LIGHT < string UIName = \"sun\"; > = {0, 0, -1, 0};\n"
                         "shared texture tex1;\n"
                         "static const float kHalf = 0.5;\n"
                         "texture tex0 < string file = \"a.tga\"; >;\n"
                         "string title = \"x\";\n"
                         "sampler s0 = sampler_state { Texture = <tex0>; }, s1;\n"
                         "samplerCUBE sky : register(s2);\n"
                         "technique T < int n = 1; >\n{\n    pass P { ZEnable = true; }\n}\n"
                         "float4 Ps() : COLOR { return g_vLight * kHalf; }\n";
    const d3d_standin::ShaderSource s = d3d_standin::ShaderSourceOf(effect);
    ASSERT_EQ(s.error, "");
    // One entry per input line, 12 in all, so line numbers in GLSL messages still match the
    // effect. Effect-only parts become blank lines or spaces, and sampler declarations become
    // sampler2D or samplerCUBE, one per name.
    const std::vector<std::string> kLines = {
        "float4 g_vLight : LIGHT ;",
        "",
        "static const float kHalf = 0.5;",
        "",
        "",
        "sampler2D s0; sampler2D s1;",
        "samplerCUBE sky;",
        "",
        "",
        "",
        "",
        "float4 Ps() : COLOR { return g_vLight * kHalf; }",
    };
    std::vector<std::string> lines;
    size_t at = 0;
    // The text is split at each newline; anything after the last newline is not compared.
    for (size_t nl = s.text.find('\n'); nl != std::string::npos; at = nl + 1, nl = s.text.find('\n', at)) {
        // Blanked parts are runs of spaces: compare with each run as one.
        std::string line;
        // Leading spaces are dropped and each run of spaces becomes one, so the width of a blanked
        // part does not matter.
        for (char c : s.text.substr(at, nl - at))
            if (c != ' ' || (!line.empty() && line.back() != ' '))
                line += c;
        if (!line.empty() && line.back() == ' ')
            line.pop_back();
        lines.push_back(line);
    }
    EXPECT_EQ(lines, kLines);
    // The samplers come in declaration order: s0, then s1 from the same declaration, then sky.
    ASSERT_EQ(s.samplers.size(), 3u);
    EXPECT_EQ(s.samplers[0].textureParameter, "tex0");
    EXPECT_EQ(s.samplers[1].effectName, "s1");
    EXPECT_EQ(s.samplers[2].kind, hlsl::SamplerKind::Cube);
}

// A plain const global keeps its value in the shader's text (the effect
// holds no value for it), as a static one does, where a parameter's value is
// left to the effect; a sampler's texture keeps the case it is named in.
TEST(HlslSource, ConstGlobalsKeepTheirValuesAndTexturesTheirCase)
{
    const d3d_standin::ShaderSource s =
        d3d_standin::ShaderSourceOf("const float kScale = 0.5;\n"
                                    "static float kBias = 0.25;\n"
                                    "float gain = 2;\n"
                                    "texture DiffuseMap;\n"
                                    "sampler s = sampler_state { Texture = <DiffuseMap>; };\n");
    ASSERT_EQ(s.error, "");
    EXPECT_NE(s.text.find("const float kScale = 0.5;"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("static float kBias = 0.25;"), std::string::npos) << s.text;
    EXPECT_NE(s.text.find("float gain"), std::string::npos) << s.text;
    // The parameter's initial value 2 is removed from the text; the effect holds it instead.
    EXPECT_EQ(s.text.find("= 2"), std::string::npos) << s.text;
    ASSERT_EQ(s.samplers.size(), 1u);
    EXPECT_EQ(s.samplers[0].textureParameter, "DiffuseMap");
}

TEST(HlslSource, SamplerStatesByNameAndByNumberAtTheirBounds)
{
    struct Case {
        const char* states;
        hlsl::Sampler want;
    };
    // Starts from a default Sampler and applies one change, so each case states only how it
    // differs from the defaults.
    auto with = [](auto set) {
        hlsl::Sampler s;
        set(s);
        return s;
    };
    using hlsl::Address;
    using hlsl::Filter;
    // Values out of range, too wide, unknown names and non-integers leave the default in place.
    // Octal 010 reads as 8, and in 4-1 only the leading 4 is taken.
    const Case kCases[] = {
        {"MinFilter = LINEAR; MagFilter = Anisotropic; MipFilter = D3DTEXF_POINT;", with([](auto& s) {
             s.minFilter = Filter::Linear;
             s.magFilter = Filter::Anisotropic;
             s.mipFilter = Filter::Point;
         })},
        {"MinFilter = 3; MagFilter = 4; MipFilter = 0;",
         with([](auto& s) { s.minFilter = Filter::Anisotropic; })},
        {"AddressU = 0; AddressV = 1; AddressW = 6;", with([](auto&) {})},
        {"AddressU = 5; AddressV = CLAMP; AddressW = D3DTADDRESS_BORDER;", with([](auto& s) {
             s.addressU = Address::MirrorOnce;
             s.addressV = Address::Clamp;
             s.addressW = Address::Border;
         })},
        {"AddressU = Mirror; AddressV = wrap;", with([](auto& s) { s.addressU = Address::Mirror; })},
        {"MaxAnisotropy = 16; BorderColor = 0xFF102030;", with([](auto& s) {
             s.maxAnisotropy = 16;
             s.borderColor = 0xFF102030;
         })},
        {"MaxAnisotropy = 17; BorderColor = 0x1FFFFFFFF;", with([](auto&) {})},
        {"MaxAnisotropy = 0; Texture = (tex3); SRGBTexture = true;",
         with([](auto& s) { s.textureParameter = "tex3"; })},
        {"MinFilter = Bogus; Texture = tex1;", with([](auto& s) { s.textureParameter = "tex1"; })},
        // Integer suffixes, octal and hexadecimal as in C; a fraction is no integer.
        {"MaxAnisotropy = 4l; BorderColor = 0X10uL;", with([](auto& s) {
             s.maxAnisotropy = 4;
             s.borderColor = 0x10;
         })},
        {"MaxAnisotropy = 010; BorderColor = 0x1FFFFFFFF;", with([](auto& s) { s.maxAnisotropy = 8; })},
        {"MaxAnisotropy = 4.5; BorderColor = 2f;", with([](auto&) {})},
        {"MaxAnisotropy = 4-1;", with([](auto& s) { s.maxAnisotropy = 4; })},
        {"AddressU = 3; AddressV = 2; AddressW = 4; BorderColor = 0xFFFFFFFF; MipMapLodBias = 3;",
         with([](auto& s) {
             s.addressU = Address::Clamp;
             s.addressV = Address::Mirror;
             s.addressW = Address::Border;
             s.borderColor = 0xFFFFFFFF;
         })},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.states);
        const d3d_standin::ShaderSource s =
            d3d_standin::ShaderSourceOf(std::string("sampler s = sampler_state { ") + c.states + " };");
        ASSERT_EQ(s.error, "");
        ASSERT_EQ(s.samplers.size(), 1u);
        // The parsed ShaderSampler is compared field by field with an hlsl::Sampler built by
        // with().
        const d3d_standin::ShaderSampler& got = s.samplers[0];
        EXPECT_EQ(got.textureParameter, c.want.textureParameter);
        EXPECT_EQ(got.minFilter, c.want.minFilter);
        EXPECT_EQ(got.magFilter, c.want.magFilter);
        EXPECT_EQ(got.mipFilter, c.want.mipFilter);
        EXPECT_EQ(got.addressU, c.want.addressU);
        EXPECT_EQ(got.addressV, c.want.addressV);
        EXPECT_EQ(got.addressW, c.want.addressW);
        EXPECT_EQ(got.maxAnisotropy, c.want.maxAnisotropy);
        EXPECT_EQ(got.borderColor, c.want.borderColor);
    }
}

TEST(HlslSource, ReadsWhatEffectsWriteAndNamesWhatItCannot)
{
    struct Case {
        const char* text;
        // The message is compared whole, including its "(line):" prefix.
        const char* error; // empty: read, with `samplers` samplers
        size_t samplers;
    };
    const Case kCases[] = {
        // Preprocessor lines go to the compiler whole, continued lines too.
        {"float4 a;\n#define K(x) \\\n  (x)\nsampler s0;\n", "", 1},
        {"float4 a; # define K 1\n", "(1): expected a type", 0},
        // Comments, with what looks like their end or a brace inside.
        {"/*/ } * / */ sampler s0; // }\n", "", 1},
        {"/**/sampler s0;", "", 1},
        {"float4 a;\f\v\t\r\nsampler s0;", "", 1},
        {"float4 a;\n/* open", "(2): comment never closed", 0},
        // Strings end on their line, an escaped one too.
        {"float4 a < string s = \"x\n\"; >;", "(1): string never closed", 0},
        {"float4 a < string s = \"x\\\n\"; >;", "(1): string never closed", 0},
        {"float4 a < string s = \"a \\\" b\"; >; sampler s0;", "", 1},
        // Numbers keep their exponent's sign; a minus after a digit is not one.
        {"2e-3;", "(1): expected a type", 0},
        {"1.5E+2;", "(1): expected a type", 0},
        // Structs, buffers, typedefs, prototypes, arrays.
        {"struct S { float a; } s, t;\nsampler s0;", "(1): expected ';' after the struct 'S'", 0},
        {"cbuffer B : register(b0) { float4 a; }\nsampler s0;", "(1): unknown type 'cbuffer'", 0},
        {"typedef float2 pair, duo;\nsampler s0;", "", 1},
        {"typedef float2 pair }", "(1): expected ';'", 0},
        {"float4 f(float a);\nfloat4 f(float a) : COLOR { return a; }\nsampler s0;", "", 1},
        {"float4 f(float a) : COLOR", "(1): expected the body of 'f'", 0},
        {"float4 f(float a) : COLOR }", "(1): expected the body of 'f'", 0},
        {"float4 lights[2] : LIGHTS = {1, 2, 3, 4, 5, 6, 7, 8}, far;\nsampler s0;", "", 1},
        {"float4 a b;", "(1): expected ';' after 'a'", 0},
        {"vector<float, 3> v; matrix<float, 2, 2> m;\nsampler s0; sampler s1 = s0;", "", 2},
        {";;float4 a = {b[0], (c)}, d = {{1}, e[1]};\nsampler s0;", "", 1},
        {"float4 a;\n)", "(2): unexpected ')'", 0},
        // Samplers with annotations, several at once, and mistakes.
        {"sampler s0 < string n = \"x\"; > = sampler_state { Texture = <t>; }, s1 : register(s1);", "", 2},
        {"sampler s0 s1;", "(1): expected ';' after 's0'", 0},
        {"sampler s0 = sampler_state { MinFilter = LINEAR, MagFilter = POINT; };", "", 1},
        {"sampler s0 = sampler_state { MinFilter LINEAR; };", "", 1},
        {"sampler s0 = sampler_state { MinFilter = LINEAR;", "(1): expected ';' after the initial value", 0},
        {"sampler s0 = sampler_state { MinFilter = LINEAR", "(1): expected ';' after the initial value", 0},
        {"technique T < int n = 1; > { pass P { } }\ntechnique { pass { } }\nsampler s0;", "", 1},
        {"technique T ; { }", "(1): expected '{' after technique 'T'", 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        const d3d_standin::ShaderSource s = d3d_standin::ShaderSourceOf(c.text);
        EXPECT_EQ(s.error, c.error);
        EXPECT_EQ(s.samplers.size(), c.samplers);
        if (s.error.empty()) {
            // On success, the rewritten text must keep exactly as many newlines as the input, so
            // lines still line up.
            EXPECT_EQ(std::count(s.text.begin(), s.text.end(), '\n'),
                      std::count(c.text, c.text + std::strlen(c.text), '\n'));
        }
    }
}

// --- The effect stand-in's hooks --------------------------------------------------

TEST(HlslEffectHooks, PassShadersNamesEachPassesFunctions)
{
    const char* text = "technique A { pass P { VertexShader = compile vs_2_0 Vs(); PixelShader = compile "
                       "ps_2_0 Ps(); }\n pass Q { ZEnable = true; }\n pass R { PixelShader = compile ps_2_0 "
                       "Glow(); } }\n";
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d_standin::CreateDevice({}, &dev), D3D_OK);
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(D3DXCreateEffect(dev, text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, nullptr,
                               &fx, nullptr),
              D3D_OK);
    d3d_standin::ShaderEntry vs, ps;
    // Pre-filling with "x" makes pass Q's expected empty names show that PassShaders overwrites
    // both entries.
    vs.function = ps.function = "x";
    EXPECT_FALSE(fx->PassShaders(0, &vs, &ps)); // no technique set yet
    fx->SetTechnique(fx->GetTechnique(0));
    const std::pair<const char*, const char*> kWant[] = {{"Vs", "Ps"}, {"", ""}, {"", "Glow"}};
    for (UINT i = 0; i < 3; ++i) {
        ASSERT_TRUE(fx->PassShaders(i, &vs, &ps));
        EXPECT_EQ(vs.function, kWant[i].first);
        EXPECT_EQ(ps.function, kWant[i].second);
        EXPECT_EQ(fx->PassLine(i), static_cast<int>(i) + 1);
    }
    // ps still holds pass R's entry from the last iteration.
    EXPECT_EQ(ps.target, "ps_2_0");
    // An index past the last pass returns false, and PassLine gives 0 for it.
    EXPECT_FALSE(fx->PassShaders(3, &vs, &ps));
    EXPECT_EQ(fx->PassLine(3), 0);
    fx->Release();
    dev->Release();
}

} // namespace
