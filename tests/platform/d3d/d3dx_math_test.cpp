#include "d3dx_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTol = 1e-5f;

void ExpectNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float tol = kTol)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << "entry " << i + 1 << j + 1;
}

void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float tol = kTol)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXVECTOR3 Coord(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &v, &m);
    return r;
}

D3DXMATRIX RandomMatrix(std::mt19937& rng)
{
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    D3DXMATRIX m;
    for (auto& row : m.m)
        for (auto& e : row)
            e = d(rng);
    return m;
}

} // namespace

TEST(D3DRecords, DeviceLayouts)
{
    EXPECT_EQ(sizeof(D3DLIGHT9), 104u);
    EXPECT_EQ(offsetof(D3DLIGHT9, Diffuse), 4u);
    EXPECT_EQ(offsetof(D3DLIGHT9, Position), 52u);
    EXPECT_EQ(offsetof(D3DLIGHT9, Direction), 64u);
    EXPECT_EQ(offsetof(D3DLIGHT9, Range), 76u);
    EXPECT_EQ(offsetof(D3DLIGHT9, Phi), 100u);
    EXPECT_EQ(offsetof(D3DMATERIAL9, Power), 64u);
    EXPECT_EQ(D3DLIGHT_POINT, 1);

    // Everything starts at zero.
    const D3DLIGHT9 light;
    const unsigned char zero[sizeof light] = {};
    EXPECT_EQ(std::memcmp(&light, zero, sizeof light), 0);
    EXPECT_EQ(D3DXMATRIX(), D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

    // The matrix's named entries and its array are one storage.
    D3DXMATRIX m;
    m._23 = 5;
    m(3, 0) = 7;
    EXPECT_EQ(m.m[1][2], 5);
    EXPECT_EQ(m._41, 7);
}

TEST(D3DXVector, LengthsAndNormalising)
{
    struct Case {
        D3DXVECTOR3 in, normal;
        float length;
    };
    const Case cases[] = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}, 5},
        {{0, -2, 0}, {0, -1, 0}, 2},
        {{1, 2, 2}, {1 / 3.0f, 2 / 3.0f, 2 / 3.0f}, 3},
        {{0, 0, 0}, {0, 0, 0}, 0}, // a zero vector normalises to zero
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(D3DXVec3Length(&c.in), c.length);
        D3DXVECTOR3 n = c.in;
        D3DXVec3Normalize(&n, &n); // in place
        ExpectNear(n, c.normal, 1e-7f);
    }

    D3DXVECTOR2 v2(0, 0);
    D3DXVec2Normalize(&v2, &v2);
    EXPECT_EQ(v2, D3DXVECTOR2(0, 0));
    v2 = D3DXVECTOR2(-3, 4);
    EXPECT_FLOAT_EQ(D3DXVec2Length(&v2), 5);
    D3DXVec2Normalize(&v2, &v2);
    EXPECT_FLOAT_EQ(v2.x, -0.6f);
    EXPECT_FLOAT_EQ(v2.y, 0.8f);
}

TEST(D3DXVector, ProductsAndOperators)
{
    const D3DXVECTOR3 a(1, 2, 3), b(4, 5, 6);
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &a, &b);
    EXPECT_EQ(c, D3DXVECTOR3(-3, 6, -3));
    D3DXVec3Cross(&c, &b, &a);
    EXPECT_EQ(c, D3DXVECTOR3(3, -6, 3));
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
    D3DXVec3Cross(&c, &x, &y);
    EXPECT_EQ(c, D3DXVECTOR3(0, 0, 1));
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&a, &b), 32);

    EXPECT_EQ(a + b, D3DXVECTOR3(5, 7, 9));
    EXPECT_EQ(b - a, D3DXVECTOR3(3, 3, 3));
    EXPECT_EQ(-a, D3DXVECTOR3(-1, -2, -3));
    EXPECT_EQ(2.0f * a, D3DXVECTOR3(2, 4, 6));
    // Division multiplies by the reciprocal: 3 * (1/3) rounds to 1, 1 * (1/3) is not 1/3.0f exactly rounded.
    const float third = 1.0f / 3.0f;
    EXPECT_EQ(D3DXVECTOR3(3, 1, 0) / 3.0f, D3DXVECTOR3(3 * third, third, 0));
    D3DXVec3Lerp(&c, &a, &b, 0.5f);
    EXPECT_EQ(c, D3DXVECTOR3(2.5f, 3.5f, 4.5f));

    const D3DXVECTOR4 p(1, 2, 3, 4), q(-1, 0, 2, 0.5f);
    EXPECT_FLOAT_EQ(D3DXVec4Dot(&p, &q), 7);
}

