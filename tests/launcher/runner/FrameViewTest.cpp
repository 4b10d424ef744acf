// The frame read back from the device's record: draws named by what they
// are, and the picture's triangles where the recorded transforms put them.
#include "FrameViewFixture.h"
#include "PParticleRegistry.h"
#include "PSprite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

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

// Screen-space triangles that run past the screen are cut at the side they
// cross, each of the four: no corner of the outline lies off the screen, and
// each side is reached.
TEST_F(FrameViewTest, ScreenSpaceTrianglesAreCutAtEachSideOfTheScreen)
{
    constexpr DWORD kGrey = 0xFF406080;
    const ScreenVertex crossing[4][3] = {
        {{100, 100, 0, 1, kGrey, 0, 0}, {300, 100, 0, 1, kGrey, 0, 0}, {100, 700, 0, 1, kGrey, 0, 0}},
        {{400, 200, 0, 1, kGrey, 0, 0}, {900, 200, 0, 1, kGrey, 0, 0}, {400, 300, 0, 1, kGrey, 0, 0}},
        {{-200, 50, 0, 1, kGrey, 0, 0}, {200, 50, 0, 1, kGrey, 0, 0}, {200, 90, 0, 1, kGrey, 0, 0}},
        {{500, -300, 0, 1, kGrey, 0, 0}, {600, 60, 0, 1, kGrey, 0, 0}, {500, 60, 0, 1, kGrey, 0, 0}}};
    device_->BeginScene();
    device_->SetFVF(kScreenVertexFvf);
    for (const auto& triangle : crossing)
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ScreenVertex));
    device_->EndScene();
    FrameView view;
    view.Read(device_->Standin(), {}, {}, FrameCast{});
    const std::string svg = view.Svg(device_->Standin(), 640, 480);
    float low[2] = {1e9f, 1e9f}, high[2] = {-1e9f, -1e9f};
    size_t paths = 0;
    // Screen-space triangles that are not black are the blur's.
    const std::string head = "<path class=\"blur\" fill=\"#bcbd22\" d=\"";
    for (size_t at = svg.find(head); at != std::string::npos; at = svg.find(head, at + 1)) {
        const size_t end = svg.find('"', at + head.size());
        std::string d = svg.substr(at + head.size(), end - at - head.size());
        paths += static_cast<size_t>(std::count(d.begin(), d.end(), 'M'));
        for (char& c : d)
            if (c == 'M' || c == 'L' || c == 'Z')
                c = ' ';
        std::istringstream in(d);
        for (float x = 0, y = 0; in >> x >> y;) {
            low[0] = std::min(low[0], x), high[0] = std::max(high[0], x);
            low[1] = std::min(low[1], y), high[1] = std::max(high[1], y);
        }
    }
    ASSERT_EQ(paths, 4u) << svg;
    EXPECT_GE(low[0], 0.0f) << svg;
    EXPECT_GE(low[1], 0.0f) << svg;
    EXPECT_LE(high[0], 640.0f) << svg;
    EXPECT_LE(high[1], 480.0f) << svg;
    EXPECT_LT(low[0], 1.0f) << "the left side is reached";
    EXPECT_LT(low[1], 1.0f) << "the top is reached";
    EXPECT_GT(high[0], 638.0f) << "the right side is reached";
    EXPECT_GT(high[1], 478.0f) << "the bottom is reached";
}

