/*
 * Implements the vector, matrix, quaternion and plane math that is not inline, in the row-vector
 * layout where v' = v * M. The strided array transforms all go through one template that copies
 * each vector into a local, applies the single-vector inline transform, and copies the result out.
 * The determinant and the general inverse share one set of 2 x 2 minors. The matrix builders
 * compute the whole matrix before writing it through the output pointer, and return that pointer.
 */
#include "d3dx_math.h"

#include <cstring>

namespace {

// Applies f to n vectors laid out stride bytes apart. Each vector is copied in
// and out whole, so the output may overlay the input, and the vectors may sit
// inside larger records (such as vertices) without aliasing trouble.
template <class Out, class In, class F>
Out* TransformArray(Out* out, UINT outStride, const In* v, UINT vStride, UINT n, F f)
{
    auto* dst = reinterpret_cast<unsigned char*>(out);
    const auto* src = reinterpret_cast<const unsigned char*>(v);
    for (UINT i = 0; i < n; ++i) {
        In a;
        // The index is widened to size_t before the multiply, so i * stride cannot wrap in
        // unsigned arithmetic. With n of 0 nothing is read or written and out is returned as
        // given. A stride of 0 reads or writes the same record every time.
        std::memcpy(&a, src + static_cast<size_t>(i) * vStride, sizeof a);
        Out r;
        f(&r, &a);
        std::memcpy(dst + static_cast<size_t>(i) * outStride, &r, sizeof r);
    }
    return out;
}

// Builds an affine matrix from its upper 3 x 3 alone: the fourth column is (0, 0, 0, 1) and the
// translation row is zero.
D3DXMATRIX Rows(float r11, float r12, float r13, float r21, float r22, float r23, float r31, float r32,
                float r33)
{
    return D3DXMATRIX(r11, r12, r13, 0, r21, r22, r23, 0, r31, r32, r33, 0, 0, 0, 0, 1);
}

// 2 x 2 minors of the upper two and lower two rows, shared by the determinant
// and the inverse.
struct Minors {
    float s0, s1, s2, s3, s4, s5;
    float c0, c1, c2, c3, c4, c5;

    // The s values are the minors of rows 0 and 1 over each column pair, in the order (0,1),
    // (0,2), (0,3), (1,2), (1,3), (2,3). The c values are the minors of rows 2 and 3 over the same
    // pairs in reverse order, so s0 pairs with c5, the complementary columns.
    explicit Minors(const float (&a)[4][4])
    {
        s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
        s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
        s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
        s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
        s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
        s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
        c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
        c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
        c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
        c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
        c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
        c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    }

    // Laplace expansion by the top two rows: each top minor times its complementary bottom minor,
    // with alternating signs. For the identity only s0 and c5 are nonzero, both 1, giving 1.
    float Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

} // namespace

// Each array wrapper captures the matrix pointer and forwards every record to the matching
// single-vector function, so the coordinate forms divide by w separately for each vector.
D3DXVECTOR2* D3DXVec2TransformCoordArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n)
{
    return TransformArray(out, outStride, v, vStride, n,
                          [m](D3DXVECTOR2* o, const D3DXVECTOR2* i) { D3DXVec2TransformCoord(o, i, m); });
}

D3DXVECTOR2* D3DXVec2TransformNormalArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v,
                                          UINT vStride, const D3DXMATRIX* m, UINT n)
{
    return TransformArray(out, outStride, v, vStride, n,
                          [m](D3DXVECTOR2* o, const D3DXVECTOR2* i) { D3DXVec2TransformNormal(o, i, m); });
}

// Input and output types differ here, so the strides are independent; packed input has a vStride
// of 12 while packed output has an outStride of 16.
D3DXVECTOR4* D3DXVec3TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                    const D3DXMATRIX* m, UINT n)
{
    return TransformArray(out, outStride, v, vStride, n,
                          [m](D3DXVECTOR4* o, const D3DXVECTOR3* i) { D3DXVec3Transform(o, i, m); });
}

D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v, UINT vStride,
                                         const D3DXMATRIX* m, UINT n)
{
    return TransformArray(out, outStride, v, vStride, n,
                          [m](D3DXVECTOR3* o, const D3DXVECTOR3* i) { D3DXVec3TransformCoord(o, i, m); });
}

