#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "RenderTestSupport.h"

#include <filesystem>

using d3d_standin::Call;
using d3d_standin::Kind;

namespace {

// An effect whose own parameter `marker` tells which file it came from.
std::string EffectText(const std::string& marker, const std::string& extra = "")
{
    return "shared float4x4 g_mViewInv;\nshared float4 g_vLight;\nshared float4 g_vAmbient;\n"
           "float " +
           marker + ";\n" + extra +
           "technique Old { pass P0 { VertexShader = compile vs_3_0 Vs(); } }\n"
           "technique Main { pass P0 { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 "
           "Ps(); } }\n";
}

std::string Binary(const std::vector<uint8_t>& b)
{
    return std::string(b.begin(), b.end());
}

class ResourceTest : public RenderTest {
  protected:
    CPEffect* Effect(const std::string& description)
    {
        return Context().effects->GetEffect(description).GetAs<CPEffect>();
    }
    CPTexture* Texture(const std::string& description)
    {
        return Context().textures->GetTexture(description).GetAs<CPTexture>();
    }
    static bool Has(CPEffect* e, const char* parameter)
    {
        return e->effect && e->effect->GetParameterByName(nullptr, parameter) != nullptr;
    }
    static ID3DXEffectPool* PoolOf(CPEffect* e)
    {
        ID3DXEffectPool* pool = nullptr;
        e->effect->GetPool(&pool);
        if (pool)
            pool->Release();
        return pool;
    }
};

TEST_F(ResourceTest, SharedOptionIsExactAndTrimmed)
{
    WriteFile("data/effects/water.fx",
              EffectText("water", "float time;\ntexture tex0;\ntexture tex1;\ntexture tex3;\n"));
    struct {
        const char* description;
        bool pooled;
    } cases[] = {{"water.fx,shared", true},
                 {"water.fx, shared", true},
                 {"water.fx,SHARED", false},
                 {"water.fx,other,shared", true},
                 {"\"water.fx\"", false}};
    for (const auto& k : cases) {
        CPEffect* e = Effect(k.description);
        ASSERT_NE(e->effect, nullptr) << k.description;
        EXPECT_TRUE(Has(e, "water")) << k.description;
        EXPECT_EQ(PoolOf(e), k.pooled ? Context().effects->pool : nullptr) << k.description;
        EXPECT_EQ(e->name, k.description);
        EXPECT_EQ(e->GetTypeName(), std::string("CPEffect - ") + k.description);
        // tex0, tex1 and tex3: the gap ends the list.
        ASSERT_EQ(e->textureHandles.size(), 2u) << k.description;
        EXPECT_STREQ(e->textureHandles[1], e->effect->GetParameterByName(nullptr, "tex1"));
        EXPECT_NE(e->timeHandle, nullptr);
        EXPECT_STREQ(e->effect->GetCurrentTechnique(), e->effect->GetTechniqueByName("Main"));
    }
    EXPECT_TRUE(d3d_standin::ReportLog().empty());
}

TEST_F(ResourceTest, OnlyTheFirstSharedEffectFillsThePoolHandles)
{
    WriteFile("data/effects/a.fx", EffectText("a"));
    WriteFile("data/effects/b.fx", EffectText("b", "shared float4 g_vCameraPos;\n"));
    Effect("a.fx"); // not shared: leaves the pool alone
    EXPECT_EQ(Context().effects->firstShared, nullptr);

    CPEffect* a = Effect("a.fx,shared");
    CPEffectManager& m = *Context().effects;
    EXPECT_EQ(m.firstShared, a->effect);
    EXPECT_STREQ(m.poolHandles[0], a->effect->GetParameterByName(nullptr, "g_mViewInv"));
    EXPECT_NE(m.poolHandles[1], nullptr); // g_vLight
    EXPECT_EQ(m.poolHandles[2], nullptr); // g_vLightColor: not in a.fx
    EXPECT_EQ(m.poolHandles[7], nullptr); // g_vCameraPos: only in b.fx
    D3DXHANDLE before[CPEffectManager::kPoolHandles];
    std::copy(std::begin(m.poolHandles), std::end(m.poolHandles), before);

    CPEffect* b = Effect("b.fx,shared");
    EXPECT_EQ(PoolOf(b), m.pool);
    EXPECT_EQ(m.firstShared, a->effect);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(m.poolHandles)));

    // The pool forgets its first shared effect when that effect goes.
    delete a;
    EXPECT_EQ(m.firstShared, nullptr);
    EXPECT_EQ(m.poolHandles[0], nullptr);
}

