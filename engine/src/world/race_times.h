#pragma once
// The race's clock and its times as texts, as the race, the network lobby and
// the score tables show them.
#include <cstdint>
#include <string>

namespace engine {

// Race frames per second of race time.
inline constexpr int kFramesPerSecond = 30;

// The countdown after loading and after a restart; the race moves once it
// is down to kCountdownRacing.
inline constexpr int32_t kCountdownStart = 150;
inline constexpr int32_t kCountdownRacing = 30;

// Time texts: "0" for 0, the digits of a positive number, "" for a negative.
std::string integerText(int64_t v);
// Whole seconds as minutes ":" seconds, each at least two digits.
std::string minutesSecondsText(int64_t seconds);
// Seconds as minutes ":" seconds "." hundredths; hundredths that round to 100
// carry into the seconds. A time of kTimeTextLimit seconds or more (or not a
// number) is shown as no time, "00:00.00": it is no time a race gives.
inline constexpr double kTimeTextLimit = 1e15;
std::string hundredthsText(double seconds);

} // namespace engine