D3DXVECTOR3* D3DXVec3TransformNormalArray(D3DXVECTOR3* out, UINT outStride, const D3DXVECTOR3* v,
                                          UINT vStride, const D3DXMATRIX* m, UINT n)
{
    return TransformArray(out, outStride, v, vStride, n,
                          [m](D3DXVECTOR3* o, const D3DXVECTOR3* i) { D3DXVec3TransformNormal(o, i, m); });
}

D3DXVECTOR4* D3DXVec4TransformArray(D3DXVECTOR4* out, UINT outStride, const D3DXVECTOR4* v, UINT vStride,
                                    const D3DXMATRIX* m, UINT n)
{
    return TransformArray(out, outStride, v, vStride, n,
                          [m](D3DXVECTOR4* o, const D3DXVECTOR4* i) { D3DXVec4Transform(o, i, m); });
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m)
{
    return Minors(m->m).Determinant();
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* det, const D3DXMATRIX* m)
{
    // a is a reference into m, but the result is built in a local before *out is written, so out
    // may be the same matrix as m.
    const auto& a = m->m;
    const Minors k(a);
    const float d = k.Determinant();
    // The determinant is stored before the singular check, so a caller passing det still receives
    // 0 when null is returned.
    if (det)
        *det = d;
    // Only an exact 0.0f is rejected; a tiny nonzero determinant still divides and yields very
    // large entries.
    if (d == 0.0f)
        return nullptr;

    // The adjugate (transposed cofactors), each entry divided by the determinant.
    const D3DXMATRIX r((a[1][1] * k.c5 - a[1][2] * k.c4 + a[1][3] * k.c3) / d,
                       (-a[0][1] * k.c5 + a[0][2] * k.c4 - a[0][3] * k.c3) / d,
                       (a[3][1] * k.s5 - a[3][2] * k.s4 + a[3][3] * k.s3) / d,
                       (-a[2][1] * k.s5 + a[2][2] * k.s4 - a[2][3] * k.s3) / d,
                       (-a[1][0] * k.c5 + a[1][2] * k.c2 - a[1][3] * k.c1) / d,
                       (a[0][0] * k.c5 - a[0][2] * k.c2 + a[0][3] * k.c1) / d,
                       (-a[3][0] * k.s5 + a[3][2] * k.s2 - a[3][3] * k.s1) / d,
                       (a[2][0] * k.s5 - a[2][2] * k.s2 + a[2][3] * k.s1) / d,
                       (a[1][0] * k.c4 - a[1][1] * k.c2 + a[1][3] * k.c0) / d,
                       (-a[0][0] * k.c4 + a[0][1] * k.c2 - a[0][3] * k.c0) / d,
                       (a[3][0] * k.s4 - a[3][1] * k.s2 + a[3][3] * k.s0) / d,
                       (-a[2][0] * k.s4 + a[2][1] * k.s2 - a[2][3] * k.s0) / d,
                       (-a[1][0] * k.c3 + a[1][1] * k.c1 - a[1][2] * k.c0) / d,
                       (a[0][0] * k.c3 - a[0][1] * k.c1 + a[0][2] * k.c0) / d,
                       (-a[3][0] * k.s3 + a[3][1] * k.s1 - a[3][2] * k.s0) / d,
                       (a[2][0] * k.s3 - a[2][1] * k.s1 + a[2][2] * k.s0) / d);
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    // (0, 1, 0) times this matrix is row 2, (0, c, s); at pi/2 that is (0, 0, 1).
    const float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(1, 0, 0, 0, c, s, 0, -s, c);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    // (0, 0, 1) times this matrix is row 3, (s, 0, c); at pi/2 that is (1, 0, 0).
    const float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(c, 0, -s, 0, 1, 0, s, 0, c);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *out = Rows(c, s, 0, -s, c, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle)
{
    D3DXVECTOR3 v;
    D3DXVec3Normalize(&v, axis);
    // t = 1 - cos scales the axis-outer-product part. For the axis (0, 0, 1), x = y = 0 and z = 1,
    // so the rows become (c, s, 0), (-s, c, 0) and (0, 0, 1), the same as RotationZ.
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    const float x = v.x, y = v.y, z = v.z;
    *out = Rows(t * x * x + c, t * x * y + s * z, t * x * z - s * y, //
                t * x * y - s * z, t * y * y + c, t * y * z + s * x, //
                t * x * z + s * y, t * y * z - s * x, t * z * z + c);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    // RotationZ(roll) * RotationX(pitch) * RotationY(yaw), multiplied out.
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    // With pitch and roll both 0, the rows reduce to (cy, 0, -sy), (0, 1, 0) and (sy, 0, cy),
    // which is RotationY(yaw).
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    *out = Rows(cr * cy + sr * sp * sy, sr * cp, sr * sp * cy - cr * sy, //
                cr * sp * sy - sr * cy, cr * cp, sr * sy + cr * sp * cy, //
                cp * sy, -sp, cp * cy);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    // The identity quaternion (0, 0, 0, 1) gives the identity. (0, 0, sin(h), cos(h)) with h =
    // angle / 2 gives the first row (cos(angle), sin(angle), 0), which matches RotationZ.
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    *out = Rows(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), //
                2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), //
                2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y));
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m)
{
    // Solve for the largest of w, x, y, z first, which keeps the division
    // well away from zero.
    const float trace = m->_11 + m->_22 + m->_33;
    D3DXQUATERNION q;
    if (trace > 0.0f) {
        // Here s equals 4w. For the identity the trace is 3, so s = sqrt(4) * 2 = 4, and the
        // result is (0, 0, 0, 1).
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s);
    } else if (m->_11 > m->_22 && m->_11 > m->_33) {
        const float s = std::sqrt(1.0f + m->_11 - m->_22 - m->_33) * 2.0f;
        q = D3DXQUATERNION(0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s);
    } else if (m->_22 > m->_33) {
        const float s = std::sqrt(1.0f + m->_22 - m->_11 - m->_33) * 2.0f;
        q = D3DXQUATERNION((m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
    } else {
        const float s = std::sqrt(1.0f + m->_33 - m->_11 - m->_22) * 2.0f;
        q = D3DXQUATERNION((m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s);
    }
    *out = q;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up)
{
    // For eye (0, 0, -5), at the origin and up (0, 1, 0), the axes come out as x = (1, 0, 0), y =
    // (0, 1, 0) and z = (0, 0, 1), and row 4 is (0, 0, 5), so the eye maps to the origin. y needs
    // no normalising because z and x are unit length and perpendicular.
    D3DXVECTOR3 z = *at - *eye, x, y;
    D3DXVec3Normalize(&z, &z);
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, //
                      -D3DXVec3Dot(&x, eye), -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovy, float aspect, float zn, float zf)
{
    const float yScale = 1.0f / std::tan(fovy * 0.5f);
    const float xScale = yScale / aspect;
    // The _34 entry of 1 copies view-space z into w. Depth becomes (z * q - zn * q) / z, which is
    // 0 at z = zn and q * (zf - zn) / zf = 1 at z = zf.
    const float q = zf / (zf - zn);
    *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                       float zf)
{
    *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, //
                      (l + r) / (l - r), (t + b) / (b - t), zn / (zn - zf), 1);
    return out;
}

D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane)
{
    D3DXPLANE p;
    D3DXPlaneNormalize(&p, plane);
    // The matrix is d * I - P^T * L, so v * M = d * v - (v . P) * L; a point already on the plane
    // is only scaled by d. For the plane y = 0 and the light (0, 1, 0, 0), d = 1 and (x, y, z, 1)
    // maps to (x, 0, z, 1). A point light changes w, so the result needs a divide. A plane with a
    // zero normal normalises to zero, making d and the whole matrix zero.
    const float d = D3DXPlaneDot(&p, light);
    const float P[4] = {p.a, p.b, p.c, p.d};
    const float L[4] = {light->x, light->y, light->z, light->w};
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = (i == j ? d : 0.0f) - P[i] * L[j];
    *out = r;
    return out;
}

float MatrixDeterminant3x3(const D3DXMATRIX* m)
{
    // Cofactor expansion along the first row; the fourth row and column, including translation,
    // play no part.
    return m->_11 * (m->_22 * m->_33 - m->_23 * m->_32) - m->_12 * (m->_21 * m->_33 - m->_23 * m->_31) +
           m->_13 * (m->_21 * m->_32 - m->_22 * m->_31);
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p)
{
    const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
    if (len == 0.0f)
        *out = D3DXPLANE();
    else
        *out = D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len);
    return out;
}

D3DXPLANE* PlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                           const D3DXVECTOR3* p3)
{
    // For p1 at the origin, p2 = (1, 0, 0) and p3 = (0, 1, 0), the normal is (0, 0, 1) and d is 0.
    // Collinear points give a zero normal and therefore an all-zero plane.
    const D3DXVECTOR3 e1 = *p2 - *p1, e2 = *p3 - *p1;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    *out = D3DXPLANE(n.x, n.y, n.z, -D3DXVec3Dot(&n, p1));
    return out;
}
