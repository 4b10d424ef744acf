#include "PBoundingBox.h"
#include "PLauncherContext.h"
#include "test_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The box of centre 0 and half extents 1, with identity matrices.
CPBoundingBox UnitBox()
{
    CPBoundingBox box({0, 0, 0}, {1, 1, 1});
    box.RecomputePlanes();
    return box;
}

PAxisBox AxisBox(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
{
    PAxisBox b;
    b.minimum = lo;
    b.maximum = hi;
    b.UpdateCentre();
    return b;
}

// Restores the program-wide shadow matrix after a test that changes it.
class ShadowMatrixGuard {
  public:
    ShadowMatrixGuard() : saved_(ProcessContext().objects.planarShadow) {}
    ~ShadowMatrixGuard() { ProcessContext().objects.planarShadow = saved_; }
    ShadowMatrixGuard(const ShadowMatrixGuard&) = delete;
    ShadowMatrixGuard& operator=(const ShadowMatrixGuard&) = delete;

  private:
    D3DXMATRIX saved_;
};

} // namespace

TEST(BoundingBox, ConstructionAndRecompute)
{
    CPBoundingBox box({1, 2, 3}, {0, 2, 0.5f});
    EXPECT_EQ(box.GetWorldMin(), D3DXVECTOR3(1, 0, 2.5f));
    EXPECT_EQ(box.GetWorldMax(), D3DXVECTOR3(1, 4, 3.5f));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(box.GetWorldMatrix(), identity);
    EXPECT_EQ(box.GetLocalMatrix(), identity);

    // A half extent of 0 becomes 0.001 when the box is recomputed.
    box.RecomputePlanes();
    EXPECT_EQ(box.GetHalfExtents(), D3DXVECTOR3(0.001f, 2, 0.5f));
    EXPECT_EQ(box.GetWorldMin(), D3DXVECTOR3(1 - 0.001f, 0, 2.5f));
    EXPECT_EQ(box.GetCorner(6), D3DXVECTOR3(1 + 0.001f, 4, 3.5f));

    // The unit box: corners by sign, planes (not normalised) facing out, in
    // the order z-, x+, y+, x-, y-, z+.
    const CPBoundingBox unit = UnitBox();
    const D3DXVECTOR3 corners[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(unit.GetCorner(i), corners[i]) << i;
    const D3DXPLANE planes[6] = {{0, 0, -4, -4}, {4, 0, 0, -4},  {0, 4, 0, -4},
                                 {-4, 0, 0, -4}, {0, -4, 0, -4}, {0, 0, 4, -4}};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(unit.GetPlane(f), planes[f]) << f;
    EXPECT_EQ(unit.GetWorldMin(), D3DXVECTOR3(-1, -1, -1));
    EXPECT_EQ(unit.GetWorldMax(), D3DXVECTOR3(1, 1, 1));
}

TEST(BoundingBox, WorldMatrixPlacesTheBox)
{
    // Half extents (2, 1, 1), turned a quarter about z, then moved by (10, 0, 0).
    CPBoundingBox box({0, 0, 0}, {2, 1, 1});
    D3DXMATRIX r, t;
    D3DXMatrixRotationZ(&r, std::numbers::pi_v<float> / 2);
    D3DXMatrixTranslation(&t, 10, 0, 0);
    box.SetWorldMatrix(r * t);
    box.RecomputePlanes();
    ExpectVec(box.GetWorldMin(), {9, -2, -1});
    ExpectVec(box.GetWorldMax(), {11, 2, 1});
    ExpectVec(box.GetCorner(1), {11, 2, -1}); // (+2, -1, -1) turned to (1, 2, -1)

    float d = 100;
    D3DXPLANE hit;
    EXPECT_TRUE(box.IntersectSegment({10, -10, 0}, {0, 1, 0}, d, hit));
    EXPECT_NEAR(d, 8, 1e-5f);
    // The face met is the box's x- face, turned to face world -y.
    EXPECT_EQ(hit, box.GetPlane(CPBoundingBox::kXMinus));
    EXPECT_LT(hit.b, 0.0f);
}

TEST(BoundingBox, CornersLieInsideTheirPlanes)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f), pos(0.1f, 4.0f);
    for (int i = 0; i < 100; ++i) {
        const D3DXVECTOR3 centre(d(rng), d(rng), d(rng)), half(pos(rng), pos(rng), pos(rng));
        D3DXQUATERNION q(d(rng), d(rng), d(rng), d(rng));
        const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
        q = D3DXQUATERNION(q.x / n, q.y / n, q.z / n, q.w / n);
        D3DXMATRIX s, r, t;
        D3DXMatrixScaling(&s, pos(rng), pos(rng), pos(rng));
        D3DXMatrixRotationQuaternion(&r, &q);
        D3DXMatrixTranslation(&t, d(rng), d(rng), d(rng));
        CPBoundingBox box(centre, half);
        box.SetWorldMatrix(s * r * t);
        box.RecomputePlanes();

        D3DXVECTOR3 middle;
        D3DXVec3TransformCoord(&middle, &centre, &box.GetWorldMatrix());
        for (int f = 0; f < 6; ++f) {
            const D3DXPLANE& p = box.GetPlane(f);
            const float scale = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
            for (int c = 0; c < 8; ++c) {
                const D3DXVECTOR3 corner = box.GetCorner(c);
                EXPECT_LE(D3DXPlaneDotCoord(&p, &corner) / scale, 1e-4f) << "face " << f << " corner " << c;
            }
            EXPECT_LT(D3DXPlaneDotCoord(&p, &middle), 0.0f);
        }
        // The middle is inside, so any ray from it hits at once.
        float dist = 50;
        D3DXPLANE untouched(7, 7, 7, 7);
        EXPECT_TRUE(box.IntersectSegment(middle, {1, 0, 0}, dist, untouched));
        EXPECT_EQ(dist, 0);
        EXPECT_EQ(untouched, D3DXPLANE(7, 7, 7, 7));
    }
}

