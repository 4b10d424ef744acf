#pragma once
#include <cstdint>
#include <functional>

struct CoreParts;

// The launcher's millisecond clock (timeGetTime) of a process state. Tests
// and the headless race replace its source with a stepped clock so that what
// reads it (the level's reseeds, the race step's real frame time) repeats; an
// empty source puts the monotonic clock back.
uint32_t LauncherMillis(const CoreParts& core);
void SetLauncherClock(CoreParts& core, std::function<uint32_t()> source);