// An effect's own handles of the pool's parameters: by name, or for the
// matrices by their standard semantic under another name; none for one its
// technique does not read.
TEST_F(ResourceTest, AnEffectFindsThePoolsMatricesByNameOrSemantic)
{
    WriteFile(
        "data/effects/own.fx",
        "float4x4 wvp : WORLDVIEWPROJECTION;\nfloat4x4 vp : ViewProjection;\nfloat4x4 g_mWorldView;\n"
        "float4x4 unread : VIEWINVERSE;\n"
        "float4 Vs(float4 p : POSITION) : POSITION { return mul(mul(p, wvp), vp) + mul(p, g_mWorldView); }\n"
        "float4 Ps() : COLOR { return 1; }\n"
        "technique Main { pass P0 { VertexShader = compile vs_2_0 Vs(); PixelShader = compile ps_2_0 "
        "Ps(); } }\n");
    CPEffect* e = Effect("own.fx");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->effect, nullptr);
    auto named = [&](const char* name) { return e->effect->GetParameterByName(nullptr, name); };
    // g_mViewInv, g_vLight, g_vLightColor, g_mWorldViewProjection,
    // g_mViewProjection, g_mWorldView, g_vAmbient, g_vCameraPos.
    const D3DXHANDLE want[CPEffectManager::kPoolHandles] = {
        nullptr, nullptr, nullptr, named("wvp"), named("vp"), named("g_mWorldView"), nullptr, nullptr};
    for (int i = 0; i < CPEffectManager::kPoolHandles; ++i)
        EXPECT_EQ(e->ownHandles[i], want[i]) << "pool parameter " << i;
    EXPECT_NE(want[3], nullptr);
}

TEST_F(ResourceTest, MissingEffectFallsBackToSimpleThenError)
{
    WriteFile("data/effects/simple.fx", EffectText("simple"));
    WriteFile("data/effects/error.fx", EffectText("error"));

    // A missing file: simple.fx, without the pool, under the name asked for.
    CPEffect* car = Effect("car.fx,shared");
    EXPECT_TRUE(Has(car, "simple"));
    EXPECT_EQ(PoolOf(car), nullptr);
    EXPECT_EQ(Context().effects->firstShared, nullptr);
    EXPECT_EQ(car->name, "car.fx,shared");
    CPObjectRef material = Context().materials->GetMaterial(2, "car.fx", {});
    EXPECT_EQ(material->GetTypeName(), "CPMaterial - car.fx");
    EXPECT_TRUE(d3d_standin::ReportLog().empty()); // a missing file is not reported

    // A file that does not compile: reported, then error.fx filed under its name.
    WriteFile("data/effects/broken.fx", std::string("technique T { pass P0 {"));
    CPEffect* broken = Effect("broken.fx");
    EXPECT_TRUE(Has(broken, "error"));
    EXPECT_EQ(broken->name, "error.fx");
    EXPECT_EQ(Effect("broken.fx"), broken);
    ASSERT_EQ(d3d_standin::ReportLog().size(), 1u);
    EXPECT_EQ(d3d_standin::ReportLog()[0].rfind("DXError if Render\\PEffect on line 69\n", 0), 0u);

    // No simple.fx: error.fx under 'x.fx', the same object the second time.
    std::filesystem::remove(Host("data/effects/simple.fx"));
    CPEffect* x = Effect("x.fx");
    EXPECT_TRUE(Has(x, "error"));
    EXPECT_EQ(Effect("x.fx"), x);

    // A broken simple.fx is reported with its own line.
    WriteFile("data/effects/simple.fx", std::string("technique {"));
    Effect("y.fx");
    EXPECT_EQ(d3d_standin::ReportLog().back().rfind("DXError if Render\\PEffect on line 89\n", 0), 0u);

    // Without error.fx the kept effect has none and is still returned.
    std::filesystem::remove(Host("data/effects/error.fx"));
    CPEffect* none = Effect("z.fx");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->effect, nullptr);
    EXPECT_TRUE(none->textureHandles.empty());
}

// An effect that compiles but has no technique the device can run would draw
// nothing: it is refused like one that does not compile, named once, and
// error.fx is filed under its name.
TEST_F(ResourceTest, AnEffectWithoutATechniqueTheDeviceRunsIsRefused)
{
    WriteFile("data/effects/error.fx", EffectText("error"));
    WriteFile("data/effects/none.fx", std::string("float4 colour;\n"));
    WriteFile("data/effects/big.fx",
              std::string("technique Big { pass P0 { VertexShader = compile vs_3_0 Vs(); } }\n"));
    ClearFileRefusals(ProcessContext().files);
    for (const char* name : {"none.fx", "big.fx"}) {
        CPEffect* e = Effect(name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_TRUE(Has(e, "error")) << name;
        ASSERT_NE(e->effect->GetCurrentTechnique(), nullptr) << name;
    }
    ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 2u);
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[0]),
              "Data\\Effects\\none.fx: no technique the device can run");
    EXPECT_EQ(DescribeRefusal(FileRefusals(ProcessContext().files)[1]),
              "Data\\Effects\\big.fx: no technique the device can run");
    ASSERT_EQ(d3d_standin::ReportLog().size(), 2u);
    EXPECT_EQ(d3d_standin::ReportLog()[0].rfind("DXError if Render\\PEffect on line 69\n", 0), 0u);
    // The refusal is the effect's own: the device saw no call it refused.
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
}

