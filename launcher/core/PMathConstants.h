#pragma once

#include <numbers>

// Angles in the engine's float arithmetic.
inline constexpr float kPi = std::numbers::pi_v<float>;
inline constexpr float kHalfPi = kPi / 2;
inline constexpr float kTwoPi = 2 * kPi;
inline constexpr float kDegrees = kPi / 180; // radians per degree