TEST(BoundingBox, SegmentAgainstTheUnitBox)
{
    const CPBoundingBox box = UnitBox();
    struct Case {
        const char* name;
        D3DXVECTOR3 origin, direction;
        float distance;
        bool hit;
        float hitDistance;
        int face;
    };
    const Case cases[] = {
        {"along z onto z-", {0, 0, -5}, {0, 0, 1}, 10, true, 4, CPBoundingBox::kZMinus},
        {"just longer than 4", {0, 0, -5}, {0, 0, 1}, 4.0001f, true, 4, CPBoundingBox::kZMinus},
        {"exactly 4 is too short", {0, 0, -5}, {0, 0, 1}, 4, false, 4, -1},
        {"shorter", {0, 0, -5}, {0, 0, 1}, 3, false, 3, -1},
        {"pointing away", {0, 0, -5}, {0, 0, -1}, 100, false, 100, -1},
        {"passing beside", {3, 0, -5}, {0, 0, 1}, 100, false, 100, -1},
        {"onto x+ off centre", {5, 0.5f, -0.25f}, {-1, 0, 0}, 100, true, 4, CPBoundingBox::kXPlus},
        // Parallel to the y and z faces, so only x- can be taken.
        {"along x onto x-", {-5, 0.5f, 0.5f}, {1, 0, 0}, 100, true, 4, CPBoundingBox::kXMinus},
        // Through the edge x = -1, y = -1: x- and y- tie, the earlier face wins.
        {"edge tie", {-5, -5, 0}, {1, 1, 0}, 100, true, 4, CPBoundingBox::kXMinus},
        {"slanted onto z+", {0.5f, 0, 3}, {0, 0.25f, -1}, 100, true, 2, CPBoundingBox::kZPlus},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float d = c.distance;
        const D3DXPLANE sentinel(9, 9, 9, 9);
        D3DXPLANE plane = sentinel;
        EXPECT_EQ(box.IntersectSegment(c.origin, c.direction, d, plane), c.hit);
        EXPECT_FLOAT_EQ(d, c.hitDistance);
        EXPECT_EQ(plane, c.face < 0 ? sentinel : box.GetPlane(c.face));
    }

    // An origin inside: true at distance 0, plane not written.
    float d = 10;
    D3DXPLANE plane(9, 9, 9, 9);
    EXPECT_TRUE(box.IntersectSegment({0.2f, -0.3f, 0.9f}, {0, 0, 1}, d, plane));
    EXPECT_EQ(d, 0);
    EXPECT_EQ(plane, D3DXPLANE(9, 9, 9, 9));
    // An origin on a face counts as inside.
    d = 10;
    EXPECT_TRUE(box.IntersectSegment({0, 0, -1}, {0, 0, -1}, d, plane));
    EXPECT_EQ(d, 0);
}

