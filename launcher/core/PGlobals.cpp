#include "PGlobals.h"

#include "PBoundingBox.h"
#include "PCommand.h"
#include "PCoreParts.h"
#include "PKernel.h"
#include "PObject.h"
#include "PStateOwner.h"

#include <memory>

namespace {
void ResetCoreClocks(CoreParts& core)
{
    core.clocks.frameTime = 0.0f;
    core.clocks.engineClock = 0.0;
    core.clocks.frameCounter = 0;
    // No level has lit the world yet: the placement of shadows flattens
    // nothing until a level sets it from its light.
    D3DXMatrixIdentity(&core.objects.planarShadow);
}
} // namespace

void ProvideCore(StateOwner& state, CoreParts& core)
{
    ResetCoreClocks(core);
    // No task runs after the scripts have closed: what the tasks hold goes
    // at the kernel's next frame, before the parts they use.
    state.AtEnd(StatePart::kKernelTasks, [&core] {
        if (CPKernel* kernel = core.kernel) {
            kernel->KillAllTasks();
            kernel->RunFrame();
        }
    });
    // The newest ends first: the kernel's references go first, then what
    // waited for the kernel to let go of it, then the dispatcher and the
    // timer task.
    state.Provide(StatePart::kCore, std::make_unique<GlobalTimerTask>(core.objects, core.clocks), core,
                  &CoreParts::globalTimer);
    state.Provide(StatePart::kCore, std::make_unique<CPCommandDispatcher>(), core, &CoreParts::commands);
    state.AtEnd(StatePart::kCore, [&core] { DeletePendingObjects(core.objects, nullptr); });
    state.Provide(StatePart::kCore, std::make_unique<CPKernel>(), core, &CoreParts::kernel);
}

bool StartGlobalTimer(CoreParts& core)
{
    CPKernel* kernel = core.kernel;
    GlobalTimerTask* timer = core.globalTimer;
    if (!kernel || !timer)
        return false;
    // A timer stopped in this frame is still listed: begin it in place rather
    // than listing it twice, which would run the clock at double speed.
    if (kernel->Contains(timer))
        return timer->Begin();
    return kernel->AddTask(CPObjectRef(timer));
}

void StopGlobalTimer(CoreParts& core)
{
    if (GlobalTimerTask* timer = core.globalTimer)
        timer->End();
    core.clocks.frameTime = 0.0f;
}
