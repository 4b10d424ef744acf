#include "PCamera.h"
#include "PDynamicBufferRing.h"
#include "PEffect.h"
#include "PFramePass.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevelBase.h"
#include "PParticleRegistry.h"
#include "PRdfLoader.h"
#include "PRenderQueue.h"
#include "PSkyscape.h"
#include "RenderTestSupport.h"
#include "SceneTestSupport.h"
#include "gamedata.h"
#include "running_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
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
// An effect of its own (outside the pool) whose shader reads six of the
// eight values the pool has; two passes.
const char* const kOwnEffect =
    "float4x4 g_mViewInv;\nfloat4 g_vLight;\nfloat4 g_vLightColor;\nfloat4x4 g_mWorldViewProjection;\n"
    "float4x4 g_mViewProjection;\nfloat4x4 g_mWorldView;\nfloat4 g_vAmbient;\nfloat4 g_vCameraPos;\n"
    "texture tex0;\n"
    "float4 Vs(float4 p : POSITION) : POSITION\n"
    "{ return mul(p, g_mWorldViewProjection) + g_vLight * g_vLightColor + g_vAmbient + mul(g_vCameraPos, "
    "g_mViewInv); }\n"
    "technique Main { pass P0 { VertexShader = compile vs_2_0 Vs(); } pass P1 { } }\n";

class FramePassTest : public RenderTest {
  protected:
    // A particle kind "spark" on the screen effect with n sparks of it alive.
    PRenderable* Sparks(int n)
    {
        PParticleRegistry* particles = ProvideParticles();
        auto kind = std::make_unique<GenericParticleKind>(ProcessContext(), ProcessContext(),
                                                          Material(kParticleMaterialType, "screen.fx"));
        PRenderable* sparks = kind.get();
        particles->RegisterType("spark", std::move(kind));
        PParticleDesc spark;
        spark.name = "spark";
        spark.size = 0.5f;
        spark.lifeTime = 100.0f;
        for (int i = 0; i < n; ++i)
            particles->Spawn(spark);
        return sparks;
    }

    void SetUp() override
    {
        RenderTest::SetUp();
        scene_.render = render_;
        WriteFile("data/effects/scene.fx", kSceneEffect);
        WriteFile("data/effects/screen.fx", kPlainEffect);
        WriteFile("data/effects/own.fx", kOwnEffect);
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
        ProcessContext().viewCamera = &view1_;
    }
    void TearDown() override
    {
        scene_.objects.clear();
        RenderTest::TearDown();
    }

    CPObjectRef Material(int type, const std::string& effect, const std::vector<std::string>& textures = {})
    {
        return Context().materials->GetMaterial(type, effect, textures);
    }

    // A static mesh drawn from the buffers cached under its name.
    CPGameObject* StaticMesh(const std::string& name, const CPObjectRef& material)
    {
        CPGameObject* o = scene_.Mesh(name, 4, material);
        CPRenderObject proto(ProcessContext(), ProcessContext(), o);
        proto.CopyFrom(TestScene::MeshOf(o));
        proto.SetStatic(true);
        proto.SetStaticBufferName(name + ".p3d");
        auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), o);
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

    // A draw of the last frame with the state the device was in for it,
    // replayed from the record (capture on).
    struct DrawState {
        const d3d_standin::CallRecord* call;
        std::map<std::string, std::vector<float>> values; // effect parameters by name
        D3DXMATRIX world;
        const void* texture0 = nullptr;
        DWORD fvf = 0;
        DWORD alphaBlend = 0;
    };
    std::vector<DrawState> LastFrameDraws()
    {
        const size_t frame = Log().FrameCount() - 1;
        std::vector<DrawState> out;
        DrawState now{};
        D3DXMatrixIdentity(&now.world);
        for (const auto* r = Log().FrameBegin(frame); r != Log().FrameEnd(frame); ++r) {
            switch (r->call) {
            case Call::EffectSetValue: {
                auto* fx = static_cast<ID3DXEffect*>(const_cast<void*>(r->object));
                D3DXPARAMETER_DESC desc;
                if (r->data_size && SUCCEEDED(fx->GetParameterDesc(fx->GetParameter(nullptr, r->a), &desc))) {
                    const auto* v = reinterpret_cast<const float*>(Log().Data(r->data_offset));
                    now.values[desc.Name].assign(v, v + r->data_size / sizeof(float));
                }
                break;
            }
            case Call::SetTransform:
                if (d3d_standin::SetTransformArgs::Of(*r).state == D3DTS_WORLD)
                    now.world = Log().DataAs<D3DXMATRIX>(*r);
                break;
            case Call::SetTexture:
                if (r->a == 0)
                    now.texture0 = r->object;
                break;
            case Call::SetFVF:
                now.fvf = d3d_standin::SetFVFArgs::Of(*r).fvf;
                break;
            case Call::SetRenderState:
                if (const auto set = d3d_standin::SetRenderStateArgs::Of(*r);
                    set.state == D3DRS_ALPHABLENDENABLE)
                    now.alphaBlend = set.value;
                break;
            case Call::DrawIndexedPrimitive:
            case Call::DrawPrimitiveUP:
                now.call = r;
                out.push_back(now);
                break;
            default:
                break;
            }
        }
        return out;
    }
    static std::vector<float> Floats(const D3DXMATRIX& m) { return {&m._11, &m._11 + 16}; }
    static std::vector<float> Floats(const D3DXVECTOR4& v) { return {v.x, v.y, v.z, v.w}; }
    // The screen vertices a DrawPrimitiveUP handed over.
    std::vector<ScreenVertex> ScreenVertices(const d3d_standin::CallRecord& r)
    {
        std::vector<ScreenVertex> v(r.data_size / sizeof(ScreenVertex));
        std::memcpy(v.data(), Log().Data(r.data_offset), v.size() * sizeof(ScreenVertex));
        return v;
    }

    CPPerspectiveCamera view1_{ProcessContext()}, view2_{ProcessContext()};
    TestScene scene_;
};

