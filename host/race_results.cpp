#include "race_results.h"

#include <cstdint>

namespace host {

std::optional<int64_t> timeTextHundredths(std::string_view text)
{
    // Minutes of any width up to kMostMinuteDigits, then ":SS.HH".
    constexpr std::size_t kTail = 6;
    constexpr std::size_t kMostMinuteDigits = 15;
    if (text.size() <= kTail || text.size() > kTail + kMostMinuteDigits)
        return std::nullopt;
    const std::size_t minuteDigits = text.size() - kTail;
    int64_t minutes = 0, seconds = 0, hundredths = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == minuteDigits || i == minuteDigits + 3) {
            if (c != (i == minuteDigits ? ':' : '.'))
                return std::nullopt;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        int64_t& field = i < minuteDigits ? minutes : i < minuteDigits + 3 ? seconds : hundredths;
        field = field * 10 + (c - '0');
    }
    if (seconds >= 60)
        return std::nullopt;
    return (minutes * 60 + seconds) * 100 + hundredths;
}

std::optional<std::size_t> fastestFinisher(const std::vector<FinalResult>& results)
{
    std::optional<std::size_t> winner;
    std::optional<int64_t> best;
    for (std::size_t k = 0; k < results.size(); ++k) {
        if (!results[k].finished)
            continue;
        const auto time = timeTextHundredths(results[k].time);
        if (time && (!best || *time < *best)) {
            best = time;
            winner = k;
        }
    }
    return winner;
}

} // namespace host
