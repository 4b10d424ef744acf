// A frame pass broken as real faults would break it drops the count the
// report names: triangles never sent, frames never presented, parts of a car
// never queued, and the device state the frame view must follow exactly.
#include "FrameViewFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using d3d_standin::Call;

TEST_F(FrameViewAttribution, EachBreakageDropsTheCountItNames)
{
    struct Case {
        const char* name;
        bool halve = false, present = true;
        int clearAfter = 0; // after the draws: 1 the whole target, 2 the depth, 3 a part
        bool refusePresent = false;
        bool wheelQueued = true;
        bool followed, scenery, interface;
    };
    const std::vector<Case> cases = {
        {"unbroken", false, true, 0, false, true, true, true, true},
        {"every draw sends half its triangles", true, true, 0, false, true, false, false, false},
        {"never presented", false, false, 0, false, true, false, false, false},
        {"the target cleared before Present", false, true, 1, false, true, false, false, false},
        {"Present refused", false, true, 0, true, true, false, false, false},
        {"only the depth cleared before Present", false, true, 2, false, true, true, true, true},
        {"a part of the target cleared before Present", false, true, 3, false, true, true, true, true},
        {"the wheel never queued", false, true, 0, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DrawCall> calls = WholeScene();
        if (!c.wheelQueued)
            calls[0].parts.pop_back();
        for (DrawCall& call : calls)
            call.halve = c.halve;
        if (c.refusePresent)
            device_->Standin().FailCall(Call::Present, 1, D3DERR_DEVICELOST);
        FrameView view;
        if (c.clearAfter) {
            // The clear comes after EndScene, before the Present.
            Frame(calls, &view, false);
            const D3DRECT corner{0, 0, 10, 10};
            device_->Clear(c.clearAfter == 3 ? 1 : 0, c.clearAfter == 3 ? &corner : nullptr,
                           c.clearAfter == 2 ? D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET, 0, 1.0f, 0);
            device_->Present(nullptr, nullptr, nullptr, nullptr);
            view.Read(device_->Standin(), drawn_, meshDraws_, cast_);
        } else {
            Frame(calls, &view, c.present);
        }
        EXPECT_EQ(view.DrewFollowedCar(), c.followed);
        EXPECT_EQ(view.DrewScenery(), c.scenery);
        EXPECT_EQ(view.DrewInterface(), c.interface);
        // What reached the device is counted whether shown or not.
        const bool allTriangles = !c.halve;
        EXPECT_EQ(Draws(view, DrawKind::Scenery), allTriangles ? 1u : 0u);
        EXPECT_EQ(Draws(view, DrawKind::Interface), allTriangles ? 1u : 0u);
    }
}

// A record that starts with the draw itself (the state carried over from
// the frame before) is shown by its Present all the same.
TEST_F(FrameViewAttribution, TheFirstCallOfTheRecordIsShownToo)
{
    FrameView view;
    Frame({Cached({{post_}})}, &view);
    ASSERT_TRUE(view.DrewScenery());
    device_->BeginScene();
    device_->Standin().ClearLog();
    DrawListedAgain(&view);
    EXPECT_TRUE(view.DrewScenery());
}

// A mesh whose own vertices change between frames is checked against where
// they are now: the device still holding the old ones does not count, and
// once they are back where the device has them it counts again.
TEST_F(FrameViewAttribution, AMeshIsCheckedAgainstItsVerticesAsTheyAreNow)
{
    FrameView view;
    Frame({Cached({{post_}})}, &view);
    ASSERT_EQ(Draws(view, DrawKind::Scenery), 1u);
    // Each change through the mesh's own list, as the game makes them: taken
    // anew for each change.
    CPRenderObject* mesh = TestScene::MeshOf(post_);
    for (const float dx : {2.0f, -2.0f}) {
        for (MeshVertex& v : mesh->GetVertexList())
            v.x += dx;
        device_->BeginScene();
        device_->Standin().ClearLog();
        DrawListedAgain(&view);
        const bool back = dx < 0;
        EXPECT_EQ(Draws(view, DrawKind::Scenery), back ? 1u : 0u) << dx;
        EXPECT_EQ(Draws(view, DrawKind::Other), back ? 0u : 1u) << dx;
    }
    // Only their colour changed: they still lie where the device has them.
    for (MeshVertex& v : mesh->GetVertexList())
        v.diffuse ^= 0x00FF00FFu;
    device_->BeginScene();
    device_->Standin().ClearLog();
    DrawListedAgain(&view);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 1u);
}