// A race's frame: scenery, ground and cars under view 1, car decals under
// view 2, the screen under 195; shadows of the walker, a shadow caster, under
// view 1 again, and none of the ground, which only holds a shadow material.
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
    walker->SetShadowCaster(true);
    // The ground holds a shadow material from its material block but casts
    // no shadow of its own.
    field->SetShadowMaterial(shadow);
    CPGameObject* sprite1 = scene_.Sprite("glow1", glow, 3);
    CPGameObject* sprite2 = scene_.Sprite("glow2", glow, -3);
    CPGameObject* lamp = scene_.Light("lamp", 1);
    CPGameObject* tread = scene_.Mesh("decal", 4, decal);
    CPGameObject* panel = scene_.Mesh("panel", 4, screen);
    // A burst of sparks.
    const PRenderable* sparks = Sparks(2);
    ASSERT_EQ(Context().particles->GetActiveTypes().size(), 1u);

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
            EXPECT_EQ(std::count_if(range.first, range.second,
                                    [cam = camera](const auto& d) { return d.second == cam; }),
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
        EXPECT_EQ(d3d_standin::DrawPrimitiveUPArgs::Of(CallsOf({Call::DrawPrimitiveUP}).front()).type,
                  static_cast<uint32_t>(D3DPT_LINELIST));
        EXPECT_TRUE(queue.GetFrameBlocks().empty());
        EXPECT_EQ(std::memcmp(&render_->viewProjection, &view1_.viewProjection, sizeof(D3DXMATRIX)), 0);
    }

    // The scene's textures and time went to its effect; the two-pass effect
    // drew the static meshes twice each.
    const auto textures = CallsOf({Call::EffectSetTexture});
    auto* grass = Context().textures->Textures().at("grass.tga");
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
    // Each fence's draw reads its own vertices and indices: the second one
    // sits past the first in the same index range.
    int32_t laterBase = 0;
    for (CPGameObject* fence : {fence1, fence2}) {
        SCOPED_TRACE(fence->GetName());
        const auto* p = ring->Find(R(fence));
        ASSERT_NE(p, nullptr);
        laterBase = std::max(laterBase, p->baseVertex);
        const auto draws = CallsOf({Call::DrawIndexedPrimitive});
        EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [&](const auto& r) {
            const auto args = d3d_standin::DrawIndexedPrimitiveArgs::Of(r);
            return r.object == ring->GetVertexBuffer(p->pair) &&
                   args.baseVertex + int64_t{args.minIndex} == p->firstVertex &&
                   args.startIndex == static_cast<uint32_t>(p->firstIndex);
        }));
    }
    EXPECT_GT(laterBase, 0);
}

// What the device received for the meshes: the eight shared values of the
// pool and "time" exactly as the camera, the object, the sun and the ambient
// colour give them, each static mesh under its owner's world matrix and the
// dynamic geometry of view 2 under view 2's matrices.
TEST_F(FramePassTest, TheDeviceReceivesTheSharedValuesAndEachMeshsWorld)
{
    Log().SetCapture(true);
    const CPObjectRef ground = Material(0, "scene.fx,shared", {"grass.tga"});
    const CPObjectRef decal = Material(121, "scene.fx,shared", {"wood.tga"});
    CPGameObject* field = StaticMesh("field", ground);
    CPGameObject* house = StaticMesh("house", ground);
    field->SetPosition({3, 4, 0});
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, 0.7f);
    D3DXQUATERNION turn;
    D3DXQuaternionRotationMatrix(&turn, &rotation);
    house->SetRotation(turn);
    house->SetPosition({-5, 8, 1});
    field->UpdateTransform();
    house->UpdateTransform();
    CPGameObject* tread = scene_.Mesh("tread", 4, decal);

    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Direction = {0.3f, -0.5f, -0.8f};
    sun.Diffuse = {0.9f, 0.8f, 0.7f, 0.0f};
    render_->lights[0] = sun;
    render_->lightCount = 1;
    render_->SetAmbient(0xFF336699u, 0.2f, 0.4f, 0.6f);
    ProcessContext().clocks.engineClock = 12.5;

    render_->BeginFrame();
    for (CPGameObject* o : {field, house, tread})
        render_->RenderQueue()->AddObject(o);
    ASSERT_TRUE(render_->RenderFrame(0.02f));
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;

    const auto draws = LastFrameDraws();
    auto check = [&](const DrawState& d, const CPPerspectiveCamera& camera, const D3DXMATRIX& world) {
        const std::map<std::string, std::vector<float>> want = {
            {"g_mViewInv", Floats(camera.inverseView)},
            {"g_vLight", {0.3f, -0.5f, -0.8f, 0.0f}},
            {"g_vLightColor", {0.9f, 0.8f, 0.7f, 0.0f}},
            {"g_mWorldViewProjection", Floats(world * camera.viewProjection)},
            {"g_mViewProjection", Floats(camera.viewProjection)},
            {"g_mWorldView", Floats(world * camera.view)},
            {"g_vAmbient", {0.2f, 0.4f, 0.6f, 1.0f}},
            {"g_vCameraPos", Floats(D3DXVECTOR4{camera.eye.x, camera.eye.y, camera.eye.z, 1.0f})},
            {"time", {12.5f}},
        };
        for (const auto& [name, values] : want) {
            const auto it = d.values.find(name);
            ASSERT_NE(it, d.values.end()) << name;
            EXPECT_EQ(it->second, values) << name;
        }
        EXPECT_EQ(Floats(d.world), Floats(world));
    };
    for (CPGameObject* o : {field, house}) {
        SCOPED_TRACE(o->GetName());
        const auto* buffers = TestScene::MeshOf(o)->GetStaticBuffers();
        int found = 0;
        for (const DrawState& d : draws)
            if (d.call->call == Call::DrawIndexedPrimitive && d.call->object == buffers->vertexBuffer) {
                ++found;
                check(d, view1_, o->GetWorldMatrix());
            }
        EXPECT_EQ(found, 2); // one draw per pass of the effect
    }
    EXPECT_FALSE(field->GetWorldMatrix() == house->GetWorldMatrix());

    // The decal is written in world space into the frame's buffer and drawn
    // under view 2.
    const auto& frame = render_->FramePass()->LastFrame();
    const auto drawn =
        std::find_if(frame.begin(), frame.end(), [&](const auto& d) { return d.renderable == R(tread); });
    ASSERT_NE(drawn, frame.end());
    EXPECT_EQ(drawn->camera, 120);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    int found = 0;
    for (const DrawState& d : draws)
        if (d.call->call == Call::DrawIndexedPrimitive && d.call->object == drawn->vertexBuffer) {
            ++found;
            check(d, view2_, identity);
        }
    EXPECT_EQ(found, 2);
}

