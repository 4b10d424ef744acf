#include "PCamera.h"
#include "PDynamicBufferRing.h"
#include "PEffect.h"
#include "PFramePass.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLevelBase.h"
#include "PParticleRegistry.h"
#include "PRdfLoader.h"
#include "PRenderQueue.h"
#include "RenderTestSupport.h"
#include "SceneTestSupport.h"
#include "gamedata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using d3d_standin::Call;

// An effect of the shared pool with a texture, the time and two passes; the
// screen's and the shadows' effects have one pass and no shared parameters.
const char* const kSceneEffect =
    "shared float4x4 g_mViewInv;\nshared float4 g_vLight;\nshared float4 g_vLightColor;\n"
    "shared float4x4 g_mWorldViewProjection;\nshared float4x4 g_mViewProjection;\n"
    "shared float4x4 g_mWorldView;\nshared float4 g_vAmbient;\n"
    "shared float4 g_vCameraPos;\ntexture tex0;\nfloat time;\n"
    "technique Main { pass P0 { } pass P1 { } }\n";
const char* const kPlainEffect = "texture tex0;\ntechnique Main { pass P0 { } }\n";

class FramePassTest : public RenderTest {
  protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        WriteFile("data/effects/scene.fx", kSceneEffect);
        WriteFile("data/effects/screen.fx", kPlainEffect);
        WriteFile("data/effects/shadow.fx", kPlainEffect);
        WriteFile("data/textures/grass.tga", MakeImage("tga", 8, 8));
        WriteFile("data/textures/wood.tga", MakeImage("tga", 8, 8));
        render_->SetDefaultStates(); // the screen camera, 195

        for (CPPerspectiveCamera* c : {&view1_, &view2_}) {
            c->eye = {0, -40, 15};
            c->target = {0, 0, 0};
            c->viewDirty = c->projectionDirty = 1;
        }
        view2_.eye = {5, -30, 20};
        render_->SetCamera(16, &view1_);
        render_->SetCamera(120, &view2_);
        D3DXMATRIX identity, flatten;
        D3DXMatrixIdentity(&identity);
        D3DXMatrixScaling(&flatten, 1, 1, 0);
        render_->SetCameraMatrix(&flatten, 16);
        render_->SetCameraMatrix(&identity, 17);
        CurrentViewCamera = &view1_;
    }
    void TearDown() override
    {
        CurrentViewCamera = nullptr;
        DestroyParticleRegistry();
        scene_.objects.clear();
        RenderTest::TearDown();
    }

    CPObjectRef Material(int type, const std::string& effect, const std::vector<std::string>& textures = {})
    {
        return GetMaterialManager()->GetMaterial(type, effect, textures);
    }

    // A static mesh drawn from the buffers cached under its name.
    CPGameObject* StaticMesh(const std::string& name, const CPObjectRef& material)
    {
        CPGameObject* o = scene_.Mesh(name, 4, material);
        CPRenderObject proto(o);
        proto.CopyFrom(TestScene::MeshOf(o));
        proto.SetStatic(true);
        proto.SetStaticBufferName(name + ".p3d");
        auto mesh = std::make_unique<CPRenderObject>(o);
        mesh->CopyFrom(&proto);
        o->SetRenderObject(std::move(mesh), kRenderMesh);
        o->UpdateTransform();
        return o;
    }

    // The number of the camera entry that drew each drawable last frame.
    std::multimap<const PRenderable*, int> DrawnBy() const
    {
        std::multimap<const PRenderable*, int> out;
        for (const auto& d : render_->FramePass()->LastFrame())
            out.emplace(d.renderable, d.camera);
        return out;
    }
    static const PRenderable* R(CPGameObject* o)
    {
        return dynamic_cast<const PRenderable*>(o->GetRenderObject());
    }

    CPPerspectiveCamera view1_, view2_;
    TestScene scene_;
};

