#include "PGlobals.h"

#include "PBoundingBox.h"
#include "PCommand.h"
#include "PKernel.h"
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
    CPPhysicWorld* physicWorld = nullptr;
    CPObjectGroups* objectGroups = nullptr;
    CPLevelBase* level = nullptr;
    CPFontManager* fontManager = nullptr;
    CPSoundManager* soundManager = nullptr;
    PTerrainTables terrain;
};

CoreGlobals& G()
{
    static CoreGlobals globals;
    return globals;
}

// The pointers the owners of these pieces publish go as their owners do.
const StateReset kKernelTasksReset(StatePart::kKernelTasks, [] {
    if (CPKernel* kernel = GetKernel()) {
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
    return G().kernel.get();
}
CPCommandDispatcher* GetCommandManager()
{
    return G().dispatcher.get();
}
GlobalTimerTask* GetGlobalTimer()
{
    return G().timer.get();
}
CPPhysicWorld* GetPhysicWorld()
{
    return G().physicWorld;
}
CPObjectGroups* GetObjectGroups()
{
    return G().objectGroups;
}
CPLevelBase* GetCurrentLevelBase()
{
    return G().level;
}
CPFontManager* GetFontManager()
{
    return G().fontManager;
}
CPSoundManager* GetSoundManager()
{
    return G().soundManager;
}

void SetCurrentLevel(CPLevelBase* level)
{
    G().level = level;
}
void SetFontManager(CPFontManager* fonts)
{
    G().fontManager = fonts;
}
void SetPhysicWorld(CPPhysicWorld* world)
{
    G().physicWorld = world;
}
void SetObjectGroups(CPObjectGroups* groups)
{
    G().objectGroups = groups;
}
void SetSoundManager(CPSoundManager* manager)
{
    G().soundManager = manager;
}
const PTerrainTables& GetTerrainTables()
{
    return G().terrain;
}
void SetTerrainTables(const PTerrainTables& tables)
{
    G().terrain = tables;
}

void CreateCoreGlobals()
{
    DestroyCoreGlobals();
    G().kernel = std::make_unique<CPKernel>();
    G().dispatcher = std::make_unique<CPCommandDispatcher>();
    G().timer = std::make_unique<GlobalTimerTask>();
    FrameTime = 0.0f;
    EngineClock = 0.0;
    FrameCounter = 0;
    // No level has lit the world yet: the placement of shadows flattens
    // nothing until a level sets it from its light.
    D3DXMatrixIdentity(&PlanarShadowMatrix);
}

void DestroyCoreGlobals()
{
    // The kernel's references go first, then the tasks they pointed at,
    // also those that waited for the kernel to let go of them.
    G().kernel.reset();
    DeletePendingObjects();
    G().dispatcher.reset();
    G().timer.reset();
}

bool StartGlobalTimer()
{
    CPKernel* kernel = GetKernel();
    GlobalTimerTask* timer = GetGlobalTimer();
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
    if (GlobalTimerTask* timer = GetGlobalTimer())
        timer->End();
    FrameTime = 0.0f;
}
