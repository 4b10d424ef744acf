// The sky's drawables and the colour, light and depth calls the sky makes.
#include "SkyTestSupport.h"

#include "PResourceFile.h"

#include <bit>

using d3d_standin::Call;
using d3d_standin::Kind;

namespace {

// Builds a flat square of four corners at ±1 in x and z (y stays zero), wound with kQuadIndices
// into two triangles, 0 1 2 and 0 2 3; the working-copy test reads corner 2 at (1, 0, 1).
std::vector<MeshVertex> Quad()
{
    std::vector<MeshVertex> v(4);
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (size_t i = 0; i < 4; ++i) {
        v[i].x = corners[i][0];
        v[i].z = corners[i][1];
        v[i].diffuse = 0xFF000014u;
    }
    return v;
}
const std::vector<uint16_t> kQuadIndices = {0, 1, 2, 0, 2, 3};

// Reads vertex v back out of the uploaded vertex buffer by copying sizeof(MeshVertex) bytes at
// offset v * sizeof(MeshVertex), so v must be below the uploaded vertex count.
MeshVertex Uploaded(const VertexObject& o, size_t v)
{
    MeshVertex m;
    std::memcpy(&m, o.vertexBuffer->Bytes().data() + v * sizeof(MeshVertex), sizeof m);
    return m;
}

using SkyDrawableTest = SkyTest;

// Each case pairs the effects loaded with useSecondEffect, the result Draw must give and how many
// draws reach the buffer: the missing effect falls back to one plain draw, and asking for a second
// effect that was never loaded fails with no draw.
TEST_F(SkyDrawableTest, DrawsOnceWithoutEffectOrOncePerPassOfTheChosenEffect)
{
    const struct {
        const char* effect;
        const char* second;
        bool useSecond;
        HRESULT result;
        size_t draws;
    } cases[] = {
        {"data\\effects\\skydome.fx", nullptr, false, S_OK, 1},     // its one pass
        {"data\\effects\\missing.fx", nullptr, false, S_OK, 1},     // no effect: one plain draw
        {"data\\effects\\skydome.fx", nullptr, true, E_FAIL, 0},    // second effect asked for, none loaded
        {nullptr, "data\\effects\\skybody_glow.fx", true, S_OK, 2}, // the second effect's two passes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.effect ? c.effect : c.second);
        VertexObject o(*render_);
        // A null effect path skips LoadEffect, so the last case has only the second effect and
        // draws through its two passes.
        if (c.effect)
            o.LoadEffect(c.effect);
        if (c.second)
            o.LoadSecondEffect(c.second);
        o.useSecondEffect = c.useSecond;
        o.SetGeometry(Quad(), kQuadIndices, false);
        Log().ClearLog();
        EXPECT_EQ(o.Draw(0.0f), c.result);
        EXPECT_EQ(DrawsOf(o.vertexBuffer), c.draws);
        // With an effect, each draw lies between its pass's BeginPass and EndPass.
        const auto calls = CallsOf({Call::EffectBeginPass, Call::DrawIndexedPrimitive, Call::EffectEndPass});
        // The pass check runs only when the first logged call is a BeginPass, i.e. an effect drew;
        // then every draw comes as BeginPass, DrawIndexedPrimitive, EndPass, and the pass number
        // in a counts up from zero, so for two draws the calls are six and the passes are 0 and 1.
        if (!calls.empty() && calls[0].call == Call::EffectBeginPass) {
            ASSERT_EQ(calls.size(), 3 * c.draws);
            for (size_t i = 0; i < calls.size(); i += 3) {
                EXPECT_EQ(calls[i].call, Call::EffectBeginPass);
                EXPECT_EQ(calls[i].a, i / 3);
                EXPECT_EQ(calls[i + 1].call, Call::DrawIndexedPrimitive);
                EXPECT_EQ(calls[i + 2].call, Call::EffectEndPass);
            }
        }
        // Every draw is a triangle list over the four working vertices with two triangles, six
        // indices divided by three.
        for (const auto& r : CallsOf({Call::DrawIndexedPrimitive})) {
            const auto d = d3d_standin::DrawIndexedPrimitiveArgs::Of(r);
            EXPECT_EQ(d.type, D3DPT_TRIANGLELIST);
            EXPECT_EQ(d.vertexCount, 4u); // working vertices
            EXPECT_EQ(d.primitiveCount, 2u);
        }
    }
}

TEST_F(SkyDrawableTest, NothingIsDrawnBeforeTheDeviceIsKnown)
{
    VertexObject o(*render_);
    o.LoadEffect("data\\effects\\skydome.fx");
    o.SetGeometry(Quad(), kQuadIndices, false);
    Log().ClearLog();
    // With no device, Draw fails and ClearDepth issues nothing, so the log stays empty; the device
    // is put back before checking so the fixture keeps a usable renderer.
    render_->skyDrawer.device = nullptr;
    EXPECT_EQ(o.Draw(0.0f), E_FAIL);
    render_->skyDrawer.ClearDepth();
    render_->skyDrawer.device = device_;
    EXPECT_TRUE(Log().Calls().empty());
}

// Two renderers filed side by side (two games in one process) each draw
// their sky through their own device; a renderer another one replaced in its
// context draws no sky.
TEST_F(SkyDrawableTest, EachFiledRendererDrawsItsSkyThroughItsOwnDevice)
{
    IDirect3DDevice9* device2 = nullptr;
    ASSERT_EQ(d3d_standin::CreateDevice({}, &device2), D3D_OK);
    {
        LauncherContext otherContext;
        PRender other(otherContext, otherContext, device2);
        FileRender(otherContext, &other);
        // mine is bound to the fixture's renderer and theirs to other, so each one's draw is
        // logged only by its own renderer's device.
        VertexObject mine(*render_), theirs(other);
        for (VertexObject* o : {&mine, &theirs})
            o->SetGeometry(Quad(), kQuadIndices, false);
        device2->BeginScene();
        Log().ClearLog();
        device2->Standin().ClearLog();
        EXPECT_EQ(mine.Draw(0.0f), S_OK);
        EXPECT_EQ(DrawsOf(mine.vertexBuffer), 1u);
        EXPECT_TRUE(device2->Standin().Calls().empty());
        EXPECT_EQ(theirs.Draw(0.0f), S_OK);
        // DrawsOf counts draws in the fixture's log, so theirs shows zero there and is instead
        // counted among device2's calls, where exactly one draw on its vertex buffer is expected.
        EXPECT_EQ(DrawsOf(theirs.vertexBuffer), 0u);
        size_t theirDraws = 0;
        for (const auto& r : device2->Standin().Calls())
            theirDraws += r.call == Call::DrawIndexedPrimitive && r.object == theirs.vertexBuffer;
        EXPECT_EQ(theirDraws, 1u);
        device2->EndScene();

        // Filing a replacement for otherContext unbinds other from its context, so theirs, still
        // drawing through other, now fails.
        PRender replacement(otherContext, otherContext, device2);
        FileRender(otherContext, &replacement);
        EXPECT_EQ(theirs.Draw(0.0f), E_FAIL);
        // Filing nullptr also clears the replacement's sky device, so a renderer no longer filed
        // keeps no device.
        FileRender(otherContext, nullptr);
        EXPECT_EQ(replacement.skyDrawer.device, nullptr);
    }
    device2->Release();
}

TEST_F(SkyDrawableTest, KeepingTheWorkingCopyUploadsItTransformedElseTheMeshAsGiven)
{
    VertexObject o(*render_);
    o.SetGeometry(Quad(), kQuadIndices, false);
    D3DXMATRIX m;
    // A translation by (1, 2, 3) moves corner 2 from (1, 0, 1) to (2, 2, 4); SetGeometry with true
    // uploads that working copy while sourceVertices keeps x at 1.
    D3DXMatrixTranslation(&m, 1.0f, 2.0f, 3.0f);
    o.TransformVertices(m);
    o.SetGeometry(o.sourceVertices, o.indices, true);
    EXPECT_EQ(Uploaded(o, 2).x, 2.0f);
    EXPECT_EQ(Uploaded(o, 2).y, 2.0f);
    EXPECT_EQ(Uploaded(o, 2).z, 4.0f);
    EXPECT_EQ(o.sourceVertices[2].x, 1.0f); // the mesh itself stays

    // With false the source mesh is uploaded as given, so corner 2 goes back to x 1 and z 1.
    o.SetGeometry(o.sourceVertices, o.indices, false);
    EXPECT_EQ(Uploaded(o, 2).x, 1.0f);
    EXPECT_EQ(Uploaded(o, 2).z, 1.0f);
}

TEST_F(SkyDrawableTest, OnlyWhatChangedIsUploadedAgain)
{
    VertexObject o(*render_);
    o.SetGeometry(Quad(), kQuadIndices, false);
    // Counts only successful locks of the given kind, so a lock made to fail is not counted.
    const auto locks = [&](Call call) {
        size_t n = 0;
        for (const auto& r : Log().Calls())
            n += r.call == call && SUCCEEDED(r.result);
        return n;
    };
    // The same mesh again: the index buffer is not locked, and holds it still.
    Log().ClearLog();
    // Giving back the same source and indices with the working copy kept locks the vertex buffer
    // once and leaves the index buffer untouched, yet corner 1 still reads x 1 and the quad's
    // colour.
    o.SetGeometry(o.sourceVertices, o.indices, true);
    EXPECT_EQ(locks(Call::LockVertexBuffer), 1u);
    EXPECT_EQ(locks(Call::LockIndexBuffer), 0u);
    EXPECT_EQ(Uploaded(o, 1).x, 1.0f);
    EXPECT_EQ(Uploaded(o, 1).diffuse, 0xFF000014u);

    // One colour changed: the vertices go up again, the indices do not.
    o.workingVertices[1].diffuse = 0xFF123456u;
    o.SetGeometry(o.sourceVertices, o.indices, true);
    EXPECT_EQ(locks(Call::LockVertexBuffer), 2u);
    EXPECT_EQ(locks(Call::LockIndexBuffer), 0u);
    EXPECT_EQ(Uploaded(o, 1).diffuse, 0xFF123456u);

    // A failed lock leaves the old indices, and the next call tries again.
    const std::vector<uint16_t> other = {0, 2, 1, 0, 3, 2};
    const auto index = [&](size_t i) {
        uint16_t v = 0;
        std::memcpy(&v, o.indexBuffer->Bytes().data() + 2 * i, sizeof v);
        return v;
    };
    // Only the next index lock fails, so the first SetGeometry leaves index 1 at the old 1 and the
    // second writes other[1], which is 2, with just that one successful lock.
    Log().FailCall(Call::LockIndexBuffer, 1, E_FAIL);
    o.SetGeometry(Quad(), other, false);
    EXPECT_EQ(index(1), 1u);
    o.SetGeometry(Quad(), other, false);
    EXPECT_EQ(index(1), 2u);
    EXPECT_EQ(locks(Call::LockIndexBuffer), 1u);
}

TEST_F(SkyDrawableTest, MoreThanTheBuffersHoldIsRefusedAndNothingChanges)
{
    const struct {
        size_t vertices, indices;
    } cases[] = {{20001, 6}, {4, 60002}};
    for (const auto& c : cases) {
        VertexObject fresh(*render_);
        std::vector<MeshVertex> big(c.vertices);
        std::vector<uint16_t> bigIndices(c.indices, 0);
        EXPECT_EQ(fresh.SetGeometry(big, bigIndices, false), E_FAIL);
        // A refused fresh object creates no vertex buffer and keeps no source mesh.
        EXPECT_EQ(fresh.vertexBuffer, nullptr);
        EXPECT_TRUE(fresh.sourceVertices.empty());

        VertexObject used(*render_);
        used.SetGeometry(Quad(), kQuadIndices, false);
        // A refused object that already held the quad keeps its four vertices, its indices and its
        // uploaded data.
        EXPECT_EQ(used.SetGeometry(big, bigIndices, false), E_FAIL);
        EXPECT_EQ(used.sourceVertices.size(), 4u);
        EXPECT_EQ(used.indices, kQuadIndices);
        EXPECT_EQ(Uploaded(used, 1).x, 1.0f);
    }
    // The largest dome fits exactly.
    VertexObject full(*render_);
    EXPECT_EQ(full.SetGeometry(std::vector<MeshVertex>(20000), std::vector<uint16_t>(60000, 0), false), S_OK);
}

TEST_F(SkyDrawableTest, TextureAndEffectSlotsAreReplacedAndFailuresReported)
{
    WriteFile("data/textures/bad.tga", std::string("not an image at all"));
    WriteFile("data/effects/bad.fx", std::string("technique T { pass P0 {"));
    WriteFile("data/effects/blank.fx", std::string("float4 colour;\n"));
    const int textures = d3d_standin::LiveCount(Kind::Texture);
    const int effects = d3d_standin::LiveCount(Kind::Effect);
    {
        VertexObject o(*render_);
        EXPECT_EQ(o.LoadTexture("data\\textures\\sun.tga"), S_OK);
        EXPECT_EQ(o.LoadTexture("data\\textures\\moon1.tga"), S_OK);
        EXPECT_NE(o.texture, nullptr);
        // Loading a second texture releases the first, so only one texture more than at the start
        // stays alive.
        EXPECT_EQ(d3d_standin::LiveCount(Kind::Texture), textures + 1); // the first was released

        // A texture that cannot be found clears the slot but still returns S_OK, while an effect
        // that cannot be found returns PD_E_FAIL.
        EXPECT_EQ(o.LoadTexture("data\\textures\\missing.tga"), S_OK);
        EXPECT_EQ(o.texture, nullptr);
        EXPECT_EQ(o.LoadEffect("data\\effects\\missing.fx"), PD_E_FAIL);
        EXPECT_EQ(o.effect, nullptr);

        EXPECT_TRUE(FAILED(o.LoadTexture("data\\textures\\bad.tga")));
        EXPECT_TRUE(FAILED(o.LoadEffect("data\\effects\\bad.fx")));
        EXPECT_TRUE(FAILED(o.LoadSecondEffect("data\\effects\\bad.fx")));
        EXPECT_EQ(o.texture, nullptr);
        EXPECT_EQ(o.effect, nullptr);
        EXPECT_EQ(o.secondEffect, nullptr);

        // An effect with no technique to draw with is released and reported.
        EXPECT_EQ(o.LoadEffect("data\\effects\\blank.fx"), D3DERR_NOTAVAILABLE);
        EXPECT_EQ(o.effect, nullptr);
        EXPECT_EQ(d3d_standin::LiveCount(Kind::Effect), effects);
    }
    const auto reports = d3d_standin::ReportLog();
    // Exactly four reports are written in this scope, and each must begin with the given prefix;
    // the assertions list them out of index order, but each index is matched to its own prefix.
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[3].rfind("DXError if DynamicSky\\VertexObject on line 114\n", 0), 0u) << reports[3];
    EXPECT_EQ(reports[0].rfind("DXError if DynamicSky\\VertexObject on line 50\n", 0), 0u) << reports[0];
    EXPECT_EQ(reports[1].rfind("DXError if DynamicSky\\VertexObject on line 114\n", 0), 0u) << reports[1];
    EXPECT_EQ(reports[2].rfind("DXError if DynamicSky\\VertexObject on line 149\n", 0), 0u) << reports[2];
    // Leaving the scope destroys o, which releases the texture it still held, bringing the live
    // count back to the start.
    EXPECT_EQ(d3d_standin::LiveCount(Kind::Texture), textures);
    Log().ClearErrors();
}

