#pragma once
// Frames made by hand on a capturing device, as the frame pass makes them,
// for the tests of what the frame view reads back.
#include "PFrameView.h"
#include "PLauncherContext.h"
#include "PMeshVertex.h"
#include "PObjectTree.h"
#include "PRender.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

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
        bool halve = false; // half the triangles sent, and listed so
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
        cast_.AddCar(car_, nullptr);
        cast_.AddCar(rival_, nullptr);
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
            const auto firstIndex = startIndex_ + static_cast<uint32_t>(index.size());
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
                              static_cast<uint32_t>(mesh->GetVertexList().size()), world, firstIndex});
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
                   triangles = static_cast<uint32_t>(index.size() / 3 / (call.halve ? 2 : 1));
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

    // One frame of the calls: the scene in view (x and y over 50 units each
    // way, depth about the middle), presented unless told otherwise; then
    // the view reads it.
    void Frame(const std::vector<DrawCall>& calls, FrameView* view, bool present = true)
    {
        device_->Standin().ClearLog();
        drawn_.clear();
        meshDraws_.clear();
        startIndex_ = 0;
        D3DXMATRIX identity, projection;
        D3DXMatrixIdentity(&identity);
        projection = identity;
        projection._11 = projection._22 = 0.02f, projection._33 = 0.01f, projection._43 = 0.5f;
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device_->BeginScene();
        device_->SetFVF(kMeshVertexFvf);
        device_->SetTransform(D3DTS_VIEW, &identity);
        device_->SetTransform(D3DTS_PROJECTION, &projection);
        for (const DrawCall& call : calls)
            Emit(call);
        device_->EndScene();
        if (present)
            device_->Present(nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(device_->Standin().Errors().empty()) << device_->Standin().Errors()[0].text;
        cast_.treeVersion = ObjectTreeVersion(ProcessContext().objects);
        view->Read(device_->Standin(), drawn_, meshDraws_, cast_);
    }
    // The frame pass's listed call sent again from the device state as it is.
    void Send(const FrameDrawPass::MeshDraw& md)
    {
        device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, md.baseVertex, md.minVertex, md.vertexCount,
                                      md.startIndex, md.primitives);
    }
    // The scene ended and presented; then the view reads it.
    void ShowAndRead(FrameView* view)
    {
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(device_->Standin().Errors().empty()) << device_->Standin().Errors()[0].text;
        cast_.treeVersion = ObjectTreeVersion(ProcessContext().objects);
        view->Read(device_->Standin(), drawn_, meshDraws_, cast_);
    }
    // The frame pass's listed calls drawn again from the device state as it
    // is, the scene ended and presented; then the view reads it.
    void DrawListedAgain(FrameView* view)
    {
        for (const FrameDrawPass::MeshDraw& md : meshDraws_)
            Send(md);
        ShowAndRead(view);
    }
    static uint32_t Draws(const FrameView& view, DrawKind kind)
    {
        return view.DrawsByKind()[static_cast<size_t>(kind)];
    }
    // A call of the parts, their vertices written where their owners stand.
    static DrawCall Written(std::vector<Part> parts, uint32_t first = 0, uint32_t minVertex = 0)
    {
        DrawCall c;
        c.parts = std::move(parts);
        c.first = first;
        c.minVertex = minVertex;
        return c;
    }
    // A call of the parts cached, drawn under the first one's owner's matrix.
    static DrawCall Cached(std::vector<Part> parts, float offsetZ = 0)
    {
        DrawCall c;
        c.parts = std::move(parts);
        c.worldSpace = false;
        c.offsetZ = offsetZ;
        return c;
    }

    // The followed car whole (body and wheel in one chunk), a post cached
    // under its owner's matrix and an interface panel.
    std::vector<DrawCall> WholeScene() const
    {
        return {Written({{car_}, {wheel_}}, 12), Cached({{post_}}),
                Written({{panel_, FrameDrawPass::kScreenCamera}}, 40)};
    }

    TestScene scene_;
    CPGameObject *car_ = nullptr, *wheel_ = nullptr, *rival_ = nullptr, *post_ = nullptr, *panel_ = nullptr,
                 *hill_ = nullptr;
    D3DXMATRIX flatten_;
    FrameCast cast_;
    IDirect3DVertexBuffer9* vertices_ = nullptr;
    IDirect3DIndexBuffer9* indices_ = nullptr;
    uint32_t startIndex_ = 0;
    std::vector<FrameDrawPass::Drawn> drawn_;
    std::vector<FrameDrawPass::MeshDraw> meshDraws_;
};
