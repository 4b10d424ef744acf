#pragma once
#include "d3d9_types.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

// The engine's vector and matrix math, with the utility library's names and
// conventions:
// - points and directions are row vectors: v' = v * M; translation in row 4;
// - in a product A * B, A is applied first;
// - projections are left-handed;
// - everything is single-precision float, with IEEE infinities and NaN;
// - normalising a zero vector gives the zero vector;
// - functions take an output pointer, which may alias an input, and return it.
// Every value type starts at zero.

using UINT = unsigned int;

struct D3DXVECTOR2 {
    float x = 0, y = 0;

    constexpr D3DXVECTOR2() = default;
    constexpr D3DXVECTOR2(float fx, float fy) : x(fx), y(fy) {}

    constexpr D3DXVECTOR2& operator+=(const D3DXVECTOR2& v)
    {
        x += v.x;
        y += v.y;
        return *this;
    }
    constexpr D3DXVECTOR2& operator-=(const D3DXVECTOR2& v)
    {
        x -= v.x;
        y -= v.y;
        return *this;
    }
    constexpr D3DXVECTOR2& operator*=(float s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr D3DXVECTOR2& operator/=(float s) { return *this *= 1.0f / s; }
    constexpr D3DXVECTOR2 operator-() const { return {-x, -y}; }
    constexpr D3DXVECTOR2 operator+(const D3DXVECTOR2& v) const { return {x + v.x, y + v.y}; }
    constexpr D3DXVECTOR2 operator-(const D3DXVECTOR2& v) const { return {x - v.x, y - v.y}; }
    constexpr D3DXVECTOR2 operator*(float s) const { return {x * s, y * s}; }
    // Multiplies by the reciprocal, as the engine's division of vectors does.
    constexpr D3DXVECTOR2 operator/(float s) const { return *this * (1.0f / s); }
    constexpr bool operator==(const D3DXVECTOR2& v) const { return x == v.x && y == v.y; }
};

struct D3DXVECTOR3 : D3DVECTOR {
    constexpr D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float fx, float fy, float fz) : D3DVECTOR{fx, fy, fz} {}
    constexpr D3DXVECTOR3(const D3DVECTOR& v) : D3DVECTOR(v) {}

