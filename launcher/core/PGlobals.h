#pragma once
#include <cstdint>

class CPKernel;
class CPCommandDispatcher;
class CPPhysicWorld;
class CPObjectGroups;
class LevelBase;
class CPFontManager;
class CPSoundManager;
class GlobalTimerTask;
struct LauncherContext;

// Set by the program's entry once the start window has closed, before the
// application object goes away (also known as ShutdownFlag).
bool& AppClosing();

// The design's accessors of the process's single instances (null until their
// owner exists). The program's code is handed its context instead
// (PLauncherContext.h); these read the process's.
CPCommandDispatcher* GetCommandManager();
CPPhysicWorld* GetPhysicWorld();
CPObjectGroups* GetObjectGroups();
CPSoundManager* GetSoundManager();
// The font table and text builder.
CPFontManager* GetFontManager();

class ProcessState;

// Makes the kernel, the command dispatcher and the global timer task, files
// them in the state's context and hands them to the state at its core part;
// resets the engine clocks.
void ProvideCore(ProcessState& state);

// Adds the global timer task to the kernel / ends it and zeroes FrameTime.
bool StartGlobalTimer(LauncherContext& context);
void StopGlobalTimer(LauncherContext& context);