// An effect outside the pool takes the same values on those of its own
// parameters its shader reads: the view, the sun and the ambient colour, and
// each mesh's world; those it does not read are not set.
TEST_F(FramePassTest, AnEffectOutsideThePoolReceivesTheViewAndEachMeshsWorld)
{
    Log().SetCapture(true);
    const CPObjectRef own = Material(0, "own.fx", {"grass.tga"});
    ASSERT_EQ(Context().effects->firstShared, nullptr);
    CPGameObject* field = StaticMesh("field", own);
    field->SetPosition({3, 4, 0});
    field->UpdateTransform();
    CPGameObject* tread = scene_.Mesh("tread", 4, Material(121, "own.fx", {"wood.tga"}));
    D3DLIGHT9 sun{};
    sun.Type = D3DLIGHT_DIRECTIONAL;
    sun.Direction = {0.3f, -0.5f, -0.8f};
    sun.Diffuse = {0.9f, 0.8f, 0.7f, 0.0f};
    render_->lights[0] = sun;
    render_->lightCount = 1;
    render_->SetAmbient(0xFF336699u, 0.2f, 0.4f, 0.6f);

    render_->BeginFrame();
    for (CPGameObject* o : {field, tread})
        render_->RenderQueue()->AddObject(o);
    ASSERT_TRUE(render_->RenderFrame(0.02f));
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    const auto& frame = render_->FramePass()->LastFrame();
    for (const auto& [o, camera, world] :
         {std::tuple{field, &view1_, field->GetWorldMatrix()}, std::tuple{tread, &view2_, identity}}) {
        SCOPED_TRACE(o->GetName());
        const auto drawn =
            std::find_if(frame.begin(), frame.end(), [r = R(o)](const auto& d) { return d.renderable == r; });
        ASSERT_NE(drawn, frame.end());
        const std::map<std::string, std::vector<float>> want = {
            {"g_mViewInv", Floats(camera->inverseView)},
            {"g_vLight", {0.3f, -0.5f, -0.8f, 0.0f}},
            {"g_vLightColor", {0.9f, 0.8f, 0.7f, 0.0f}},
            {"g_mWorldViewProjection", Floats(world * camera->viewProjection)},
            {"g_vAmbient", {0.2f, 0.4f, 0.6f, 1.0f}},
            {"g_vCameraPos", Floats(D3DXVECTOR4{camera->eye.x, camera->eye.y, camera->eye.z, 1.0f})},
        };
        int found = 0;
        for (const DrawState& d : LastFrameDraws()) {
            if (d.call->call != Call::DrawIndexedPrimitive || d.call->object != drawn->vertexBuffer)
                continue;
            ++found;
            for (const auto& [name, values] : want) {
                const auto it = d.values.find(name);
                ASSERT_NE(it, d.values.end()) << name;
                EXPECT_EQ(it->second, values) << name;
            }
            EXPECT_FALSE(d.values.contains("g_mViewProjection"));
            EXPECT_FALSE(d.values.contains("g_mWorldView"));
        }
        EXPECT_EQ(found, 2); // one draw per pass of the effect
    }
}

