/*
 * Tests the effect side of the d3dx9 layer on a device made by d3d_standin::CreateDevice, and the
 * DirectX error report. EffectTest builds a device in SetUp and, in TearDown, checks that the
 * device's last reference goes and that the live-object total is back to where it started. Tests
 * compile one of two shared effect sources through Compile, then read parameters, set values, walk
 * techniques or drive Begin/BeginPass/CommitChanges/EndPass/End. They check the device's call
 * record and error list for what reached the device and what was refused.
 */
#include "d3dx9.h"
#include "dxerr9.h"
#include "effect_states.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

using d3d_standin::Call;
using d3d_standin::Kind;

namespace {

// Seven parameters come from this source: the two shared ones, time, tex0, tex1, tex3 and the
// sampler s0. The functions and the struct add none. tex2 is never declared, so the texture
// parameters in order are tex0, tex1, tex3. Ps reads tex0 only through s0.
constexpr const char* kSharedFx = R"(// shared parameters of the scene
shared float4x4 g_mWorldViewProjection : WORLDVIEWPROJECTION;
shared float4 g_vLightDir = {0, 0, -1, 0};
float time : TIME;
texture tex0;
texture tex1 < string UIName = "Detail map"; >;
texture tex3;
sampler s0 = sampler_state { Texture = <tex0>; MipFilter = LINEAR; };

struct VsOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };

VsOut Vs(float4 pos : POSITION, float2 uv : TEXCOORD0)
{
    VsOut o;
    o.pos = mul(pos, g_mWorldViewProjection);
    o.uv = uv;
    return o;
}

float4 Ps(float2 uv : TEXCOORD0) : COLOR { return tex2D(s0, uv) * (sin(time) + 1) / 2; }

technique Main
{
    pass P0 { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }
}
)";

// Three techniques in order High, Middle, Fixed, needing shader models 3, 2 and none. Middle's
// third pass sets only two render states and no shaders.
constexpr const char* kModelsFx = R"(float4 colour : DIFFUSE = {1, 0.5, 0.25, 1};
int count = 3;
technique High
{
    pass A { VertexShader = compile vs_3_0 Vs(); PixelShader = compile ps_3_0 Ps(); }
}
technique Middle
{
    pass A { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_b Ps(); }
    pass B { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 Ps(); }
    pass C { ZWriteEnable = false; AlphaBlendEnable = true; }
}
technique Fixed { pass { Lighting = true; } }
)";

// Fixture for the effect tests; each test's own objects must be released before TearDown or its
// live-count check fails.
class EffectTest : public ::testing::Test {
  protected:
    // The live total is taken before the device is made, so TearDown's comparison also catches a
    // device that outlives the test.
    void SetUp() override
    {
        live_before_ = d3d_standin::LiveTotal();
        ASSERT_EQ(d3d_standin::CreateDevice(config_, &dev_), D3D_OK);
    }
    void TearDown() override
    {
        // Zero means every effect, texture and buffer that held the device let it go.
        EXPECT_EQ(dev_->Release(), 0u);
        EXPECT_EQ(d3d_standin::LiveTotal(), live_before_);
    }
    // Compiles src on dev_ unless another device is given. The compiler's error buffer, when there
    // is one, is copied into errors and always released, so a failed compile leaves no live
    // buffer.
    HRESULT Compile(const std::string& src, ID3DXEffect** fx, ID3DXEffectPool* pool = nullptr,
                    std::string* errors = nullptr, IDirect3DDevice9* device = nullptr)
    {
        ID3DXBuffer* err = nullptr;
        const HRESULT hr = D3DXCreateEffect(device ? device : dev_, src.data(), static_cast<UINT>(src.size()),
                                            nullptr, nullptr, 0, pool, fx, &err);
        if (err) {
            if (errors)
                *errors = static_cast<const char*>(err->GetBufferPointer());
            err->Release();
        }
        return hr;
    }
    // Joins every error the device has recorded, one per line; an empty string means no misuse was
    // reported.
    std::string Errors() const
    {
        std::string all;
        for (const auto& e : dev_->Standin().Errors())
            all += e.text + "\n";
        return all;
    }

    // Default device settings; ImageTest changes its own copy before CreateDevice, this one is
    // used as is.
    d3d_standin::DeviceConfig config_;
    IDirect3DDevice9* dev_ = nullptr;
    int live_before_ = 0;
};

