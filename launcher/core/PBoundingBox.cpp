/*
 * Geometry for oriented and axis-aligned boxes. When recomputed, an oriented box places its eight
 * corners in the world through its world matrix, takes its world bounds from them and marks its
 * six face planes stale. The planes are derived, three corners each, only when a query asks for
 * them. The segment test uses the planes to find the faces a ray enters, then checks each hit
 * point against that face's two triangles. The axis-aligned box grows to cover world bounds, other
 * boxes or projected corners.
 */
#include "PBoundingBox.h"

#include <algorithm>
#include <cmath>

namespace {

// A zero half extent would make corners coincide and give zero plane normals; the clamp keeps
// every face a true plane.
constexpr float kMinHalfExtent = 0.001f;
// An inverted box, so that covering any point replaces both bounds with that point.
constexpr float kEmptyBound = 1000000.0f;

// The signs of each corner's offsets from the centre, in corner order.
constexpr float kCornerSigns[8][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
};

// The three corners each face plane is built from, in plane order.
constexpr int kPlaneCorners[6][3] = {{0, 1, 2}, {1, 5, 6}, {2, 6, 7}, {3, 7, 4}, {0, 4, 5}, {5, 4, 7}};

// The two triangles of each face that the segment test tries, in plane order.
constexpr int kFaceTriangles[6][2][3] = {
    {{0, 1, 2}, {0, 2, 3}}, {{1, 5, 6}, {1, 2, 6}}, {{2, 6, 7}, {2, 7, 3}},
    {{3, 4, 7}, {3, 4, 0}}, {{0, 4, 5}, {0, 5, 1}}, {{4, 5, 6}, {4, 6, 7}},
};

// normal = (p2 - p0) x (p1 - p0), d = -(normal . p0).
D3DXPLANE PlaneThrough(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1, const D3DXVECTOR3& p2)
{
    const D3DXVECTOR3 a = p2 - p0, b = p1 - p0;
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &a, &b);
    // With d = -(n . p0), a point's plane value n . p + d is 0 on the plane and, given the corner
    // order above, positive outside the box.
    return {n.x, n.y, n.z, -D3DXVec3Dot(&n, &p0)};
}

// min and max as the comparisons "p < lo" and "p > hi" would take them (a
// NaN in p changes nothing): branch-free, for the per-frame box updates.
void GrowToCover(D3DXVECTOR3& lo, D3DXVECTOR3& hi, const D3DXVECTOR3& p)
{
    lo.x = std::min(lo.x, p.x);
    lo.y = std::min(lo.y, p.y);
    lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x);
    hi.y = std::max(hi.y, p.y);
    hi.z = std::max(hi.z, p.z);
}

// One edge of the crossing count: whether the edge (u0, w0) - (u1, w1) spans
// u (ends included) and lies at or above w there. An edge that is a single
// point in u interpolates to NaN and never counts.
bool EdgeCountsAbove(float u0, float w0, float u1, float w1, float u, float w)
{
    const float lo = u0 < u1 ? u0 : u1, hi = u0 < u1 ? u1 : u0;
    if (!(lo <= u && u <= hi))
        return false;
    const float at = w0 + (w1 - w0) * ((u - u0) / (u1 - u0));
    return at >= w;
}

} // namespace

CPBoundingBox::CPBoundingBox(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfExtents)
    : centre_(centre), half_(halfExtents), worldMin_(centre - halfExtents), worldMax_(centre + halfExtents)
{
    D3DXMatrixIdentity(&world_);
    D3DXMatrixIdentity(&local_);
}

void CPBoundingBox::RecomputePlanes()
{
    if (half_.x < kMinHalfExtent)
        half_.x = kMinHalfExtent;
    if (half_.y < kMinHalfExtent)
        half_.y = kMinHalfExtent;
    if (half_.z < kMinHalfExtent)
        half_.z = kMinHalfExtent;

    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR3 local(centre_.x + kCornerSigns[i][0] * half_.x,
                                centre_.y + kCornerSigns[i][1] * half_.y,
                                centre_.z + kCornerSigns[i][2] * half_.z);
        D3DXVec3TransformCoord(&corners_[i], &local, &world_);
    }
    // The corners have moved, so the planes are derived again only when Planes is next called.
    planesStale_ = true;
    worldMin_ = worldMax_ = corners_[0];
    for (int i = 1; i < 8; ++i)
        GrowToCover(worldMin_, worldMax_, corners_[i]);
}