// Every dynamic drawable (meshes too big for one chunk of the frame's buffer,
// sprites, a screen panel, particles) reaches the device: a draw of the frame
// covers its vertices, and they are the vertices it writes.
TEST_F(FramePassTest, EveryDynamicChunkReachesTheDevice)
{
    Log().SetCapture(true);
    const CPObjectRef cars = Material(2, "screen.fx", {"wood.tga"});
    const CPObjectRef glow = Material(3, "screen.fx", {"grass.tga"});
    const CPObjectRef screen = Material(203, "screen.fx");
    std::vector<CPGameObject*> objects;
    for (int k = 0; k < 3; ++k) {
        CPGameObject* car = scene_.Mesh("car" + std::to_string(k), 30000, cars);
        car->SetPosition({static_cast<float>(10 * k), 5, 0});
        car->UpdateTransform();
        objects.push_back(car);
    }
    objects.push_back(scene_.Sprite("glow1", glow, 3));
    objects.push_back(scene_.Sprite("glow2", glow, -3));
    objects.push_back(scene_.Mesh("panel", 4, screen));
    PRenderable* sparks = Sparks(1);

    render_->BeginFrame();
    for (CPGameObject* o : objects)
        render_->RenderQueue()->AddObject(o);
    ASSERT_TRUE(render_->RenderFrame(0.02f));
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;

    std::vector<PRenderable*> want = {sparks};
    for (CPGameObject* o : objects)
        want.push_back(dynamic_cast<PRenderable*>(o->GetRenderObject()));
    // The frame pass's mesh draws are the frame's last indexed draws.
    const auto& frame = render_->FramePass()->LastFrame();
    const auto& meshDraws = render_->FramePass()->LastFrameMeshDraws();
    std::vector<const d3d_standin::CallRecord*> indexed;
    for (const DrawState& d : LastFrameDraws())
        if (d.call->call == Call::DrawIndexedPrimitive)
            indexed.push_back(d.call);
    ASSERT_GE(indexed.size(), meshDraws.size());
    indexed.erase(indexed.begin(), indexed.end() - static_cast<std::ptrdiff_t>(meshDraws.size()));
    // Each listed draw names the stream and arguments of its call.
    for (size_t k = 0; k < meshDraws.size(); ++k) {
        const FrameDrawPass::MeshDraw& m = meshDraws[k];
        EXPECT_EQ(indexed[k]->object, m.vertexBuffer) << k;
        const auto call = d3d_standin::DrawIndexedPrimitiveArgs::Of(*indexed[k]);
        EXPECT_EQ(
            std::vector<int64_t>(
                {call.baseVertex, call.minIndex, call.vertexCount, call.startIndex, call.primitiveCount}),
            std::vector<int64_t>({m.baseVertex, m.minVertex, m.vertexCount, m.startIndex, m.primitives}))
            << k;
    }
    std::set<const d3d_standin::CallRecord*> chunks;
    for (PRenderable* r : want) {
        SCOPED_TRACE(r->GetVertexCount());
        const auto d =
            std::find_if(frame.begin(), frame.end(), [&](const auto& e) { return e.renderable == r; });
        ASSERT_NE(d, frame.end());
        EXPECT_EQ(d->vertexCount, static_cast<uint32_t>(r->GetVertexCount()));
        const auto at = static_cast<uint32_t>(d - frame.begin());
        const d3d_standin::CallRecord* draw = nullptr;
        for (size_t k = 0; k < meshDraws.size(); ++k)
            if (meshDraws[k].firstDrawn <= at && at < meshDraws[k].firstDrawn + meshDraws[k].drawnCount)
                draw = indexed[k];
        ASSERT_NE(draw, nullptr);
        const auto args = d3d_standin::DrawIndexedPrimitiveArgs::Of(*draw);
        const uint32_t first = static_cast<uint32_t>(args.baseVertex) + args.minIndex;
        ASSERT_EQ(draw->object, d->vertexBuffer);
        ASSERT_LE(first, d->firstVertex);
        ASSERT_LE(d->firstVertex + d->vertexCount, first + args.vertexCount);
        chunks.insert(draw);
        if (r == sparks)
            continue; // particles move on as they are written
        std::vector<MeshVertex> written(d->vertexCount);
        std::vector<uint16_t> indices(static_cast<size_t>(r->GetIndexCount()));
        r->WriteGeometry(written.data(), indices.data(), 0, 1);
        const uint8_t* got = Log().Data(draw->data_offset) + (d->firstVertex - first) * sizeof(MeshVertex);
        EXPECT_EQ(std::memcmp(got, written.data(), written.size() * sizeof(MeshVertex)), 0);
    }
    EXPECT_GE(chunks.size(), 3u); // the cars fill more than one chunk
}

// SetFade: 0 is black, 1 full brightness. The quad covers the screen with
// black at the alpha missing to the maximum fade; at full brightness, as a
// renderer starts, there is none.
TEST_F(FramePassTest, TheFadeQuadCoversWhatIsMissingToFullBrightness)
{
    Log().SetCapture(true);
    struct Case {
        float fade; // SetFade's argument, or below 0 for a renderer as made
        int alpha;  // -1: no quad
    } cases[] = {{-1.0f, -1}, {0.0f, 255}, {0.5f, 127}, {1.0f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade);
        if (c.fade >= 0.0f)
            render_->SetFade(c.fade);
        render_->BeginFrame();
        ASSERT_TRUE(render_->RenderFrame(0.02f));
        std::vector<DrawState> quads;
        for (const DrawState& d : LastFrameDraws())
            if (d.call->call == Call::DrawPrimitiveUP && d.fvf == kScreenVertexFvf)
                quads.push_back(d);
        if (c.alpha < 0) {
            EXPECT_TRUE(quads.empty());
            continue;
        }
        ASSERT_EQ(quads.size(), 1u);
        const auto quad = d3d_standin::DrawPrimitiveUPArgs::Of(*quads[0].call);
        EXPECT_EQ(quad.type, static_cast<uint32_t>(D3DPT_TRIANGLESTRIP));
        EXPECT_EQ(quad.primitiveCount, 2u);
        EXPECT_EQ(quads[0].texture0, nullptr);
        EXPECT_EQ(quads[0].alphaBlend, static_cast<DWORD>(TRUE));
        const auto v = ScreenVertices(*quads[0].call);
        ASSERT_EQ(v.size(), 4u);
        for (const ScreenVertex& p : v)
            EXPECT_EQ(p.colour, static_cast<D3DCOLOR>(c.alpha) << 24);
        EXPECT_EQ(v[0].x, -0.5f);
        EXPECT_EQ(v[0].y, -0.5f);
        EXPECT_EQ(v[3].x, 639.5f);
        EXPECT_EQ(v[3].y, 479.5f);
    }
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
}