TEST(D3DXTransform, PointsDirectionsAndHomogeneous)
{
    // A matrix with a projective column: w = 1 + x, translation (10, 20, 30).
    const D3DXMATRIX m(2, 0, 0, 1, //
                       0, 3, 0, 0, //
                       0, 0, 4, 0, //
                       10, 20, 30, 1);
    const D3DXVECTOR3 p(1, 1, 1);

    D3DXVECTOR4 h;
    D3DXVec3Transform(&h, &p, &m);
    EXPECT_EQ(h, D3DXVECTOR4(12, 23, 34, 2));
    EXPECT_EQ(Coord(p, m), D3DXVECTOR3(6, 11.5f, 17));
    D3DXVECTOR3 n;
    D3DXVec3TransformNormal(&n, &p, &m);
    EXPECT_EQ(n, D3DXVECTOR3(2, 3, 4));

    const D3DXVECTOR4 p4(1, 1, 1, 0);
    D3DXVec4Transform(&h, &p4, &m);
    EXPECT_EQ(h, D3DXVECTOR4(2, 3, 4, 1));

    const D3DXVECTOR2 p2(1, 1);
    D3DXVECTOR2 r2;
    D3DXVec2TransformCoord(&r2, &p2, &m); // (1, 1, 0, 1): (12, 23, *, 2)
    EXPECT_EQ(r2, D3DXVECTOR2(6, 11.5f));
    D3DXVec2TransformNormal(&r2, &p2, &m);
    EXPECT_EQ(r2, D3DXVECTOR2(2, 3));

    // A point that lands on w = 0 goes to infinity, as IEEE arithmetic says.
    const D3DXVECTOR3 far(-1, 0, 0);
    EXPECT_TRUE(std::isinf(Coord(far, m).x));
}

TEST(D3DXTransform, ArrayFormsWithStride)
{
    // Positions inside 48-byte records, transformed in place; the rest of each
    // record is left alone.
    struct Record {
        float pos[3];
        float rest[9];
    };
    static_assert(sizeof(Record) == 48);
    Record recs[3] = {};
    for (int i = 0; i < 3; ++i) {
        recs[i].pos[0] = static_cast<float>(i);
        recs[i].pos[1] = 1;
        recs[i].pos[2] = 2;
        recs[i].rest[0] = 99;
    }
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 1, 2, 3);
    auto* v = reinterpret_cast<D3DXVECTOR3*>(recs);
    EXPECT_EQ(D3DXVec3TransformCoordArray(v, 48, v, 48, &t, 3), v);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(recs[i].pos[0], i + 1.0f);
        EXPECT_EQ(recs[i].pos[1], 3);
        EXPECT_EQ(recs[i].pos[2], 5);
        EXPECT_EQ(recs[i].rest[0], 99);
    }
    D3DXVec3TransformNormalArray(v, 48, v, 48, &t, 3); // directions ignore translation
    EXPECT_EQ(recs[2].pos[0], 3);

    // Packed output from strided input; a count of 0 touches nothing.
    D3DXVECTOR4 out4[3];
    D3DXVec3TransformArray(out4, sizeof(D3DXVECTOR4), v, 48, &t, 3);
    EXPECT_EQ(out4[1], D3DXVECTOR4(3, 5, 8, 1));
    D3DXVec4TransformArray(out4, sizeof(D3DXVECTOR4), out4, sizeof(D3DXVECTOR4), &t, 1);
    EXPECT_EQ(out4[0], D3DXVECTOR4(3, 7, 11, 1)); // (2, 5, 8, 1) moved once more
    D3DXVec3TransformCoordArray(v, 48, v, 48, &t, 0);
    EXPECT_EQ(recs[0].pos[0], 1);

    D3DXVECTOR2 pts[2] = {{0, 0}, {1, 1}};
    D3DXVec2TransformCoordArray(pts, sizeof(D3DXVECTOR2), pts, sizeof(D3DXVECTOR2), &t, 2);
    EXPECT_EQ(pts[1], D3DXVECTOR2(2, 3));
    D3DXVec2TransformNormalArray(pts, sizeof(D3DXVECTOR2), pts, sizeof(D3DXVECTOR2), &t, 2);
    EXPECT_EQ(pts[0], D3DXVECTOR2(1, 2));
}