TEST(BoundingBox, RayPlaneDistance)
{
    const D3DXPLANE ground(0, 0, 2, -4); // z = 2, normal up
    struct Case {
        D3DXVECTOR3 origin, direction;
        float t;
    };
    const Case cases[] = {
        {{0, 0, 10}, {0, 0, -1}, 8},   // against the normal
        {{0, 0, 10}, {0, 0, -2}, 4},   // t counts in direction lengths
        {{0, 0, 0}, {0, 0, -1}, -2},   // plane behind the origin
        {{0, 0, 10}, {1, 0, 0}, -1},   // parallel
        {{0, 0, 0}, {0, 0, 1}, -1},    // running with the normal
        {{0, 0, 10}, {kNaN, 0, 0}, -1} // undefined direction
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(RayPlaneDistance(c.origin, c.direction, ground), c.t);
}

TEST(BoundingBox, PointInTriangle)
{
    struct Case {
        const char* name;
        D3DXVECTOR3 p, a, b, c;
        bool inside;
    };
    const Case cases[] = {
        {"inside, xy", {0.2f, 0.2f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
        {"outside, xy", {0.8f, 0.8f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
        {"either winding", {0.2f, 0.2f, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}, true},
        {"inside, xz plane", {0.2f, 5, 0.2f}, {0, 5, 0}, {1, 5, 0}, {0, 5, 1}, true},
        {"outside, xz plane", {-0.1f, 5, 0.2f}, {0, 5, 0}, {1, 5, 0}, {0, 5, 1}, false},
        {"inside, yz plane", {3, 0.2f, 0.2f}, {3, 0, 0}, {3, 1, 0}, {3, 0, 1}, true},
        {"slanted plane", {0.25f, 0.25f, 0.5f}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true},
        {"on a slanted edge", {0.5f, 0.5f, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, true},
        {"NaN point", {kNaN, 0.2f, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
        {"NaN corner", {0.2f, 0.2f, 0}, {kNaN, 0, 0}, {1, 0, 0}, {0, 1, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PointInTriangle(c.p, c.a, c.b, c.c), c.inside) << c.name;
}

TEST(AxisBox, MembersStartAtZero)
{
    // Centre and half extents are read by the ray test before anything may
    // have set them; a new box is the point at the origin.
    const PAxisBox b;
    EXPECT_EQ(b.minimum, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(b.maximum, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(b.half, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(b.centre, D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(b.IntersectsRay({-1, 0, 0}, {1, 0, 0}, 2));
    EXPECT_FALSE(b.IntersectsRay({-1, 1, 0}, {1, 0, 0}, 2));
    EXPECT_FALSE(b.Contains({0, 0, 0}));
}

TEST(AxisBox, BuildingAndMerging)
{
    // No boxes: the inverted box, half and centre left alone.
    PAxisBox b;
    b.half = D3DXVECTOR3(5, 5, 5);
    b.centre = D3DXVECTOR3(6, 6, 6);
    b.FromBoxes({});
    EXPECT_EQ(b.minimum, D3DXVECTOR3(1000000, 1000000, 1000000));
    EXPECT_EQ(b.maximum, D3DXVECTOR3(-1000000, -1000000, -1000000));
    EXPECT_EQ(b.half, D3DXVECTOR3(5, 5, 5));
    EXPECT_EQ(b.centre, D3DXVECTOR3(6, 6, 6));
    // Merging anything into it gives that box's bounds.
    const PAxisBox other = AxisBox({-1, 2, 3}, {4, 5, 6});
    b.Merge(other);
    EXPECT_EQ(b.minimum, other.minimum);
    EXPECT_EQ(b.maximum, other.maximum);
    EXPECT_EQ(b.centre, D3DXVECTOR3(1.5f, 3.5f, 4.5f));
    EXPECT_EQ(b.half, D3DXVECTOR3(2.5f, 1.5f, 1.5f));

    // Several oriented boxes: the union of their world bounds.
    std::vector<CPBoundingBox> boxes{CPBoundingBox({0, 0, 0}, {1, 1, 1}),
                                     CPBoundingBox({5, 0, 0}, {1, 2, 0.5f})};
    for (auto& box : boxes)
        box.RecomputePlanes();
    b.FromBoxes(boxes);
    EXPECT_EQ(b.minimum, D3DXVECTOR3(-1, -2, -1));
    EXPECT_EQ(b.maximum, D3DXVECTOR3(6, 2, 1));
    EXPECT_EQ(b.centre, D3DXVECTOR3(2.5f, 0, 0));
    EXPECT_EQ(b.half, D3DXVECTOR3(3.5f, 2, 1));

    b.FromBoundingBox(boxes[1]);
    EXPECT_EQ(b.minimum, D3DXVECTOR3(4, -2, -0.5f));
    EXPECT_EQ(b.centre, D3DXVECTOR3(5, 0, 0));
    EXPECT_EQ(b.half, D3DXVECTOR3(1, 2, 0.5f));

    // Merge and Include grow alike but derive the centre differently; for
    // x from -10 to 2.1 the two roundings differ.
    const PAxisBox wide = AxisBox({-10, 0, 0}, {2.1f, 1, 1});
    PAxisBox merged = AxisBox({0, 0, 0}, {1, 1, 1}), included = merged;
    merged.Merge(wide);
    included.Include(wide);
    EXPECT_EQ(merged.minimum, included.minimum);
    EXPECT_EQ(merged.maximum, included.maximum);
    EXPECT_EQ(merged.centre.x, -3.95f);
    EXPECT_EQ(included.centre.x, -3.9499998f);
    EXPECT_EQ(merged.half, included.half);
}

TEST(AxisBox, ContainsAndSphere)
{
    const PAxisBox b = AxisBox({-1, -1, -1}, {1, 1, 1});
    EXPECT_TRUE(b.Contains({0.99f, -0.5f, 0}));
    EXPECT_FALSE(b.Contains({1, 0, 0})); // exactly on a face
    EXPECT_FALSE(b.Contains({0, 0, -1.5f}));

    struct Case {
        D3DXVECTOR3 centre;
        float radius;
        bool meets;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, true},                             // inside
        {{3, 0, 0}, 2, true},                             // touching a face
        {{3, 0, 0}, 1.999f, false}, {{4, 5, 1}, 5, true}, // from the edge x = 1, y = 1: distance 5
        {{4, 5, 1}, 4.999f, false}, {{-4, -5, -1}, 5, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b.IntersectsSphere(c.centre, c.radius), c.meets) << c.centre.x << " " << c.radius;
}

TEST(AxisBox, SegmentTest)
{
    const PAxisBox b = AxisBox({-1, -1, -1}, {1, 1, 1});
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        D3DXVECTOR3 origin, direction;
        float length;
        bool meets;
    };
    const Case cases[] = {
        {"through the middle", {-5, 0, 0}, {1, 0, 0}, 10, true},
        {"ending at the face", {-5, 0, 0}, {1, 0, 0}, 4, true}, // touching counts
        {"ending short", {-5, 0, 0}, {1, 0, 0}, 3.99f, false},
        {"pointing away", {-5, 0, 0}, {-1, 0, 0}, 10, false},
        {"starting inside", {0.5f, 0.5f, 0.5f}, {0, 0, 1}, 0.1f, true},
        {"beside", {-5, 1.5f, 0}, {1, 0, 0}, 10, false},
        // Diagonals whose extent overlaps the box on every axis: only the
        // cross-axis tests tell them apart.
        {"past the corner", {3, -0.5f, 0}, {-s, s, 0}, 4.95f, false},
        {"cutting the corner", {2, -0.5f, 0}, {-s, s, 0}, 3.5f, true},
        {"past the edge in yz", {0, 3, -0.5f}, {0, -s, s}, 4.95f, false},
        {"past the edge in xz", {-0.5f, 0, 3}, {s, 0, -s}, 4.95f, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(b.IntersectsRay(c.origin, c.direction, c.length), c.meets) << c.name;
}

// Long thin boxes (10 x 1 x 1 along each axis) against segments near their
// corners: every separating test must use the right extents, which a cube
// cannot show. The reference clips the segment against the three slabs;
// segments that only graze the box are left out.
TEST(AxisBox, SegmentsNearTheCornersOfLongThinBoxes)
{
    const D3DXVECTOR3 halves[] = {{5, 0.5f, 0.5f}, {0.5f, 5, 0.5f}, {0.5f, 0.5f, 5}};
    std::mt19937 rng(52);
    std::uniform_real_distribution<float> near(-1.5f, 1.5f), unit(-1, 1), length(0.5f, 4);
    int hits = 0, misses = 0;
    for (const D3DXVECTOR3& half : halves) {
        const PAxisBox b = AxisBox(-half, half);
        for (int i = 0; i < 20000; ++i) {
            const int corner = i % 8;
            const D3DXVECTOR3 at((corner & 1 ? half.x : -half.x) + near(rng),
                                 (corner & 2 ? half.y : -half.y) + near(rng),
                                 (corner & 4 ? half.z : -half.z) + near(rng));
            D3DXVECTOR3 d(unit(rng), unit(rng), unit(rng));
            if (D3DXVec3Length(&d) < 0.1f)
                continue;
            D3DXVec3Normalize(&d, &d);
            const float l = length(rng);
            // Slab clipping of the segment's parameter range [0, l].
            float enter = 0, leave = l, margin = INFINITY;
            const float o[3] = {at.x, at.y, at.z}, v[3] = {d.x, d.y, d.z}, h[3] = {half.x, half.y, half.z};
            bool inside = true;
            for (int a = 0; a < 3; ++a) {
                if (std::fabs(v[a]) < 1e-6f) {
                    inside = inside && std::fabs(o[a]) <= h[a];
                    margin = std::min(margin, std::fabs(std::fabs(o[a]) - h[a]));
                    continue;
                }
                float t0 = (-h[a] - o[a]) / v[a], t1 = (h[a] - o[a]) / v[a];
                if (t0 > t1)
                    std::swap(t0, t1);
                enter = std::max(enter, t0);
                leave = std::min(leave, t1);
            }
            const bool meets = inside && enter <= leave;
            margin = std::min(margin, std::fabs(leave - enter));
            if (margin < 1e-3f)
                continue;
            ASSERT_EQ(b.IntersectsRay(at, d, l), meets)
                << "half " << half.x << "," << half.y << "," << half.z << " from " << at.x << "," << at.y
                << "," << at.z << " along " << d.x << "," << d.y << "," << d.z << " for " << l;
            (meets ? hits : misses)++;
        }
    }
    EXPECT_GT(hits, 3000);
    EXPECT_GT(misses, 3000);
}

TEST(AxisBox, ExtendByPlacementProjectsTheCorners)
{
    ShadowMatrixGuard guard;
    PAxisBox b;
    b.minimum = D3DXVECTOR3(0, 0, 0);
    b.maximum = D3DXVECTOR3(1, 1, 1);
    b.half = D3DXVECTOR3(7, 7, 7);

    // Until the level sets it the matrix changes nothing.
    b.ExtendByPlacement(ProcessContext().objects.planarShadow);
    EXPECT_EQ(b.minimum, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(b.maximum, D3DXVECTOR3(1, 1, 1));

    // Light along (1, 0, 1) onto z = 0: (x, y, z) falls to (x - z, y, 0).
    const D3DXVECTOR4 light(1, 0, 1, 0);
    const D3DXPLANE ground(0, 0, 1, 0);
    D3DXMatrixShadow(&ProcessContext().objects.planarShadow, &light, &ground);
    b.ExtendByPlacement(ProcessContext().objects.planarShadow);
    EXPECT_EQ(b.minimum, D3DXVECTOR3(-1, 0, 0));
    EXPECT_EQ(b.maximum, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(b.half, D3DXVECTOR3(7, 7, 7)); // not updated
    EXPECT_EQ(b.centre, D3DXVECTOR3(0, 0, 0));
}
