// The level tree over 5,000 placed objects of a 3,000 x 3,000 level (unit
// boxes, twelve materials, one in ten dynamic):
// - ray tests of 50 units at car height through the tree against asking
//   every object in turn; the answers are checked equal before timing;
// - drawing through the tree (the chase camera's view, its far plane at the
//   view distance, inside the level; what it finds is queued too) against
//   testing every object's box against the frustum, the least a flat list
//   must do before it queues anything.
#include "PCamera.h"
#include "PEffect.h"
#include "PEngineSettings.h"
#include "PGameObject.h"
#include "PLauncherContext.h"
#include "PLevelBranch.h"
#include "PProcessState.h"
#include "PRayQuery.h"
#include "PRender.h"
#include "PRenderObject.h"
#include "PRenderQueue.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Ray {
    Vector3 origin, direction;
};

struct Level {
    static constexpr int kObjects = 5000;
    static constexpr float kSize = 3000.0f; // a level's width and depth

    Level()
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(0.0f, kSize), angle(0.0f, 6.2831853f);
        if (FAILED(d3d_standin::CreateDevice({}, &device)))
            std::abort();
        process.AtEnd(StatePart::kDevice, [d = device] { d->Release(); });
        render = process.Provide(StatePart::kRenderer,
                                 std::make_unique<PRender>(process.Context(), process.Context(), device),
                                 FileRender);
        // The chase camera's main view: far plane at the view distance.
        camera.eye = {1300, 1400, 3};
        camera.target = {1400, 1450, 2};
        camera.farPlane = static_cast<float>(ProcessContext().settings.ViewDistance);
        camera.viewDirty = camera.projectionDirty = 1;
        camera.Update();
        ProcessContext().viewCamera = &camera;
        for (int i = 0; i < 12; ++i)
            materials.push_back(std::make_unique<CPMaterial>(ProcessContext().objects, render, i,
                                                             CPObjectRef(), CPObjectRef()));
        for (int i = 0; i < kObjects; ++i) {
            auto object = std::make_unique<CPGameObject>(ProcessContext().objects, "o" + std::to_string(i));
            object->SetBoundingBox(CPBoundingBox({0, 0, 0}, {1, 1, 1}));
            object->GetPartBoxes().push_back(CPBoundingBox({0, 0, 0}, {1, 1, 1}));
            object->SetPosition({pos(rng), pos(rng), 1.0f});
            object->SetPassMark(i % 10 != 0);
            object->SetShadowCaster(false);
            auto mesh = std::make_unique<CPRenderObject>(ProcessContext(), ProcessContext(), object.get());
            mesh->SetMaterial(materials[i % materials.size()].get());
            object->SetRenderObject(std::move(mesh), kRenderMesh);
            object->UpdateTransform();
            refs.emplace_back(object.get());
            objects.push_back(std::move(object));
        }
        tree.Build(refs);
        tree.Split(0);
        for (int i = 0; i < 256; ++i) {
            const float a = angle(rng);
            rays.push_back({{pos(rng), pos(rng), 1.0f}, {std::cos(a), std::sin(a), 0.0f}});
        }
        for (const Ray& r : rays)
            if (TreeHit(r) != EachHit(r))
                std::abort();
        if (Drawn() == 0 || Drawn() >= static_cast<size_t>(kObjects / 10))
            std::abort();
    }

    // The objects the tree queued in one frame.
    size_t Drawn()
    {
        PRenderQueue& queue = *render->RenderQueue();
        queue.BeginFrame();
        tree.Render(camera, &camera);
        size_t n = 0;
        for (const auto& [material, block] : queue.GetFrameBlocks())
            n += block->GetObjects().size();
        return n;
    }

    static RayQuery Query(const Ray& r)
    {
        RayQuery q;
        q.origin = r.origin;
        q.direction = r.direction;
        q.length = 50.0f;
        return q;
    }
    const CPObject* TreeHit(const Ray& r)
    {
        RayQuery q = Query(r);
        tree.IntersectRay(q);
        return q.hitObject.Get();
    }
    const CPObject* EachHit(const Ray& r)
    {
        RayQuery q = Query(r);
        for (const auto& object : objects)
            object->IntersectRay(q);
        return q.hitObject.Get();
    }

    // The renderer and the device end with it, after the level's objects.
    ProcessState process;
    IDirect3DDevice9* device = nullptr;
    PRender* render = nullptr;
    CPPerspectiveCamera camera{ProcessContext()};
    std::vector<std::unique_ptr<CPMaterial>> materials;
    std::vector<std::unique_ptr<CPGameObject>> objects;
    std::vector<CPObjectRef> refs;
    std::vector<Ray> rays;
    CPLevelBranch tree{process.Context()};
};

Level& GetLevel()
{
    static Level level;
    return level;
}

void BM_RayEachObject(benchmark::State& state)
{
    Level& level = GetLevel();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(level.EachHit(level.rays[i++ % level.rays.size()]));
}
BENCHMARK(BM_RayEachObject);

void BM_RayLevelTree(benchmark::State& state)
{
    Level& level = GetLevel();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(level.TreeHit(level.rays[i++ % level.rays.size()]));
}
BENCHMARK(BM_RayLevelTree);

void BM_FrustumEachObject(benchmark::State& state)
{
    Level& level = GetLevel();
    for (auto _ : state) {
        int visible = 0;
        for (const auto& object : level.objects) {
            const PAxisBox& box = object->GetBounds();
            visible += level.camera.IsBoxVisible(box.minimum, box.maximum);
        }
        benchmark::DoNotOptimize(visible);
    }
}
BENCHMARK(BM_FrustumEachObject);

void BM_RenderLevelTree(benchmark::State& state)
{
    Level& level = GetLevel();
    PRenderQueue& queue = *level.render->RenderQueue();
    for (auto _ : state) {
        queue.BeginFrame();
        level.tree.Render(level.camera, &level.camera);
    }
    state.counters["queued"] = static_cast<double>(level.Drawn());
}
BENCHMARK(BM_RenderLevelTree);

} // namespace