TEST_F(EffectTest, TextureParametersStopAtTheFirstGap)
{
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile(kSharedFx, &fx), D3D_OK);
    EXPECT_NE(fx->GetParameterByName(nullptr, "tex0"), nullptr);
    EXPECT_NE(fx->GetParameterByName(nullptr, "tex1"), nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "tex2"), nullptr);
    EXPECT_NE(fx->GetParameterByName(nullptr, "tex3"), nullptr);
    EXPECT_NE(fx->GetParameterByName(nullptr, "time"), nullptr);
    // Functions, structs and locals are not parameters.
    EXPECT_EQ(fx->GetParameterByName(nullptr, "Vs"), nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "pos"), nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "UIName"), nullptr);
    D3DXEFFECT_DESC desc;
    fx->GetDesc(&desc);
    // Counts the seven parameters listed with kSharedFx; the annotation UIName is not among them.
    EXPECT_EQ(desc.Parameters, 7u);
    EXPECT_EQ(desc.Techniques, 1u);

    D3DXPARAMETER_DESC p;
    ASSERT_EQ(fx->GetParameterDesc("g_mWorldViewProjection", &p), D3D_OK);
    EXPECT_STREQ(p.Semantic, "WORLDVIEWPROJECTION");
    EXPECT_EQ(p.Class, D3DXPC_MATRIX_ROWS);
    EXPECT_EQ(p.Rows, 4u);
    EXPECT_EQ(p.Flags, D3DX_PARAMETER_SHARED);
    ASSERT_EQ(fx->GetParameterDesc("tex1", &p), D3D_OK);
    EXPECT_EQ(p.Type, D3DXPT_TEXTURE);
    EXPECT_EQ(p.Annotations, 1u);
    LPCSTR ui = nullptr;
    ASSERT_EQ(fx->GetString(fx->GetAnnotationByName("tex1", "UIName"), &ui), D3D_OK);
    EXPECT_STREQ(ui, "Detail map");

    // Textures are set by handle or by name and read back either way.
    IDirect3DTexture9* t = nullptr;
    // A new texture with one reference, held by t.
    dev_->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
    EXPECT_EQ(fx->SetTexture("tex0", t), D3D_OK);
    IDirect3DBaseTexture9* back = nullptr;
    ASSERT_EQ(fx->GetTexture(fx->GetParameterByName(nullptr, "tex0"), &back), D3D_OK);
    EXPECT_EQ(back, t);
    back->Release();
    // time is a float and tex2 does not exist, so neither accepts a texture.
    EXPECT_EQ(fx->SetTexture("time", t), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetTexture("tex2", t), D3DERR_INVALIDCALL);
    // After set, read back and release, only t's own reference is left: the effect's texture slot
    // does not keep an extra one past the read.
    EXPECT_EQ(t->RefCount(), 1u);
    t->Release();
    fx->Release();
}

// A pass's textures are the effect's texture parameters in the order
// declared, as many as asked for: the rest of the places null, none past them.
TEST_F(EffectTest, PassTexturesFillTheirPlacesAndNoMore)
{
    // Texture parameters in declared order are tex0, tex1, tex3; tex1 is never set and reads back
    // null.
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile(kSharedFx, &fx), D3D_OK);
    IDirect3DTexture9 *a = nullptr, *b = nullptr, *other = nullptr;
    for (IDirect3DTexture9** t : {&a, &b, &other})
        dev_->CreateTexture(4, 4, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, t, nullptr);
    ASSERT_EQ(fx->SetTexture("tex0", a), D3D_OK);
    ASSERT_EQ(fx->SetTexture("tex3", b), D3D_OK);
    using Places = std::vector<const IDirect3DBaseTexture9*>;
    // Each case gives PassTextures a span of `asked` places out of a vector filled with `other`.
    // With 2 asked, tex3's b has no place and the third stays `other`. With 4 asked, the fourth
    // has no parameter and becomes null.
    const struct {
        size_t asked;
        Places want; // with `other` where nothing may be written
    } cases[] = {{2, {a, nullptr, other}}, {3, {a, nullptr, b}}, {4, {a, nullptr, b, nullptr}}};
    for (const auto& c : cases) {
        // Prefilling with `other` makes any write past the span show up as a mismatch.
        Places places(c.want.size(), other);
        fx->PassTextures(std::span(places.data(), c.asked));
        EXPECT_EQ(places, c.want) << c.asked << " asked for";
    }
    for (IDirect3DTexture9* t : {a, b, other})
        t->Release();
    fx->Release();
}

