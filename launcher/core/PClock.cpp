/*
 * Reads milliseconds from the state's stored source, or from timeGetTime while that source is
 * empty.
 */
#include "PClock.h"

#include "PCoreParts.h"
#include "crt_time.h"

#include <utility>

uint32_t LauncherMillis(const CoreParts& core)
{
    const std::function<uint32_t()>& source = core.millisSource;
    return source ? source() : timeGetTime();
}

void SetLauncherClock(CoreParts& core, std::function<uint32_t()> source)
{
    core.millisSource = std::move(source);
}
