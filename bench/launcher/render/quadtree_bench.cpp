// Culling a level of 10,000 static objects on a 2,000 x 2,000 ground with the
// scene quadtree at depth 4 against testing every object's box against the
// view distance and the frustum. Both queue what they find visible: the tree
// whole leaves (its count is the larger), the scan single objects.
#include "PCamera.h"
#include "PEffect.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PLauncherContext.h"
#include "PProcessState.h"
#include "PQuadTree.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kObjects = 10000;

struct Scene {
    // The renderer and the device end with it, after the scene's objects.
    ProcessState process;
    IDirect3DDevice9* device = nullptr;
    PRender* render = nullptr;
    CPPerspectiveCamera camera{ProcessContext()};
    // Made before the renderer.
    CPMaterial material{ProcessContext().objects, render, 0, {}, {}};
    std::vector<std::unique_ptr<CPGameObject>> objects;
    std::vector<CPObjectRef> refs;
    PQuadTreeNode root;

    Scene()
    {
        if (FAILED(d3d_standin::CreateDevice({}, &device)))
            std::abort();
        process.AtEnd(StatePart::kDevice, [d = device] { d->Release(); });
        render = process.Provide(StatePart::kRenderer,
                                 std::make_unique<PRender>(process.Context(), process.Context(), device),
                                 FileRender);
        camera.eye = {100, 50, 5};
        camera.target = {300, 150, 0};
        camera.farPlane = 1000.0f;
        camera.viewDirty = camera.projectionDirty = 1;
        camera.Update();
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(-999.0f, 999.0f);
        for (int i = 0; i < kObjects; ++i) {
            auto& o = objects.emplace_back(std::make_unique<CPGameObject>(ProcessContext().objects, "o"));
            auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), o.get());
            mesh->GetVertexList().resize(3);
            mesh->GetIndexList() = {0, 1, 2};
            mesh->SetMaterial(&material);
            o->SetRenderObject(std::move(mesh), kRenderMesh);
            o->SetBoundingBox(CPBoundingBox({0, 0, 0}, {2, 2, 3}));
            o->SetPosition({pos(rng), pos(rng), 0});
            o->UpdateTransform();
            refs.emplace_back(o.get());
        }
        ProcessContext().quadTreeDepthLimit = 4;
        root.SetBounds({0, 0, 0}, {1000, 1000, 50});
        root.Build(refs, 0, ProcessContext().quadTreeDepthLimit);
        if (Linear() == 0 || Tree() == 0)
            std::abort();
    }

    // Every object whose box centre is nearer than the view distance and
    // whose box the camera sees.
    size_t Linear()
    {
        PRenderQueue& queue = *render->RenderQueue();
        queue.BeginFrame();
        const float reach = static_cast<float>(ProcessContext().settings.ViewDistance);
        for (const auto& o : objects) {
            const PAxisBox& b = o->GetBounds();
            const D3DXVECTOR3 d = camera.eye - b.centre;
            if (d.x * d.x + d.y * d.y + d.z * d.z < reach * reach &&
                camera.IsBoxVisible(b.minimum, b.maximum))
                queue.AddObjectTree(o.get());
        }
        return Queued();
    }
    size_t Tree()
    {
        render->RenderQueue()->BeginFrame();
        root.Render(&camera, render);
        return Queued();
    }
    size_t Queued() const
    {
        const CPIVBlock* block = render->RenderQueue()->FindBlock(&material);
        return block ? block->GetObjects().size() : 0;
    }
};

Scene& GetScene()
{
    static Scene scene;
    return scene;
}

void BM_LinearBoxScan(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Linear());
    state.counters["queued"] = static_cast<double>(s.Queued());
}
BENCHMARK(BM_LinearBoxScan);

void BM_QuadTreeDepth4(benchmark::State& state)
{
    Scene& s = GetScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Tree());
    state.counters["queued"] = static_cast<double>(s.Queued());
}
BENCHMARK(BM_QuadTreeDepth4);

} // namespace