// Far out, the device's world matrix of a cached mesh may differ from its
// owner's by the rounding of numbers that large (a ten-thousandth of them):
// the mesh still counts; a step further off it does not.
TEST_F(FrameViewAttribution, ACachedMeshFarOutCountsUnderItsMatrixAsRounded)
{
    post_->SetPosition({0, 0, 10000});
    post_->UpdateTransform();
    FrameView view;
    for (const auto& [off, counted] : {std::pair{0.5f, 1u}, std::pair{0.9f, 1u}, std::pair{1.2f, 0u}}) {
        Frame({Cached({{post_}}, off)}, &view);
        EXPECT_EQ(Draws(view, DrawKind::Scenery), counted) << off;
    }
}

TEST_F(FrameViewAttribution, AMeshCountsOnlyWithEveryOneOfItsOwnTriangles)
{
    // The wheel's one triangle, 0 1 2, sent in another order, or claimed to
    // start past the call's last index, is not the wheel.
    struct Case {
        const char* name;
        void (*spoil)(std::vector<FrameDrawPass::Drawn>&, std::vector<uint16_t>&);
        uint32_t cars, other;
    };
    const std::vector<Case> cases = {
        {"as written", [](auto&, auto&) {}, 2, 0},
        {"indices turned", [](auto&, std::vector<uint16_t>& i) { std::swap(i[6], i[7]); }, 1, 1},
        {"listed past the call's indices",
         [](std::vector<FrameDrawPass::Drawn>& d, auto&) { d[1].firstIndex += 3; }, 1, 1},
        {"listed before the call's indices",
         [](std::vector<FrameDrawPass::Drawn>& d, auto&) { d[1].firstIndex = 5; }, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two calls: the body alone, then the wheel alone from index 6 on.
        FrameView view;
        Frame({Written({{car_}}), Written({{wheel_}}, 20)}, &view);
        std::vector<uint16_t> indices(startIndex_);
        void* data = nullptr;
        ASSERT_EQ(indices_->Lock(0, startIndex_ * 2, &data, 0), D3D_OK);
        std::memcpy(indices.data(), data, indices.size() * 2);
        indices_->Unlock();
        c.spoil(drawn_, indices);
        // The frame again with the spoilt indices and list.
        device_->Standin().ClearLog();
        ASSERT_EQ(indices_->Lock(0, startIndex_ * 2, &data, 0), D3D_OK);
        std::memcpy(data, indices.data(), indices.size() * 2);
        indices_->Unlock();
        device_->BeginScene();
        device_->SetIndices(indices_);
        device_->SetStreamSource(0, vertices_, 0, sizeof(MeshVertex));
        DrawListedAgain(&view);
        EXPECT_EQ(Draws(view, DrawKind::Cars), c.cars);
        EXPECT_EQ(Draws(view, DrawKind::Other), c.other);
        EXPECT_EQ(view.DrewFollowedCar(), c.cars == 2);
    }
}

TEST_F(FrameViewAttribution, ThirtyTwoBitIndicesAreReadWhole)
{
    // The post's own triangles as 32-bit indices from index 2 on.
    FrameView view;
    Frame({Cached({{post_}})}, &view);
    IDirect3DIndexBuffer9* wide = nullptr;
    ASSERT_EQ(device_->CreateIndexBuffer(64 * sizeof(uint32_t), D3DUSAGE_DYNAMIC, D3DFMT_INDEX32,
                                         D3DPOOL_DEFAULT, &wide, nullptr),
              D3D_OK);
    const std::vector<uint16_t>& own = TestScene::MeshOf(post_)->GetIndexList();
    std::vector<uint32_t> indices = {9, 9};
    indices.insert(indices.end(), own.begin(), own.end());
    void* data = nullptr;
    ASSERT_EQ(wide->Lock(0, static_cast<UINT>(indices.size() * 4), &data, 0), D3D_OK);
    std::memcpy(data, indices.data(), indices.size() * 4);
    wide->Unlock();
    drawn_[0].firstIndex = meshDraws_[0].startIndex = 2;
    device_->Standin().ClearLog();
    device_->BeginScene();
    device_->SetIndices(wide);
    DrawListedAgain(&view);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 1u);
    wide->Release();
}

