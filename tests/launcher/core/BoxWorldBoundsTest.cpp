// The world bounds of a turned box are the extremes of all eight of its
// corners, whichever corner holds them.
#include "PBoundingBox.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSigns[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

TEST(BoxWorldBounds, EachCornerAloneFurthestAlongXSetsTheBounds)
{
    for (int corner = 0; corner < 8; ++corner) {
        SCOPED_TRACE(corner);
        // Turns the corner's direction onto +x, so it alone has the largest x
        // and the opposite corner alone the smallest.
        D3DXVECTOR3 towards(kSigns[corner][0], kSigns[corner][1], kSigns[corner][2]);
        D3DXVec3Normalize(&towards, &towards);
        const D3DXVECTOR3 x(1, 0, 0);
        D3DXVECTOR3 axis;
        D3DXVec3Cross(&axis, &towards, &x);
        D3DXVec3Normalize(&axis, &axis);
        D3DXMATRIX turn;
        D3DXMatrixRotationAxis(&turn, &axis, std::acos(D3DXVec3Dot(&towards, &x)));
        D3DXMATRIX move;
        D3DXMatrixTranslation(&move, 5, -3, 2);
        D3DXMATRIX world = turn * move;

        CPBoundingBox box({0, 0, 0}, {1, 1, 1});
        box.SetWorldMatrix(world);
        box.RecomputePlanes();

        D3DXVECTOR3 lo = box.GetCorner(0), hi = box.GetCorner(0);
        for (int i = 1; i < 8; ++i) {
            const D3DXVECTOR3& c = box.GetCorner(i);
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
        EXPECT_NEAR(hi.x, 5 + std::sqrt(3.0f), 1e-4f);
        EXPECT_NEAR(box.GetCorner(corner).x, hi.x, 1e-4f);
        ExpectVec(box.GetWorldMin(), lo, 0);
        ExpectVec(box.GetWorldMax(), hi, 0);
    }
}

} // namespace
