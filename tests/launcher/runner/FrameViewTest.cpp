// The frame read back from the device's record: draws named by what they
// are, and the picture's triangles where the recorded transforms put them.
#include "PFrameView.h"
#include "PMeshVertex.h"
#include "PRender.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
    view.Read(device_->Standin(), {}, {}, FrameCast{});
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
    EXPECT_NE(
        svg.find("<path class=\"other\" fill=\"#a0522d\" d=\"M320.0 360.0L480.0 120.0L320.0 120.0Z\"/>"),
        std::string::npos)
        << svg;
    EXPECT_EQ(svg.find("<path class=\"lines\""), std::string::npos) << "behind the eye";
    // The screen-space quads cut at the screen's edges.
    EXPECT_NE(svg.find("<path class=\"fade\" fill=\"#111111\" d=\"M638.8 0.0L0.0 479.1L0.0 0.0Z"),
              std::string::npos)
        << svg;
    EXPECT_NE(svg.find("<path class=\"blur\" fill=\"#bcbd22\" d=\"M"), std::string::npos);
    for (size_t k = 0; k < kDrawKinds; ++k)
        EXPECT_NE(svg.find(std::string(">") + DrawKindName(static_cast<DrawKind>(k)) + "</text>"),
                  std::string::npos)
            << "the legend names " << DrawKindName(static_cast<DrawKind>(k));
}

// A frame made by hand as the frame pass makes it: each call draws a run of
// meshes from one vertex buffer, and the frame pass's list names the call
// and where each mesh's vertices lie.
class FrameViewAttribution : public FrameViewTest {
  protected:
    // A mesh of a call: its vertices written through `placed` (its owner's
    // world matrix for world-space geometry, identity for a cached mesh),
    // or left at zero when not written.
    struct Part {
        CPGameObject* object;
        int camera = 16;
        bool write = true;
    };
    struct DrawCall {
        std::vector<Part> parts;
        bool worldSpace = true; // else drawn under the first part's owner's matrix
        D3DXMATRIX extra;       // after the world matrix (the shadow pass's flattening)
        bool hasExtra = false;
        uint32_t first = 0;     // where the call's vertices start in the buffer
        uint32_t minVertex = 0; // the lowest index the call's indices use
        float offsetZ = 0;      // added to the world matrix's height (a wrong place)
        bool send = true;
    };