// A race's frame: scenery, ground and cars under view 1, car decals under
// view 2, the screen under 195; shadows of the walker under view 1 again.
TEST_F(FramePassTest, EveryQueuedObjectIsDrawnOnceByItsCamera)
{
    const CPObjectRef ground = Material(0, "scene.fx,shared", {"grass.tga"});
    const CPObjectRef fences = Material(1, "scene.fx,shared", {"wood.tga"});
    const CPObjectRef cars = Material(2, "scene.fx,shared", {"wood.tga"});
    const CPObjectRef glow = Material(3, "screen.fx", {"grass.tga"});
    const CPObjectRef decal = Material(120, "screen.fx");
    const CPObjectRef screen = Material(203, "screen.fx");
    const CPObjectRef shadow = Material(16, "shadow.fx");

    CPGameObject* level = scene_.Add("level");
    CPGameObject* field = StaticMesh("field", ground);
    CPGameObject* house = StaticMesh("house", ground);
    CPGameObject* fence1 = scene_.Mesh("fence1", 5, fences, level);
    CPGameObject* fence2 = scene_.Mesh("fence2", 3, fences, level);
    level->AddChild(field);
    level->AddChild(house);
    CPGameObject* walker = scene_.Mesh("walker", 6, cars);
    walker->SetShadowMaterial(shadow);
    CPGameObject* sprite1 = scene_.Sprite("glow1", glow, 3);
    CPGameObject* sprite2 = scene_.Sprite("glow2", glow, -3);
    CPGameObject* lamp = scene_.Light("lamp", 1);
    CPGameObject* tread = scene_.Mesh("decal", 4, decal);
    CPGameObject* panel = scene_.Mesh("panel", 4, screen);
    // A burst of sparks.
    PParticleRegistry* particles = CreateParticleRegistry();
    auto sparkKind = std::make_unique<PGenericParticleKind>(Material(kParticleMaterialType, "screen.fx"));
    const PRenderable* sparks = sparkKind.get();
    particles->RegisterType("spark", std::move(sparkKind));
    PParticleDesc spark;
    spark.name = "spark";
    spark.size = 0.5f;
    spark.lifeTime = 100.0f;
    particles->Spawn(spark);
    particles->Spawn(spark);
    ASSERT_EQ(particles->GetActiveTypes().size(), 1u);

    // The level load writes the batched meshes into the ring.
    ASSERT_TRUE(render_->LockDynamicRing());
    render_->RenderQueue()->FillDynamicBuffers(level);
    render_->UnlockDynamicRing();
    ASSERT_EQ(render_->RenderQueue()->GetRing()->AppendedCount(), 2u);

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Log().ClearLog();
        render_->BeginFrame();
        PRenderQueue& queue = *render_->RenderQueue();
        for (CPGameObject* o : {level, walker, sprite1, sprite2, lamp, tread, panel})
            queue.AddObjectTree(o);
        const D3DXVECTOR3 a{0, 0, 0}, b{10, 0, 0};
        render_->DrawLine(0xFFFF0000u, &a, &b);
        walker->SetPosition({static_cast<float>(frame), 0, 0});
        walker->UpdateTransform();

        ASSERT_TRUE(render_->RenderFrame(0.02f));
        EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
        const auto drawn = DrawnBy();
        const std::vector<std::pair<CPGameObject*, int>> want = {
            {field, 16},    {house, 16},   {fence1, 16},  {fence2, 16}, {walker, 16},
            {walker, 1016}, {sprite1, 16}, {sprite2, 16}, {tread, 120}, {panel, 195}};
        EXPECT_EQ(drawn.size(), want.size() + 1);
        EXPECT_EQ(drawn.count(sparks), 1u);
        EXPECT_EQ(drawn.find(sparks)->second, 16);
        for (const auto& [o, camera] : want) {
            const auto range = drawn.equal_range(R(o));
            EXPECT_EQ(
                std::count_if(range.first, range.second, [&](const auto& d) { return d.second == camera; }),
                1)
                << o->GetName() << " by " << camera;
        }

        // One frame presented, the lights applied, the lines drawn, and the
        // next frame starts from empty blocks.
        EXPECT_EQ(Log().FrameCount(), 1u);
        EXPECT_EQ(render_->lightCount, 0);
        BOOL enabled = FALSE;
        device_->GetLightEnable(0, &enabled);
        EXPECT_TRUE(enabled);
        EXPECT_TRUE(render_->lines.empty());
        EXPECT_EQ(CallsOf({Call::DrawPrimitiveUP}).front().a, static_cast<uint32_t>(D3DPT_LINELIST));
        EXPECT_TRUE(queue.GetFrameBlocks().empty());
        EXPECT_EQ(std::memcmp(&render_->viewProjection, &view1_.viewProjection, sizeof(D3DXMATRIX)), 0);
    }

    // The scene's textures and time went to its effect; the two-pass effect
    // drew the static meshes twice each.
    const auto textures = CallsOf({Call::EffectSetTexture});
    auto* grass = GetTextureManager()->Textures().at("grass.tga");
    EXPECT_TRUE(std::any_of(textures.begin(), textures.end(),
                            [&](const auto& r) { return r.arg == grass->texture; }));
    EXPECT_FALSE(CallsOf({Call::EffectSetValue}).empty());
    const auto* field_buffers = dynamic_cast<CPRenderObject*>(field->GetRenderObject())->GetStaticBuffers();
    ASSERT_NE(field_buffers, nullptr);
    size_t fieldDraws = 0;
    for (const auto& r : CallsOf({Call::SetStreamSource}))
        fieldDraws += r.object == field_buffers->vertexBuffer;
    EXPECT_EQ(fieldDraws, 2u);
    // The fences drew from the ring, where the level load wrote them.
    const auto* ring = render_->RenderQueue()->GetRing();
    const auto streams = CallsOf({Call::SetStreamSource});
    EXPECT_TRUE(std::any_of(streams.begin(), streams.end(),
                            [&](const auto& r) { return r.object == ring->GetVertexBuffer(0); }));
}

