/*
 * Text and number helpers for the line and token readers: ASCII-only trimming and case changes,
 * character-class checks, parsers that saturate instead of overflowing, and arc functions that
 * clamp into their domain. The Fits checks read the same leading number that ParseInt and
 * ParseFloat read, so a caller can test a value before parsing it.
 */
#include "PStringUtil.h"

#include <cstdlib>

#include <algorithm>
#include <cmath>

bool IsSpace(unsigned char c)
{
    // Only tab, line feed, carriage return and blank count; vertical tab and form feed do not.
    return c == 9 || c == 10 || c == 13 || c == 32;
}

std::string& Trim(std::string& s)
{
    size_t begin = 0;
    while (begin < s.size() && IsSpace(static_cast<unsigned char>(s[begin])))
        ++begin;
    size_t end = s.size();
    while (end > begin && IsSpace(static_cast<unsigned char>(s[end - 1])))
        --end;
    // An all-blank string ends with begin == end == size and becomes empty; the copy is skipped
    // when there is nothing to trim.
    if (begin != 0 || end != s.size())
        s = s.substr(begin, end - begin);
    return s;
}

bool IsNumber(const std::string& s)
{
    // This tests characters only: the empty string, "-" and "1.2.3" all pass.
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

bool IsInteger(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

std::string& ToLower(std::string& s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string& ToUpper(std::string& s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

float SafeAcos(float x)
{
    return std::acos(std::clamp(x, -1.0f, 1.0f));
}

float SafeAsin(float x)
{
    return std::asin(std::clamp(x, -1.0f, 1.0f));
}

int32_t ParseInt(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && IsSpace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Stopping once past 2147483648 keeps the int64 far from overflow and still lets
        // "-2147483648" negate to exactly INT32_MIN. A longer number clamps, so "99999999999"
        // gives 2147483647.
        if (value > int64_t{INT32_MAX} + 1)
            break;
    }
    if (negative)
        value = -value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

float ParseFloat(const std::string& s)
{
    // strtof reads in the C locale, which the engine never leaves.
    return std::strtof(s.c_str(), nullptr);
}

bool ParsedIntFits(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && IsSpace(static_cast<unsigned char>(s[i])))
        ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    // The negative limit is one larger: "-2147483648" fits, "2147483648" does not.
    const int64_t limit = negative ? int64_t{INT32_MAX} + 1 : int64_t{INT32_MAX};
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > limit)
            return false;
    }
    return true;
}

bool ParsedFloatFits(const std::string& s)
{
    char* end = nullptr;
    const float value = std::strtof(s.c_str(), &end);
    // No conversion (end left at the start) reads as 0 and fits. An overflowing value comes back
    // from strtof as infinity and fails.
    return end == s.c_str() || std::isfinite(value);
}

bool IsFiniteNumber(const std::string& s)
{
    // strtof would skip leading white space, so it is refused here. Trailing text or blanks leave
    // end short of the size and fail too.
    if (s.empty() || IsSpace(static_cast<unsigned char>(s[0])))
        return false;
    char* end = nullptr;
    const float value = std::strtof(s.c_str(), &end);
    return end == s.c_str() + s.size() && std::isfinite(value);
}

bool IsWholeNumber(const std::string& s)
{
    // Signs may stand anywhere: "1-2" and "+5" pass, "-" and "" fail.
    return s.find_first_of("0123456789") != std::string::npos &&
           s.find_first_not_of("+-0123456789") == std::string::npos;
}
