// Matrix products and segment-against-box tests, each beside a naive scalar
// loop that does the same work, so that the figures read as ratios.
#include "PBoundingBox.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

// Items per pass in every benchmark below.
constexpr int kCount = 1024;

// A seed fixes the values, so the library and naive products multiply the same pairs.
std::vector<D3DXMATRIX> RandomMatrices(unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<D3DXMATRIX> v(kCount);
    for (auto& m : v)
        for (auto& row : m.m)
            for (auto& e : row)
                e = d(rng);
    return v;
}

// direction is normalized; length is the reach along it.
struct Segment {
    D3DXVECTOR3 origin, direction;
    float length;
};

// Segments from a shell around the origin towards points near the unit box,
// so that about half of them hit.
std::vector<Segment> RandomSegments()
{
    // Every segment benchmark uses this fixed seed, so all four see the same 1,024 segments and
    // their hits counters can be compared.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<Segment> v(kCount);
    for (auto& s : v) {
        D3DXVECTOR3 from(d(rng), d(rng), d(rng)), to(d(rng) * 1.6f, d(rng) * 1.6f, d(rng) * 1.6f);
        D3DXVec3Normalize(&from, &from);
        // The start lies on a sphere of radius 6, outside the box of half-diagonal √3; the target
        // is drawn from [−1.6, 1.6] on each axis.
        from *= 6.0f;
        D3DXVECTOR3 dir = to - from;
        D3DXVec3Normalize(&dir, &dir);
        // d + 1 lies in [0, 2], so the length lies in [4, 12].
        s = {from, dir, 4.0f + 4.0f * (d(rng) + 1.0f)};
    }
    return v;
}

void BM_MatrixMultiply(benchmark::State& state)
{
    const auto a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<D3DXMATRIX> out(kCount);
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i)
            D3DXMatrixMultiply(&out[i], &a[i], &b[i]);
        // Keeps the stored products from being optimized away.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MatrixMultiply);

void BM_MatrixMultiplyNaive(benchmark::State& state)
{
    const auto a = RandomMatrices(1), b = RandomMatrices(2);
    std::vector<D3DXMATRIX> out(kCount);
    for (auto _ : state) {
        for (int n = 0; n < kCount; ++n)
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    // Element (i, j) is row i of a[n] dotted with column j of b[n].
                    float sum = 0;
                    for (int k = 0; k < 4; ++k)
                        sum += a[n].m[i][k] * b[n].m[k][j];
                    out[n].m[i][j] = sum;
                }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MatrixMultiplyNaive);

void BM_AxisBoxSegment(benchmark::State& state)
{
    const PAxisBox box = [] {
        PAxisBox b;
        b.minimum = D3DXVECTOR3(-1, -1, -1);
        b.maximum = D3DXVECTOR3(1, 1, 1);
        b.UpdateCentre();
        return b;
    }();
    const auto segs = RandomSegments();
    int hits = 0;
    for (auto _ : state) {
        // Reset each pass, so the counter reports one pass's hits.
        hits = 0;
        for (const auto& s : segs)
            hits += box.IntersectsRay(s.origin, s.direction, s.length);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AxisBoxSegment);

// Slab clipping: narrow the parameter range [0, length] axis by axis.
void BM_AxisBoxSegmentNaive(benchmark::State& state)
{
    const float lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    const auto segs = RandomSegments();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& s : segs) {
            const float o[3] = {s.origin.x, s.origin.y, s.origin.z};
            const float v[3] = {s.direction.x, s.direction.y, s.direction.z};
            // The segment as the parameter range [0, length] along direction.
            float t0 = 0, t1 = s.length;
            bool meets = true;
            for (int k = 0; k < 3 && meets; ++k) {
                // Parallel to this axis: it meets only if the origin already lies within the slab.
                if (v[k] == 0) {
                    meets = o[k] >= lo[k] && o[k] <= hi[k];
                    continue;
                }
                // Entry and exit parameters of this slab: origin −6 with direction 0.8 gives 6.25
                // and 8.75. The swap handles negative directions.
                float a = (lo[k] - o[k]) / v[k], b = (hi[k] - o[k]) / v[k];
                if (a > b)
                    std::swap(a, b);
                t0 = std::max(t0, a);
                t1 = std::min(t1, b);
                // Once the range is empty the loop stops and the segment misses.
                meets = t0 <= t1;
            }
            hits += meets;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_AxisBoxSegmentNaive);

CPBoundingBox TurnedBox()
{
    // A unit box from 0 to 1, turned 0.4 radians about (1, 2, 3); its planes are recomputed after
    // the world matrix is set, and the naive test reads them through GetPlane.
    CPBoundingBox box({0, 0, 0}, {1, 1, 1});
    D3DXMATRIX r;
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&r, &axis, 0.4f);
    box.SetWorldMatrix(r);
    box.RecomputePlanes();
    return box;
}

void BM_OrientedBoxSegment(benchmark::State& state)
{
    const CPBoundingBox box = TurnedBox();
    const auto segs = RandomSegments();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& s : segs) {
            // The length is passed in a variable, so the call may write back to it; the plane
            // out-argument is not read.
            float d = s.length;
            D3DXPLANE plane;
            hits += box.IntersectSegment(s.origin, s.direction, d, plane);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_OrientedBoxSegment);

// The same answer by brute force: the nearest face plane met within the
// length whose hit point lies inside the other five planes.
void BM_OrientedBoxSegmentNaive(benchmark::State& state)
{
    const CPBoundingBox box = TurnedBox();
    const auto segs = RandomSegments();
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& s : segs) {
            // An origin on the inner side of all six planes counts as a hit without any face
            // search.
            bool inside = true;
            for (int f = 0; f < 6; ++f)
                inside = inside && D3DXPlaneDotCoord(&box.GetPlane(f), &s.origin) <= 0;
            float best = s.length;
            bool hit = inside;
            for (int f = 0; f < 6 && !inside; ++f) {
                const float t = RayPlaneDistance(s.origin, s.direction, box.GetPlane(f));
                // Faces met behind the origin or no nearer than the best hit so far are skipped.
                if (!(t >= 0 && t < best))
                    continue;
                const D3DXVECTOR3 h = s.origin + s.direction * t;
                bool onFace = true;
                for (int g = 0; g < 6; ++g) {
                    const D3DXPLANE& p = box.GetPlane(g);
                    // The hit point must lie inside the other five planes, with a tolerance of
                    // 1e-4·|d| so points on edges are not lost to rounding.
                    onFace = onFace && (g == f || D3DXPlaneDotCoord(&p, &h) <= 1e-4f * std::fabs(p.d));
                }
                // A nearer valid face shortens best, so later faces must beat it.
                if (onFace) {
                    best = t;
                    hit = true;
                }
            }
            hits += hit;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_OrientedBoxSegmentNaive);

} // namespace
