#pragma once
// The results the host's network race prints: who won and the order of the
// table, judged on the values of the finish times the library shows as texts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// A time text as the library shows it, minutes ":" seconds "." hundredths
// with minutes of any width (up to 15 digits): the time in hundredths of a second, or
// nothing for any other text.
std::optional<int64_t> timeTextHundredths(std::string_view text);

// One player's line of the results.
struct FinalResult {
    bool finished = false;
    std::string time; // the finish time as the library shows it
};

// The finisher with the shortest time (the first of equal ones), or nothing
// when nobody finished with a time that reads.
std::optional<std::size_t> fastestFinisher(const std::vector<FinalResult>& results);

// The order of the results table, as indices into `results`: the finishers by
// their times (equal ones, and those whose time does not read, in their
// order, the latter last), then everyone else in their order.
std::vector<std::size_t> resultOrder(const std::vector<FinalResult>& results);

} // namespace host