TEST(D3DXMatrix, MultiplyAppliesLeftFactorFirst)
{
    const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const D3DXMATRIX b(1, 0, 2, 0, 0, 1, 0, 3, 4, 0, 1, 0, 0, 5, 0, 1);
    // Worked by hand: row i of a times the columns of b.
    const D3DXMATRIX ab(13, 22, 5, 10, 33, 46, 17, 26, 53, 70, 29, 42, 73, 94, 41, 58);
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, &a, &b);
    EXPECT_EQ(r, ab);
    EXPECT_EQ(a * b, ab);

    // The output may be either input.
    r = a;
    D3DXMatrixMultiply(&r, &r, &b);
    EXPECT_EQ(r, ab);
    r = b;
    D3DXMatrixMultiply(&r, &a, &r);
    EXPECT_EQ(r, ab);
    r = a;
    r *= b;
    EXPECT_EQ(r, ab);

    // Rotate then translate versus translate then rotate.
    D3DXMATRIX rot, tr;
    D3DXMatrixRotationZ(&rot, kPi / 2);
    D3DXMatrixTranslation(&tr, 10, 0, 0);
    ExpectNear(Coord({1, 0, 0}, rot * tr), {10, 1, 0});
    ExpectNear(Coord({1, 0, 0}, tr * rot), {0, 11, 0});
}

TEST(D3DXMatrix, InverseAndDeterminant)
{
    // Scale by (2, 4, 8), then move by (1, 2, 3): the inverse is exact.
    const D3DXMATRIX m(2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1);
    const D3DXMATRIX inv(0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1);
    D3DXMATRIX r;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&r, &det, &m), &r);
    EXPECT_EQ(det, 64);
    EXPECT_EQ(r, inv);
    EXPECT_EQ(D3DXMatrixDeterminant(&m), 64);
    EXPECT_EQ(D3DXMatrixInverse(&r, nullptr, &r), &r); // in place, no determinant asked
    EXPECT_EQ(r, m);

    // General matrices: M * inverse(M) is the identity.
    std::mt19937 rng(7);
    for (int i = 0; i < 50; ++i) {
        const D3DXMATRIX g = RandomMatrix(rng);
        if (std::fabs(D3DXMatrixDeterminant(&g)) < 0.1f)
            continue;
        ASSERT_NE(D3DXMatrixInverse(&r, nullptr, &g), nullptr);
        ExpectNear(g * r, Identity(), 1e-4f);
        ExpectNear(r * g, Identity(), 1e-4f);
    }

    // Singular: two equal rows. The call fails and leaves the output alone.
    const D3DXMATRIX singular(1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1);
    const D3DXMATRIX sentinel(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    r = sentinel;
    det = 1;
    EXPECT_EQ(D3DXMatrixInverse(&r, &det, &singular), nullptr);
    EXPECT_EQ(det, 0);
    EXPECT_EQ(r, sentinel);
    const D3DXMATRIX zero;
    EXPECT_EQ(D3DXMatrixInverse(&r, nullptr, &zero), nullptr);
    EXPECT_EQ(r, sentinel);

    const D3DXMATRIX mirror(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 5, 5, 1);
    EXPECT_EQ(MatrixDeterminant3x3(&mirror), -1);
    EXPECT_EQ(MatrixDeterminant3x3(&m), 64);
}

TEST(D3DXMatrix, BuildersAgainstHandValues)
{
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    struct Case {
        const char* name;
        D3DXMATRIX got, want;
    };
    D3DXMATRIX t, sc, rx, ry, rz;
    D3DXMatrixTranslation(&t, 1, -2, 3);
    D3DXMatrixScaling(&sc, 2, 3, 4);
    D3DXMatrixRotationX(&rx, 0.5f);
    D3DXMatrixRotationY(&ry, 0.5f);
    D3DXMatrixRotationZ(&rz, 0.5f);
    const Case cases[] = {
        {"translation", t, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -2, 3, 1)},
        {"scaling", sc, D3DXMATRIX(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1)},
        {"rotation x", rx, D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1)},
        {"rotation y", ry, D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1)},
        {"rotation z", rz, D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.got, k.want);
    }

    // Quarter turns move the axes the left-handed way.
    D3DXMatrixRotationZ(&rz, kPi / 2);
    ExpectNear(Coord({1, 0, 0}, rz), {0, 1, 0});
    D3DXMatrixRotationX(&rx, kPi / 2);
    ExpectNear(Coord({0, 1, 0}, rx), {0, 0, 1});
    D3DXMatrixRotationY(&ry, kPi / 2);
    ExpectNear(Coord({0, 0, 1}, ry), {1, 0, 0});
}

