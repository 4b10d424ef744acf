#pragma once
// The game world's three- and four-float vectors: the same types as the
// geometry library's, with the small by-value helpers the world code uses.
#include "d3dx_math.h"

#include <cmath>

using Vector3 = D3DXVECTOR3;
using Vector4 = D3DXVECTOR4;

inline float Vec3Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vector3 Vec3Lerp(const Vector3& a, const Vector3& b, float t)
{
    return a + (b - a) * t;
}
inline float FloatSqrt(float f)
{
    return std::sqrt(f);
}