    void SetUp() override
    {
        FrameViewTest::SetUp();
        car_ = scene_.Mesh("car", 4, {});
        wheel_ = scene_.Mesh("wheel", 3, {}, car_);
        rival_ = scene_.Mesh("rival", 5, {});
        post_ = scene_.Mesh("post", 4, {});
        panel_ = scene_.Mesh("panel", 4, {});
        hill_ = scene_.Mesh("hill", 4, {});
        // Height too, so that flattening changes the box.
        for (CPRenderObject* mesh :
             {TestScene::MeshOf(car_), TestScene::MeshOf(rival_), TestScene::MeshOf(post_)})
            mesh->GetVertexList()[1].z = 1.5f;
        car_->SetPosition({10, 20, 2});
        rival_->SetPosition({-30, 5, 2});
        post_->SetPosition({4, -7, 0});
        // 1500 units long: a few units off is still off.
        D3DXMATRIX large;
        D3DXMatrixScaling(&large, 500, 500, 1);
        hill_->SetKeyMatrix(large);
        for (CPGameObject* o : {car_, rival_, post_, hill_})
            o->UpdateTransform();
        D3DXMatrixScaling(&flatten_, 1, 1, 0);
        cast_.cars = {car_, rival_};
        cast_.carShadows = {nullptr, nullptr};
        cast_.followed = car_;
        cast_.hasShadowMatrix = true;
        cast_.shadowMatrix = flatten_;
        ASSERT_EQ(device_->CreateVertexBuffer(256 * sizeof(MeshVertex), D3DUSAGE_DYNAMIC, kMeshVertexFvf,
                                              D3DPOOL_DEFAULT, &vertices_, nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->CreateIndexBuffer(1024 * sizeof(uint16_t), D3DUSAGE_DYNAMIC, D3DFMT_INDEX16,
                                             D3DPOOL_DEFAULT, &indices_, nullptr),
                  D3D_OK);
    }
    void TearDown() override
    {
        if (vertices_)
            vertices_->Release();
        if (indices_)
            indices_->Release();
        FrameViewTest::TearDown();
    }

    void Emit(const DrawCall& call)
    {
        std::vector<MeshVertex> written;
        std::vector<uint16_t> index;
        const auto firstDrawn = static_cast<uint32_t>(drawn_.size());
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        if (!call.worldSpace)
            world = call.parts.front().object->GetWorldMatrix();
        world._43 += call.offsetZ;
        if (call.hasExtra)
            world = world * call.extra;
        for (const Part& part : call.parts) {
            CPRenderObject* mesh = TestScene::MeshOf(part.object);
            const auto at = static_cast<uint32_t>(written.size());
            for (uint16_t i : mesh->GetIndexList())
                index.push_back(static_cast<uint16_t>(call.minVertex + at + i));
            for (const MeshVertex& local : mesh->GetVertexList()) {
                MeshVertex v = local;
                D3DXVECTOR3 p{v.x, v.y, v.z};
                if (call.worldSpace)
                    D3DXVec3TransformCoord(&p, &p, &part.object->GetWorldMatrix());
                v.x = part.write ? p.x : 0, v.y = part.write ? p.y : 0, v.z = part.write ? p.z : 0;
                written.push_back(v);
            }
            drawn_.push_back({part.camera, mesh, vertices_, call.first + at,
                              static_cast<uint32_t>(mesh->GetVertexList().size()), world});
        }
        void* data = nullptr;
        ASSERT_EQ(vertices_->Lock(call.first * sizeof(MeshVertex),
                                  static_cast<UINT>(written.size() * sizeof(MeshVertex)), &data, 0),
                  D3D_OK);
        std::memcpy(data, written.data(), written.size() * sizeof(MeshVertex));
        vertices_->Unlock();
        ASSERT_EQ(indices_->Lock(startIndex_ * 2, static_cast<UINT>(index.size() * 2), &data, 0), D3D_OK);
        std::memcpy(data, index.data(), index.size() * 2);
        indices_->Unlock();

        const auto base = static_cast<int32_t>(call.first) - static_cast<int32_t>(call.minVertex);
        const auto count = static_cast<uint32_t>(written.size()),
                   triangles = static_cast<uint32_t>(index.size() / 3);
        device_->SetStreamSource(0, vertices_, 0, sizeof(MeshVertex));
        device_->SetIndices(indices_);
        device_->SetTransform(D3DTS_WORLD, &world);
        if (call.send)
            device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, base, call.minVertex, count, startIndex_,
                                          triangles);
        meshDraws_.push_back({firstDrawn, static_cast<uint32_t>(call.parts.size()), vertices_, base,
                              call.minVertex, count, startIndex_, triangles});
        startIndex_ += static_cast<uint32_t>(index.size());
    }

    TestScene scene_;
    CPGameObject *car_ = nullptr, *wheel_ = nullptr, *rival_ = nullptr, *post_ = nullptr, *panel_ = nullptr,
                 *hill_ = nullptr;
    D3DXMATRIX flatten_;
    FrameCast cast_;
    IDirect3DVertexBuffer9* vertices_ = nullptr;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    uint32_t startIndex_ = 0;
    std::vector<PFramePass::Drawn> drawn_;
    std::vector<PFramePass::MeshDraw> meshDraws_;
};

