/*
 * Reads the steady clock for elapsed milliseconds and the system clock for calendar seconds, each
 * counted from its own clock's epoch.
 */
#include "crt_time.h"

#include <chrono>

uint64_t MonotonicMillis()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t timeGetTime()
{
    // Keeps only the low 32 bits, so the count returns to 0 every 2^32 ms, about 49.7 days.
    return static_cast<uint32_t>(MonotonicMillis());
}

int64_t CalendarSeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}