    constexpr D3DXVECTOR3& operator+=(const D3DXVECTOR3& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    constexpr D3DXVECTOR3& operator-=(const D3DXVECTOR3& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    constexpr D3DXVECTOR3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr D3DXVECTOR3& operator/=(float s) { return *this *= 1.0f / s; }
    constexpr D3DXVECTOR3 operator-() const { return {-x, -y, -z}; }
    constexpr D3DXVECTOR3 operator+(const D3DXVECTOR3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    constexpr D3DXVECTOR3 operator-(const D3DXVECTOR3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    constexpr D3DXVECTOR3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr D3DXVECTOR3 operator/(float s) const { return *this * (1.0f / s); }
    constexpr bool operator==(const D3DXVECTOR3& v) const { return x == v.x && y == v.y && z == v.z; }
};

struct D3DXVECTOR4 {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr D3DXVECTOR4() = default;
    constexpr D3DXVECTOR4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    constexpr D3DXVECTOR4(const D3DVECTOR& v, float fw) : x(v.x), y(v.y), z(v.z), w(fw) {}

    constexpr D3DXVECTOR4& operator+=(const D3DXVECTOR4& v)
    {
        x += v.x;
        y += v.y;
        z += v.z;
        w += v.w;
        return *this;
    }
    constexpr D3DXVECTOR4& operator-=(const D3DXVECTOR4& v)
    {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        w -= v.w;
        return *this;
    }
    constexpr D3DXVECTOR4& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        w *= s;
        return *this;
    }
    constexpr D3DXVECTOR4& operator/=(float s) { return *this *= 1.0f / s; }
    constexpr D3DXVECTOR4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr D3DXVECTOR4 operator+(const D3DXVECTOR4& v) const
    {
        return {x + v.x, y + v.y, z + v.z, w + v.w};
    }
    constexpr D3DXVECTOR4 operator-(const D3DXVECTOR4& v) const
    {
        return {x - v.x, y - v.y, z - v.z, w - v.w};
    }
    constexpr D3DXVECTOR4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr D3DXVECTOR4 operator/(float s) const { return *this * (1.0f / s); }
    constexpr bool operator==(const D3DXVECTOR4& v) const
    {
        return x == v.x && y == v.y && z == v.z && w == v.w;
    }
};

constexpr D3DXVECTOR2 operator*(float s, const D3DXVECTOR2& v)
{
    return v * s;
}
constexpr D3DXVECTOR3 operator*(float s, const D3DXVECTOR3& v)
{
    return v * s;
}
constexpr D3DXVECTOR4 operator*(float s, const D3DXVECTOR4& v)
{
    return v * s;
}

// A rotation quaternion (x, y, z, w); w is the scalar part.
struct D3DXQUATERNION {
    float x = 0, y = 0, z = 0, w = 0;

    constexpr D3DXQUATERNION() = default;
    constexpr D3DXQUATERNION(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    constexpr bool operator==(const D3DXQUATERNION& q) const
    {
        return x == q.x && y == q.y && z == q.z && w == q.w;
    }
};

// The plane a*x + b*y + c*z + d = 0.
struct D3DXPLANE {
    float a = 0, b = 0, c = 0, d = 0;

    constexpr D3DXPLANE() = default;
    constexpr D3DXPLANE(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}
    constexpr bool operator==(const D3DXPLANE& p) const
    {
        return a == p.a && b == p.b && c == p.c && d == p.d;
    }
};

struct D3DXMATRIX : D3DMATRIX {
    constexpr D3DXMATRIX() : D3DMATRIX{} {}
    constexpr D3DXMATRIX(const D3DMATRIX& mat) : D3DMATRIX(mat) {}
    constexpr D3DXMATRIX(float f11, float f12, float f13, float f14, float f21, float f22, float f23,
                         float f24, float f31, float f32, float f33, float f34, float f41, float f42,
                         float f43, float f44)
        : D3DMATRIX{}
    {
        _11 = f11, _12 = f12, _13 = f13, _14 = f14;
        _21 = f21, _22 = f22, _23 = f23, _24 = f24;
        _31 = f31, _32 = f32, _33 = f33, _34 = f34;
        _41 = f41, _42 = f42, _43 = f43, _44 = f44;
    }

    float& operator()(UINT row, UINT col) { return m[row][col]; }
    float operator()(UINT row, UINT col) const { return m[row][col]; }

    // this * b: this matrix applies first.
    D3DXMATRIX operator*(const D3DXMATRIX& b) const;
    D3DXMATRIX& operator*=(const D3DXMATRIX& b);
    bool operator==(const D3DXMATRIX& b) const;
};

static_assert(sizeof(D3DXVECTOR2) == 8);
static_assert(sizeof(D3DXVECTOR3) == 12);
static_assert(sizeof(D3DXVECTOR4) == 16);
static_assert(sizeof(D3DXQUATERNION) == 16);
static_assert(sizeof(D3DXPLANE) == 16);
static_assert(sizeof(D3DXMATRIX) == 64);

// ---------------------------------------------------------------------------
// Two-component vectors

inline float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b)
{
    return a->x * b->x + a->y * b->y;
}
inline float D3DXVec2LengthSq(const D3DXVECTOR2* v)
{
    return v->x * v->x + v->y * v->y;
}
inline float D3DXVec2Length(const D3DXVECTOR2* v)
{
    return std::sqrt(D3DXVec2LengthSq(v));
}

inline D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v)
{
    const float len = D3DXVec2Length(v);
    if (len == 0.0f)
        *out = D3DXVECTOR2();
    else
        *out = D3DXVECTOR2(v->x / len, v->y / len);
    return out;
}

// (x, y, 0, 1) * M, divided by the resulting w.
inline D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m)
{
    const float x = v->x, y = v->y;
    const float w = x * m->_14 + y * m->_24 + m->_44;
    *out = D3DXVECTOR2((x * m->_11 + y * m->_21 + m->_41) / w, (x * m->_12 + y * m->_22 + m->_42) / w);
    return out;
}

// (x, y, 0, 0) * M.
inline D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m)
{
    const float x = v->x, y = v->y;
    *out = D3DXVECTOR2(x * m->_11 + y * m->_21, x * m->_12 + y * m->_22);
    return out;
}

// Array forms: n vectors, each stride bytes after the previous one. The output
// may be the input itself.
D3DXVECTOR2* D3DXVec2TransformCoordArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n);
D3DXVECTOR2* D3DXVec2TransformNormalArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v,
                                          UINT vStride, const D3DXMATRIX* m, UINT n);

// ---------------------------------------------------------------------------
// Three-component vectors

inline float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline float D3DXVec3LengthSq(const D3DXVECTOR3* v)
{
    return D3DXVec3Dot(v, v);
}
inline float D3DXVec3Length(const D3DXVECTOR3* v)
{
    return std::sqrt(D3DXVec3LengthSq(v));
}

