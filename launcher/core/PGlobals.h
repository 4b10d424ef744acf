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

// Set by the program's entry once the start window has closed, before the
// application object goes away (also known as ShutdownFlag).
extern bool AppClosing;

// The engine's single instances. Each returns null until its owner exists.
CPKernel* GetKernel();
CPCommandDispatcher* GetCommandManager();
GlobalTimerTask* GetGlobalTimer();
CPPhysicWorld* GetPhysicWorld();
CPObjectGroups* GetObjectGroups();
// The running level as the core sees it; the game world's GetCurrentLevel
// (PLevel.h) gives the whole level.
LevelBase* GetCurrentLevelBase();
CPFontManager* GetFontManager();
CPSoundManager* GetSoundManager();

// The running level sets itself here on construction and clears it on
// destruction; the font table's creator does the same.
void SetCurrentLevel(LevelBase* level);
void SetFontManager(CPFontManager* fonts);
void SetPhysicWorld(CPPhysicWorld* world);
void SetObjectGroups(CPObjectGroups* groups);
void SetSoundManager(CPSoundManager* manager);

class ProcessState;

// Makes the kernel, the command dispatcher and the global timer task, files
// them in the state's context and hands them to the state at its core part;
// resets the engine clocks.
void ProvideCore(ProcessState& state);
void ResetCoreClocks();

// Creates the kernel, the command dispatcher and the global timer task, and
// resets the engine clocks; DestroyCoreGlobals frees them again.
void CreateCoreGlobals();
void DestroyCoreGlobals();

// Adds the global timer task to the kernel / ends it and zeroes FrameTime.
bool StartGlobalTimer();
void StopGlobalTimer();