TEST_F(FramePassTest, EachCameraDrawsTheMaterialTypesUpToTheNext)
{
    struct Case {
        int type;
        bool levelRunning;
        int camera;
    };
    // Entries 16, 19 (the menu camera), 120 and 195 hold cameras; 17 only a
    // matrix. Entry 19 draws only while no level runs.
    render_->SetCamera(19, &view2_);
    const Case cases[] = {{0, true, 16},    {5, true, 16},    {19, true, 16},   {119, true, 16},
                          {120, true, 120}, {194, true, 120}, {195, true, 195}, {398, true, 195},
                          {0, false, 16},   {17, false, 16},  {19, false, 19},  {100, false, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "type " << c.type << (c.levelRunning ? " in a level" : " in a menu"));
        std::unique_ptr<CPLevelBase> level = c.levelRunning ? std::make_unique<CPLevelBase>() : nullptr;
        CPGameObject* o = scene_.Mesh("o", 3, Material(c.type, "screen.fx"));
        render_->BeginFrame();
        render_->RenderQueue()->AddObject(o);
        ASSERT_TRUE(render_->RenderFrame(0.02f));
        const auto drawn = DrawnBy();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn.begin()->second, c.camera);
    }
    EXPECT_TRUE(Log().Errors().empty());
}

TEST_F(FramePassTest, AFrameAfterALostDeviceDrawsAgain)
{
    const CPObjectRef fences = Material(1, "scene.fx,shared", {"wood.tga"});
    CPGameObject* fence = scene_.Mesh("fence", 5, fences);
    CPGameObject* walker = scene_.Mesh("walker", 4, fences);
    ASSERT_TRUE(render_->LockDynamicRing());
    render_->RenderQueue()->FillDynamicBuffers(fence);
    render_->UnlockDynamicRing();
    auto frame = [&] {
        render_->BeginFrame();
        render_->RenderQueue()->AddObject(fence);
        render_->RenderQueue()->AddObject(walker);
        return render_->RenderFrame(0.02f);
    };
    ASSERT_TRUE(frame());
    EXPECT_EQ(DrawnBy().size(), 2u);

    // Lost: nothing drawn, nothing presented, the queue emptied.
    Log().LoseDevice();
    const size_t presented = Log().FrameCount();
    EXPECT_FALSE(frame());
    EXPECT_EQ(Log().FrameCount(), presented);
    EXPECT_TRUE(render_->RenderQueue()->GetFrameBlocks().empty());

    // Resettable: every listener lets go of its default-pool buffers, the
    // device resets, and the frame draws again (the ring mesh as dynamic
    // geometry, as the ring lost what was written into it).
    auto* effect = GetEffectManager()->firstShared;
    const int lost = effect->LostDeviceCalls();
    EXPECT_TRUE(frame());
    EXPECT_EQ(effect->LostDeviceCalls(), lost + 1);
    EXPECT_EQ(effect->ResetDeviceCalls(), 1);
    EXPECT_EQ(Log().FrameCount(), presented + 1);
    EXPECT_EQ(DrawnBy().size(), 2u);
    EXPECT_EQ(render_->RenderQueue()->GetRing()->AppendedCount(), 0u);
    DWORD fogEnd = 0;
    device_->GetRenderState(D3DRS_FOGEND, &fogEnd); // the default states again
    EXPECT_EQ(fogEnd, std::bit_cast<DWORD>(180.0f));
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
}

} // namespace