void CPBoundingBox::DerivePlanes() const
{
    for (int f = 0; f < 6; ++f) {
        const int* k = kPlaneCorners[f];
        planes_[f] = PlaneThrough(corners_[k[0]], corners_[k[1]], corners_[k[2]]);
    }
    planesStale_ = false;
}

bool CPBoundingBox::IntersectSegment(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance,
                                     D3DXPLANE& plane) const
{
    const D3DXPLANE* planes = Planes();
    bool inside = true;
    for (int f = 0; f < 6; ++f) {
        const D3DXPLANE& p = planes[f];
        // A plane value at or below 0 for all six planes means the origin is inside or on the
        // surface.
        inside = inside && D3DXPlaneDotCoord(&p, &origin) <= 0.0f;
    }
    if (inside) {
        distance = 0.0f;
        return true;
    }

    bool hit = false;
    for (int f = 0; f < 6; ++f) {
        // Only faces the ray enters give a t at or past 0. t must also fall below distance, which
        // shrinks with each hit, so the nearest face wins. The planes are not normalised, but the
        // scale cancels. For a box of half size 1 at the origin, origin (-5,0,0) and direction
        // (1,0,0), the x- face gives t = 4.
        const float t = RayPlaneDistance(origin, direction, planes[f]);
        if (!(t < distance && t >= 0.0f))
            continue;
        const D3DXVECTOR3 h(origin.x + t * direction.x, origin.y + t * direction.y,
                            origin.z + t * direction.z);
        const auto& tri = kFaceTriangles[f];
        // The hit point already lies in the face's plane, so testing the face's two triangles
        // tells whether it lies on the face.
        if (PointInTriangle(h, corners_[tri[0][0]], corners_[tri[0][1]], corners_[tri[0][2]]) ||
            PointInTriangle(h, corners_[tri[1][0]], corners_[tri[1][1]], corners_[tri[1][2]])) {
            plane = planes[f];
            distance = t;
            hit = true;
        }
    }
    return hit;
}

float RayPlaneDistance(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXPLANE& plane)
{
    const float along = D3DXPlaneDotNormal(&plane, &direction);
    // Also -1 for a NaN product, since the test is negated rather than written as along >= 0.
    if (!(along < 0.0f))
        return -1.0f;
    return -D3DXPlaneDotCoord(&plane, &origin) / along;
}

bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                     const D3DXVECTOR3& p2)
{
    const D3DXVECTOR3 e0 = p0 - p1, e1 = p2 - p1;
    const float nx = std::fabs(e0.y * e1.z - e1.y * e0.z);
    const float ny = std::fabs(e0.x * e1.z - e1.x * e0.z);
    const float nz = std::fabs(e0.x * e1.y - e1.x * e0.y);

    // Keep the two coordinates (u, w) of the plane that drops the normal's
    // largest component.
    int ui, wi;
    // Dropping the largest normal component keeps the projected triangle from collapsing to a
    // line.
    if (nz >= nx && nz >= ny)
        ui = 0, wi = 1;
    else if (ny >= nz && ny >= nx)
        ui = 0, wi = 2;
    else if (nx >= nz && nx >= ny)
        ui = 1, wi = 2;
    else
        return false; // unordered: NaN in the input

    const auto pick = [](const D3DXVECTOR3& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; };
    const float pu = pick(p, ui), pw = pick(p, wi);
    const float u0 = pick(p0, ui), w0 = pick(p0, wi);
    const float u1 = pick(p1, ui), w1 = pick(p1, wi);
    const float u2 = pick(p2, ui), w2 = pick(p2, wi);
    const int crossings = EdgeCountsAbove(u0, w0, u1, w1, pu, pw) + EdgeCountsAbove(u1, w1, u2, w2, pu, pw) +
                          EdgeCountsAbove(u2, w2, u0, w0, pu, pw);
    // Along the column through a point that is not on a vertex's column, a point inside has
    // exactly one edge above it and a point outside has none or two.
    return crossings == 1;
}

void PAxisBox::FromBoxes(std::span<const CPBoundingBox> boxes)
{
    if (boxes.empty()) {
        minimum = D3DXVECTOR3(kEmptyBound, kEmptyBound, kEmptyBound);
        maximum = D3DXVECTOR3(-kEmptyBound, -kEmptyBound, -kEmptyBound);
        return;
    }
    minimum = boxes[0].GetWorldMin();
    maximum = boxes[0].GetWorldMax();
    for (const auto& b : boxes.subspan(1)) {
        GrowToCover(minimum, maximum, b.GetWorldMin());
        GrowToCover(minimum, maximum, b.GetWorldMax());
    }
    UpdateCentre();
}

