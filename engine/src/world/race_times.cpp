#include "race_times.h"

#include <cmath>

namespace engine {

std::string integerText(int64_t v)
{
    if (v == 0)
        return "0";
    return v > 0 ? std::to_string(v) : std::string();
}

std::string minutesSecondsText(int64_t seconds)
{
    const int64_t m = seconds / 60, s = seconds % 60;
    return (m < 10 ? "0" : "") + integerText(m) + ":" + (s < 10 ? "0" : "") + integerText(s);
}

std::string hundredthsText(double seconds)
{
    // Times come from the frame counter; anything that could not is shown as
    // no time rather than converted out of range.
    if (!(std::fabs(seconds) < kTimeTextLimit))
        seconds = 0;
    const double whole = std::trunc(seconds);
    auto w = static_cast<int64_t>(whole);
    auto h = static_cast<int64_t>(std::trunc((seconds - whole) * 100 + 0.5));
    if (h >= 100) {
        w += 1;
        h -= 100;
    }
    return minutesSecondsText(w) + "." + (h < 10 ? "0" : "") + integerText(h);
}

} // namespace engine