// The picture of a frame's pieces: each triangle painted as the piece that
// holds its vertices (the first triangle of a piece that follows another in
// its draw is its own), a piece that did not reach the device as other, and
// a car's drop shadow only where its texture lies on the ground.
TEST_F(FrameViewAttribution, ThePicturePaintsEachPieceAsWhatReachedTheDevice)
{
    // The drop shadow of the followed car: two triangles, the second reaching
    // past the texture's lower edge (v = 1 at x = 2).
    CPGameObject* shadow = scene_.Mesh("shadow", 4, {});
    for (MeshVertex& v : TestScene::MeshOf(shadow)->GetVertexList())
        v.u0 = 0.5f, v.v0 = v.x / 2;
    cast_.carShadows = {shadow, nullptr};
    DrawCall chunk;
    chunk.parts = {{post_}, {car_}, {wheel_}};
    chunk.first = 12;
    DrawCall off;
    off.parts = {{hill_}};
    off.worldSpace = false;
    off.offsetZ = 3.0f;
    DrawCall ground;
    ground.parts = {{shadow}};
    struct Case {
        const char* name;
        DrawCall call;
        // Triangles of scenery, of the followed car, other and car shadows.
        size_t scenery, followed, other, shadows;
    };
    const Case cases[] = {
        {"a chunk of a post (2), a car (2) and its wheel (1)", chunk, 2, 3, 0, 0},
        {"a mesh 3 units off its place", off, 0, 0, 2, 0},
        {"a drop shadow", ground, 0, 0, 0, 2},
    };
    auto triangles = [](const std::string& svg, const std::string& head) {
        size_t n = 0;
        for (size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1))
            for (size_t k = at; svg[k] != '/'; ++k)
                n += svg[k] == 'M';
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->Standin().ClearLog();
        drawn_.clear();
        meshDraws_.clear();
        startIndex_ = 0;
        D3DXMATRIX identity, projection;
        D3DXMatrixIdentity(&identity);
        projection = identity;
        projection._11 = projection._22 = 0.02f, projection._33 = 0.01f, projection._43 = 0.5f;
        device_->BeginScene();
        device_->SetFVF(kMeshVertexFvf);
        device_->SetTransform(D3DTS_VIEW, &identity);
        device_->SetTransform(D3DTS_PROJECTION, &projection);
        Emit(c.call);
        device_->EndScene();
        FrameView view;
        view.Read(device_->Standin(), drawn_, meshDraws_, cast_);
        const std::string svg = view.Svg(device_->Standin(), 640, 480);
        EXPECT_EQ(triangles(svg, "<path class=\"scenery\" fill="), c.scenery) << svg;
        EXPECT_EQ(triangles(svg, "<path class=\"cars\" data-car=\"followed\" fill="), c.followed) << svg;
        EXPECT_EQ(triangles(svg, "<path class=\"other\" fill="), c.other) << svg;
        EXPECT_EQ(triangles(svg, "<path class=\"shadows\" fill="), c.shadows) << svg;
        // x = 2 lands at 332.8, x = 3 at 339.2.
        if (c.shadows) {
            EXPECT_NE(svg.find("332.8"), std::string::npos) << svg;
            EXPECT_EQ(svg.find("339.2"), std::string::npos) << svg;
        }
    }
}

