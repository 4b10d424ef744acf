// One frame of car updates: the user's car (track hints on a 200-unit path)
// and 25 opponents, each tested against 50 entries of the bonus list, on the
// recording physics kit so that only the cars' own work is timed. The
// "budget_percent" counter is the frame's share of the 33.3 ms of a 30 fps
// frame.
#include "PCar.h"
#include "PCommand.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PResourceFile.h"
#include "PScriptObject.h"
#include "PSpline.h"
#include "ne_fake.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

// Race builds a ProcessState with the core, four script objects bound to the command dispatcher,
// game data, a physics world on the recording kit, and a current CPLevel that follows a straight
// path. It then adds 26 CPPlayer cars and 50 bonus entries: the first car is the track-guided
// player car and the rest are opponents. Frame advances the engine clock, updates the player car
// in two 1/60 s steps and updates each opponent once with the frame time. BM_PlayerUpdateFrame
// times Frame alone, then pauses timing while it drains any commands queued for the scripts.
constexpr double kFrameBudget = 1.0 / 30.0;

std::unique_ptr<CPSpline> StraightPath(float length)
{
    // Builds a path resource by hand: the name's length and bytes, a closed flag, a count of 1 and
    // four points. It then reads that resource through CPSpline::Read from an in-memory resource
    // file.
    std::vector<uint8_t> bytes;
    auto put = [&bytes](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);
    };
    const std::string name = "c_path";
    const int32_t size = static_cast<int32_t>(name.size()), closed = 0, count = 1;
    // put copies raw bytes, so the int32 fields go in host byte order.
    put(&size, 4);
    put(name.data(), name.size());
    put(&closed, 4);
    put(&count, 4);
    const Vector3 a(0, 0, 0), b(length, 0, 0);
    // The points are the two ends and the points a third and two thirds along; for length 220
    // those last two sit at x = 73.3 and 146.7.
    const Vector3 points[] = {a, b, a + (b - a) * (1.0f / 3), a + (b - a) * (2.0f / 3)};
    put(points, sizeof points);
    CPResourceFile file(ProcessContext().files, "path", false);
    file.SetData(bytes.data(), bytes.size());
    auto path = std::make_unique<CPSpline>(ProcessContext().objects);
    path->Read(file, ProcessContext(), ProcessContext());
    return path;
}

