#pragma once
#include <cstdint>

class CPKernel;
class GlobalTimerTask;
struct CoreParts;

class StateOwner;

// Makes the kernel, the command dispatcher and the global timer task, files
// them in the core's parts and hands them to the state's owner at its core part;
// resets the engine clocks. At its end the state kills the kernel's tasks
// and lets the kernel run them out before anything else goes but the
// scripts.
void ProvideCore(StateOwner& state, CoreParts& core);

// Adds the global timer task to the kernel / ends it and zeroes the frame
// time.
bool StartGlobalTimer(CoreParts& core);
void StopGlobalTimer(CoreParts& core);