TEST_F(FrameViewAttribution, CountsWhatReachedTheDeviceWhereItsObjectIs)
{
    const int kShadow = PFramePass::kShadowCamera + PFramePass::kShadowDrawn;
    const int kScreen = PFramePass::kScreenCamera;
    struct Case {
        const char* name;
        std::vector<DrawCall> calls;
        bool followed, another;
        // Draws of cars, car shadows, scenery, the interface, other.
        uint32_t cars, shadows, scenery, interface, other;
        const char* outline; // a car outline the picture must hold, when set
    };
    auto cached = [](std::vector<Part> parts, float offsetZ = 0) {
        DrawCall c;
        c.parts = std::move(parts);
        c.worldSpace = false;
        c.offsetZ = offsetZ;
        return c;
    };
    auto written = [](std::vector<Part> parts, uint32_t first = 0, uint32_t minVertex = 0) {
        DrawCall c;
        c.parts = std::move(parts);
        c.first = first;
        c.minVertex = minVertex;
        return c;
    };
    DrawCall shadow = written({{car_, kShadow}, {wheel_, kShadow}});
    shadow.extra = flatten_, shadow.hasExtra = true;
    DrawCall notSent = written({{panel_, kScreen}});
    notSent.send = false;
    const std::vector<Case> cases = {
        {"a cached mesh under its owner's matrix", {cached({{post_}})}, false, false, 0, 0, 1, 0, 0, nullptr},
        {"a cached mesh under a wrong matrix",
         {cached({{post_}}, 3.0f)},
         false,
         false,
         0,
         0,
         0,
         0,
         1,
         nullptr},
        {"a large mesh in place", {written({{hill_}})}, false, false, 0, 0, 1, 0, 0, nullptr},
        {"a large mesh 3 units off", {cached({{hill_}}, 3.0f)}, false, false, 0, 0, 0, 0, 1, nullptr},
        {"a cached car body under a wrong matrix, its wheel in place",
         {cached({{car_}}, 3.0f), cached({{wheel_}})},
         false,
         false,
         1,
         0,
         0,
         0,
         1,
         nullptr},
        {"a cached car whole",
         {cached({{car_}}), cached({{wheel_}})},
         true,
         false,
         2,
         0,
         0,
         0,
         0,
         "followed"},
        // Indices from the lowest the draw names, at a place of a shared
        // ring far from the buffer's start.
        {"a mesh of the ring", {written({{rival_}}, 40, 7)}, false, true, 1, 0, 0, 0, 0, "other"},
        {"a chunk holding a car's body and wheel",
         {written({{post_}, {car_}, {wheel_}}, 12)},
         true,
         false,
         1,
         0,
         1,
         0,
         0,
         "followed"},
        {"a car whose body was never written",
         {written({{car_, 16, false}, {wheel_}})},
         false,
         false,
         1,
         0,
         0,
         0,
         0,
         nullptr},
        {"a car drawn only by the shadow pass", {shadow}, false, false, 0, 1, 0, 0, 0, nullptr},
        {"an interface draw listed, never sent", {notSent}, false, false, 0, 0, 0, 0, 0, nullptr},
        {"an interface draw sent after one never sent",
         {notSent, written({{panel_, kScreen}}, 30)},
         false,
         false,
         0,
         0,
         0,
         1,
         0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->Standin().ClearLog();
        drawn_.clear();
        meshDraws_.clear();
        startIndex_ = 0;
        // Everything of the scene in view: x and y over 50 units each way,
        // depth about the middle.
        D3DXMATRIX identity, projection;
        D3DXMatrixIdentity(&identity);
        projection = identity;
        projection._11 = projection._22 = 0.02f, projection._33 = 0.01f, projection._43 = 0.5f;
        device_->BeginScene();
        device_->SetFVF(kMeshVertexFvf);
        device_->SetTransform(D3DTS_VIEW, &identity);
        device_->SetTransform(D3DTS_PROJECTION, &projection);
        for (const DrawCall& call : c.calls)
            Emit(call);
        device_->EndScene();
        ASSERT_TRUE(device_->Standin().Errors().empty()) << device_->Standin().Errors()[0].text;

        FrameView view;
        view.Read(device_->Standin(), drawn_, meshDraws_, cast_);
        const auto& kinds = view.DrawsByKind();
        EXPECT_EQ(view.DrewFollowedCar(), c.followed);
        EXPECT_EQ(view.DrewOtherCar(), c.another);
        EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Cars)], c.cars);
        EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::CarShadows)], c.shadows);
        EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Scenery)], c.scenery);
        EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Interface)], c.interface);
        EXPECT_EQ(view.DrewInterface(), c.interface > 0);
        EXPECT_EQ(kinds[static_cast<size_t>(DrawKind::Other)], c.other);
        // The picture outlines a car only where it was drawn whole; the
        // outline needs every index taken from the draw's lowest one.
        const std::string svg = view.Svg(device_->Standin(), 640, 480, "race frame 7");
        for (const char* car : {"followed", "other"}) {
            const bool want = c.outline && std::string(c.outline) == car;
            EXPECT_EQ(svg.find(std::string("<path class=\"cars\" data-car=\"") + car + "\" fill=\"#") !=
                          std::string::npos,
                      want)
                << car;
        }
        EXPECT_NE(svg.find("the followed car (other cars in the cars' colour); race frame 7</text>"),
                  std::string::npos);
    }
}

} // namespace
