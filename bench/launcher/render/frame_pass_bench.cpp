// Queueing and drawing 5,000 moving meshes of 12 vertices in ten materials
// through the render queue and the frame pass (on the headless device, which
// checks and digests every draw) against writing the same meshes' geometry
// one after another into plain memory.
#include "PCamera.h"
#include "PEffect.h"
#include "PGameObject.h"
#include "PProcessState.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// 5000 objects of 12 vertices give 60,000 vertices, under the 65,536 a 16-bit index can reach.
constexpr int kObjects = 5000;
constexpr int kVertices = 12;
constexpr int kMaterials = 10;

struct Scene {
    // The renderer and the device end with it, after the scene's objects.
    ProcessState process;
    IDirect3DDevice9* device = nullptr;
    PRender* render = nullptr;
    CPPerspectiveCamera camera{ProcessContext()};
    std::vector<std::unique_ptr<CPMaterial>> materials;
    std::vector<std::unique_ptr<CPGameObject>> objects;
    // Sized for every object's vertices written one after another: 60,000.
    std::vector<MeshVertex> vertexDst = std::vector<MeshVertex>(kObjects * kVertices);
    // Each mesh is a fan of 10 triangles, 30 indices, so 5000 meshes need 150,000.
    std::vector<uint16_t> indexDst = std::vector<uint16_t>(kObjects * (kVertices - 2) * 3);

    Scene()
    {
        // The headless device; without it the scene cannot be built, so the run aborts.
        if (FAILED(d3d_standin::CreateDevice({}, &device)))
            std::abort();
        // The process releases the device at its end, not the scene's destructor.
        process.AtEnd(StatePart::kDevice, [d = device] { d->Release(); });
        // The process owns the renderer; render is only a pointer to it.
        render = process.Provide(StatePart::kRenderer,
                                 std::make_unique<PRender>(process.Context(), process.Context(), device),
                                 FileRender);
        render->SetDefaultStates();
        camera.eye = {0, -50, 20};
        camera.target = {0, 0, 0};
        // Marking both dirty makes the camera recompute its view and projection.
        camera.viewDirty = camera.projectionDirty = 1;
        render->SetCamera(16, &camera);
        // Object i takes material i % 10, so each material carries 500 objects.
        for (int m = 0; m < kMaterials; ++m)
            materials.push_back(std::make_unique<CPMaterial>(ProcessContext().objects, render, m,
                                                             CPObjectRef(), CPObjectRef()));
        for (int i = 0; i < kObjects; ++i) {
            auto& o = objects.emplace_back(std::make_unique<CPGameObject>(ProcessContext().objects, "o"));
            auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), o.get());
            // The vertices form a 4 x 3 grid facing +z; vertex 5, for example, sits at x = 1, y =
            // 1.
            for (int v = 0; v < kVertices; ++v) {
                MeshVertex mv;
                mv.x = static_cast<float>(v % 4);
                mv.y = static_cast<float>(v / 4);
                mv.nz = 1.0f;
                mesh->GetVertexList().push_back(mv);
            }
            // Fans from vertex 0: triangles (0, v, v + 1) for v = 1 to 10.
            for (int v = 1; v + 1 < kVertices; ++v)
                mesh->GetIndexList().insert(mesh->GetIndexList().end(),
                                            {0, static_cast<uint16_t>(v), static_cast<uint16_t>(v + 1)});
            // The source list starts as a copy of the drawn vertices.
            mesh->GetSourceVertexList() = mesh->GetVertexList();
            mesh->SetMaterial(materials[static_cast<size_t>(i % kMaterials)].get());
            o->SetRenderObject(std::move(mesh), kRenderMesh);
        }
    }
    // Every object moves each frame, so both sides carry its vertices again.
    void Move(int frame)
    {
        // Objects sit on a grid 100 wide, and z flips between 0 and 1 with the frame's parity, so
        // every transform changes every frame; object 250 sits at (50, 2, frame % 2).
        for (size_t i = 0; i < objects.size(); ++i) {
            objects[i]->SetPosition(
                {static_cast<float>(i % 100), static_cast<float>(i / 100), static_cast<float>(frame % 2)});
            objects[i]->UpdateTransform();
        }
    }
};

// The function-local static builds the scene on first use only, shared by both benchmarks.
Scene& GetScene()
{
    static Scene scene;
    return scene;
}

// Writes each object's geometry straight after the previous one's; the base vertex passed is the
// count already written, so object 3 gets 36.
void BM_WriteGeometryIntoMemory(benchmark::State& state)
{
    Scene& s = GetScene();
    int frame = 0;
    for (auto _ : state) {
        s.Move(++frame);
        MeshVertex* v = s.vertexDst.data();
        uint16_t* i = s.indexDst.data();
        for (const auto& o : s.objects) {
            // Goes through CPRenderObject to reach the PRenderable base that writes the geometry.
            auto* r = static_cast<PRenderable*>(static_cast<CPRenderObject*>(o->GetRenderObject()));
            const int nv = r->GetVertexCount();
            const int ni = r->GetIndexCount();
            // The cast to uint16_t holds because the largest base, 59,988, is under 65,536.
            r->WriteGeometry(v, i, static_cast<uint16_t>(v - s.vertexDst.data()), 1);
            v += nv;
            i += ni;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_WriteGeometryIntoMemory);

// Each frame moves the objects, begins a frame, queues every object and renders; a failed
// RenderFrame aborts the run.
void BM_QueueAndDrawFrame(benchmark::State& state)
{
    Scene& s = GetScene();
    PRenderQueue& queue = *s.render->RenderQueue();
    int frame = 0;
    for (auto _ : state) {
        s.Move(++frame);
        s.render->BeginFrame();
        for (const auto& o : s.objects)
            queue.AddObject(o.get());
        if (!s.render->RenderFrame(0.016f))
            std::abort();
        state.PauseTiming();
        // Clearing the device's draw log with timing paused keeps it from growing across
        // iterations without counting the clearing.
        s.device->Standin().ClearLog();
        state.ResumeTiming();
    }
    // The errors the device records are checked once, after timing, and the first is reported.
    if (!s.device->Standin().Errors().empty())
        state.SkipWithError(s.device->Standin().Errors().front().text.c_str());
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_QueueAndDrawFrame);

} // namespace
