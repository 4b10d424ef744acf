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
struct CoreParts;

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
// resets the engine clocks. At its end the state kills the kernel's tasks
// and lets the kernel run them out before anything else goes but the
// scripts.
void ProvideCore(ProcessState& state);

// Adds the global timer task to the kernel / ends it and zeroes the frame
// time.
bool StartGlobalTimer(CoreParts& core);
void StopGlobalTimer(CoreParts& core);
