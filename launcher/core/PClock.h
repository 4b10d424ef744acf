#pragma once
#include <cstdint>
#include <functional>

// The launcher's millisecond clock (timeGetTime). Tests and the headless race
// replace its source with a stepped clock so that what reads it (the level's
// reseeds, the race step's real frame time) repeats; an empty source puts the
// monotonic clock back.
uint32_t LauncherMillis();
void SetLauncherClock(std::function<uint32_t()> source);
