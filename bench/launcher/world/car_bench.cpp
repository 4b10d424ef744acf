// One physics frame (two 1/60 s steps) of 1, 6 and 26 cars standing on a
// 50,000-triangle road on the Bullet kit. The "budget" counter is the frame's
// share of the 33.3 ms of a 30 fps frame.
#include "PCar.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPhysicWorld.h"
#include "PProcessState.h"
#include "ne_bullet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Race builds a CPPhysicWorld on the Bullet kit, fills its terrain grid with a generated road and
// creates the given number of cars, each a box body with four wheel children. It then runs 30
// warm-up frames before timing starts. Frame advances the frame counter and makes one call to the
// world's Update, and BM_PhysicsFrame times only that call with steady_clock. kFrameBudget is the
// 30 fps frame in seconds, the divisor for budget_percent.
constexpr double kFrameBudget = 1.0 / 30.0;

struct Race {
    explicit Race(int cars)
    {
        world = std::make_unique<CPPhysicWorld>(ProcessContext(), ne_bullet::Kit());
        // 125 x 200 quads of 2 x 2 units: 50,000 triangles, gently waved.
        const int nx = 125, ny = 200;
        std::vector<float> v;
        std::vector<uint16_t> idx;
        for (int y = 0; y <= ny; ++y)
            for (int x = 0; x <= nx; ++x)
                v.insert(v.end(), {2.0f * x, 2.0f * y, 0.05f * ((x + y) % 5)});
        for (int y = 0; y < ny; ++y)
            for (int x = 0; x < nx; ++x) {
                // The indices are 16-bit; the largest, 200 * 126 + 125 = 25,325, fits.
                const auto a = static_cast<uint16_t>(y * (nx + 1) + x);
                const auto b = static_cast<uint16_t>(a + 1), c = static_cast<uint16_t>(a + nx + 1),
                           d = static_cast<uint16_t>(a + nx + 2);
                // Each quad is split along its a-d diagonal into triangles a-b-d and a-d-c.
                idx.insert(idx.end(), {a, b, d, a, d, c});
            }
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        world->BuildTerrainGrid(v.data(), v.size() / 3, 12, idx.data(), idx.size(), identity);
        world->CreateSimulator();
        ProcessContext().objects.massScale = 1;
        const float wheelAt[4][2] = {{1, -1.5f}, {-1, -1.5f}, {1, 1.5f}, {-1, 1.5f}};
        for (int i = 0; i < cars; ++i) {
            auto owner = std::make_unique<CPGameObject>(ProcessContext().objects, "car" + std::to_string(i));
            // Cars stand in rows of 13, 8 units apart; car 25 sits at x = 106, y = 340.
            owner->GetPositionRef() = {10.0f + 8.0f * (i % 13), 350.0f - 10.0f * (i / 13), 1.5f};
            auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, owner.get());
            data->SetBoxInertia(2, 1, 4, 10);
            data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 10);
            owner->SetPhysicData(std::move(data));
            for (int w = 0; w < 4; ++w) {
                auto wheel =
                    std::make_unique<CPGameObject>(ProcessContext().objects, "w" + std::to_string(w));
                // Wheel positions are offsets from the owning car: x = ±1, y = ±1.5.
                wheel->GetPositionRef() = {wheelAt[w][0], wheelAt[w][1], 0};
                owner->AddChild(wheel.get());
                // The wheel objects are owned here, since AddChild receives only a raw pointer.
                wheels.push_back(std::move(wheel));
            }
            world->AddCar(owner.get());
            world->AddObject(owner.get(), true, 1);
            world->CreateCar(owner.get(), false);
            dynamic_cast<CPCar*>(owner->GetCar().Get())
                ->SetControls(0.0f, i % 2 ? 0.1f : -0.1f); // resting on the road: it stays under them
            cars_.push_back(std::move(owner));
        }
        ProcessContext().clocks.frameTime = 1.0f / 30;
        // The warm-up frames run untimed, so the benchmark measures cars that have already
        // settled.
        for (int i = 0; i < 30; ++i)
            Frame();
    }

    void Frame()
    {
        ++ProcessContext().clocks.frameCounter;
        world->Update();
    }

    // The cars are made in its context; nothing is filed there.
    ProcessState process;
    std::unique_ptr<CPPhysicWorld> world;
    std::vector<std::unique_ptr<CPGameObject>> wheels;
    std::vector<std::unique_ptr<CPGameObject>> cars_;
};

void BM_PhysicsFrame(benchmark::State& state)
{
    Race race(static_cast<int>(state.range(0)));
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        race.Frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
    }
    // Averages the seconds per frame against the budget: 10 ms a frame reads as 30 percent.
    state.counters["budget_percent"] = 100.0 * seconds / static_cast<double>(frames) / kFrameBudget;
}
// One run per car count, so range(0) is 1, 6 or 26.
BENCHMARK(BM_PhysicsFrame)->Arg(1)->Arg(6)->Arg(26)->Unit(benchmark::kMicrosecond);

} // namespace
