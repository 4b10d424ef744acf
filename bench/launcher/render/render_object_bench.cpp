// A 10,000-vertex mesh: writing it unmoved without effects against memcpy of
// the same vertex and index bytes, and its world update after a move against
// the geometry library's coordinate and normal array transforms over the same
// vertices.
#include "PGameObject.h"
#include "PLauncherContext.h"
#include "PRenderObject.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A 100 by 100 grid: x = i % 100 and y = i / 100. The index loop gives 9,998 strip triangles, or
// 29,994 indices, all within uint16_t.
constexpr int kVertices = 10000;

// The owner ends up owning the render object, and mesh is a raw pointer into it. vertexDst and
// indexDst are the destinations written by the copy, write and transform benchmarks.
struct Scene {
    CPGameObject owner{ProcessContext().objects, "mesh"};
    CPRenderObject* mesh = nullptr;
    std::vector<MeshVertex> vertexDst = std::vector<MeshVertex>(kVertices);
    std::vector<uint16_t> indexDst;
    Scene()
    {
        // mesh is taken before ro is handed to the owner, and later code reaches the render object
        // only through it.
        auto ro = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), &owner);
        mesh = ro.get();
        auto& local = mesh->GetVertexList();
        for (int i = 0; i < kVertices; ++i) {
            MeshVertex v;
            v.x = static_cast<float>(i % 100);
            v.y = static_cast<float>(i / 100);
            v.z = 1.0f;
            v.nz = 1.0f;
            v.diffuse = 0xFFFFFFFFu;
            local.push_back(v);
        }
        for (int i = 0; i + 2 < kVertices; ++i)
            for (int k = 0; k < 3; ++k)
                mesh->GetIndexList().push_back(static_cast<uint16_t>(i + k));
        // The source list is a copy of the local list. The memcpy benchmark reads from this copy.
        mesh->GetSourceVertexList() = local;
        // Sized to the 29,994 indices so that WriteGeometry and memcpy have room for all of them.
        indexDst.resize(mesh->GetIndexList().size());
        owner.SetRenderObject(std::move(ro), kRenderMesh);
        // (0, 0, sin 22.5°, cos 22.5°) is a 45° rotation about z. Together with the move to (5, 6,
        // 7), UpdateTransform sets the world matrix before any benchmark reads it.
        D3DXQUATERNION q(0.0f, 0.0f, 0.38268343f, 0.9238795f);
        owner.SetRotation(q);
        owner.SetPosition({5, 6, 7});
        owner.UpdateTransform();
    }
};

// A function-local static, built once and shared by all four benchmarks.
Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void BM_MemcpyVerticesAndIndices(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state) {
        // Copies 10,000 × sizeof(MeshVertex) bytes of vertices and 2 × 29,994 bytes of indices.
        // ClobberMemory keeps these copies from being dropped.
        std::memcpy(s.vertexDst.data(), s.mesh->GetSourceVertexList().data(), sizeof(MeshVertex) * kVertices);
        std::memcpy(s.indexDst.data(), s.mesh->GetIndexList().data(), sizeof(uint16_t) * s.indexDst.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MemcpyVerticesAndIndices);

void BM_WriteGeometryUnmoved(benchmark::State& state)
{
    Scene& s = GetScene();
    // Clears the owner's world-changed flag before timing, so every WriteGeometry call sees it
    // false.
    s.owner.SetWorldChanged(false);
    for (auto _ : state) {
        s.mesh->WriteGeometry(s.vertexDst.data(), s.indexDst.data(), 0, 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteGeometryUnmoved);

void BM_TransformCoordAndNormalArrays(benchmark::State& state)
{
    Scene& s = GetScene();
    const MeshVertex* src = s.mesh->GetVertexList().data();
    MeshVertex* dst = s.vertexDst.data();
    const D3DXMATRIX& m = s.owner.GetWorldMatrix();
    for (auto _ : state) {
        // A stride of sizeof(MeshVertex) reads x, y, z of each vertex as one D3DXVECTOR3. The
        // normal pass does the same from nx, and leaves out the translation.
        D3DXVec3TransformCoordArray(reinterpret_cast<D3DXVECTOR3*>(&dst->x), sizeof(MeshVertex),
                                    reinterpret_cast<const D3DXVECTOR3*>(&src->x), sizeof(MeshVertex), &m,
                                    kVertices);
        D3DXVec3TransformNormalArray(reinterpret_cast<D3DXVECTOR3*>(&dst->nx), sizeof(MeshVertex),
                                     reinterpret_cast<const D3DXVECTOR3*>(&src->nx), sizeof(MeshVertex), &m,
                                     kVertices);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TransformCoordAndNormalArrays);

void BM_WorldUpdateAfterMove(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state) {
        s.mesh->UpdateWorldVertices();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WorldUpdateAfterMove);

} // namespace