TEST_F(EffectTest, InitialValuesAndSetters)
{
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile(kModelsFx, &fx), D3D_OK);
    D3DXVECTOR4 v;
    ASSERT_EQ(fx->GetVector("colour", &v), D3D_OK);
    EXPECT_EQ(v, D3DXVECTOR4(1, 0.5f, 0.25f, 1));
    INT n = 0;
    fx->GetInt("count", &n);
    EXPECT_EQ(n, 3);
    // The semantic lookup matches DIFFUSE from lowercase "diffuse", so it ignores case.
    EXPECT_EQ(fx->GetParameterBySemantic(nullptr, "diffuse"), fx->GetParameterByName(nullptr, "colour"));
    EXPECT_EQ(fx->SetVector("colour", &v), D3D_OK);
    // A float4 refuses a matrix whether the pointer is null or not, and an unknown name refuses
    // any setter.
    EXPECT_EQ(fx->SetMatrix("colour", nullptr), D3DERR_INVALIDCALL);
    D3DXMATRIX m;
    EXPECT_EQ(fx->SetMatrix("colour", &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetFloat("missing", 1.0f), D3DERR_INVALIDCALL);
    fx->Release();
}

// A setter of fewer values than a parameter holds writes those alone: a
// float, an int or a bool on a matrix leave the rest of it.
TEST_F(EffectTest, SettersWriteOnlyTheValuesTheyAreGiven)
{
    ID3DXEffect* fx = nullptr;
    // A lone float4x4 and an empty pass are enough to compile; the technique is never used.
    ASSERT_EQ(Compile("float4x4 m;\ntechnique T { pass P { } }\n", &fx), D3D_OK);
    D3DXMATRIX all;
    // Fills the matrix row by row with 1 to 16, so element i is m[i/4][i%4] = i+1.
    for (int i = 0; i < 16; ++i)
        all.m[i / 4][i % 4] = static_cast<float>(i + 1);
    const struct {
        const char* name;
        std::function<HRESULT()> set;
        std::vector<float> first;
    } cases[] = {{"SetFloat", [&] { return fx->SetFloat("m", 100.0f); }, {100}},
                 {"SetInt", [&] { return fx->SetInt("m", 7); }, {7}},
                 {"SetBool", [&] { return fx->SetBool("m", TRUE); }, {1}}};
    // The matrix is reset before each case, so every setter starts from 1..16. SetFloat then
    // leaves 100, 2, 3, ... 16, and SetBool leaves 1 first.
    for (const auto& c : cases) {
        ASSERT_EQ(fx->SetMatrix("m", &all), D3D_OK);
        ASSERT_EQ(c.set(), D3D_OK) << c.name;
        D3DXMATRIX got;
        ASSERT_EQ(fx->GetMatrix("m", &got), D3D_OK);
        for (size_t i = 0; i < 16; ++i) {
            // Values past the setter's count must still be i+1.
            const float want = i < c.first.size() ? c.first[i] : static_cast<float>(i + 1);
            EXPECT_EQ(got.m[i / 4][i % 4], want) << c.name << ", value " << i;
        }
    }
    fx->Release();
}