// Motion blur keeps each frame's picture in a render-target texture and lays
// it over the next one through the blur grid: vertices pushed out by the
// radial amount, at the blur alpha times the amount. The first frame of a
// blur and the first after a lost device only copy.
TEST_F(FramePassTest, MotionBlurLaysThePreviousPictureOverTheNext)
{
    Log().SetCapture(true);
    ProcessContext().settings.MotionBlurEnabled = 1;
    render_->SetMotionBlur(0.5f);
    render_->SetBlurAlpha(200);
    render_->radialBlurAmount = 4.0f;
    render_->UpdateBlurGrid(0.0f);

    struct Frame {
        std::vector<DrawState> strips;
        std::vector<const d3d_standin::CallRecord*> copies;
        const void* created = nullptr; // a render target made in the frame
    };
    auto frame = [&] {
        render_->BeginFrame();
        EXPECT_TRUE(render_->RenderFrame(0.02f));
        Frame f;
        for (const DrawState& d : LastFrameDraws())
            if (d.call->call == Call::DrawPrimitiveUP && d.texture0)
                f.strips.push_back(d);
        const size_t n = Log().FrameCount() - 1;
        for (const auto* r = Log().FrameBegin(n); r != Log().FrameEnd(n); ++r) {
            if (r->call == Call::StretchRect)
                f.copies.push_back(r);
            if (r->call == Call::CreateTexture && (r->d & D3DUSAGE_RENDERTARGET))
                f.created = r->object;
        }
        return f;
    };
    auto copiesInto = [](const Frame& f, const void* texture) {
        return f.copies.size() == 1 &&
               static_cast<const IDirect3DSurface9*>(f.copies[0]->object)->Texture() == texture &&
               static_cast<const IDirect3DSurface9*>(f.copies[0]->arg)->Texture() == nullptr;
    };

    const Frame first = frame();
    ASSERT_NE(first.created, nullptr);
    EXPECT_TRUE(first.strips.empty());
    EXPECT_TRUE(copiesInto(first, first.created));

    const Frame second = frame();
    EXPECT_EQ(second.created, nullptr);
    ASSERT_TRUE(copiesInto(second, first.created));
    ASSERT_EQ(second.strips.size(), static_cast<size_t>(render_->gridRows));
    const auto columns = static_cast<size_t>(render_->gridColumns);
    for (size_t row = 0; row < second.strips.size(); ++row) {
        const DrawState& s = second.strips[row];
        EXPECT_EQ(s.texture0, first.created);
        EXPECT_EQ(s.fvf, kScreenVertexFvf);
        EXPECT_EQ(s.alphaBlend, static_cast<DWORD>(TRUE));
        EXPECT_EQ(d3d_standin::DrawPrimitiveUPArgs::Of(*s.call).primitiveCount, 2 * columns);
        const auto v = ScreenVertices(*s.call);
        ASSERT_EQ(v.size(), 2 * (columns + 1));
        for (size_t j = 0; j <= columns; ++j)
            for (size_t k : {row * (columns + 1) + j, (row + 1) * (columns + 1) + j}) {
                const ScreenVertex& got = v[2 * j + (k == row * (columns + 1) + j ? 0 : 1)];
                EXPECT_EQ(got.x, render_->blurGrid[k].x + render_->blurOffsets[k].x * 4.0f);
                EXPECT_EQ(got.y, render_->blurGrid[k].y + render_->blurOffsets[k].y * 4.0f);
                EXPECT_EQ(got.u, render_->blurGrid[k].u);
                EXPECT_EQ(got.v, render_->blurGrid[k].v);
                EXPECT_EQ(got.colour, 0x64FFFFFFu); // 200 x 0.5
            }
    }
    // The strips come before the copy of this frame.
    EXPECT_LT(second.strips.back().call, second.copies[0]);

    // Off: nothing drawn, nothing copied.
    render_->SetMotionBlur(0.0f);
    const Frame off = frame();
    EXPECT_TRUE(off.strips.empty());
    EXPECT_TRUE(off.copies.empty());

    // On again after a lost device: the texture was let go before the reset
    // and a new one starts with a copy.
    render_->SetMotionBlur(0.5f);
    Log().LoseDevice();
    render_->BeginFrame();
    EXPECT_FALSE(render_->RenderFrame(0.02f));
    const Frame again = frame();
    ASSERT_NE(again.created, nullptr);
    EXPECT_TRUE(again.strips.empty());
    EXPECT_TRUE(copiesInto(again, again.created));
    EXPECT_EQ(frame().strips.size(), static_cast<size_t>(render_->gridRows));
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
}