TEST_F(ResourceTest, EffectKeysAreExactAndEffectsHearTheDevice)
{
    WriteFile("data/effects/water.fx", EffectText("water"));
    CPEffect* upper = Effect("Water.fx");
    CPEffect* lower = Effect("water.fx");
    EXPECT_NE(upper, lower);
    EXPECT_TRUE(Has(upper, "water"));
    EXPECT_EQ(Context().effects->Size(), 2u);

    D3DPRESENT_PARAMETERS params;
    ASSERT_EQ(ResetDevice(ProcessContext(), device_, &params), D3D_OK);
    EXPECT_EQ(upper->effect->LostDeviceCalls(), 1);
    EXPECT_EQ(lower->effect->ResetDeviceCalls(), 1);

    // An effect destroyed leaves the manager.
    delete upper;
    EXPECT_EQ(Context().effects->Size(), 1u);
    EXPECT_EQ(Effect("water.fx"), lower);
}

TEST_F(ResourceTest, TextureOptions)
{
    WriteFile("data/textures/sky.tga", MakeImage("tga", 16, 16));
    WriteFile("data/textures/grass.tga", MakeImage("tga", 20, 10));
    ProcessContext().settings.TextureLod = 2;

    CPTexture* sky = Texture("sky.tga,cube");
    EXPECT_TRUE(sky->isCube);
    EXPECT_EQ(sky->texture, nullptr);
    ASSERT_NE(sky->cubeTexture, nullptr);
    EXPECT_EQ(sky->cubeTexture->GetLevelCount(), 5u); // 16, 8, 4, 2, 1
    EXPECT_EQ(sky->cubeTexture->GetLOD(), 0u);
    EXPECT_EQ(sky->width, 16);

    Log().ClearLog();
    CPTexture* once = Texture("grass.tga,nomip");
    ASSERT_NE(once->texture, nullptr);
    EXPECT_EQ(once->texture->GetLevelCount(), 1u);
    EXPECT_TRUE(CallsOf({Call::SetLOD}).empty());
    EXPECT_EQ(once->GetTypeName(), "CPTexture - grass.tga,nomip");
    EXPECT_EQ(once->width, 32); // rounded up to a power of two
    EXPECT_EQ(once->height, 16);

    CPTexture* mipped = Texture("grass.tga");
    EXPECT_EQ(mipped->texture->GetLevelCount(), 6u);
    EXPECT_EQ(mipped->texture->GetLOD(), 2u);
    EXPECT_EQ(CallsOf({Call::SetLOD}).size(), 1u);

    ProcessContext().settings.TextureLod = -1;
    CPTexture* plain = Texture("Grass.TGA"); // another key, the same file on disk
    EXPECT_NE(plain, mipped);
    EXPECT_EQ(plain->texture->GetLOD(), 0u);
    EXPECT_EQ(CallsOf({Call::SetLOD}).size(), 1u);
}

TEST_F(ResourceTest, TextureFallsBackToTheJpgName)
{
    WriteFile("data/textures/grass.jpg", MakeImage("jpg", 8, 4));
    WriteFile("data/textures/error.tga", MakeImage("tga", 2, 2));
    EXPECT_EQ(Texture("grass.tga")->width, 8);

    // Packs are not asked whether the first name exists: only in a pack, the
    // jpg name is read (and found in the pack).
    MakePack("t.pak", {{"data\\textures\\road.tga", Binary(MakeImage("tga", 64, 64))},
                       {"data\\textures\\road.jpg", Binary(MakeImage("jpg", 4, 4))}});
    EXPECT_EQ(Texture("road.tga")->width, 4);

    // A folder of that name is no file: the jpg is taken.
    std::filesystem::create_directories(Host("data/textures/dirt.tga"));
    WriteFile("data/textures/dirt.jpg", MakeImage("jpg", 16, 16));
    EXPECT_EQ(Texture("dirt.tga")->width, 16);

    // Short names get "jpg" appended; nothing found gives error.tga.
    CPTexture* missing = Texture("ab");
    EXPECT_EQ(missing->width, 2);
    EXPECT_EQ(missing->name, "error.tga");
    EXPECT_EQ(Texture("ab"), missing);
    EXPECT_TRUE(d3d_standin::ReportLog().empty());

    // Undecodable bytes are reported before the fallback.
    WriteFile("data/textures/bad.tga", std::string("no picture here"));
    EXPECT_EQ(Texture("bad.tga")->width, 2);
    ASSERT_EQ(d3d_standin::ReportLog().size(), 1u);
    EXPECT_EQ(d3d_standin::ReportLog()[0].rfind("DXError if Render\\PTexture on line 138\n", 0), 0u);

    // Without error.tga the kept texture holds nothing.
    std::filesystem::remove(Host("data/textures/error.tga"));
    CPTexture* empty = Texture("nothing.tga");
    EXPECT_EQ(empty->texture, nullptr);
    EXPECT_EQ(empty->cubeTexture, nullptr);
}