TEST_F(EffectTest, SharedParametersLiveInThePool)
{
    // One pool is shared by a and b; alone is compiled without it.
    ID3DXEffectPool* pool = nullptr;
    ASSERT_EQ(D3DXCreateEffectPool(&pool), D3D_OK);
    ID3DXEffect *a = nullptr, *b = nullptr, *alone = nullptr;
    ASSERT_EQ(Compile(kSharedFx, &a, pool), D3D_OK);
    ASSERT_EQ(
        Compile("shared float4x4 g_mWorldViewProjection; float time; technique T { pass {} }", &b, pool),
        D3D_OK);
    // Same source as a but no pool, so its shared parameters are its own and start at zero.
    ASSERT_EQ(Compile(kSharedFx, &alone), D3D_OK);

    D3DXMATRIX m;
    for (int i = 0; i < 16; ++i)
        m.m[i / 4][i % 4] = static_cast<float>(i + 1);
    ASSERT_EQ(a->SetMatrix(a->GetParameterByName(nullptr, "g_mWorldViewProjection"), &m), D3D_OK);
    D3DXMATRIX got;
    ASSERT_EQ(b->GetMatrix("g_mWorldViewProjection", &got), D3D_OK);
    EXPECT_EQ(got, m);
    ASSERT_EQ(alone->GetMatrix("g_mWorldViewProjection", &got), D3D_OK);
    // A matrix value-initialised with {} is all zeros, the untouched initial value of alone's
    // matrix.
    EXPECT_EQ(got, D3DXMATRIX{});
    // Parameters not declared shared stay each effect's own.
    a->SetFloat("time", 2.5f);
    float time = 0;
    b->GetFloat("time", &time);
    EXPECT_EQ(time, 0.0f);
    // The initial value of a shared parameter comes with its first effect.
    D3DXVECTOR4 light;
    a->GetVector("g_vLightDir", &light);
    EXPECT_EQ(light, D3DXVECTOR4(0, 0, -1, 0));

    // A shared parameter redeclared with another type is a compile error
    // that leaves the pool as it was.
    ID3DXEffect* clash = reinterpret_cast<ID3DXEffect*>(1);
    std::string errors;
    EXPECT_EQ(Compile("\nshared float3 g_mWorldViewProjection;", &clash, pool, &errors), E_FAIL);
    EXPECT_EQ(clash, nullptr);
    EXPECT_EQ(
        errors,
        "effect(2): error: shared parameter 'g_mWorldViewProjection' differs from the one in the pool\n");
    b->GetMatrix("g_mWorldViewProjection", &got);
    EXPECT_EQ(got, m);

    // Effects hold their pool.
    EXPECT_EQ(pool->Release(), 2u);
    // Each effect holding the pool is released; after the last, no pool is live.
    a->Release();
    b->Release();
    alone->Release();
    EXPECT_EQ(d3d_standin::LiveCount(Kind::EffectPool), 0);
}

TEST_F(EffectTest, TechniquesAboveTheDeviceShaderModelAreSkipped)
{
    // For each device shader model, the first technique that model can run; High needs vs_3_0,
    // Middle vs_2_0 with ps_2_b.
    struct Case {
        DWORD model;
        const char* first_valid;
    } cases[] = {{1, "Fixed"}, {2, "Middle"}, {3, "High"}};
    for (const auto& c : cases) {
        d3d_standin::DeviceConfig cfg;
        cfg.ShaderModel = c.model;
        IDirect3DDevice9* dev = nullptr;
        d3d_standin::CreateDevice(cfg, &dev);
        ID3DXEffect* fx = nullptr;
        ASSERT_EQ(Compile(kModelsFx, &fx, nullptr, nullptr, dev), D3D_OK);
        D3DXHANDLE t = nullptr;
        // Starting from null walks the techniques in declared order and stops at the first valid
        // one.
        ASSERT_EQ(fx->FindNextValidTechnique(nullptr, &t), D3D_OK);
        D3DXTECHNIQUE_DESC desc;
        ASSERT_EQ(fx->GetTechniqueDesc(t, &desc), D3D_OK);
        EXPECT_STREQ(desc.Name, c.first_valid) << "model " << c.model;
        // Walking on from the last technique finds nothing more.
        D3DXHANDLE next = reinterpret_cast<D3DXHANDLE>(1);
        // Fixed is declared last, so walking on from it yields null with D3D_OK rather than an
        // error.
        ASSERT_EQ(fx->FindNextValidTechnique(fx->GetTechniqueByName("Fixed"), &next), D3D_OK);
        EXPECT_EQ(next, nullptr);
        // High is valid only where the device model is 3.
        EXPECT_EQ(fx->ValidateTechnique("High"), c.model >= 3 ? D3D_OK : D3DERR_NOTAVAILABLE);
        fx->Release();
        dev->Release();
    }
}