// The sky is drawn with the first camera's turn but not its place, so the
// dome stays round the eye, and with the camera's lens reaching to the sky's
// own far plane.
TEST_F(FramePassTest, TheSkyIsDrawnAroundTheEyeToItsOwnFarPlane)
{
    Log().SetCapture(true);
    const CPObjectRef ground = Material(0, "scene.fx,shared", {"grass.tga"}); // the shared pool
    std::string error;
    ASSERT_TRUE(gamedata::WriteFiles(root_, gamedata::Sky(), &error)) << error;
    render_->LoadSky(1);
    ASSERT_TRUE(render_->GetSky() && render_->GetSky()->IsValid());
    view1_.eye = {30, -40, 15};
    view1_.target = {35, 0, 5};
    view1_.viewDirty = view1_.projectionDirty = 1;
    Log().ClearLog();
    render_->BeginFrame();
    ASSERT_TRUE(render_->RenderFrame(0.02f));

    // The first view and projection the frame sets are the sky's.
    const size_t frame = Log().FrameCount() - 1;
    const d3d_standin::CallRecord *view = nullptr, *projection = nullptr;
    for (const auto* r = Log().FrameBegin(frame); r != Log().FrameEnd(frame); ++r) {
        const uint32_t transform = d3d_standin::SetTransformArgs::Of(*r).state;
        if (r->call == Call::SetTransform && transform == D3DTS_VIEW && !view)
            view = r;
        if (r->call == Call::SetTransform && transform == D3DTS_PROJECTION && !projection)
            projection = r;
    }
    ASSERT_NE(view, nullptr);
    ASSERT_NE(projection, nullptr);
    D3DXMATRIX turned = view1_.view;
    turned._41 = turned._42 = turned._43 = 0;
    EXPECT_EQ(Floats(Log().DataAs<D3DXMATRIX>(*view)), Floats(turned));
    D3DXMATRIX lens;
    D3DXMatrixPerspectiveFovLH(&lens, view1_.fieldOfView, 640.0f / 480.0f, view1_.nearPlane, 10000.0f);
    const std::vector<float> got = Floats(Log().DataAs<D3DXMATRIX>(*projection)), want = Floats(lens);
    for (size_t k = 0; k < 16; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-4f * std::max(1.0f, std::fabs(want[k]))) << k;

    // The shared values the sky is drawn with: its eye at the origin and the
    // inverse of its own view.
    std::map<std::string, std::vector<float>> shared;
    for (const auto* r = Log().FrameBegin(frame); r != Log().FrameEnd(frame); ++r) {
        if (r->call != Call::EffectSetValue || !r->data_size)
            continue;
        auto* fx = static_cast<ID3DXEffect*>(const_cast<void*>(r->object));
        D3DXPARAMETER_DESC desc;
        if (SUCCEEDED(fx->GetParameterDesc(fx->GetParameter(nullptr, r->a), &desc)) &&
            !shared.count(desc.Name)) {
            const auto* v = reinterpret_cast<const float*>(Log().Data(r->data_offset));
            shared[desc.Name].assign(v, v + r->data_size / sizeof(float));
        }
    }
    EXPECT_EQ(shared["g_vCameraPos"], (std::vector<float>{0, 0, 0, 1}));
    // Each of the sky's own effects draws under the sky's view and
    // projection, with no world of its own.
    const D3DXMATRIX skyViewProjection =
        Log().DataAs<D3DXMATRIX>(*view) * Log().DataAs<D3DXMATRIX>(*projection);
    std::set<const void*> skyEffects;
    for (const auto* r = Log().FrameBegin(frame); r != Log().FrameEnd(frame); ++r) {
        auto* fx = static_cast<ID3DXEffect*>(const_cast<void*>(r->object));
        if (r->call != Call::EffectSetValue || !r->data_size || fx == Context().effects->firstShared)
            continue;
        D3DXPARAMETER_DESC desc;
        ASSERT_TRUE(SUCCEEDED(fx->GetParameterDesc(fx->GetParameter(nullptr, r->a), &desc)));
        EXPECT_STREQ(desc.Semantic, "WORLDVIEWPROJECTION");
        const auto* v = reinterpret_cast<const float*>(Log().Data(r->data_offset));
        EXPECT_EQ(std::vector<float>(v, v + r->data_size / sizeof(float)), Floats(skyViewProjection));
        skyEffects.insert(fx);
    }
    EXPECT_GE(skyEffects.size(), 2u) << "the dome's and the bodies' effects";
    D3DXMATRIX inverse;
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &turned), nullptr);
    EXPECT_EQ(shared["g_mViewInv"], Floats(inverse));
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
}

