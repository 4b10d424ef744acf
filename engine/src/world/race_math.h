#pragma once
// Plane geometry of the race: a two-component vector of doubles, the race's
// own values of pi and the degree conversion, and the direction helper the
// exports speak in.
#include <cmath>

namespace engine {

// The race's constants, used as they stand wherever it turns angles.
inline constexpr double kPi = 3.14159265;
inline constexpr double kTwoPi = 6.2831853;
inline constexpr double kHalfPi = 1.570796325;
inline constexpr double kQuarterPi = 0.7853981625;
inline constexpr double kDegreesToRadians = 0.0174532925;

// Below this, projections and normalisations are skipped.
inline constexpr double kTiny = 0.0001;

struct Vec2 {
    double x = 0;
    double y = 0;
};

inline Vec2 operator+(Vec2 a, Vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}
inline Vec2 operator-(Vec2 a, Vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}
inline Vec2 operator-(Vec2 a)
{
    return {-a.x, -a.y};
}
inline Vec2 operator*(double k, Vec2 a)
{
    return {k * a.x, k * a.y};
}
inline Vec2 operator*(Vec2 a, double k)
{
    return {k * a.x, k * a.y};
}
inline Vec2 operator/(Vec2 a, double k)
{
    return {a.x / k, a.y / k};
}
inline Vec2& operator+=(Vec2& a, Vec2 b)
{
    a.x += b.x;
    a.y += b.y;
    return a;
}
inline Vec2& operator-=(Vec2& a, Vec2 b)
{
    a.x -= b.x;
    a.y -= b.y;
    return a;
}
inline Vec2& operator*=(Vec2& a, double k)
{
    a.x *= k;
    a.y *= k;
    return a;
}
inline Vec2& operator/=(Vec2& a, double k)
{
    a.x /= k;
    a.y /= k;
    return a;
}

inline double dot(Vec2 a, Vec2 b)
{
    return a.x * b.x + a.y * b.y;
}
// The z component of a × b.
inline double cross(Vec2 a, Vec2 b)
{
    return a.x * b.y - a.y * b.x;
}
inline double length(Vec2 a)
{
    return std::sqrt(a.x * a.x + a.y * a.y);
}

// Both components below the limit: too short to project onto or normalise.
inline bool isTiny(Vec2 a)
{
    return std::fabs(a.x) < kTiny && std::fabs(a.y) < kTiny;
}

// `a` scaled to length 1; left as it is when it is shorter than the limit.
inline Vec2 normalised(Vec2 a)
{
    const double l = length(a);
    return l < kTiny ? a : a / l;
}

// The coefficient k with k·onto the projection of `a` onto `onto`; 0 when
// `onto` is tiny.
inline double projection(Vec2 a, Vec2 onto)
{
    return isTiny(onto) ? 0.0 : dot(a, onto) / dot(onto, onto);
}

// Direction of (dx, dy) in degrees, in [0, 360): 0 along +x, 90 along -y.
// 0 for a vector too short to have a direction.
double directionDegrees(Vec2 d);

} // namespace engine
