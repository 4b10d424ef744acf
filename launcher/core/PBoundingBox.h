#pragma once
#include "d3dx_math.h"

#include <span>

// An oriented box: a centre and half extents in the box's own space, placed in
// the world by its world matrix. RecomputePlanes brings its eight world
// corners, its six face planes and its world bounds up to date; until then
// they are zero.
//
// Corners are numbered by the signs of their offsets from the centre:
// 0 (-,-,-), 1 (+,-,-), 2 (+,+,-), 3 (-,+,-), 4 (-,-,+), 5 (+,-,+), 6 (+,+,+),
// 7 (-,+,+). Planes are not normalised, their normals point out of the box,
// and they come in the order z-, x+, y+, x-, y-, z+.
class CPBoundingBox {
  public:
    enum Face { kZMinus, kXPlus, kYPlus, kXMinus, kYMinus, kZPlus };

    // The world bounds start as centre -/+ half extents; both matrices are
    // the identity.
    explicit CPBoundingBox(const D3DXVECTOR3& centre = {}, const D3DXVECTOR3& halfExtents = {});
    virtual ~CPBoundingBox() = default;
    CPBoundingBox(const CPBoundingBox&) = default;
    CPBoundingBox& operator=(const CPBoundingBox&) = default;

    // Clamps each half extent to at least 0.001, then places the corners in
    // the world and derives the planes and the world bounds from them.
    void RecomputePlanes();

    // The nearest face that the ray from origin along direction meets at a
    // distance t with 0 <= t < distance. On a hit, distance becomes t and
    // plane the face's plane. An origin inside the box is a hit at distance 0
    // that leaves plane as it was.
    bool IntersectSegment(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float& distance,
                          D3DXPLANE& plane) const;

    const D3DXVECTOR3& GetCentre() const { return centre_; }
    const D3DXVECTOR3& GetHalfExtents() const { return half_; }
    const D3DXVECTOR3& GetCorner(int i) const { return corners_[i]; }
    const D3DXPLANE& GetPlane(int face) const { return Planes()[face]; }
    const D3DXVECTOR3& GetWorldMin() const { return worldMin_; }
    const D3DXVECTOR3& GetWorldMax() const { return worldMax_; }

    // Box space to world space.
    const D3DXMATRIX& GetWorldMatrix() const { return world_; }
    void SetWorldMatrix(const D3DXMATRIX& m) { world_ = m; }
    // The box's placement within its owner; the owner sets the world matrix
    // to local * its own world matrix before recomputing.
    const D3DXMATRIX& GetLocalMatrix() const { return local_; }
    void SetLocalMatrix(const D3DXMATRIX& m) { local_ = m; }

  private:
    // The face planes of the corners placed last: derived when first asked
    // for, as most boxes are placed every frame and few are ever hit-tested.
    const D3DXPLANE* Planes() const
    {
        if (planesStale_)
            DerivePlanes();
        return planes_;
    }
    void DerivePlanes() const;

    D3DXVECTOR3 centre_;
    D3DXVECTOR3 half_;
    D3DXVECTOR3 corners_[8];
    mutable D3DXPLANE planes_[6];
    mutable bool planesStale_ = false;
    D3DXVECTOR3 worldMin_;
    D3DXVECTOR3 worldMax_;
    D3DXMATRIX world_;
    D3DXMATRIX local_;
};

// The distance t at which origin + t * direction meets the plane, when the ray
// runs against the plane's normal; -1 when it is parallel or runs with the
// normal. t is negative for a plane behind the origin.
float RayPlaneDistance(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXPLANE& plane);

// Whether a point already in the plane of triangle (p0, p1, p2) lies inside
// it, by counting edge crossings in the projection that drops the triangle
// normal's largest component.
bool PointInTriangle(const D3DXVECTOR3& p, const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                     const D3DXVECTOR3& p2);

// An axis-aligned box. Half extents and centre follow min and max only
// through the operations that say so. Every member starts at zero.
struct PAxisBox {
    D3DXVECTOR3 minimum;
    D3DXVECTOR3 maximum;
    D3DXVECTOR3 half;
    D3DXVECTOR3 centre;

    // Covers the world bounds of the boxes, then UpdateCentre. With no boxes
    // the result is the inverted box from 1000000 to -1000000, and half and
    // centre stay as they were.
    void FromBoxes(std::span<const CPBoundingBox> boxes);
    // The box's world bounds; half = (max - min) / 2, centre = min + half.
    void FromBoundingBox(const CPBoundingBox& box);
    // Grows to cover other; centre = (min + max) / 2, half = (max - min) / 2.
    void Merge(const PAxisBox& other);
    // Grows to cover other; half = (max - min) / 2, centre = min + half.
    void Include(const PAxisBox& other);
    // centre = (min + max) / 2, half = (max - min) / 2.
    void UpdateCentre();
    // Strictly inside on every axis, measured from centre by half.
    bool Contains(const D3DXVECTOR3& point) const;
    // Whether the segment from origin over length along the unit direction
    // meets the box (centre and half); touching counts.
    bool IntersectsRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, float length) const;
    // Whether the sphere reaches the box (min and max); touching counts.
    bool IntersectsSphere(const D3DXVECTOR3& sphereCentre, float radius) const;
    // Grows min and max to cover the eight corners projected by the
    // placement (the planar shadow matrix, ObjectRecords); half and centre
    // are left as they are.
    void ExtendByPlacement(const D3DXMATRIX& placement);
};