void PAxisBox::FromBoundingBox(const CPBoundingBox& box)
{
    minimum = box.GetWorldMin();
    maximum = box.GetWorldMax();
    half = (maximum - minimum) * 0.5f;
    centre = minimum + half;
}

void PAxisBox::Merge(const PAxisBox& other)
{
    GrowToCover(minimum, maximum, other.minimum);
    GrowToCover(minimum, maximum, other.maximum);
    centre = (minimum + maximum) * 0.5f;
    half = (maximum - minimum) * 0.5f;
}

void PAxisBox::Include(const PAxisBox& other)
{
    GrowToCover(minimum, maximum, other.minimum);
    GrowToCover(minimum, maximum, other.maximum);
    // Gives the same bounds as Merge, but centre is min + half rather than the mean, which in
    // float can differ by rounding.
    half = (maximum - minimum) * 0.5f;
    centre = minimum + half;
}

void PAxisBox::UpdateCentre()
{
    centre = (minimum + maximum) * 0.5f;
    half = (maximum - minimum) * 0.5f;
}

bool PAxisBox::Contains(const D3DXVECTOR3& point) const
{
    // The comparisons are strict, so a point on a face is not contained.
    return std::fabs(centre.x - point.x) < half.x && std::fabs(centre.y - point.y) < half.y &&
           std::fabs(centre.z - point.z) < half.z;
}

bool PAxisBox::IntersectsRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float length) const
{
    // Separating axes of a segment and a box: the three box axes and the
    // three cross products of the segment with them, about the midpoint.
    const float h = length * 0.5f;
    // h is half the length and mid is the segment's midpoint. For a box at the origin with half 1,
    // origin (-5,0,0), direction (1,0,0) and length 4: h = 2 and t = (3,0,0). The test 3 > 1 + 2
    // fails and the cross terms are 0, so the segment touching x = -1 counts.
    const D3DXVECTOR3 mid(origin.x + h * direction.x, origin.y + h * direction.y, origin.z + h * direction.z);
    const D3DXVECTOR3 t = centre - mid;
    const float ax = std::fabs(direction.x), ay = std::fabs(direction.y), az = std::fabs(direction.z);
    if (std::fabs(t.x) > half.x + h * ax || std::fabs(t.y) > half.y + h * ay ||
        std::fabs(t.z) > half.z + h * az)
        return false;
    if (std::fabs(t.y * direction.z - t.z * direction.y) > half.y * az + half.z * ay)
        return false;
    if (std::fabs(t.z * direction.x - t.x * direction.z) > half.x * az + half.z * ax)
        return false;
    if (std::fabs(t.x * direction.y - t.y * direction.x) > half.x * ay + half.y * ax)
        return false;
    return true;
}

bool PAxisBox::IntersectsSphere(const D3DXVECTOR3& sphereCentre, float radius) const
{
    float d2 = 0.0f;
    const float c[3] = {sphereCentre.x, sphereCentre.y, sphereCentre.z};
    const float lo[3] = {minimum.x, minimum.y, minimum.z};
    const float hi[3] = {maximum.x, maximum.y, maximum.z};
    for (int i = 0; i < 3; ++i) {
        // Sums the squared distance from the sphere's centre to the nearest point of the box, axis
        // by axis; a centre inside the box adds 0.
        if (c[i] < lo[i])
            d2 += (c[i] - lo[i]) * (c[i] - lo[i]);
        else if (c[i] > hi[i])
            d2 += (c[i] - hi[i]) * (c[i] - hi[i]);
    }
    return d2 <= radius * radius;
}

void PAxisBox::ExtendByPlacement(const D3DXMATRIX& placement)
{
    D3DXVECTOR3 projected[8];
    for (int i = 0; i < 8; ++i) {
        // The corners come from min and max, not from centre and half. Because min and max only
        // grow, the box still covers itself as well as the projected corners.
        const D3DXVECTOR3 corner(kCornerSigns[i][0] < 0 ? minimum.x : maximum.x,
                                 kCornerSigns[i][1] < 0 ? minimum.y : maximum.y,
                                 kCornerSigns[i][2] < 0 ? minimum.z : maximum.z);
        D3DXVec3TransformCoord(&projected[i], &corner, &placement);
    }
    for (const auto& p : projected)
        GrowToCover(minimum, maximum, p);
}
