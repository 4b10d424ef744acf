#pragma once
#include <cstdint>

// Milliseconds from a monotonic clock; stands in for clock() and timeGetTime().
// Wraps at 2^32 like the Win32 call.
uint32_t timeGetTime();

// Milliseconds of the monotonic clock at full width.
uint64_t MonotonicMillis();

// Seconds since the Unix epoch, as time() gives them.
int64_t CalendarSeconds();
