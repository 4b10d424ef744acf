#include "PClock.h"

#include "PProcessState.h"
#include "crt_time.h"

#include <utility>

namespace {
std::function<uint32_t()>& Source()
{
    static std::function<uint32_t()> source;
    return source;
}

const StateReset kClockReset(StatePart::kClock, [] { Source() = nullptr; });
} // namespace

uint32_t LauncherMillis()
{
    const std::function<uint32_t()>& source = Source();
    return source ? source() : timeGetTime();
}

void SetLauncherClock(std::function<uint32_t()> source)
{
    Source() = std::move(source);
}