// Middle has three passes; only the third, with its two render states, adds device calls of its
// own.
TEST_F(EffectTest, ThreePassesGiveThreePassBrackets)
{
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile(kModelsFx, &fx), D3D_OK);
    ASSERT_EQ(fx->SetTechnique("Middle"), D3D_OK);
    IDirect3DVertexBuffer9* vb = nullptr;
    // Three vertices of 28 bytes each, enough for the one triangle drawn per pass.
    dev_->CreateVertexBuffer(3 * 28, 0, 0x144, D3DPOOL_MANAGED, &vb, nullptr);
    dev_->SetFVF(0x144);
    dev_->SetStreamSource(0, vb, 0, 28);
    auto& rec = dev_->Standin();
    // Clearing the log after setup keeps buffer creation and stream calls out of the comparison.
    rec.ClearLog();
    dev_->BeginScene();
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    // Begin reports the current technique's pass count, three for Middle.
    ASSERT_EQ(passes, 3u);
    for (UINT p = 0; p < passes; ++p) {
        fx->BeginPass(p);
        fx->CommitChanges();
        dev_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        fx->EndPass();
    }
    fx->End();
    dev_->EndScene();
    EXPECT_EQ(Errors(), "");
    std::vector<Call> calls;
    for (const auto& r : rec.Calls())
        calls.push_back(r.call);
    // Pass C's two states are set through the device, and put back at End.
    std::vector<Call> want = {Call::BeginScene, Call::EffectBegin};
    // Builds the exact call order. Pass C's two SetRenderState calls come right after its
    // EffectBeginPass, and End restores them with two more before EndScene. Passes A and B add no
    // recorded call between BeginPass and CommitChanges.
    for (int i = 0; i < 3; ++i) {
        want.push_back(Call::EffectBeginPass);
        if (i == 2)
            want.insert(want.end(), {Call::SetRenderState, Call::SetRenderState});
        want.insert(want.end(), {Call::EffectCommitChanges, Call::DrawPrimitive, Call::EffectEndPass});
    }
    want.insert(want.end(), {Call::EffectEnd, Call::SetRenderState, Call::SetRenderState, Call::EndScene});
    EXPECT_EQ(calls, want);
    vb->Release();
    fx->Release();
}

// Each misuse below returns D3DERR_INVALIDCALL and leaves one error naming it; the valid calls in
// between move the bracket on.
TEST_F(EffectTest, BracketRules)
{
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile(kModelsFx, &fx), D3D_OK);
    UINT passes = 0;
    // No technique has been chosen, so Begin refuses.
    EXPECT_EQ(fx->Begin(&passes, 0), D3DERR_INVALIDCALL); // no technique yet
    D3DXHANDLE t = nullptr;
    fx->FindNextValidTechnique(nullptr, &t);
    fx->SetTechnique(t);
    EXPECT_EQ(fx->BeginPass(0), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->CommitChanges(), D3DERR_INVALIDCALL);
    fx->Begin(&passes, 0);
    EXPECT_EQ(fx->BeginPass(passes), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->EndPass(), D3DERR_INVALIDCALL);
    fx->BeginPass(0);
    EXPECT_EQ(fx->End(), D3DERR_INVALIDCALL);
    EXPECT_EQ(fx->SetTechnique("High"), D3DERR_INVALIDCALL);
    fx->EndPass();
    EXPECT_EQ(fx->End(), D3D_OK);
    const std::string errors = Errors();
    for (const char* e :
         {"Begin without a technique", "BeginPass outside Begin", "CommitChanges outside a pass",
          "BeginPass past the technique's passes", "EndPass without BeginPass", "End inside a pass",
          "SetTechnique between Begin and End"})
        EXPECT_NE(errors.find(e), std::string::npos) << e;
    // Seven misuses give exactly seven errors, so none is recorded twice.
    EXPECT_EQ(dev_->Standin().Errors().size(), 7u);
    fx->Release();
    // A released effect is reported when used.
    EXPECT_EQ(fx->Begin(&passes, 0), D3DERR_INVALIDCALL);
    // Using fx after its last Release is refused and named as a released effect.
    EXPECT_NE(Errors().find("released object was used (effect)"), std::string::npos);
}

