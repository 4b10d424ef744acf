#include "PGlobals.h"

#include "PBoundingBox.h"
#include "PCommand.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PObject.h"
#include "PProcessState.h"
#include "PTerrainTables.h"

#include <memory>

bool AppClosing = false;

namespace {
struct CoreGlobals {
    std::unique_ptr<CPKernel> kernel;
    std::unique_ptr<CPCommandDispatcher> dispatcher;
    std::unique_ptr<GlobalTimerTask> timer;
};

CoreGlobals& G()
{
    static CoreGlobals globals;
    return globals;
}

// The pointers the owners of these pieces publish go as their owners do.
const StateReset kKernelTasksReset(StatePart::kKernelTasks, [] {
    if (CPKernel* kernel = ProcessContext().kernel) {
        kernel->KillAllTasks();
        kernel->RunFrame();
    }
});
const StateReset kSoundManagerReset(StatePart::kSoundManager, [] { SetSoundManager(nullptr); });
const StateReset kPhysicsReset(StatePart::kPhysics, [] { SetPhysicWorld(nullptr); });
const StateReset kObjectGroupsReset(StatePart::kObjectGroups, [] { SetObjectGroups(nullptr); });
const StateReset kCoreReset(StatePart::kCore, DestroyCoreGlobals);
const StateReset kAppClosingReset(StatePart::kAppClosing, [] { AppClosing = false; });
} // namespace

CPKernel* GetKernel()
{
    return ProcessContext().kernel;
}
CPCommandDispatcher* GetCommandManager()
{
    return ProcessContext().commands;
}
GlobalTimerTask* GetGlobalTimer()
{
    return ProcessContext().globalTimer;
}
CPPhysicWorld* GetPhysicWorld()
{
    return ProcessContext().physicWorld;
}
CPObjectGroups* GetObjectGroups()
{
    return ProcessContext().objectGroups;
}
LevelBase* GetCurrentLevelBase()
{
    return ProcessContext().level;
}
CPFontManager* GetFontManager()
{
    return ProcessContext().fonts;
}
CPSoundManager* GetSoundManager()
{
    return ProcessContext().sounds;
}

void SetCurrentLevel(LevelBase* level)
{
    ProcessContext().level = level;
}
void SetFontManager(CPFontManager* fonts)
{
    ProcessContext().fonts = fonts;
}
void SetPhysicWorld(CPPhysicWorld* world)
{
    ProcessContext().physicWorld = world;
}
void SetObjectGroups(CPObjectGroups* groups)
{
    ProcessContext().objectGroups = groups;
}
void SetSoundManager(CPSoundManager* manager)
{
    ProcessContext().sounds = manager;
}
const TerrainTables& GetTerrainTables()
{
    return ProcessContext().terrain;
}
void SetTerrainTables(const TerrainTables& tables)
{
    ProcessContext().terrain = tables;
}

void ProvideCore(ProcessState& state)
{
    ResetCoreClocks();
    // The newest ends first: the kernel's references go first, then what
    // waited for the kernel to let go of it, then the dispatcher and the
    // timer task.
    state.Provide(StatePart::kCore, std::make_unique<GlobalTimerTask>(), &LauncherContext::globalTimer);
    state.Provide(StatePart::kCore, std::make_unique<CPCommandDispatcher>(), &LauncherContext::commands);
    state.AtEnd(StatePart::kCore, [] { DeletePendingObjects(nullptr); });
    state.Provide(StatePart::kCore, std::make_unique<CPKernel>(), &LauncherContext::kernel);
}

void ResetCoreClocks()
{
    FrameTime = 0.0f;
    EngineClock = 0.0;
    FrameCounter = 0;
    // No level has lit the world yet: the placement of shadows flattens
    // nothing until a level sets it from its light.
    D3DXMatrixIdentity(&PlanarShadowMatrix);
}

void CreateCoreGlobals()
{
    DestroyCoreGlobals();
    G().kernel = std::make_unique<CPKernel>();
    G().dispatcher = std::make_unique<CPCommandDispatcher>();
    G().timer = std::make_unique<GlobalTimerTask>();
    LauncherContext& context = ProcessContext();
    context.kernel = G().kernel.get();
    context.commands = G().dispatcher.get();
    context.globalTimer = G().timer.get();
    ResetCoreClocks();
}

void DestroyCoreGlobals()
{
    // The kernel's references go first, then the tasks they pointed at,
    // also those that waited for the kernel to let go of them.
    LauncherContext& context = ProcessContext();
    context.kernel = nullptr;
    G().kernel.reset();
    DeletePendingObjects(nullptr);
    context.commands = nullptr;
    G().dispatcher.reset();
    context.globalTimer = nullptr;
    G().timer.reset();
}

bool StartGlobalTimer()
{
    CPKernel* kernel = ProcessContext().kernel;
    GlobalTimerTask* timer = ProcessContext().globalTimer;
    if (!kernel || !timer)
        return false;
    // A timer stopped in this frame is still listed: begin it in place rather
    // than listing it twice, which would run the clock at double speed.
    if (kernel->Contains(timer))
        return timer->Begin();
    return kernel->AddTask(CPObjectRef(timer));
}

void StopGlobalTimer()
{
    if (GlobalTimerTask* timer = ProcessContext().globalTimer)
        timer->End();
    FrameTime = 0.0f;
}