TEST_F(FrameViewAttribution, ACarCountsWithEveryVisiblePartOfItsTree)
{
    // A hidden wheel is no part the frame shows; a part under a hidden
    // object neither. A visible one never queued leaves the car undrawn.
    CPGameObject* mirror = scene_.Mesh("mirror", 3, {}, wheel_);
    FrameCast withMirror;
    withMirror.AddCar(car_, nullptr);
    EXPECT_EQ(withMirror.carParts[0].size(), 3u) << "body, wheel, mirror";
    FrameView view;
    cast_ = withMirror;
    cast_.followed = car_;
    Frame({Written({{car_}, {wheel_}})}, &view);
    EXPECT_FALSE(view.DrewFollowedCar()) << "the mirror never queued";
    wheel_->SetVisible(false);
    cast_ = FrameCast{};
    cast_.AddCar(car_, nullptr);
    cast_.followed = car_;
    EXPECT_EQ(cast_.carParts[0].size(), 1u) << "the wheel hidden, and the mirror under it";
    Frame({Written({{car_}})}, &view);
    EXPECT_TRUE(view.DrewFollowedCar());
    EXPECT_EQ(mirror->GetParentObject(), wheel_);
    // A car none of whose objects is visible is no car drawn, even with
    // nothing of it missing.
    car_->SetVisible(false);
    cast_ = FrameCast{};
    cast_.AddCar(car_, nullptr);
    cast_.followed = car_;
    EXPECT_TRUE(cast_.carParts[0].empty());
    Frame({Cached({{post_}})}, &view);
    EXPECT_FALSE(view.DrewFollowedCar());
    // A cast made without the parts counts what the frame pass listed.
    cast_ = FrameCast{};
    cast_.cars = {car_};
    cast_.carShadows = {nullptr};
    cast_.followed = car_;
    Frame({Written({{car_}})}, &view);
    EXPECT_TRUE(view.DrewFollowedCar());
    // Every kind of drawable a tree holds is a part: a mesh, an animated
    // mesh and a sprite; a light is none.
    CPGameObject* animated = scene_.Add("animated", rival_);
    animated->SetRenderObject(std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), animated),
                              kRenderAnimated);
    rival_->AddChild(scene_.Sprite("flag", {}, 0));
    rival_->AddChild(scene_.Light("lamp", 0));
    FrameCast kinds;
    kinds.AddCar(rival_, nullptr);
    EXPECT_EQ(kinds.carParts[0].size(), 3u);
    // A car given twice is listed once.
    cast_ = FrameCast{};
    cast_.AddCar(car_, nullptr);
    cast_.AddCar(car_, nullptr);
    cast_.AddCar(nullptr, nullptr);
    EXPECT_EQ(cast_.cars.size(), 1u);
    EXPECT_EQ(cast_.carParts.size(), 1u);
}

TEST_F(FrameViewAttribution, TheDeviceStateFollowedIsOnlyWhatTookEffect)
{
    IDirect3DVertexBuffer9* spare = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(64 * sizeof(MeshVertex), D3DUSAGE_DYNAMIC, kMeshVertexFvf,
                                          D3DPOOL_DEFAULT, &spare, nullptr),
              D3D_OK);
    D3DXMATRIX away;
    D3DXMatrixTranslation(&away, 0, 0, 5);
    // The post cached under its owner's matrix, then a stream and a world
    // matrix the device refused: it still draws the post where it stands.
    FrameView view;
    Frame({}, &view, false);
    device_->Standin().ClearLog();
    drawn_.clear(), meshDraws_.clear(), startIndex_ = 0;
    device_->BeginScene();
    Emit(Cached({{post_}}));
    device_->Standin().ClearLog();
    const D3DXMATRIX world = post_->GetWorldMatrix();
    device_->SetStreamSource(0, vertices_, 0, sizeof(MeshVertex));
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->Standin().FailCall(Call::SetStreamSource, 1, D3DERR_INVALIDCALL);
    device_->SetStreamSource(0, spare, 0, sizeof(MeshVertex));
    device_->Standin().FailCall(Call::SetTransform, 1, D3DERR_INVALIDCALL);
    device_->SetTransform(D3DTS_WORLD, &away);
    DrawListedAgain(&view);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 1u);
    EXPECT_EQ(Draws(view, DrawKind::Other), 0u);
    spare->Release();
}