inline D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b)
{
    *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    return out;
}

inline D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v)
{
    const float len = D3DXVec3Length(v);
    if (len == 0.0f)
        *out = D3DXVECTOR3();
    else
        *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
    return out;
}

// a + (b - a) * t.
inline D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t)
{
    *out = D3DXVECTOR3(a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t);
    return out;
}

// (x, y, z, 1) * M, without the divide.
inline D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const float x = v->x, y = v->y, z = v->z;
    *out = D3DXVECTOR4(
        x * m->_11 + y * m->_21 + z * m->_31 + m->_41, x * m->_12 + y * m->_22 + z * m->_32 + m->_42,
        x * m->_13 + y * m->_23 + z * m->_33 + m->_43, x * m->_14 + y * m->_24 + z * m->_34 + m->_44);
    return out;
}

// (x, y, z, 1) * M, divided by the resulting w.
inline D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

// (x, y, z, 0) * M: a direction, unaffected by translation.
inline D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    const float x = v->x, y = v->y, z = v->z;
    *out = D3DXVECTOR3(x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
                       x * m->_13 + y * m->_23 + z * m->_33);
    return out;
}

D3DXVECTOR4* D3DXVec3TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                    const D3DXMATRIX* m, UINT n);
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n);
D3DXVECTOR3* D3DXVec3TransformNormalArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v,
                                          UINT vStride, const D3DXMATRIX* m, UINT n);

// ---------------------------------------------------------------------------
// Four-component vectors

inline float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

// (x, y, z, w) * M.
inline D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    const float x = v->x, y = v->y, z = v->z, w = v->w;
    *out = D3DXVECTOR4(
        x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41, x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
        x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43, x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44);
    return out;
}

D3DXVECTOR4* D3DXVec4TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR4* v, UINT vStride,
                                    const D3DXMATRIX* m, UINT n);

// ---------------------------------------------------------------------------
// Matrices

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);

// out = a * b: a applies first.
inline D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    // Row i of the product is the sum of b's rows weighted by row i of a; each
    // entry adds its four terms in index order.
    float r[4][4];
    for (int i = 0; i < 4; ++i) {
        const float a0 = a->m[i][0], a1 = a->m[i][1], a2 = a->m[i][2], a3 = a->m[i][3];
        for (int j = 0; j < 4; ++j)
            r[i][j] = a0 * b->m[0][j] + a1 * b->m[1][j] + a2 * b->m[2][j] + a3 * b->m[3][j];
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = r[i][j];
    return out;
}

inline D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& b) const
{
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &b);
    return r;
}

inline D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& b)
{
    D3DXMatrixMultiply(this, this, &b);
    return *this;
}

inline bool D3DXMATRIX::operator==(const D3DXMATRIX& b) const
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != b.m[i][j])
                return false;
    return true;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m);

// The general inverse. When the determinant is exactly 0 it returns null and
// leaves out untouched. The determinant is stored through det when given.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m);

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);

// Rotations by an angle in radians; (1, 0, 0) turned about z by pi/2 is (0, 1, 0).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);

// About an axis, which is normalised first; a zero axis scales by cos(angle).
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);

// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);

// The rotation of a unit quaternion; the quaternion is used as given.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);

// The quaternion of the rotation part of a matrix.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);

// View matrix: z = normalise(at - eye), x = normalise(up x z), y = z x x.
// With up parallel to the view direction, x and y come out zero.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);

// Perspective projection: depth 0 at the near plane and 1 at the far plane.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf);

// Orthographic projection of the box [l, r] x [b, t] x [zn, zf] onto
// [-1, 1] x [-1, 1] x [0, 1].
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                       float zf);

// Flattens geometry onto a plane along the rays of a light: a point light
// (x, y, z, 1) or a directional light (x, y, z, 0).
D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane);

// The determinant of the upper 3 x 3; below 0 for a mirroring matrix.
float MatrixDeterminant3x3(const D3DXMATRIX* m);

// ---------------------------------------------------------------------------
// Planes

inline float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
inline float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
inline float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v)
{
    return p->a * v->x + p->b * v->y + p->c * v->z;
}

// Divides the plane by the length of its normal; a zero normal gives zero.
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p);

// The plane through three points with normal (p2 - p1) x (p3 - p1), not
// normalised, and d = -(normal . p1).
D3DXPLANE* PlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                           const D3DXVECTOR3* p3);
