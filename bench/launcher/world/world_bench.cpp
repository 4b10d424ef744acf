// The game world's ground and path searches, each beside the plain scan that
// answers the same question, so that the figures read as ratios.
#include "PLauncherContext.h"
#include "PPhysicWorld.h"
#include "PResourceFile.h"
#include "PSpline.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Rows of road, 3 x 120 quads each (720 triangles), side by side in y, for up
// to 50,000 triangles; larger terrains (16-bit indices) repeat the triangles
// over the same vertices, so the grid's size stays and only the filing grows.
struct Terrain {
    std::vector<float> positions;
    std::vector<uint16_t> indices;
};

Terrain MakeTerrain(int triangles)
{
    Terrain t;
    const int rows = std::min((triangles + 719) / 720, 70);
    std::vector<float> pos;
    std::vector<uint32_t> idx;
    for (int r = 0; r < rows; ++r) {
        const uint32_t base = static_cast<uint32_t>(pos.size() / 3);
        for (int i = 0; i <= 120; ++i)
            for (int j = 0; j <= 3; ++j)
                pos.insert(pos.end(), {4.0f * i, 16.0f * r + 4.0f * j, 0.05f * (i % 7)});
        for (int i = 0; i < 120; ++i)
            for (int j = 0; j < 3; ++j) {
                const uint32_t a = base + i * 4 + j, b = a + 4, c = a + 5, d = a + 1;
                idx.insert(idx.end(), {a, b, c, a, c, d});
            }
    }
    t.positions = pos;
    while (t.indices.size() < static_cast<size_t>(triangles) * 3)
        for (uint32_t i : idx)
            t.indices.push_back(static_cast<uint16_t>(i));
    t.indices.resize(static_cast<size_t>(triangles) * 3);
    return t;
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

} // namespace

// 50,000 triangles over 65,535 vertices at most: rows of the road side by side.
static void BM_TerrainQuery(benchmark::State& state)
{
    const Terrain t = MakeTerrain(50000);
    LauncherContext parts; // the grid reads none of them
    CPPhysicWorld world(parts);
    world.BuildTerrainGrid(t.positions.data(), t.positions.size() / 3, 12, t.indices.data(), t.indices.size(),
                           Identity());
    PhysicGroundList out;
    float x = 0;
    for (auto _ : state) {
        const neV3 lo{x, 100, 0, 0}, hi{x + 5, 102, 2, 0};
        const neTriangle* tri;
        const neV3* v;
        int32_t count, total;
        world.QueryTerrainTriangles(lo, hi, out, tri, v, count, total);
        benchmark::DoNotOptimize(count);
        x = x > 400 ? 0 : x + 3.7f;
    }
}
BENCHMARK(BM_TerrainQuery);

// The same question answered by testing every triangle's 2D box.
static void BM_TerrainScanEveryTriangle(benchmark::State& state)
{
    const Terrain t = MakeTerrain(50000);
    const auto* p = t.positions.data();
    std::vector<int32_t> out;
    out.reserve(1000);
    float x = 0;
    for (auto _ : state) {
        out.clear();
        const float lx = x - 4, hx = x + 9, ly = 96, hy = 106;
        for (size_t k = 0; k + 2 < t.indices.size(); k += 3) {
            const float* a = p + 3 * t.indices[k];
            const float* b = p + 3 * t.indices[k + 1];
            const float* c = p + 3 * t.indices[k + 2];
            const float minx = std::fmin(a[0], std::fmin(b[0], c[0])),
                        maxx = std::fmax(a[0], std::fmax(b[0], c[0]));
            const float miny = std::fmin(a[1], std::fmin(b[1], c[1])),
                        maxy = std::fmax(a[1], std::fmax(b[1], c[1]));
            if (maxx >= lx && minx <= hx && maxy >= ly && miny <= hy && out.size() < 999)
                out.push_back(static_cast<int32_t>(k / 3));
        }
        benchmark::DoNotOptimize(out.data());
        x = x > 400 ? 0 : x + 3.7f;
    }
}
BENCHMARK(BM_TerrainScanEveryTriangle);

// Building the grid is linear in the triangles: 50,000 against 200,000.
static void BM_TerrainBuild(benchmark::State& state)
{
    const Terrain t = MakeTerrain(static_cast<int>(state.range(0)));
    LauncherContext parts; // the grid reads none of them
    for (auto _ : state) {
        CPPhysicWorld world(parts);
        benchmark::DoNotOptimize(world.BuildTerrainGrid(t.positions.data(), t.positions.size() / 3, 12,
                                                        t.indices.data(), t.indices.size(), Identity()));
    }
    state.counters["triangles"] = static_cast<double>(t.indices.size() / 3);
}
BENCHMARK(BM_TerrainBuild)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

namespace {

// A ring of about 1,000 nodes: a 100-sided polygon of straight segments.
std::vector<uint8_t> RingPath()
{
    std::vector<uint8_t> b;
    auto put = [&](const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    };
    const int32_t len = 6, closed = 1, count = 100;
    put(&len, 4);
    put("c_path", 6);
    put(&closed, 4);
    put(&count, 4);
    const float r = 1857.0f; // 100 sides of about 116.7: 105 measured each
    for (int i = 0; i < count; ++i) {
        const float a0 = 6.2831853f * i / count, a1 = 6.2831853f * (i + 1) / count;
        const Vector3 p0(r * std::cos(a0), r * std::sin(a0), 0), p3(r * std::cos(a1), r * std::sin(a1), 0);
        const Vector3 c1 = p0 + (p3 - p0) * (1.0f / 3), c2 = p0 + (p3 - p0) * (2.0f / 3);
        for (const Vector3& v : {p0, p3, c1, c2})
            put(&v, 12);
    }
    return b;
}

void ReadRing(CPSpline& spline)
{
    const std::vector<uint8_t> bytes = RingPath();
    CPResourceFile file(ProcessContext().files, "ring", false);
    file.SetData(bytes.data(), bytes.size());
    spline.Read(file, ProcessContext(), ProcessContext());
}

} // namespace

// A car moving along the ring, searched from the node found the frame before.
static void BM_FindNodeAngleFromHint(benchmark::State& state)
{
    CPSpline spline(ProcessContext().objects);
    ReadRing(spline);
    const auto& nodes = spline.GetNodes();
    const size_t ring = nodes.size() - 1;
    CPLine* cursor = spline.GetFirstNode();
    size_t k = 0;
    for (auto _ : state) {
        float radius = 20;
        benchmark::DoNotOptimize(spline.FindNodeAngle(nodes[k]->centre, radius, 0, cursor));
        k = (k + 1) % ring;
    }
    state.counters["nodes"] = static_cast<double>(ring);
}
BENCHMARK(BM_FindNodeAngleFromHint);

static void BM_FindNodeScanEveryNode(benchmark::State& state)
{
    CPSpline spline(ProcessContext().objects);
    ReadRing(spline);
    const auto& nodes = spline.GetNodes();
    const size_t ring = nodes.size() - 1;
    size_t k = 0;
    for (auto _ : state) {
        float best = 1e30f;
        const CPLine* found = nullptr;
        for (size_t i = 0; i < ring; ++i)
            if (CPSpline::CheckNodeDistance(nodes[k]->centre, nodes[i].get(), best))
                found = nodes[i].get();
        benchmark::DoNotOptimize(found);
        k = (k + 1) % ring;
    }
}
BENCHMARK(BM_FindNodeScanEveryNode);