// A draw is read as the device reads it: of a primitive type the device
// does not know it reads no vertex, so black screen-space vertices handed
// with one are no fade. The device refuses such a draw; the record is made
// by hand.
TEST_F(FrameViewTest, ADrawOfAPrimitiveTypeTheDeviceDoesNotKnowReadsNoVertex)
{
    const ScreenVertex black[3] = {
        {0, 0, 0, 1, 0xFF000000, 0, 0}, {640, 0, 0, 1, 0xFF000000, 1, 0}, {0, 480, 0, 1, 0xFF000000, 0, 1}};
    const struct {
        uint32_t type;
        DrawKind kind;
    } cases[] = {{D3DPT_TRIANGLELIST, DrawKind::Fade}, {0, DrawKind::Other}, {7, DrawKind::Other}};
    for (const auto& c : cases) {
        d3d_standin::Recorder& record = device_->Standin();
        record.ClearLog();
        device_->SetFVF(kScreenVertexFvf);
        const uint32_t bytes = record.Append(black, sizeof black);
        d3d_standin::CallRecord& r = record.Log(d3d_standin::Call::DrawPrimitive, D3D_OK);
        d3d_standin::DrawPrimitiveArgs{c.type, 0, 1}.Into(r);
        r.data_offset = bytes, r.data_size = sizeof black;

        FrameView view;
        view.Read(record, {}, {}, FrameCast{});
        for (size_t k = 0; k < kDrawKinds; ++k)
            EXPECT_EQ(view.DrawsByKind()[k], static_cast<DrawKind>(k) == c.kind ? 1u : 0u)
                << "type " << c.type << ": " << DrawKindName(static_cast<DrawKind>(k));
        const std::string svg = view.Svg(record, 640, 480);
        // Only the fade's quad is outlined.
        EXPECT_EQ(svg.find("<path class=\"") != std::string::npos, c.kind == DrawKind::Fade) << svg;
    }
}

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
        FrameView view;
        Frame({c.call}, &view);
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
    const int kShadow = FrameDrawPass::kShadowCamera + FrameDrawPass::kShadowDrawn;
    const int kScreen = FrameDrawPass::kScreenCamera;
    struct Case {
        const char* name;
        std::vector<DrawCall> calls;
        bool followed, another;
        // Draws of cars, car shadows, scenery, the interface, other.
        uint32_t cars, shadows, scenery, interface, other;
        const char* outline; // a car outline the picture must hold, when set
    };
    DrawCall shadow = Written({{car_, kShadow}, {wheel_, kShadow}});
    shadow.extra = flatten_, shadow.hasExtra = true;
    DrawCall notSent = Written({{panel_, kScreen}});
    notSent.send = false;
    const std::vector<Case> cases = {
        {"a cached mesh under its owner's matrix", {Cached({{post_}})}, false, false, 0, 0, 1, 0, 0, nullptr},
        {"a cached mesh under a wrong matrix",
         {Cached({{post_}}, 3.0f)},
         false,
         false,
         0,
         0,
         0,
         0,
         1,
         nullptr},
        {"a large mesh in place", {Written({{hill_}})}, false, false, 0, 0, 1, 0, 0, nullptr},
        {"a large mesh 3 units off", {Cached({{hill_}}, 3.0f)}, false, false, 0, 0, 0, 0, 1, nullptr},
        {"a cached car body under a wrong matrix, its wheel in place",
         {Cached({{car_}}, 3.0f), Cached({{wheel_}})},
         false,
         false,
         1,
         0,
         0,
         0,
         1,
         nullptr},
        {"a cached car whole",
         {Cached({{car_}}), Cached({{wheel_}})},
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
        {"a mesh of the ring", {Written({{rival_}}, 40, 7)}, false, true, 1, 0, 0, 0, 0, "other"},
        {"a chunk holding a car's body and wheel",
         {Written({{post_}, {car_}, {wheel_}}, 12)},
         true,
         false,
         1,
         0,
         1,
         0,
         0,
         "followed"},
        {"a car whose body was never written",
         {Written({{car_, 16, false}, {wheel_}})},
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
         {notSent, Written({{panel_, kScreen}}, 30)},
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
        FrameView view;
        Frame(c.calls, &view);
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

namespace {
// A sprite and a kind of particles whose quads are always there.
struct QuadSprite : CPSprite {
    QuadSprite() : CPSprite(1.0f, ProcessContext(), ProcessContext()) {}
    int GetIndexCount() override { return 6; }
};
struct QuadParticles : ParticleKind {
    QuadParticles() : ParticleKind(ProcessContext(), ProcessContext()) {}
    size_t GetObjectSize() const override { return sizeof(QuadParticles); }
    std::string GetTypeName() const override { return "QuadParticles"; }
    void AddEmission(ParticleEmission&) override {}
    void Reset() override {}
    int GetIndexCount() override { return 6; }
};
} // namespace

// What a drawable is comes from its class: a sprite (held by a post of the
// scenery) and particles are particles and sprites, a mesh beside them in
// the same draw is what its owner is.
TEST_F(FrameViewAttribution, AShadowDrawnByTheOwnersFlatteningIsPlacedInTheMeshsOwnSpace)
{
    // A shadow that leans along x, of a cached car far out: a matrix the
    // flattening's within the matrices' rounding (a few units at 1e5) still
    // places the car's own vertices where they belong, as in the main pass.
    const int kShadow = FrameDrawPass::kShadowCamera + FrameDrawPass::kShadowDrawn;
    D3DXMATRIX lean;
    D3DXMatrixIdentity(&lean);
    lean._31 = 0.5f, lean._33 = 0;
    cast_.shadowMatrix = lean;
    car_->SetPosition({1e5f, 20, 2});
    car_->UpdateTransform();
    for (const float offsetZ : {0.0f, 8.0f}) {
        SCOPED_TRACE(offsetZ);
        DrawCall shadow = Cached({{car_, kShadow}}, offsetZ);
        shadow.extra = lean, shadow.hasExtra = true;
        FrameView view;
        Frame({shadow}, &view);
        EXPECT_EQ(Draws(view, DrawKind::CarShadows), 1u);
    }
}

TEST_F(FrameViewAttribution, SpritesAndParticlesAreToldByTheirClass)
{
    QuadSprite sprite;
    sprite.SetOwner(post_);
    QuadParticles particles;
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    std::vector<uint16_t> index;
    for (uint16_t first : {0, 4})
        for (uint16_t i : quad)
            index.push_back(static_cast<uint16_t>(first + i));
    constexpr uint32_t kQuadIndices = 512;
    for (const bool withMesh : {false, true}) {
        FrameView view;
        std::vector<DrawCall> calls;
        if (withMesh)
            calls.push_back(Cached({{post_}}));
        Frame(calls, &view);
        // The two quads in one listed draw after the frame's own calls.
        void* data = nullptr;
        ASSERT_EQ(indices_->Lock(kQuadIndices * 2, static_cast<UINT>(index.size() * 2), &data, 0), D3D_OK);
        std::memcpy(data, index.data(), index.size() * 2);
        indices_->Unlock();
        device_->Standin().ClearLog();
        drawn_.push_back({16, &sprite, vertices_, 100, 4, {}, kQuadIndices});
        drawn_.push_back({16, &particles, vertices_, 104, 4, {}, kQuadIndices + 6});
        meshDraws_.push_back(
            {static_cast<uint32_t>(drawn_.size() - 2), 2, vertices_, 100, 0, 8, kQuadIndices, 4});
        device_->BeginScene();
        device_->SetStreamSource(0, vertices_, 0, sizeof(MeshVertex));
        device_->SetIndices(indices_);
        DrawListedAgain(&view);
        EXPECT_EQ(Draws(view, DrawKind::ParticlesAndSprites), 1u) << withMesh;
        EXPECT_EQ(Draws(view, DrawKind::Scenery), withMesh ? 1u : 0u) << withMesh;
        EXPECT_EQ(Draws(view, DrawKind::Other), 0u) << withMesh;
    }
}