TEST(D3DXMatrix, RotationAboutAnAxis)
{
    // A non-unit axis is normalised first: (0, 0, 5) turns as z does.
    const D3DXVECTOR3 longZ(0, 0, 5);
    D3DXMATRIX r, rz;
    D3DXMatrixRotationAxis(&r, &longZ, 0.7f);
    D3DXMatrixRotationZ(&rz, 0.7f);
    ExpectNear(r, rz, 1e-6f);

    // Hand value: a third of a turn about (1, 1, 1) cycles the axes x -> y -> z.
    const D3DXVECTOR3 diag(2, 2, 2);
    D3DXMatrixRotationAxis(&r, &diag, 2 * kPi / 3);
    ExpectNear(r, D3DXMATRIX(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1), 1e-6f);

    // A zero axis leaves cos(angle) on the diagonal.
    const D3DXVECTOR3 none(0, 0, 0);
    D3DXMatrixRotationAxis(&r, &none, kPi / 3);
    const float c = std::cos(kPi / 3);
    EXPECT_EQ(r, D3DXMATRIX(c, 0, 0, 0, 0, c, 0, 0, 0, 0, c, 0, 0, 0, 0, 1));
}

TEST(D3DXMatrix, YawPitchRollIsRollThenPitchThenYaw)
{
    const float angles[][3] = {{0.3f, -0.4f, 1.1f}, {kPi / 2, 0, 0}, {0, kPi / 2, 0}, {-2.0f, 0.9f, 3.0f}};
    for (const auto& a : angles) {
        D3DXMATRIX ypr, rz, rx, ry;
        D3DXMatrixRotationYawPitchRoll(&ypr, a[0], a[1], a[2]);
        D3DXMatrixRotationZ(&rz, a[2]);
        D3DXMatrixRotationX(&rx, a[1]);
        D3DXMatrixRotationY(&ry, a[0]);
        ExpectNear(ypr, rz * rx * ry, 1e-6f);
    }
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, kPi / 2, 0, 0);
    ExpectNear(Coord({1, 0, 0}, m), {0, 0, -1});
}

TEST(D3DXMatrix, QuaternionRoundTrip)
{
    // The quaternion of a turn by a about z gives RotationZ(a).
    const float a = 0.8f;
    const D3DXQUATERNION qz(0, 0, std::sin(a / 2), std::cos(a / 2));
    D3DXMATRIX m, rz;
    D3DXMatrixRotationQuaternion(&m, &qz);
    D3DXMatrixRotationZ(&rz, a);
    ExpectNear(m, rz, 1e-6f);
    // The identity quaternion, and one used as given without normalising.
    const D3DXQUATERNION unit(0, 0, 0, 1), twice(0, 0, 0, 2);
    D3DXMatrixRotationQuaternion(&m, &unit);
    EXPECT_EQ(m, Identity());
    D3DXMatrixRotationQuaternion(&m, &twice);
    EXPECT_EQ(m, Identity());
    const D3DXQUATERNION xOnly(1, 0, 0, 0);
    D3DXMatrixRotationQuaternion(&m, &xOnly); // half a turn about x
    EXPECT_EQ(m, D3DXMATRIX(1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1));

    // Matrix -> quaternion -> matrix, through each branch of the solver:
    // small turns (positive trace) and half turns about x, y and z.
    const D3DXVECTOR3 axes[] = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    const float turns[] = {0.4f, kPi, kPi, kPi, 2.5f};
    for (int i = 0; i < 5; ++i) {
        D3DXMATRIX r;
        D3DXMatrixRotationAxis(&r, &axes[i], turns[i]);
        D3DXQUATERNION q;
        D3DXQuaternionRotationMatrix(&q, &r);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f) << i;
        D3DXMatrixRotationQuaternion(&m, &q);
        ExpectNear(m, r, 1e-5f);
    }
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &rz);
    EXPECT_NEAR(q.z, qz.z, 1e-6f);
    EXPECT_NEAR(q.w, qz.w, 1e-6f);
}

TEST(D3DXMatrix, LookAt)
{
    // Looking down +z from (0, 0, -10): the view only moves the world by 10.
    const D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    EXPECT_EQ(v, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1));

    // Looking along +x with z up: world x is depth, world z is screen up, and
    // world y runs to the right.
    const D3DXVECTOR3 eye2(1, 2, 3), at2(5, 2, 3), up2(0, 0, 1);
    D3DXMatrixLookAtLH(&v, &eye2, &at2, &up2);
    ExpectNear(Coord(eye2 + D3DXVECTOR3(4, 0, 0), v), {0, 0, 4});
    ExpectNear(Coord(eye2 + D3DXVECTOR3(0, 0, 1), v), {0, 1, 0});
    ExpectNear(Coord(eye2 + D3DXVECTOR3(0, 1, 0), v), {1, 0, 0});

    // Up parallel to the view direction: the side and up axes come out zero
    // and the matrix is used as it stands.
    const D3DXVECTOR3 eye3(0, 0, 14.5f), up3(0, 0, 1);
    D3DXMatrixLookAtLH(&v, &eye3, &at, &up3);
    EXPECT_EQ(v, D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 14.5f, 1));
}

