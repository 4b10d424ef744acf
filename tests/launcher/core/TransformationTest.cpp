#include "PTransformation.h"
#include "PVector.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <random>

namespace {

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return D3DXVec3Dot(&a, &b);
}

// A frame of the other handedness, to show which operations ask the frame.
class RightHandedFrame : public PTransformation {
  public:
    bool IsLeftHanded() const override { return false; }
};

} // namespace

TEST(Transformation, ResetFrame)
{
    PTransformation t;
    t.SetXAxis(1, 2, 3);
    t.SetYAxis(4, 5, 6);
    t.SetZAxis(7, 8, 9);
    t.SetPosition(-1, -2, -3);
    t.Reset();
    EXPECT_EQ(t.GetXAxis(), D3DXVECTOR3(-1, 0, 0)); // the left-handed perpendicular of y
    EXPECT_EQ(t.GetYAxis(), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(t.GetZAxis(), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(t.GetPosition(), D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(t.IsLeftHanded());

    // y x z = (1, 0, 0), so rebuilding turns the reset x axis round.
    t.RebuildXAxis();
    EXPECT_EQ(t.GetXAxis(), D3DXVECTOR3(1, 0, 0));

    // A new frame, and the default one, are reset frames.
    const auto expectReset = [](const PTransformation& f) {
        EXPECT_EQ(f.GetXAxis(), D3DXVECTOR3(-1, 0, 0));
        EXPECT_EQ(f.GetYAxis(), D3DXVECTOR3(0, 1, 0));
        EXPECT_EQ(f.GetZAxis(), D3DXVECTOR3(0, 0, 1));
        EXPECT_EQ(f.GetPosition(), D3DXVECTOR3(0, 0, 0));
    };
    expectReset(PTransformation());
    expectReset(DefaultTransformation());

    // The setters hand back what they stored.
    EXPECT_EQ(t.SetPosition(1, 2, 3), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(t.SetZAxis(0, 0, 2), D3DXVECTOR3(0, 0, 2));
}

TEST(Transformation, ConversionsAgainstHandValues)
{
    // Axes x = (0, 1, 0), y = (-1, 0, 0), z = (0, 0, 2) (not unit), origin (1, 2, 3).
    PTransformation t;
    t.SetXAxis(0, 1, 0);
    t.SetYAxis(-1, 0, 0);
    t.SetZAxis(0, 0, 2);
    t.SetPosition(1, 2, 3);

    EXPECT_EQ(t.VectorToLocal({1, 0, 0}), D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(t.VectorToLocal({0, 3, 1}), D3DXVECTOR3(3, 0, 2));
    EXPECT_EQ(t.VectorToWorld({1, 2, 3}), D3DXVECTOR3(-2, 1, 6));
    EXPECT_EQ(t.PointToLocal({1, 2, 3}), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(t.PointToWorld({0, 0, 0}), D3DXVECTOR3(1, 2, 3));
    EXPECT_EQ(t.PointToLocal({2, 2, 4}), D3DXVECTOR3(0, -1, 2));
    EXPECT_EQ(t.PointToWorld({1, 2, 3}), D3DXVECTOR3(-1, 3, 9));

    // Perpendicular turns the local x and y; in the frame that means: take
    // local, turn, go back to world.
    EXPECT_EQ(t.Perpendicular({0, 1, 0}), D3DXVECTOR3(-1, 0, 0));
    EXPECT_EQ(t.Perpendicular({2, 3, 4}), D3DXVECTOR3(-3, 2, 4));
    PTransformation reset;
    EXPECT_EQ(reset.PerpendicularInFrame({1, 0, 0}), D3DXVECTOR3(0, -1, 0));
    EXPECT_EQ(t.PerpendicularInFrame({0, 1, 0}), D3DXVECTOR3(-1, 0, 0)); // local (1, 0, 0) -> (0, 1, 0)
}

TEST(Transformation, Orientation)
{
    PTransformation t;
    t.SetOrientation({0, 2, 0}, {0, 0, 5});
    EXPECT_EQ(t.GetYAxis(), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(t.GetXAxis(), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(t.GetZAxis(), D3DXVECTOR3(0, 0, 1));

    // A forward that leans towards up is straightened: y = up,
    // x = y cross forward normalised, z = x cross y.
    t.SetOrientation({0, 0, 3}, {1, 0, 1});
    EXPECT_EQ(t.GetYAxis(), D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(t.GetXAxis(), D3DXVECTOR3(0, 1, 0));
    EXPECT_EQ(t.GetZAxis(), D3DXVECTOR3(1, 0, 0));

    // A zero up stays zero, and so do the axes rebuilt from it.
    t.SetYAxisNormalized({0, 0, 0});
    EXPECT_EQ(t.GetYAxis(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(t.GetXAxis(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(t.GetZAxis(), D3DXVECTOR3(0, 0, 0));

    // SetYAxisAndRebuild takes y as given, without normalising it.
    t.SetZAxis(0, 0, 1);
    t.SetYAxisAndRebuild({0, 2, 0});
    EXPECT_EQ(t.GetYAxis(), D3DXVECTOR3(0, 2, 0));
    EXPECT_EQ(t.GetXAxis(), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(t.GetZAxis(), D3DXVECTOR3(0, 0, 2));
}

TEST(Transformation, HandednessDecidesTheCrossProducts)
{
    RightHandedFrame r;
    r.Reset();
    EXPECT_EQ(r.GetXAxis(), D3DXVECTOR3(1, 0, 0)); // (v.y, v.x, v.z) of (0, 1, 0)
    r.SetOrientation({0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(r.GetXAxis(), D3DXVECTOR3(-1, 0, 0)); // z cross y
    EXPECT_EQ(r.GetZAxis(), D3DXVECTOR3(0, 0, 1));  // y cross x
}

TEST(Transformation, RoundTripsThroughOrthonormalFrames)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> d(-10.0f, 10.0f);
    for (int i = 0; i < 200; ++i) {
        const D3DXVECTOR3 up(d(rng), d(rng), d(rng)), forward(d(rng), d(rng), d(rng));
        if (D3DXVec3Length(&up) < 0.5f)
            continue;
        PTransformation t;
        t.SetOrientation(up, forward);
        t.SetPosition(d(rng), d(rng), d(rng));
        const D3DXVECTOR3 x = t.GetXAxis(), y = t.GetYAxis(), z = t.GetZAxis();
        if (D3DXVec3Length(&x) < 0.5f) // up and forward nearly parallel
            continue;
        // Orthonormal: y is the unit up, x and z are unit and square to it.
        EXPECT_NEAR(D3DXVec3Length(&y), 1.0f, 1e-5f);
        EXPECT_NEAR(D3DXVec3Length(&z), 1.0f, 1e-5f);
        EXPECT_NEAR(Dot(x, y), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(y, z), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(x, z), 0.0f, 1e-5f);
        EXPECT_GT(Dot(z, forward), 0.0f);

        // World -> local -> world gives the point back, and the other way round.
        const D3DXVECTOR3 p(d(rng), d(rng), d(rng));
        ExpectVec(t.PointToWorld(t.PointToLocal(p)), p, 1e-4f);
        ExpectVec(t.VectorToWorld(t.VectorToLocal(p)), p, 1e-4f);
        ExpectVec(t.PointToLocal(t.PointToWorld(p)), p, 1e-4f);
    }
}

// A point is placed by the whole matrix but for its last column, and never
// divided by w; a direction is turned but not moved.
TEST(PointTransform, PointsMoveAndDirectionsOnlyTurn)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = 0, m._12 = 1;  // x turns into y
    m._21 = -1, m._22 = 0; // y into -x
    m._33 = 2;
    m._41 = 10, m._42 = 20, m._43 = 30;
    m._14 = 5, m._44 = 3; // a w of 1 * 5 + 3: not divided by
    ExpectVec(TransformPoint({1, 2, 3}, m), D3DXVECTOR3(8, 21, 36), 0.0f);
    ExpectVec(TransformDirection({1, 2, 3}, m), D3DXVECTOR3(-2, 1, 6), 0.0f);
}
