/*
 * Turns export doubles into ints and indexes, refusing values that would overflow.
 */
#include "conventions.h"

namespace engine {

std::optional<int> toInt(double value)
{
    // The comparisons are false for NaN.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        return std::nullopt;
    // The bounds let in -2147483648.9 and 2147483647.9, which both truncate into range.
    return static_cast<int>(value);
}

std::optional<std::size_t> toIndex(double value, std::size_t count)
{
    const auto i = toInt(value);
    if (!i || *i < 0 || static_cast<std::size_t>(*i) >= count)
        return std::nullopt;
    return static_cast<std::size_t>(*i);
}

} // namespace engine
