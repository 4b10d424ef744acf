#include "PGlobals.h"

#include "PBoundingBox.h"
#include "PCommand.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PObject.h"
#include "PProcessState.h"
#include "PTerrainTables.h"

#include <memory>

namespace {
struct AppClosingRecord {
    bool value = false;
};
} // namespace
bool& AppClosing()
{
    return ProcessContext().Record<AppClosingRecord>().value;
}

namespace {
// The pointers the owners of these pieces publish go as their owners do.
const StateReset kKernelTasksReset(StatePart::kKernelTasks, [](LauncherContext& c) {
    if (CPKernel* kernel = c.kernel) {
        kernel->KillAllTasks();
        kernel->RunFrame();
    }
});
const StateReset kSoundManagerReset(StatePart::kSoundManager, [](LauncherContext& c) { c.sounds = nullptr; });
const StateReset kPhysicsReset(StatePart::kPhysics, [](LauncherContext& c) { c.physicWorld = nullptr; });
const StateReset kObjectGroupsReset(StatePart::kObjectGroups,
                                    [](LauncherContext& c) { c.objectGroups = nullptr; });
const StateReset kCoreReset(StatePart::kCore, [](LauncherContext& c) {
    c.kernel = nullptr;
    c.commands = nullptr;
    c.globalTimer = nullptr;
});

void ResetCoreClocks()
{
    ProcessContext().clocks.frameTime = 0.0f;
    ProcessContext().clocks.engineClock = 0.0;
    ProcessContext().clocks.frameCounter = 0;
    // No level has lit the world yet: the placement of shadows flattens
    // nothing until a level sets it from its light.
    D3DXMatrixIdentity(&PlanarShadowMatrix());
}
} // namespace

CPCommandDispatcher* GetCommandManager()
{
    return ProcessContext().commands;
}
CPPhysicWorld* GetPhysicWorld()
{
    return ProcessContext().physicWorld;
}
CPObjectGroups* GetObjectGroups()
{
    return ProcessContext().objectGroups;
}
CPSoundManager* GetSoundManager()
{
    return ProcessContext().sounds;
}
CPFontManager* GetFontManager()
{
    return ProcessContext().fonts;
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

bool StartGlobalTimer(LauncherContext& context)
{
    CPKernel* kernel = context.kernel;
    GlobalTimerTask* timer = context.globalTimer;
    if (!kernel || !timer)
        return false;
    // A timer stopped in this frame is still listed: begin it in place rather
    // than listing it twice, which would run the clock at double speed.
    if (kernel->Contains(timer))
        return timer->Begin();
    return kernel->AddTask(CPObjectRef(timer));
}

void StopGlobalTimer(LauncherContext& context)
{
    if (GlobalTimerTask* timer = context.globalTimer)
        timer->End();
    ProcessContext().clocks.frameTime = 0.0f;
}