namespace {

// The frame over the demo data: loaded descriptions (static and animated
// meshes, sprites, a light, particle entries), the car with its shadow, live
// particles, lines and a screen panel, under the cameras of a race.
class FramePassDemoTest : public FramePassTest {
  protected:
    void SetUp() override
    {
        FramePassTest::SetUp();
        CreateCoreGlobals();
        std::string error;
        for (const auto& files :
             {gamedata::Effects(), gamedata::Textures(), gamedata::Meshes(), gamedata::Animations()})
            ASSERT_TRUE(gamedata::WriteFiles(root_, files, &error)) << error;
        GetRdfLoader() = PRdfLoader();
    }
    void TearDown() override
    {
        trees_.clear();
        GetRdfLoader() = PRdfLoader();
        DestroyParticleRegistry();
        DestroyCoreGlobals();
        DeletePendingObjects();
        FramePassTest::TearDown();
    }
    CPGameObject* Load(const std::string& name)
    {
        trees_.push_back(GetRdfLoader().Load(name, 0));
        return trees_.back().get();
    }

    // The camera entry a material type belongs to in a race.
    static int CameraOf(int type) { return type < 120 ? 16 : type < 195 ? 120 : 195; }

    std::vector<std::unique_ptr<CPGameObject>> trees_;
};

TEST_F(FramePassDemoTest, EveryQueuedDrawableIsDrawnOnceByItsCamera)
{
    std::vector<CPGameObject*> roots;
    for (const char* name : {"box.rdf", "car.rdf", "props.rdf", "walker.rdf", "shadow.rdf"}) {
        CPGameObject* o = Load(name);
        ASSERT_NE(o, nullptr) << name;
        roots.push_back(o);
    }
    roots[0]->SetPosition({0, 10, 0});
    roots[2]->SetPosition({5, 10, 0});
    for (CPGameObject* o : roots)
        o->UpdateTransform();
    roots.push_back(scene_.Mesh("panel", 4, Material(203, "simple.fx")));
    PParticleRegistry* particles = CreateParticleRegistry();
    RegisterEngineParticles(*particles);
    PParticleDesc sparks;
    sparks.name = "sparks";
    sparks.size = 0.2f;
    sparks.lifeTime = 100.0f;
    particles->Spawn(sparks);

    ASSERT_TRUE(render_->LockDynamicRing());
    for (CPGameObject* o : roots)
        render_->RenderQueue()->FillDynamicBuffers(o);
    render_->UnlockDynamicRing();

    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        render_->BeginFrame();
        EXPECT_TRUE(render_->RenderQueue()->GetFrameBlocks().empty());
        for (CPGameObject* o : roots)
            render_->RenderQueue()->AddObjectTree(o);
        const D3DXVECTOR3 a{0, 0, 0}, b{0, 0, 5};
        render_->DrawLine(0xFF00FF00u, &a, &b);

        // What the frame should draw: every queued drawable with geometry.
        std::map<const PRenderable*, int> want;
        for (const auto& [material, block] : render_->RenderQueue()->GetFrameBlocks())
            for (PRenderable* r : block->GetObjects()) {
                const auto* mesh = dynamic_cast<CPRenderObject*>(r);
                const bool drawable =
                    r->IsStatic() ? mesh && mesh->GetStaticBuffers() : r->GetVertexCount() > 0;
                if (drawable)
                    want[r] = CameraOf(block->GetMaterialType());
            }
        want[particles->GetType("sparks")] = 16;
        ASSERT_GE(want.size(), 8u);

        ASSERT_TRUE(render_->RenderFrame(0.02f));
        EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
        std::map<const PRenderable*, int> got;
        for (const auto& d : render_->FramePass()->LastFrame()) {
            if (d.camera >= 1000)
                continue; // the planar shadows
            EXPECT_EQ(got.count(d.renderable), 0u) << "drawn twice";
            got[d.renderable] = d.camera;
        }
        EXPECT_EQ(got, want);
        EXPECT_TRUE(render_->RenderQueue()->GetFrameBlocks().empty());
    }

    // A lost device, the listeners told around the reset, then a frame that
    // draws again.
    Log().LoseDevice();
    auto frame = [&] {
        render_->BeginFrame();
        for (CPGameObject* o : roots)
            render_->RenderQueue()->AddObjectTree(o);
        return render_->RenderFrame(0.02f);
    };
    EXPECT_FALSE(frame());
    EXPECT_TRUE(frame());
    EXPECT_FALSE(render_->FramePass()->LastFrame().empty());
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
}

} // namespace