// A parameter is used where a function or the technique's passes mention
// it; a texture through the sampler that names it.
TEST_F(EffectTest, ParametersUsedAreThoseTheShadersOrPassesMention)
{
    // Appends a never-read float, a tint used only by a pass state, and a texture whose sampler
    // nothing reads.
    const std::string text = std::string(kSharedFx) +
                             "float unused;\nfloat4 tint;\ntexture tex5;\n"
                             "sampler s5 = sampler_state { Texture = <tex5>; };\n"
                             "technique Tinted { pass P { TextureFactor = tint; } }\n";
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile(text, &fx), D3D_OK);
    const D3DXHANDLE main = fx->GetTechniqueByName("Main"), tinted = fx->GetTechniqueByName("Tinted");
    const struct {
        const char* parameter;
        BOOL inMain, inTinted;
    } cases[] = {
        {"g_mWorldViewProjection", TRUE, TRUE}, // in Vs's body
        {"time", TRUE, TRUE},                   // in Ps's
        {"tex0", TRUE, TRUE},                   // through s0, which Ps reads
        {"tex5", FALSE, FALSE},                 // its sampler is read nowhere
        {"g_vLightDir", FALSE, FALSE},
        {"unused", FALSE, FALSE},
        {"tint", FALSE, TRUE}, // a state of Tinted's pass
    };
    // Use by a function body counts for every technique, which is why Tinted also reports the
    // parameters Vs and Ps read.
    for (const auto& c : cases) {
        const D3DXHANDLE p = fx->GetParameterByName(nullptr, c.parameter);
        ASSERT_NE(p, nullptr) << c.parameter;
        EXPECT_EQ(fx->IsParameterUsed(p, main), c.inMain) << c.parameter;
        EXPECT_EQ(fx->IsParameterUsed(p, tinted), c.inTinted) << c.parameter;
    }
    // A null parameter or a null technique handle gives FALSE rather than an error.
    EXPECT_EQ(fx->IsParameterUsed(nullptr, main), FALSE);
    EXPECT_EQ(fx->IsParameterUsed(fx->GetParameterByName(nullptr, "time"), nullptr), FALSE);
    fx->Release();
}

// Each broken source must fail with E_FAIL, null the effect, give exactly one message with the
// line it names, and leave no live object.
TEST_F(EffectTest, CompileErrorsNameTheirLine)
{
    struct Case {
        const char* name;
        const char* source;
        const char* error;
    } cases[] = {
        {"empty", "", "effect(1): error: the effect is empty\n"},
        {"only comments", "// nothing\n/* here */\n", "effect(1): error: the effect is empty\n"},
        {"unclosed technique", "float x;\ntechnique T\n{\n  pass P { }\n",
         "effect(3): error: '{' opened here is never closed\n"},
        {"unclosed function", "float4 Ps() : COLOR\n{\n  return 1;\n",
         "effect(2): error: '{' opened here is never closed\n"},
        {"stray brace", "float x;\n\n}\n", "effect(3): error: unexpected '}'\n"},
        {"declaration without name", "float4x4 world;\nfloat ;\n",
         "effect(2): error: expected a name for the declaration\n"},
        {"unknown type", "float a;\n\nflaot b;\n", "effect(3): error: unknown type 'flaot'\n"},
        {"missing semicolon", "float a = 1\ntechnique T { pass {} }\n",
         "effect(2): error: expected ';' after 'a'\n"},
        {"pass missing", "technique T\n{\n  pas P {}\n}\n",
         "effect(3): error: expected 'pass' in technique 'T'\n"},
        {"declared twice", "float a;\nfloat a;\n", "effect(2): error: 'a' is declared twice\n"},
        {"unclosed comment", "float a;\n/* open\n", "effect(2): error: comment never closed\n"},
        {"after a comment of two lines", "float a;\n/* two\nlines */\nflaot b;\n",
         "effect(4): error: unknown type 'flaot'\n"},
        {"huge array", "float a[100000000];", "effect(1): error: bad array size for 'a'\n"},
        // A preprocessor line joined to the next by a backslash is the
        // preprocessor's whole: its brace is not the effect's.
        {"continued directive", "#define CLOSE \\\n  }\nflaot b;\n",
         "effect(3): error: unknown type 'flaot'\n"},
    };
    // Taken once before the loop, so a leak in any case shows at that case.
    const int live = d3d_standin::LiveTotal();
    for (const auto& c : cases) {
        // Starts non-null so the check proves a failed compile writes null.
        ID3DXEffect* fx = reinterpret_cast<ID3DXEffect*>(1);
        std::string errors;
        // In the unclosed cases the line is where '{' opened, not where the text ends: 3 for the
        // technique, 2 for the function.
        EXPECT_EQ(Compile(c.source, &fx, nullptr, &errors), E_FAIL) << c.name;
        EXPECT_EQ(fx, nullptr) << c.name;
        EXPECT_EQ(errors, c.error) << c.name;
        EXPECT_EQ(d3d_standin::LiveTotal(), live) << c.name;
    }
}