TEST(D3DXMatrix, Projections)
{
    // fovy 90 degrees, aspect 2, near 1, far 3: y scale 1, x scale 0.5.
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, kPi / 2, 2, 1, 3);
    ExpectNear(p, D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0), 1e-6f);
    ExpectNear(Coord({0, 0, 1}, p), {0, 0, 0});
    ExpectNear(Coord({0, 0, 3}, p), {0, 0, 1});
    ExpectNear(Coord({2, 1, 1}, p), {1, 1, 0}); // top right corner of the near plane

    // Pixel space 640 x 480, origin top left, y downwards.
    D3DXMATRIX o;
    D3DXMatrixOrthoOffCenterLH(&o, 0, 640, 480, 0, 0, 1);
    EXPECT_EQ(o, D3DXMATRIX(2 / 640.0f, 0, 0, 0, 0, -2 / 480.0f, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1));
    ExpectNear(Coord({0, 0, 0}, o), {-1, 1, 0});
    ExpectNear(Coord({640, 480, 1}, o), {1, -1, 1});
    ExpectNear(Coord({320, 240, 0.5f}, o), {0, 0, 0.5f});
}

TEST(D3DXMatrix, ShadowFlattensAlongTheLight)
{
    struct Case {
        D3DXVECTOR4 light;
        D3DXPLANE plane;
    };
    const Case cases[] = {
        {{0.3f, -0.2f, -0.9f, 0}, {0, 0, -1, 0}}, // directional light onto the ground
        {{0.3f, -0.2f, -0.9f, 0}, {0, 0, -2, 1}}, // unnormalised plane z = 0.5
        {{1, 2, 10, 1}, {0, 0, 1, 0}},            // point light above the ground
        {{-4, 1, 5, 1}, {1, 1, 1, -1}},           // slanted plane
    };
    const D3DXVECTOR3 points[] = {{0, 0, 0}, {1, 2, 3}, {-5, 4, 0.25f}, {2, -3, -1}};
    for (const auto& c : cases) {
        D3DXMATRIX s;
        D3DXMatrixShadow(&s, &c.light, &c.plane);
        for (const auto& p : points) {
            const D3DXVECTOR3 q = Coord(p, s);
            // On the plane...
            EXPECT_NEAR(D3DXPlaneDotCoord(&c.plane, &q), 0.0f, 1e-4f);
            // ...and on the light's ray through p.
            D3DXVECTOR3 toward = c.light.w == 0 ? D3DXVECTOR3(c.light.x, c.light.y, c.light.z)
                                                : D3DXVECTOR3(c.light.x, c.light.y, c.light.z) - p;
            D3DXVECTOR3 moved = q - p, cross;
            D3DXVec3Cross(&cross, &moved, &toward);
            EXPECT_NEAR(D3DXVec3Length(&cross), 0.0f, 1e-3f);
        }
    }
}

TEST(D3DXPlane, FromPointsAndNormalise)
{
    const D3DXVECTOR3 p1(0, 0, 2), p2(3, 0, 2), p3(0, 4, 2);
    D3DXPLANE pl;
    PlaneFromPoints(&pl, &p1, &p2, &p3);
    EXPECT_EQ(pl, D3DXPLANE(0, 0, 12, -24)); // not normalised
    const D3DXVECTOR3 above(1, 1, 3);
    EXPECT_EQ(D3DXPlaneDotCoord(&pl, &above), 12);
    EXPECT_EQ(D3DXPlaneDotNormal(&pl, &above), 36);
    const D3DXVECTOR4 h(1, 1, 3, 0);
    EXPECT_EQ(D3DXPlaneDot(&pl, &h), 36);

    D3DXPlaneNormalize(&pl, &pl);
    EXPECT_EQ(pl, D3DXPLANE(0, 0, 1, -2));
    const D3DXPLANE none(0, 0, 0, 5);
    D3DXPlaneNormalize(&pl, &none);
    EXPECT_EQ(pl, D3DXPLANE());
}