TEST_F(FrameViewAttribution, EveryFaceOfTheBoxIsCheckedOnItsOwn)
{
    // The post (x 4 to 7, y -7 to -6, z 0 to 1.5 where it stands) drawn
    // with one face of its box moved a unit out: stretched away from the
    // opposite corner, so every other face stays.
    const D3DXVECTOR3 lo{4, -7, 0}, hi{7, -6, 1.5f};
    for (int axis = 0; axis < 3; ++axis)
        for (const bool moveHigh : {false, true}) {
            SCOPED_TRACE(std::string(moveHigh ? "high " : "low ") + "xyz"[axis]);
            const D3DXVECTOR3 fixed = moveHigh ? lo : hi;
            const float size = (&hi.x)[axis] - (&lo.x)[axis];
            D3DXMATRIX to, scale, back;
            D3DXMatrixTranslation(&to, -fixed.x, -fixed.y, -fixed.z);
            float s[3] = {1, 1, 1};
            s[axis] = (size + 1.0f) / size;
            D3DXMatrixScaling(&scale, s[0], s[1], s[2]);
            D3DXMatrixTranslation(&back, fixed.x, fixed.y, fixed.z);
            DrawCall call = Cached({{post_}});
            call.extra = to * scale * back;
            call.hasExtra = true;
            FrameView view;
            Frame({call}, &view);
            EXPECT_EQ(Draws(view, DrawKind::Scenery), 0u);
            EXPECT_EQ(Draws(view, DrawKind::Other), 1u);
        }
}

TEST_F(FrameViewAttribution, ListedCallsAreMatchedByEveryArgument)
{
    // Two listed calls over the same vertices, told apart only by where
    // their indices start: the post's never sent, then the body's.
    DrawCall post = Written({{post_}});
    post.send = false;
    FrameView view;
    Frame({post, Written({{car_}})}, &view);
    EXPECT_EQ(Draws(view, DrawKind::Cars), 1u);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 0u);
    EXPECT_EQ(Draws(view, DrawKind::Other), 0u);
}

// A listed call matches one draw: the same call sent again after it (a
// listed call before it never sent) is none of the frame pass's.
TEST_F(FrameViewAttribution, AListedCallMatchesOneDrawOnly)
{
    DrawCall post = Written({{post_}});
    post.send = false;
    FrameView view;
    Frame({post, Written({{car_}})}, &view);
    ASSERT_EQ(Draws(view, DrawKind::Cars), 1u);
    device_->Standin().ClearLog();
    device_->BeginScene();
    Send(meshDraws_.back());
    Send(meshDraws_.back());
    ShowAndRead(&view);
    EXPECT_EQ(Draws(view, DrawKind::Cars), 1u);
    EXPECT_EQ(Draws(view, DrawKind::Other), 1u);
}

TEST_F(FrameViewAttribution, WithoutTheShadowMatrixNoShadowIsInPlace)
{
    DrawCall shadow = Written({{car_, FrameDrawPass::kShadowCamera + FrameDrawPass::kShadowDrawn}});
    shadow.extra = flatten_, shadow.hasExtra = true;
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "known" : "missing");
        cast_.hasShadowMatrix = known;
        FrameView view;
        Frame({shadow}, &view);
        EXPECT_EQ(Draws(view, DrawKind::CarShadows), known ? 1u : 0u);
        EXPECT_EQ(Draws(view, DrawKind::Other), known ? 0u : 1u);
        // A shadow out of place is no part of the car: the car drawn whole
        // beside it still counts.
        Frame({Written({{car_}, {wheel_}}), shadow}, &view);
        EXPECT_TRUE(view.DrewFollowedCar());
    }
}

TEST_F(FrameViewAttribution, AListedMeshWithoutTrianglesIsNotDrawn)
{
    // A car of one mesh with vertices and no indices, listed in a chunk
    // beside the post: nothing of it reached the device.
    CPGameObject* bare = scene_.Mesh("bare", 4, {});
    TestScene::MeshOf(bare)->GetIndexList().clear();
    cast_.AddCar(bare, nullptr);
    FrameView view;
    Frame({Written({{post_}, {bare}})}, &view);
    EXPECT_FALSE(view.DrewOtherCar());
    EXPECT_EQ(Draws(view, DrawKind::Cars), 0u);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 1u);
}

TEST_F(FrameViewAttribution, AnEntryOutsideWhatTheDrawReadIsNotDrawn)
{
    // The post's draw (its vertices from the buffer's twelfth on) read as it
    // is, then with the frame pass's entry naming another vertex buffer, or
    // vertices the draw did not read: the bytes are the same, but the draw
    // did not carry the post as the entry says.
    DrawCall post = Cached({{post_}});
    post.first = 12;
    FrameView unchanged;
    Frame({post}, &unchanged);
    ASSERT_EQ(Draws(unchanged, DrawKind::Scenery), 1u);
    IDirect3DVertexBuffer9* other = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(256 * sizeof(MeshVertex), 0, kMeshVertexFvf, D3DPOOL_MANAGED,
                                          &other, nullptr),
              D3D_OK);
    const FrameDrawPass::Drawn as = drawn_[0];
    struct Case {
        const char* name;
        FrameDrawPass::Drawn entry;
    };
    std::vector<Case> cases = {
        {"another vertex buffer", as}, {"a vertex past those read", as}, {"a vertex before those read", as}};
    cases[0].entry.vertexBuffer = other;
    ++cases[1].entry.vertexCount;
    --cases[2].entry.firstVertex, ++cases[2].entry.vertexCount;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawn_[0] = c.entry;
        FrameView view;
        view.Read(device_->Standin(), drawn_, meshDraws_, cast_);
        EXPECT_EQ(Draws(view, DrawKind::Scenery), 0u);
        EXPECT_EQ(Draws(view, DrawKind::Other), 1u);
    }
    other->Release();
}

