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
#include "PLevelFields.h"
#include "PPhysicWorld.h"
#include "PPlayer.h"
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

// The engine's globals, made once.
void SetUpOnce()
{
    static bool done = [] {
        std::string error;
        for (auto family : {gamedata::Levels, gamedata::Meshes, gamedata::Animations, gamedata::Effects,
                            gamedata::Textures})
            if (!gamedata::WriteFiles(Root(), family(), &error))
                std::abort();
        SetHostRoot(Root());
        SetLauncherClock([] { return g_millis; });
        CreateCoreGlobals();
        MassScale = 1;
        CreateGameData();
        GetGameData()->playerName = "democar";
        // Kept to the end of the program and never destroyed: the kit's own
        // statics may go first.
        SetAITask(new CPAITask(ProcessContext()));
        SetPhysicWorld(new CPPhysicWorld(ne_fake::Kit()));
        // The description loader over the demo meshes, on the headless
        // device; a car's shadow belongs to the level.
        IDirect3DDevice9* device = nullptr;
        d3d_standin::DeviceConfig config;
        if (d3d_standin::CreateDevice(config, &device) != D3D_OK)
            std::abort();
        CreateRender(device);
        CreateResourceManagers();
        static PlayerServices services;
        services.loadDescription = [](const std::string& name, int32_t group) -> CPObjectRef {
            CPLevel* level = GetCurrentLevel();
            return level ? level->LoadFor(name, group) : CPObjectRef();
        };
        SetPlayerServices(&services);
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    {
        std::ofstream out(Root() + "/data/levels/fuzz.lvl", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    GetGameData()->transportCount = data && size ? data[0] % 4 : 0;
    auto level = std::make_unique<CPLevel>(ProcessContext());
    level->MakeCurrent();
    const bool loaded = level->Load("fuzz", size > 1 && data[1] & 1, size > 1 && data[1] & 2);
    if (!loaded && (FieldsOf(*level).playerCar.IsValid() || !FieldsOf(*level).objects.empty() ||
                    FieldsOf(*level).chaseCamera.IsValid()))
        std::abort();
    if (loaded) {
        if (!FieldsOf(*level).playerCar.IsValid() ||
            FieldsOf(*level).followedCar != FieldsOf(*level).playerCar.Get())
            std::abort();
        for (const CPRef<CPGameObject>& o : FieldsOf(*level).objects)
            if (!o.IsValid())
                std::abort();
        level->SetCameraMode(data[size - 1] % 4);

        // The race as the scripts start it, then two seconds of frames.
        level->Start();
        GetGameData()->roundsNumber = 1 + data[0] % 3;
        FieldsOf(*level).raceStarted = true;
        GetGameData()->levelStarted = data[1] & 4 ? 1 : 0;
        for (int frame = 0; frame < kRaceFrames; ++frame) {
            FrameTime = 1.0f / 30.0f;
            EngineClock += FrameTime;
            ++FrameCounter;
            g_millis += 33;
            GetKernel()->RunFrame();
        }
    }
    level->Stop();
    // The kernel lets go of the tasks the stop ended.
    GetKernel()->RunFrame();
    level.reset();
    DeletePendingObjects(GetKernel());
    return 0;
}
