// Loads arbitrary bytes as a level file into a fresh level, with the demo
// data's descriptions through the description loader and the recording
// physics kit, then stops and deletes it. A file that does not read whole must leave the level empty; one
// that reads must give a level whose lists hold only live objects, and a race on it runs 60 frames of the
// kernel.
#include "PAITask.h"
#include "PClock.h"
#include "PGameData.h"
#include "PGlobals.h"
#include "PHostPath.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PLevelBranch.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
#include "PProcessState.h"
#include "PRender.h"
#include "PResourceManagers.h"
#include "d3d9.h"
#include "gamedata.h"
#include "ne_fake.h"
#include "scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <memory>

namespace {

const std::string& Root()
{
    return ScratchFolder({"data/levels"});
}

// The millisecond clock, stepped with the frames so that a run repeats.
uint32_t g_millis = 1000;

constexpr int kRaceFrames = 60;

// The demo data on disk, written once.
void WriteFilesOnce()
{
    static bool done = [] {
        std::string error;
        for (auto family : {gamedata::Levels, gamedata::Meshes, gamedata::Animations, gamedata::Effects,
                            gamedata::Textures})
            if (!gamedata::WriteFiles(Root(), family(), &error))
                std::abort();
        SetHostRoot(ProcessContext().files, Root());
        return true;
    }();
    (void)done;
}

// The parts a level needs, made in the input's process state as the game
// runner makes them: the core, the game data, the computer drivers' task, a
// physics world on the recording kit, and the description loader over the
// demo meshes on the headless device (a car's shadow belongs to the level).
void Provide(ProcessState& state)
{
    LauncherContext& context = state.Context();
    SetLauncherClock(context, [] { return g_millis; });
    ProvideCore(state, state.Context());
    ProcessContext().objects.massScale = 1;
    ProvideGameData(state, StatePart::kGameData, state.Context(), state.Context(),
                    std::make_unique<GameData>(ProcessContext().files))
        ->playerName = "democar";
    state.Provide(StatePart::kAI, std::make_unique<CPAITask>(context), &LauncherContext::aiTask);
    state.Provide(StatePart::kPhysics, std::make_unique<CPPhysicWorld>(context, ne_fake::Kit()),
                  &LauncherContext::physicWorld);
    IDirect3DDevice9* device = nullptr;
    d3d_standin::DeviceConfig config;
    if (d3d_standin::CreateDevice(config, &device) != D3D_OK)
        std::abort();
    state.AtEnd(StatePart::kDevice, [device] { device->Release(); });
    state.Provide(StatePart::kRenderer, std::make_unique<PRender>(context, context, device), FileRender);
    ProvideResourceManagers(state, state.Context(), state.Context());
    auto services = std::make_unique<PlayerServices>();
    services->loadDescription = [&context](const std::string& name, int32_t group) -> CPObjectRef {
        CPLevel* level = CurrentLevel(context);
        return level ? level->LoadFor(name, group) : CPObjectRef();
    };
    state.Provide(StatePart::kPlayerServices, std::move(services), &LauncherContext::playerServices);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    WriteFilesOnce();
    {
        std::ofstream out(Root() + "/data/levels/fuzz.lvl", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Each input runs in a process state of its own, taken down after it.
    ProcessState state;
    Provide(state);
    LauncherContext& context = state.Context();
    GameData& game = *context.gameData;
    game.transportCount = data && size ? data[0] % 4 : 0;
    auto level = std::make_unique<CPLevel>(context);
    level->MakeCurrent();
    const bool loaded = level->Load("fuzz", size > 1 && data[1] & 1, size > 1 && data[1] & 2);
    if (!loaded &&
        (level->GetPlayerCar().IsValid() || !level->GetObjects().empty() || level->GetCamera().IsValid()))
        std::abort();
    if (loaded) {
        if (!level->GetPlayerCar().IsValid() || level->GetFollowedCar() != level->GetPlayerCar().Get())
            std::abort();
        for (const CPRef<CPGameObject>& o : level->GetObjects())
            if (!o.IsValid())
                std::abort();
        level->SetCameraMode(data[size - 1] % 4);

        // The race as the scripts start it, then two seconds of frames.
        level->Start();
        game.roundsNumber = 1 + data[0] % 3;
        level->Race().SetRaceStarted(true);
        game.levelStarted = data[1] & 4 ? 1 : 0;
        for (int frame = 0; frame < kRaceFrames; ++frame) {
            ProcessContext().clocks.frameTime = 1.0f / 30.0f;
            ProcessContext().clocks.engineClock += ProcessContext().clocks.frameTime;
            ++ProcessContext().clocks.frameCounter;
            g_millis += 33;
            context.kernel->RunFrame();
        }
    }
    level->Stop();
    // The kernel lets go of the tasks the stop ended.
    context.kernel->RunFrame();
    level.reset();
    DeletePendingObjects(ProcessContext().objects, context.kernel);
    return 0;
}
