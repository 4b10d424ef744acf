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
// A point placed by a matrix: (x, y, z, 1) * m, whose w is dropped, not
// divided by (an affine matrix leaves it at 1).
[[gnu::always_inline]] inline Vector3 TransformPoint(const Vector3& p, const D3DXMATRIX& m)
{
    Vector4 r;
    D3DXVec3Transform(&r, &p, &m);
    return {r.x, r.y, r.z};
}
// A direction turned by a matrix: (x, y, z, 0) * m, untouched by its move.
[[gnu::always_inline]] inline Vector3 TransformDirection(const Vector3& v, const D3DXMATRIX& m)
{
    Vector3 r;
    D3DXVec3TransformNormal(&r, &v, &m);
    return r;
}
inline float FloatSqrt(float f)
{
    return std::sqrt(f);
}