// A caster's shadow is its mesh under its own world, then the shadow
// camera's flattening matrix; geometry written in world space is drawn under
// the flattening alone.
TEST_F(FramePassTest, CasterShadowsAreFlattenedAfterTheirWorld)
{
    Log().SetCapture(true);
    const CPObjectRef cars = Material(2, "scene.fx,shared", {"wood.tga"});
    const CPObjectRef shadow = Material(16, "shadow.fx");
    D3DXMATRIX flatten;
    D3DXMatrixScaling(&flatten, 1, 1, 0);
    flatten._43 = 0.05f; // just above the ground
    render_->SetCameraMatrix(&flatten, 16);

    CPGameObject* hull = StaticMesh("hull", cars);
    CPGameObject* walker = scene_.Mesh("walker", 6, cars);
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, 0.7f);
    D3DXQUATERNION turn;
    D3DXQuaternionRotationMatrix(&turn, &rotation);
    hull->SetRotation(turn);
    hull->SetPosition({3, 4, 5});
    walker->SetPosition({-2, 1, 3});
    for (CPGameObject* o : {hull, walker}) {
        o->SetShadowMaterial(shadow);
        o->SetShadowCaster(true);
        o->UpdateTransform();
    }
    render_->BeginFrame();
    render_->RenderQueue()->AddObject(hull);
    render_->RenderQueue()->AddObject(walker);
    ASSERT_TRUE(render_->RenderFrame(0.02f));
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;

    const auto draws = LastFrameDraws();
    auto worldsOf = [&](const void* vertexBuffer) {
        std::vector<std::vector<float>> worlds;
        for (const DrawState& d : draws)
            if (d.call->call == Call::DrawIndexedPrimitive && d.call->object == vertexBuffer)
                worlds.push_back(Floats(d.world));
        return worlds;
    };
    const D3DXMATRIX hullWorld = hull->GetWorldMatrix();
    const auto hullDraws = worldsOf(TestScene::MeshOf(hull)->GetStaticBuffers()->vertexBuffer);
    EXPECT_EQ(std::count(hullDraws.begin(), hullDraws.end(), Floats(hullWorld)), 2); // two passes
    EXPECT_EQ(std::count(hullDraws.begin(), hullDraws.end(), Floats(hullWorld * flatten)), 1);
    EXPECT_EQ(hullDraws.size(), 3u);

    const auto& frame = render_->FramePass()->LastFrame();
    const auto walkerShadow = std::find_if(frame.begin(), frame.end(), [&](const auto& d) {
        return d.renderable == R(walker) && d.camera == 1016;
    });
    ASSERT_NE(walkerShadow, frame.end());
    const auto walkerDraws = worldsOf(walkerShadow->vertexBuffer);
    EXPECT_EQ(std::count(walkerDraws.begin(), walkerDraws.end(), Floats(flatten)), 1);
}

// The fade covers the whole screen and comes last, over the motion blur.
TEST_F(FramePassTest, TheFadeCoversTheScreenOverTheBlur)
{
    Log().SetCapture(true);
    ProcessContext().settings.MotionBlurEnabled = 1;
    render_->SetMotionBlur(0.5f);
    render_->SetBlurAlpha(200);
    render_->UpdateBlurGrid(0.0f);
    render_->SetFade(0.5f);
    for (int frame = 0; frame < 2; ++frame) {
        render_->BeginFrame();
        ASSERT_TRUE(render_->RenderFrame(0.02f));
    }
    const auto draws = LastFrameDraws();
    std::vector<const DrawState*> strips, fades;
    for (const DrawState& d : draws)
        if (d.call->call == Call::DrawPrimitiveUP && d.fvf == kScreenVertexFvf)
            (d.texture0 ? strips : fades).push_back(&d);
    ASSERT_FALSE(strips.empty());
    ASSERT_EQ(fades.size(), 1u);
    EXPECT_GT(fades[0]->call, strips.back()->call);
    const auto v = ScreenVertices(*fades[0]->call);
    ASSERT_EQ(v.size(), 4u);
    const float corners[4][2] = {{-0.5f, -0.5f}, {639.5f, -0.5f}, {-0.5f, 479.5f}, {639.5f, 479.5f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(v[k].x, corners[k][0]) << k;
        EXPECT_EQ(v[k].y, corners[k][1]) << k;
    }
    EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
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
        std::unique_ptr<LevelBase> level = c.levelRunning ? MakeRunningLevel<LevelBase>(Context()) : nullptr;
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
    auto* effect = Context().effects->firstShared;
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
        ProvideCore(*state_, state_->Context());
        std::string error;
        for (const auto& files :
             {gamedata::Effects(), gamedata::Textures(), gamedata::Meshes(), gamedata::Animations()})
            ASSERT_TRUE(gamedata::WriteFiles(root_, files, &error)) << error;
    }
    void TearDown() override
    {
        trees_.clear();
        FramePassTest::TearDown();
    }
    CPGameObject* Load(const std::string& name)
    {
        trees_.push_back(Context().models->Load(name, 0));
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
    PParticleRegistry* particles = ProvideParticles();
    RegisterEngineParticles(*particles, Context().materials);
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

// Each drawable's indices are listed where they start: a static mesh's at
// the start of its cached buffer, a mesh of the ring where the ring wrote
// it, and the drawables of one chunk one after the other.
TEST_F(FramePassTest, EachDrawnEntrySaysWhereItsIndicesStart)
{
    const CPObjectRef scene = Material(0, "scene.fx,shared", {"grass.tga"});
    CPGameObject* level = scene_.Add("level");
    CPGameObject* field = StaticMesh("field", scene);
    CPGameObject* fence1 = scene_.Mesh("fence1", 5, scene, level);
    CPGameObject* fence2 = scene_.Mesh("fence2", 3, scene, level);
    CPGameObject* walker = scene_.Mesh("walker", 6, scene);
    CPGameObject* runner = scene_.Mesh("runner", 4, scene);
    CPGameObject* glow = scene_.Sprite("glow", scene, 3);
    ASSERT_TRUE(render_->LockDynamicRing());
    render_->RenderQueue()->FillDynamicBuffers(level);
    render_->UnlockDynamicRing();
    render_->BeginFrame();
    for (CPGameObject* o : {field, level, walker, runner, glow})
        render_->RenderQueue()->AddObjectTree(o);
    ASSERT_TRUE(render_->RenderFrame(0.02f));
    ASSERT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;

    const auto* ring = render_->RenderQueue()->GetRing();
    std::map<const PRenderable*, uint32_t> firstIndex;
    for (const FrameDrawPass::Drawn& d : render_->FramePass()->LastFrame())
        firstIndex[d.renderable] = d.firstIndex;
    ASSERT_EQ(firstIndex.size(), 6u);
    EXPECT_EQ(firstIndex[R(field)], 0u);
    for (CPGameObject* fence : {fence1, fence2})
        EXPECT_EQ(firstIndex[R(fence)], static_cast<uint32_t>(ring->Find(R(fence))->firstIndex));
    // The chunk: walker, runner and the sprite in queue order, each after
    // the indices of the one before.
    std::vector<uint32_t> chunk;
    for (CPGameObject* o : {walker, runner, glow})
        chunk.push_back(firstIndex[R(o)]);
    EXPECT_EQ(chunk[1] - chunk[0], 12u); // six vertices, four triangles
    EXPECT_EQ(chunk[2] - chunk[1], 6u);  // four vertices, two triangles
}

// An effect that cannot begin draws nothing, and the chunk's drawables are
// not listed as drawn.
TEST_F(FramePassTest, AChunkWhoseEffectCannotBeginIsNotListed)
{
    CPGameObject* walker = scene_.Mesh("walker", 6, Material(0, "screen.fx"));
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "begun");
        if (refuse)
            Log().FailCall(Call::EffectBegin, 1, D3DERR_INVALIDCALL);
        render_->BeginFrame();
        render_->RenderQueue()->AddObjectTree(walker);
        ASSERT_TRUE(render_->RenderFrame(0.02f));
        EXPECT_EQ(render_->FramePass()->LastFrame().size(), refuse ? 0u : 1u);
        EXPECT_EQ(render_->FramePass()->LastFrameMeshDraws().size(), refuse ? 0u : 1u);
    }
}