// Reset is refused while an effect still holds device resources. OnLostDevice lets it through, and
// OnResetDevice brings the effect back.
TEST_F(EffectTest, LostDeviceCountsAndReset)
{
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile(kModelsFx, &fx), D3D_OK);
    D3DPRESENT_PARAMETERS pp;
    // An effect not told of the loss holds the device from a reset.
    EXPECT_EQ(dev_->Reset(&pp), D3DERR_INVALIDCALL);
    // The refused Reset recorded an error; clearing it lets the Errors() check below expect an
    // empty list.
    dev_->Standin().ClearErrors();
    fx->OnLostDevice();
    EXPECT_EQ(dev_->Reset(&pp), D3D_OK);
    fx->OnResetDevice();
    EXPECT_EQ(fx->LostDeviceCalls(), 1);
    EXPECT_EQ(fx->ResetDeviceCalls(), 1);
    // One default-pool resource is counted after the effect's OnResetDevice.
    EXPECT_EQ(dev_->DefaultPoolResources(), 1);
    EXPECT_EQ(Errors(), "");

    // Injected failure of the compile makes nothing.
    dev_->Standin().FailCall(Call::CreateEffect, 1, E_OUTOFMEMORY);
    // Non-null start so the check proves the failed compile writes null.
    ID3DXEffect* none = reinterpret_cast<ID3DXEffect*>(1);
    const int live = d3d_standin::LiveTotal();
    // The injected HRESULT is passed through unchanged, not turned into E_FAIL.
    EXPECT_EQ(Compile(kModelsFx, &none), E_OUTOFMEMORY);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(d3d_standin::LiveTotal(), live);
    fx->Release();
}

// The report goes three ways, as its return value, into the report log and to the sink, all with
// the same text.
TEST(ErrorReport, FailedVertexBufferLockByteForByte)
{
    // The report log is process-wide, so it is cleared before the one report this test expects.
    d3d_standin::ClearReportLog();
    std::vector<std::string> sunk;
    // The sink collects reports into sunk until it is cleared below.
    d3d_standin::SetReportSink([&](const std::string& s) { sunk.push_back(s); });
    IDirect3DDevice9* dev = nullptr;
    d3d_standin::CreateDevice({}, &dev);
    IDirect3DVertexBuffer9* vb = nullptr;
    // A dynamic write-only buffer in the default pool, which the injected failure then makes
    // unlockable.
    dev->CreateVertexBuffer(4800, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0x2D2, D3DPOOL_DEFAULT, &vb,
                            nullptr);
    // Only the next LockVertexBuffer fails, with the HRESULT given.
    dev->Standin().FailCall(Call::LockVertexBuffer, 1, D3DERR_INVALIDCALL);
    void* p = nullptr;
    const HRESULT hr = vb->Lock(0, 48 * 10, &p, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    ASSERT_TRUE(FAILED(hr));
    // The report is three lines: "DXError if" with the file and line, the error's name, then its
    // description.
    const std::string report = DXErrorReport("Render\\PIVertexBuffer", 167, hr);
    const std::string want = "DXError if Render\\PIVertexBuffer on line 167\n"
                             "D3DERR_INVALIDCALL\n"
                             "The call is invalid: an argument or the object's state is wrong.\n";
    EXPECT_EQ(report, want);
    EXPECT_EQ(d3d_standin::ReportLog(), std::vector<std::string>{want});
    EXPECT_EQ(sunk, std::vector<std::string>{want});
    // Clearing the sink keeps later tests from writing into this test's vector after it is gone.
    d3d_standin::SetReportSink({});
    vb->Release();
    dev->Release();

    EXPECT_STREQ(DXGetErrorString9(E_FAIL), "E_FAIL");
    EXPECT_EQ(E_FAIL, static_cast<HRESULT>(0x80004005u));
    EXPECT_STREQ(DXGetErrorString9(D3DXERR_INVALIDDATA), "D3DXERR_INVALIDDATA");
    // A code with no known name gives "Unknown".
    EXPECT_STREQ(DXGetErrorString9(0x12345), "Unknown");
}

} // namespace

