#include "PClock.h"

#include "PLauncherContext.h"
#include "crt_time.h"

#include <utility>

uint32_t LauncherMillis()
{
    const std::function<uint32_t()>& source = ProcessContext().millisSource;
    return source ? source() : timeGetTime();
}

void SetLauncherClock(std::function<uint32_t()> source)
{
    ProcessContext().millisSource = std::move(source);
}