TEST_F(ResourceTest, VideoTextureOutlivesItsObject)
{
    WriteFile("data/textures/error.tga", MakeImage("tga", 4, 4));
    const int before = d3d_standin::LiveCount(Kind::Texture);
    CPTexture* video = Texture("video");
    CPTexture* video1 = Texture("video1");
    EXPECT_EQ(d3d_standin::LiveCount(Kind::Texture), before + 2);
    IDirect3DTexture9* kept = video->texture;

    video->name = "VIDEO";
    video1->name = "VIDEO1";
    delete video;
    delete video1;
    // "VIDEO" keeps its device texture and its entry; "VIDEO1" loses both.
    EXPECT_EQ(d3d_standin::LiveCount(Kind::Texture), before + 1);
    EXPECT_EQ(Context().textures->Textures().count("video"), 1u);
    EXPECT_EQ(Context().textures->Textures().count("video1"), 0u);
    Context().textures->Textures().erase("video");
    kept->Release();
}

TEST_F(ResourceTest, MaterialsAndBlocksAreSharedByIdentity)
{
    WriteFile("data/textures/a.tga", MakeImage("tga", 4, 4));
    WriteFile("data/textures/b.tga", MakeImage("tga", 8, 8));
    WriteFile("data/effects/simple.fx", EffectText("simple"));
    PMaterialManager& m = *Context().materials;

    CPObjectRef first = m.GetMaterial(2, "car.fx", {"a.tga", "b.tga"});
    CPObjectRef again = m.GetMaterial(2, "car.fx", {"a.tga", "b.tga"});
    CPObjectRef reversed = m.GetMaterial(2, "car.fx", {"b.tga", "a.tga"});
    CPObjectRef otherType = m.GetMaterial(3, "car.fx", {"a.tga", "b.tga"});
    EXPECT_EQ(first, again);
    EXPECT_NE(first, reversed);
    EXPECT_NE(first, otherType);
    auto* a = first.GetAs<CPMaterial>();
    auto* r = reversed.GetAs<CPMaterial>();
    EXPECT_NE(a->textureBlock, r->textureBlock);
    EXPECT_EQ(a->effect, r->effect);
    EXPECT_EQ(a->textureBlock, otherType.GetAs<CPMaterial>()->textureBlock);
    EXPECT_EQ(a->renderer, render_);
    auto* block = a->textureBlock.GetAs<CPTextureBlock>();
    ASSERT_EQ(block->GetCount(), 2);
    EXPECT_EQ(block->GetTexture(0)->name, "a.tga");
    EXPECT_EQ(m.Materials().size(), 3u);

    // One shared empty block.
    CPObjectRef empty1 = Context().textures->GetTextureBlock({});
    CPObjectRef empty2 = Context().textures->GetTextureBlock({});
    EXPECT_EQ(empty1, empty2);
    EXPECT_EQ(empty1.GetAs<CPTextureBlock>()->GetCount(), 0);
    EXPECT_EQ(Context().textures->Blocks().size(), 3u);

    // The shadow material: type 16, shadow.fx, no textures, made once.
    CPObjectRef shadow = render_->GetShadowMaterial();
    auto* s = shadow.GetAs<CPMaterial>();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->type, 16);
    EXPECT_EQ(s->GetEffect()->name, "shadow.fx");
    EXPECT_EQ(s->textureBlock, empty1);
    EXPECT_EQ(render_->GetShadowMaterial(), shadow);

    // A block destroyed leaves the list.
    CPTextureBlock* gone = r->textureBlock.GetAs<CPTextureBlock>();
    reversed.Reset();
    r->textureBlock.Reset();
    delete gone;
    EXPECT_EQ(Context().textures->Blocks().size(), 2u);
}

} // namespace
