// One update of the generic particle kind (motion, ageing, the end test and
// the callback check per live particle) against a plain loop doing the same
// motion and ageing over packed floats, for 10,000 live particles each.
#include "PLauncherContext.h"
#include "PParticleRegistry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr int kParticles = 10000;
constexpr float kDt = 1.0f / 60.0f;

struct Packed {
    float px, py, pz;
    float vx, vy, vz;
    float ax, ay, az;
    float age, lifeTime;
};

void BM_PackedFloats(benchmark::State& state)
{
    std::vector<Packed> particles(kParticles);
    for (int i = 0; i < kParticles; ++i)
        particles[i] = {0, 0, 0, float(i % 7), 1, 5, 0, 0, -9.8f, 0, 1e30f};
    for (auto _ : state) {
        int live = 0;
        for (Packed& p : particles) {
            p.vx += p.ax * kDt;
            p.vy += p.ay * kDt;
            p.vz += p.az * kDt;
            p.px += p.vx * kDt;
            p.py += p.vy * kDt;
            p.pz += p.vz * kDt;
            p.age += kDt;
            live += !(p.age > p.lifeTime);
        }
        benchmark::DoNotOptimize(live);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_PackedFloats);

void BM_GenericKindUpdate(benchmark::State& state)
{
    GenericParticleKind kind{ProcessContext(), ProcessContext()};
    ParticleEmission e;
    e.acceleration = {0, 0, -9.8f};
    e.lifeTime = 1e30f;
    for (int i = 0; i < kParticles; ++i) {
        e.velocity = {float(i % 7), 1, 5};
        kind.AddEmission(e);
    }
    for (auto _ : state) {
        kind.Update(kDt);
        benchmark::ClobberMemory();
    }
    if (kind.GetParticles().size() != kParticles)
        std::abort();
    state.SetItemsProcessed(state.iterations() * kParticles);
}
BENCHMARK(BM_GenericKindUpdate);

} // namespace
