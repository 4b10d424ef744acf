#pragma once
// Numbers to int32 by truncation toward zero, under the two rules for a value
// past the int32 range that the program's readers need.
#include <cmath>
#include <cstdint>
#include <limits>

// Saturating at the int32 limits; NaN gives 0. Sky files and script numbers
// read this way.
inline int32_t TruncateSaturated(double value)
{
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

// 0 for NaN, the infinities and every value whose truncation lies outside
// int32: a position that far off means none.
inline int32_t TruncateOrZero(double value)
{
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return 0;
    return static_cast<int32_t>(value);
}
