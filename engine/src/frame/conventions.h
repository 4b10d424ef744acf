#pragma once
// How numbers cross the export boundary: every argument and result is a double.
#include <cstddef>
#include <optional>

namespace engine {

// `value` truncated toward zero; nothing when it is NaN, infinite or outside
// the int range.
std::optional<int> toInt(double value);

// The element `value` selects in a collection of `count` elements (truncation
// toward zero, so 2.9 selects 2 and -0.5 selects 0); nothing when out of range.
std::optional<std::size_t> toIndex(double value, std::size_t count);

// A flag argument is set when it is not 0.
inline bool toFlag(double value)
{
    return value != 0;
}

inline double fromFlag(bool flag)
{
    return flag ? 1.0 : 0.0;
}

} // namespace engine
