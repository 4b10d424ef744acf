/*
 * Converts object handles to decimal text and back, so scripts can carry them as strings;
 * StringToPointer parses the digits by hand, so an overflowing number or a minus sign gives null
 * rather than a wrapped address.
 */
#include "PHandle.h"

#include <cstdint>
#include <limits>

std::string PointerToString(const void* object)
{
    return std::to_string(reinterpret_cast<uintptr_t>(object));
}

void* StringToPointer(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uintptr_t value = 0;
    constexpr uintptr_t kMax = std::numeric_limits<uintptr_t>::max();
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const uintptr_t digit = static_cast<uintptr_t>(text[i] - '0');
        // Tested before multiplying, so value * 10 + digit can never wrap past the pointer
        // maximum; the first digit that would overflow ends the parse with null.
        if (value > (kMax - digit) / 10)
            return nullptr;
        value = value * 10 + digit;
    }
    if (negative)
        return nullptr; // no object lives at a negative address
    return reinterpret_cast<void*>(value);
}