TEST_F(SkyDrawableTest, PathsThatLeaveTheGameFolderAreNotOpened)
{
    VertexObject o(*render_);
    // A path that climbs with "..", an absolute host path and a drive path are none of them
    // opened: the texture slot stays empty and the load still returns S_OK, while the effect load
    // returns PD_E_FAIL.
    for (const std::string& path :
         {std::string("data\\..\\data\\textures\\sun.tga"), Host("data/textures/sun.tga"),
          std::string("c:\\data\\textures\\sun.tga")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(o.LoadTexture(path), S_OK);
        EXPECT_EQ(o.texture, nullptr);
    }
    EXPECT_EQ(o.LoadEffect("data\\..\\data\\effects\\skydome.fx"), PD_E_FAIL);
    EXPECT_EQ(o.effect, nullptr);
}

TEST_F(SkyDrawableTest, DeviceResetsReachBothEffects)
{
    VertexObject o(*render_);
    o.LoadEffect("data\\effects\\skydome.fx");
    o.LoadSecondEffect("data\\effects\\skyscape_light.fx");
    o.OnLostDevice();
    o.OnResetDevice();
    // Each of the two effects gets exactly one lost-device and one reset-device call.
    for (ID3DXEffect* fx : {o.effect, o.secondEffect}) {
        EXPECT_EQ(fx->LostDeviceCalls(), 1);
        EXPECT_EQ(fx->ResetDeviceCalls(), 1);
    }
}

TEST_F(SkyDrawableTest, AmbientAndFogColoursTakeTheLowByteOfEachTruncatedComponent)
{
    const struct {
        float r, g, b;
        D3DCOLOR colour;
    } cases[] = {
        {10.7f, 20.2f, 255.0f, 0xFF0A14FFu},
        {256.0f, -1.0f, 300.5f, 0xFF00FF2Cu},
        {0.0f, 0.0f, 0.0f, 0xFF000000u},
    };
    for (const auto& c : cases) {
        SetSkyAmbient(*render_, c.r, c.g, c.b);
        EXPECT_EQ(render_->ambientColour, c.colour);
        // The float values stay unclamped: the component divided by 255.
        EXPECT_FLOAT_EQ(render_->ambientValues[0], c.r / 255.0f);
        EXPECT_FLOAT_EQ(render_->ambientValues[2], c.b / 255.0f);
        SetSkyFogColour(*render_, c.r, c.g, c.b, 1.0f, 2.0f);
        EXPECT_EQ(render_->fogColour, c.colour);
        DWORD fog = 0, ambient = 0;
        device_->GetRenderState(D3DRS_FOGCOLOR, &fog);
        device_->GetRenderState(D3DRS_AMBIENT, &ambient);
        EXPECT_EQ(fog, c.colour);
        EXPECT_EQ(ambient, c.colour);
    }
}

TEST_F(SkyDrawableTest, SunLightWritesTheLevelsLightQueuesItAndAppliesTheLights)
{
    const struct {
        float component;
        float expected;
    } cases[] = {{1.0f, 255.0f}, {2.0f, 255.0f}, {0.5f, 128.0f}, {0.25f, 64.0f}, {0.0f, 0.0f}, {-0.2f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component);
        frameLights_.count = 0;
        level_->GetMainLight().Type = D3DLIGHT_DIRECTIONAL;
        level_->GetMainLight().Range = 7.0f;
        Log().ClearLog();
        const float colour[4] = {c.component, 1.0f, 0.0f, 0.5f};
        // The direction (0, 3, 4) has length 5, so it is stored normalised as (0, 0.6, 0.8).
        SetSunLight(*render_, D3DXVECTOR3(0.0f, 3.0f, 4.0f), colour);

        const D3DLIGHT9& light = level_->GetMainLight();
        EXPECT_FLOAT_EQ(light.Direction.y, 0.6f);
        EXPECT_FLOAT_EQ(light.Direction.z, 0.8f);
        EXPECT_EQ(light.Diffuse.r, c.expected / 256.0f);
        EXPECT_EQ(light.Diffuse.g, 255.0f / 256.0f);
        EXPECT_EQ(light.Diffuse.b, 0.0f);
        // The alpha of 0.5 passed in is not carried over; the light's alpha is zero and the
        // specular equals the diffuse.
        EXPECT_EQ(light.Diffuse.a, 0.0f);
        EXPECT_EQ(std::memcmp(&light.Specular, &light.Diffuse, sizeof light.Diffuse), 0);
        EXPECT_EQ(light.Range, 7.0f); // nothing else is touched
        ASSERT_EQ(frameLights_.count, 1);
        EXPECT_EQ(std::memcmp(&frameLights_.lights[0], &light, sizeof light), 0);
        // Applying the lights enables or disables every one of the kMaxLights slots.
        EXPECT_EQ(CallsOf({Call::LightEnable}).size(), static_cast<size_t>(PRender::kMaxLights));
    }

    // The sky outlives its level: then only the lights are applied.
    level_.reset();
    frameLights_.count = 0;
    Log().ClearLog();
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    SetSunLight(*render_, D3DXVECTOR3(1.0f, 0.0f, 0.0f), colour);
    EXPECT_EQ(frameLights_.count, 0);
    EXPECT_EQ(CallsOf({Call::LightEnable}).size(), static_cast<size_t>(PRender::kMaxLights));
}

TEST_F(SkyDrawableTest, DepthClearAfterTheSky)
{
    Log().ClearLog();
    render_->skyDrawer.ClearDepth();
    // Clearing after the sky makes one Clear of the whole target with no rectangles, touching the
    // depth buffer only: z reset to 1, stencil 0, colour opaque black.
    const auto clears = CallsOf({Call::Clear});
    ASSERT_EQ(clears.size(), 1u);
    const auto clear = d3d_standin::ClearArgs::Of(clears[0]);
    EXPECT_EQ(clear.rectCount, 0u);
    EXPECT_EQ(clear.flags, D3DCLEAR_ZBUFFER);
    EXPECT_EQ(clear.colour, 0xFF000000u);
    EXPECT_EQ(clear.z, 1.0f);
    EXPECT_EQ(clear.stencil, 0u);
}

} // namespace
