#include "lifecycle_api.h"

#include "conventions.h"
#include "crt_time.h"
#include "display.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace engine::api {

namespace {

// A seed of the setting PD_ENGINE_SEED (decimal, 0 to 2^32 - 1), so that a
// host can run the same race again; none when it is not set or not a number.
std::optional<uint32_t> seedSetting()
{
    const char* text = std::getenv("PD_ENGINE_SEED");
    if (!text || *text < '0' || *text > '9')
        return std::nullopt;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (*end != '\0' || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

} // namespace

double randInit(Engine& e)
{
    e.random.Seed(seedSetting().value_or(static_cast<uint32_t>(CalendarSeconds())));
    return 0;
}

double destruct(Engine& e)
{
    e.destruct();
    return 0;
}

double refreshMouse(Engine& e)
{
    // A relative move of zero distance: the system redraws the cursor.
    INPUT input;
    input.type = INPUT_MOUSE;
    input.mi.dx = 0;
    input.mi.dy = 0;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.time = 0;
    input.mi.dwExtraInfo = static_cast<ULONG_PTR>(GetMessageExtraInfo());
    SendInput(1, &input, sizeof(INPUT));
    return 0;
}

double getFocused(Engine& e, double window)
{
    // Window handles are compared as 32-bit values; a number that is not a
    // 32-bit value names no window.
    const double w = std::trunc(window);
    if (!(w >= -2147483648.0 && w <= 4294967295.0))
        return 0;
    const auto wanted = static_cast<uint32_t>(static_cast<int64_t>(w));
    // No focused window is handle 0, so asking about handle 0 then answers 1.
    const auto focused = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetFocus()));
    return fromFlag(focused == wanted);
}

} // namespace engine::api