struct Race {
    Race()
    {
        LauncherContext& context = process.Context();
        ProvideCore(process, process.Context());
        ProcessContext().objects.massScale = 1;
        ProcessContext().clocks.frameTime = 1.0f / 30;
        for (const char* name : {"game_interface", "gamemenu", "main", "jeep"}) {
            scripts.push_back(std::make_unique<ScriptObject>(ProcessContext().objects, name,
                                                             std::vector<std::string>{}, context.commands));
            scripts.back()->Begin();
        }
        game = ProvideGameData(process, StatePart::kGameData, process.Context(), process.Context(),
                               std::make_unique<GameData>(ProcessContext().files));
        world = process.Provide(StatePart::kPhysics, std::make_unique<CPPhysicWorld>(context, ne_fake::Kit()),
                                &LauncherContext::physicWorld);
        world->CreateSimulator();
        level = std::make_unique<CPLevel>(context);
        level->MakeCurrent();
        level->Race().SetRaceStarted(true);
        // The path runs 220 units along x, and the cars span x = 0 to 200.
        path = StraightPath(220.0f);
        level->SetPath(path.get());
        level->Race().SetPathNodeHint(path->GetFirstNode());

        for (int i = 0; i < 26; ++i) {
            auto car = std::make_unique<CPPlayer>(context);
            car->SetBoundingBox(CPBoundingBox({}, {1, 2, 0.5f}));
            // Cars stand 8 units apart in x and cycle through y = 0, 3 and 6.
            car->GetPositionRef() = {8.0f * i, 3.0f * (i % 3), 1.0f};
            auto data = std::make_unique<CPPhysicData>(ProcessContext().objects, car.get());
            data->SetBoxInertia(2, 1, 4, 100);
            data->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 100);
            car->SetPhysicData(std::move(data));
            world->AddObject(car.get(), true, 1);
            world->CreateCar(car.get(), false);
            car->GetPhysicData()->GetGroundList().count = 1;
            // Every car drives at 0.8; odd cars steer 0.1 and even cars -0.1.
            car->SetDriveInput(0.8f, i % 2 ? 0.1f : -0.1f);
            car->UpdateTransform();
            // Car 0 is the user's car, both followed and set as the player car; each other car
            // joins as an opponent.
            if (i == 0) {
                car->SetSide(9);
                car->trackGuided = true;
                level->SetFollowedCar(car.get());
                level->SetPlayerCar(car.get());
            } else {
                level->AddOpponent(car.get());
            }
            cars.push_back(std::move(car));
        }
        // Bonuses and hazards along the track, none in reach of a car.
        const char* children[] = {"glow3", "glow2", "glow4", "sphera", "v_bii"};
        for (int i = 0; i < 50; ++i) {
            // Every seventh entry (i = 0, 7, 14, ...) is named halo and the rest bonus, and each
            // gets a child with one of the five names in turn.
            auto o = std::make_unique<CPGameObject>(ProcessContext().objects, i % 7 == 0 ? "halo" : "bonus");
            o->SetBoundingBox(CPBoundingBox({}, {1, 1, 1}));
            // Bonuses sit at y = 30 from x = 0 to 196, while the cars stay at y = 0 to 6.
            o->SetPosition({4.0f * i, 30.0f, 1.0f});
            auto child = std::make_unique<CPGameObject>(ProcessContext().objects, children[i % 5]);
            o->AddChild(child.get());
            o->UpdateTransform();
            // The bonus and its child are both owned by objects; the game data holds only the raw
            // pointer, paired with 0.
            game->bonuses.push_back({o.get(), 0});
            objects.push_back(std::move(child));
            objects.push_back(std::move(o));
        }
    }

    ~Race()
    {
        // What holds references goes before what they point at; the
        // process state's end takes the rest.
        game->bonuses.clear();
        level.reset();
        cars.clear();
        objects.clear();
        scripts.clear();
    }

    void Frame()
    {
        // The engine clock moves on by the frame time before any car is updated.
        ProcessContext().clocks.engineClock += ProcessContext().clocks.frameTime;
        // Two 1/60 s updates add up to the 1/30 s frame time that each opponent takes in a single
        // update.
        cars[0]->Update(1.0f / 60);
        cars[0]->Update(1.0f / 60);
        for (size_t i = 1; i < cars.size(); ++i)
            cars[i]->Update(ProcessContext().clocks.frameTime);
    }

    void Drain()
    {
        // Calls SetNextCommand until it returns false on each script object, so commands do not
        // pile up across iterations.
        for (auto& s : scripts)
            while (s->SetNextCommand()) {
            }
    }

    ProcessState process;
    GameData* game = nullptr;
    std::vector<std::unique_ptr<ScriptObject>> scripts;
    CPPhysicWorld* world = nullptr;
    std::unique_ptr<CPLevel> level;
    std::unique_ptr<CPSpline> path;
    std::vector<std::unique_ptr<CPGameObject>> objects;
    std::vector<std::unique_ptr<CPPlayer>> cars;
};

void BM_PlayerUpdateFrame(benchmark::State& state)
{
    Race race;
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        race.Frame();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++frames;
        state.PauseTiming();
        race.Drain();
        state.ResumeTiming();
    }
    // Average seconds per frame over the 1/30 s budget: 5 ms a frame reads as 15 percent.
    state.counters["budget_percent"] = 100.0 * seconds / static_cast<double>(frames) / kFrameBudget;
}
BENCHMARK(BM_PlayerUpdateFrame)->Unit(benchmark::kMicrosecond);

} // namespace