// A pass's states are set through the device, so that its record holds
// them; End puts back what they were, unless Begin is told not to.
TEST_F(EffectTest, PassStatesGoThroughTheDevice)
{
    // Six states of three kinds: three render states, one stage state on stage 1, two sampler
    // states on sampler 2.
    ID3DXEffect* fx = nullptr;
    ASSERT_EQ(Compile("technique T { pass P { ZWriteEnable = false; CullMode = None; FogStart = 2.5;\n"
                      "  ColorOp[1] = Modulate2x; MinFilter[2] = Linear; AddressU[2] = Clamp; } }",
                      &fx),
              D3D_OK);
    ASSERT_EQ(fx->SetTechnique(fx->GetTechnique(0)), D3D_OK);
    dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    auto& rec = dev_->Standin();
    // Run with flags 0 and then D3DXFX_DONOTSAVESTATE. ZWRITEENABLE and sampler 2's filter are put
    // back to TRUE and POINT before each run, so End's restoring, or its absence, can be seen.
    for (const DWORD flags : {DWORD{0}, D3DXFX_DONOTSAVESTATE}) {
        SCOPED_TRACE(flags);
        dev_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        dev_->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        rec.ClearLog();
        UINT passes = 0;
        fx->Begin(&passes, flags);
        fx->BeginPass(0);
        EXPECT_EQ(dev_->StateRender(D3DRS_ZWRITEENABLE), 0u);
        EXPECT_EQ(dev_->StateRender(D3DRS_CULLMODE), DWORD{D3DCULL_NONE});
        const float start = 2.5f;
        DWORD startBits = 0;
        // FogStart is a float render state; the device holds its bits as a DWORD, so 2.5 is
        // compared by its bit pattern.
        std::memcpy(&startBits, &start, 4);
        EXPECT_EQ(dev_->StateRender(D3DRS_FOGSTART), startBits);
        EXPECT_EQ(dev_->StateStage(1, D3DTSS_COLOROP), DWORD{D3DTOP_MODULATE2X});
        EXPECT_EQ(dev_->StateSampler(2, D3DSAMP_MINFILTER), D3DTEXF_LINEAR);
        EXPECT_EQ(dev_->StateSampler(2, D3DSAMP_ADDRESSU), DWORD{D3DTADDRESS_CLAMP});
        size_t set = 0;
        for (const auto& r : rec.Calls())
            set += r.call == Call::SetRenderState || r.call == Call::SetTextureStageState ||
                   r.call == Call::SetSamplerState;
        // Six is one call per state, so each state went through the device.
        EXPECT_EQ(set, 6u) << "each of the pass's states is in the record";
        fx->EndPass();
        fx->End();
        // With flags 0 End restores TRUE and POINT; with D3DXFX_DONOTSAVESTATE the pass's false
        // and LINEAR stay.
        EXPECT_EQ(dev_->StateRender(D3DRS_ZWRITEENABLE), flags ? 0u : 1u);
        EXPECT_EQ(dev_->StateSampler(2, D3DSAMP_MINFILTER), flags ? D3DTEXF_LINEAR : D3DTEXF_POINT);
    }
    EXPECT_EQ(Errors(), "");
    fx->Release();
}

// A state the device has none for (or a value it does not take) is named
// once in the run, however many effects set it.
TEST_F(EffectTest, AStateNotCarriedOutIsNamedOnce)
{
    // Shimmer80 is a state name the device lacks, Sideways a value CullMode lacks, and Lighting =
    // false is carried out.
    const char* text = "technique T { pass P { Shimmer80 = 1; CullMode = Sideways; Lighting = false; } }";
    // The notices go to stderr during compile, so capture spans both compiles.
    testing::internal::CaptureStderr();
    ID3DXEffect* a = nullptr;
    ID3DXEffect* b = nullptr;
    ASSERT_EQ(Compile(text, &a), D3D_OK);
    ASSERT_EQ(Compile(text, &b), D3D_OK);
    const std::string said = testing::internal::GetCapturedStderr();
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        // Searching again from at + 1 counts every occurrence, including overlapping ones.
        for (size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1))
            ++n;
        return n;
    };
    // The notice shows the state lowercased, and the second effect with the same text adds
    // nothing.
    EXPECT_EQ(count("'shimmer80 = 1' is not carried out"), 1u) << said;
    EXPECT_EQ(count("'cullmode = sideways' is not carried out"), 1u) << said;
    // Lighting is carried out, so it is never mentioned.
    EXPECT_EQ(count("lighting"), 0u) << said;
    // The run-wide list of unknown states holds each state once.
    const std::vector<std::string> named = d3d_standin::UnknownPassStates();
    EXPECT_EQ(std::count(named.begin(), named.end(), "shimmer80 = 1"), 1);
    a->Release();
    b->Release();
}