// The debug lines are drawn under the first camera's view, not the last
// camera's (the screen's).
TEST_F(FramePassTest, DebugLinesAreDrawnUnderTheFirstCamerasView)
{
    Log().SetCapture(true);
    render_->BeginFrame();
    const D3DXVECTOR3 a{0, 0, 0}, b{10, 0, 0};
    render_->DrawLine(0xFFFF0000u, &a, &b);
    ASSERT_TRUE(render_->RenderFrame(0.02f));
    D3DXMATRIX view{};
    bool drawn = false;
    for (const auto& r : Log().Calls()) {
        if (r.call == Call::SetTransform && d3d_standin::SetTransformArgs::Of(r).state == D3DTS_VIEW)
            view = Log().DataAs<D3DXMATRIX>(r);
        if (r.call == Call::DrawPrimitiveUP &&
            d3d_standin::DrawPrimitiveUPArgs::Of(r).type == static_cast<uint32_t>(D3DPT_LINELIST)) {
            drawn = true;
            EXPECT_EQ(std::memcmp(&view, &view1_.view, sizeof view), 0);
        }
    }
    EXPECT_TRUE(drawn);
}

} // namespace

namespace {
// A static mesh has a triangle from three indices on: with one or two it is
// neither listed nor drawn.
TEST_F(FramePassTest, AStaticMeshOfFewerThanThreeIndicesIsNeitherListedNorDrawn)
{
    const CPObjectRef ground = Material(0, "scene.fx,shared", {"grass.tga"});
    for (const size_t indices : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(indices);
        const std::string name = "few" + std::to_string(indices);
        CPGameObject* o = scene_.Mesh(name, 3, ground);
        CPRenderObject proto(ProcessContext(), ProcessContext(), o);
        proto.CopyFrom(TestScene::MeshOf(o));
        proto.GetIndexList().assign({0, 1, 2, 0});
        proto.GetIndexList().resize(indices);
        proto.SetStatic(true);
        proto.SetStaticBufferName(name + ".p3d");
        auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), o);
        mesh->CopyFrom(&proto);
        const StaticBufferPair* pair = mesh->GetStaticBuffers();
        ASSERT_NE(pair, nullptr);
        EXPECT_EQ(pair->triangleCount, indices < 3 ? 0 : 1);
        o->SetRenderObject(std::move(mesh), kRenderMesh);
        o->UpdateTransform();

        Log().ClearLog();
        render_->BeginFrame();
        render_->RenderQueue()->AddObjectTree(o);
        ASSERT_TRUE(render_->RenderFrame(0.02f));
        EXPECT_TRUE(Log().Errors().empty()) << Log().Errors().front().text;
        const bool drawn = indices >= 3;
        EXPECT_EQ(DrawnBy().count(R(o)), drawn ? 1u : 0u);
        size_t draws = 0;
        for (const auto& r : CallsOf({Call::DrawIndexedPrimitive})) {
            EXPECT_EQ(d3d_standin::DrawIndexedPrimitiveArgs::Of(r).primitiveCount, 1u);
            draws += r.object == pair->vertexBuffer;
        }
        EXPECT_EQ(draws, drawn ? 2u : 0u) << "one draw per pass of the effect";
        for (const auto& d : render_->FramePass()->LastFrameMeshDraws())
            EXPECT_GT(d.primitives, 0u);
    }
}
} // namespace
