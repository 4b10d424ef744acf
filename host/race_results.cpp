/*
 * Reads "M:SS.HH" time texts as hundredths and ranks final results: finishers whose time reads
 * come first by time, then finishers whose time does not read, then the rest, with input order
 * kept among equals.
 */
#include "race_results.h"

#include <algorithm>
#include <cstdint>

namespace host {

std::optional<int64_t> timeTextHundredths(std::string_view text)
{
    // Minutes of any width up to kMostMinuteDigits, then ":SS.HH".
    constexpr std::size_t kTail = 6;
    constexpr std::size_t kMostMinuteDigits = 15;
    // At least one minute digit is needed; fifteen at most keep minutes * 6000 inside int64_t.
    if (text.size() <= kTail || text.size() > kTail + kMostMinuteDigits)
        return std::nullopt;
    const std::size_t minuteDigits = text.size() - kTail;
    int64_t minutes = 0, seconds = 0, hundredths = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // For "1:02.34", minuteDigits is 1, so the ':' sits at index 1 and the '.' at index 4.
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
    // "1:02.34" gives (1 * 60 + 2) * 100 + 34 = 6234.
    return (minutes * 60 + seconds) * 100 + hundredths;
}

std::vector<std::size_t> resultOrder(const std::vector<FinalResult>& results)
{
    // Rank: 0 a finisher whose time reads, 1 one whose time does not, 2 the
    // others; then the time.
    const auto key = [&](std::size_t k) {
        const FinalResult& r = results[k];
        const auto time = r.finished ? timeTextHundredths(r.time) : std::nullopt;
        // A non-finisher's key is (2, 0), so non-finishers keep their given order.
        return std::pair<int, int64_t>(!r.finished ? 2 : time ? 0 : 1, time.value_or(0));
    };
    std::vector<std::size_t> order(results.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    return order;
}

std::optional<std::size_t> fastestFinisher(const std::vector<FinalResult>& results)
{
    const auto order = resultOrder(results);
    // Only a rank-0 front qualifies, so an empty list or no readable finisher gives nothing.
    if (order.empty() || !results[order.front()].finished || !timeTextHundredths(results[order.front()].time))
        return std::nullopt;
    return order.front();
}

} // namespace host