TEST_F(FrameViewAttribution, AMeshWithoutAnOwnerIsOther)
{
    CPGameObject* holder = scene_.Add("holder");
    auto orphan = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), nullptr);
    orphan->GetVertexList() = TestScene::MeshOf(post_)->GetVertexList();
    orphan->GetIndexList() = TestScene::MeshOf(post_)->GetIndexList();
    holder->SetRenderObject(std::move(orphan), kRenderMesh);
    FrameView view;
    Frame({Written({{holder}})}, &view);
    EXPECT_EQ(Draws(view, DrawKind::Other), 1u);
    EXPECT_EQ(Draws(view, DrawKind::Scenery), 0u);
}

TEST_F(FrameViewTest, OnlyTheSkysOwnBuffersDrawTheSky)
{
    IDirect3DVertexBuffer9* sky = nullptr;
    ASSERT_EQ(device_->CreateVertexBuffer(3 * sizeof(MeshVertex), 0, kMeshVertexFvf, D3DPOOL_MANAGED, &sky,
                                          nullptr),
              D3D_OK);
    MeshVertex triangle[3] = {};
    triangle[1].x = 1, triangle[2].y = 1;
    device_->BeginScene();
    device_->SetFVF(kMeshVertexFvf);
    device_->SetStreamSource(0, sky, 0, sizeof(MeshVertex));
    device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
    // From memory, with the sky's buffer still set: not the sky.
    device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(MeshVertex));
    device_->EndScene();
    ASSERT_TRUE(device_->Standin().Errors().empty()) << device_->Standin().Errors()[0].text;
    FrameCast cast;
    cast.skyBuffers = {sky};
    FrameView view;
    view.Read(device_->Standin(), {}, {}, cast);
    EXPECT_EQ(view.DrawsByKind()[static_cast<size_t>(DrawKind::Sky)], 1u);
    EXPECT_EQ(view.DrawsByKind()[static_cast<size_t>(DrawKind::Other)], 1u);
    sky->Release();
}

// The report's lines of the race frames, each with its own count.
TEST(RaceFrameCounts, EachLineCountsWhatItNames)
{
    RaceFrameCounts counts;
    counts.frames = 9;
    counts.followedCar = 8, counts.otherCar = 7, counts.scenery = 6;
    for (size_t k = 0; k < kDrawKinds; ++k)
        counts.draws[k] = 100 + k;
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    counts.PrintFrames(out);
    counts.PrintDrawsByKind(out);
    counts.draws[static_cast<size_t>(DrawKind::Other)] = 0;
    counts.PrintDrawsByKind(out);
    std::fclose(out);
    const std::string printed(text, size);
    std::free(text);
    EXPECT_EQ(printed, "race frames drawing the followed car: 8 of 9\n"
                       "race frames drawing another car: 7 of 9\n"
                       "race frames drawing scenery: 6 of 9\n"
                       "draws by kind: sky 100, ground and road 101, scenery 102, cars 103, car shadows 104, "
                       "particles and sprites 105, lines 106, fade 107, blur 108, interface 109, other 110\n"
                       "draws by kind: sky 100, ground and road 101, scenery 102, cars 103, car shadows 104, "
                       "particles and sprites 105, lines 106, fade 107, blur 108, interface 109\n");
}

TEST_F(FrameViewAttribution, RaceFrameCountsAddWhatEachFrameShowed)
{
    // One view read frame after frame, as the runner reads it.
    RaceFrameCounts counts;
    FrameView view;
    Frame(WholeScene(), &view);
    counts.Add(view);
    Frame({Written({{rival_}})}, &view);
    counts.Add(view);
    EXPECT_EQ(counts.frames, 2);
    EXPECT_EQ(counts.followedCar, 1);
    EXPECT_EQ(counts.otherCar, 1);
    EXPECT_EQ(counts.scenery, 1);
    EXPECT_EQ(counts.draws[static_cast<size_t>(DrawKind::Cars)], 2u);
    EXPECT_EQ(counts.draws[static_cast<size_t>(DrawKind::Interface)], 1u);
}

} // namespace
