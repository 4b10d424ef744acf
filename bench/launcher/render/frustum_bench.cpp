// The camera's box test (one corner per plane decides) against the loop that
// tries all eight corners of the box on every plane, over the same 10,000
// boxes around a camera; the answers are checked equal before timing.
#include "PCamera.h"
#include "PLauncherContext.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace {

// An axis-aligned box given by its two opposite corners.
struct Box {
    D3DXVECTOR3 min, max;
};

// A box fails only when some plane has none of its eight corners strictly on the positive side; a
// corner lying exactly on a plane counts as outside.
bool AllCorners(const CPPerspectiveCamera& c, const Box& b)
{
    for (const D3DXPLANE& p : c.planes) {
        bool any = false;
        for (int i = 0; i < 8; ++i) {
            // Bits 0, 1 and 2 of i choose max or min on x, y and z, so i = 5 gives (max.x, min.y,
            // max.z).
            const float x = (i & 1) ? b.max.x : b.min.x;
            const float y = (i & 2) ? b.max.y : b.min.y;
            const float z = (i & 4) ? b.max.z : b.min.z;
            if (p.a * x + p.b * y + p.c * z + p.d > 0.0f)
                any = true;
        }
        if (!any)
            return false;
    }
    return true;
}

// One camera and 10,000 boxes, the same on every run because of the fixed seed 7.
struct Scene {
    CPPerspectiveCamera camera{ProcessContext()};
    std::vector<Box> boxes;
    Scene()
    {
        camera.GetEyeRef() = {0, 0, 2};
        camera.GetTargetRef() = {50, 20, 0};
        camera.farPlane = 400.0f;
        camera.viewDirty = camera.projectionDirty = 1;
        // Update runs once here, after the dirty flags are set, so the planes are ready before any
        // test.
        camera.Update();
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-400.0f, 400.0f), size(1.0f, 30.0f);
        for (int i = 0; i < 10000; ++i) {
            // z is scaled by 0.05, so minima lie between -20 and 20, near the ground, while x and
            // y span -400 to 400.
            const D3DXVECTOR3 min{pos(rng), pos(rng), pos(rng) * 0.05f};
            // Each side is 1 to 30 units long.
            boxes.push_back({min, min + D3DXVECTOR3{size(rng), size(rng), size(rng)}});
        }
        // Both tests must agree on every box before timing, or the run aborts.
        for (const Box& b : boxes)
            if (camera.IsBoxVisible(b.min, b.max) != AllCorners(camera, b))
                std::abort();
    }
};

// The function-local static builds the scene on first use only, shared by both benchmarks.
const Scene& GetScene()
{
    static const Scene scene;
    return scene;
}

void BM_AllCornersPerPlane(benchmark::State& state)
{
    const Scene& s = GetScene();
    for (auto _ : state) {
        int visible = 0;
        for (const Box& b : s.boxes)
            visible += AllCorners(s.camera, b);
        benchmark::DoNotOptimize(visible);
    }
    // One item is one box tested: 10,000 per iteration.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.boxes.size()));
}
BENCHMARK(BM_AllCornersPerPlane);

void BM_IsBoxVisible(benchmark::State& state)
{
    const Scene& s = GetScene();
    for (auto _ : state) {
        int visible = 0;
        for (const Box& b : s.boxes)
            visible += s.camera.IsBoxVisible(b.min, b.max);
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(s.boxes.size()));
}
BENCHMARK(BM_IsBoxVisible);

} // namespace
