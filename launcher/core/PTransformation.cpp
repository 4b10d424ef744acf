/*
 * Holds a frame as four plain vectors. It converts to frame coordinates by projecting onto the
 * axes and back to world coordinates by summing the scaled axes; the two are inverses only while
 * the axes are orthonormal. The rebuilds chain: SetOrientation sets z, SetYAxisNormalized
 * normalises y, and SetYAxisAndRebuild derives x from y and z, then z from x and y.
 */
#include "PTransformation.h"

#include <cmath>

namespace {

D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Divides v by its length when that is above 0; a zero vector stays zero.
D3DXVECTOR3 NormalizedIfLong(const D3DXVECTOR3& v)
{
    const float len = std::sqrt(Dot(v, v));
    return len > 0.0f ? D3DXVECTOR3(v.x / len, v.y / len, v.z / len) : v;
}

} // namespace

// This matches Reset, since Perpendicular of (0, 1, 0) is (-1, 0, 0).
PTransformation::PTransformation() : xAxis_(-1, 0, 0), zAxis_(0, 0, 1), yAxis_(0, 1, 0), origin_(0, 0, 0) {}

D3DXVECTOR3 PTransformation::GetXAxis() const
{
    return xAxis_;
}
// Each setter stores the axis as given, without normalising it, and returns it.
D3DXVECTOR3 PTransformation::SetXAxis(float x, float y, float z)
{
    return xAxis_ = D3DXVECTOR3(x, y, z);
}
D3DXVECTOR3 PTransformation::GetZAxis() const
{
    return zAxis_;
}
D3DXVECTOR3 PTransformation::SetZAxis(float x, float y, float z)
{
    return zAxis_ = D3DXVECTOR3(x, y, z);
}
D3DXVECTOR3 PTransformation::GetYAxis() const
{
    return yAxis_;
}
D3DXVECTOR3 PTransformation::SetYAxis(float x, float y, float z)
{
    return yAxis_ = D3DXVECTOR3(x, y, z);
}
D3DXVECTOR3 PTransformation::GetPosition() const
{
    return origin_;
}
D3DXVECTOR3 PTransformation::SetPosition(float x, float y, float z)
{
    return origin_ = D3DXVECTOR3(x, y, z);
}

bool PTransformation::IsLeftHanded() const
{
    return true;
}

void PTransformation::Reset()
{
    yAxis_ = D3DXVECTOR3(0, 1, 0);
    xAxis_ = Perpendicular(yAxis_);
    zAxis_ = D3DXVECTOR3(0, 0, 1);
    origin_ = D3DXVECTOR3(0, 0, 0);
}

D3DXVECTOR3 PTransformation::VectorToLocal(const D3DXVECTOR3& v) const
{
    return {Dot(xAxis_, v), Dot(yAxis_, v), Dot(zAxis_, v)};
}

D3DXVECTOR3 PTransformation::PointToLocal(const D3DXVECTOR3& p) const
{
    return VectorToLocal(p - origin_);
}

D3DXVECTOR3 PTransformation::PointToWorld(const D3DXVECTOR3& p) const
{
    return VectorToWorld(p) + origin_;
}

D3DXVECTOR3 PTransformation::VectorToWorld(const D3DXVECTOR3& v) const
{
    return xAxis_ * v.x + yAxis_ * v.y + zAxis_ * v.z;
}

void PTransformation::RebuildXAxis()
{
    // For the reset frame, (0, 1, 0) cross (0, 0, 1) is (1, 0, 0), so rebuilding gives x = (1, 0,
    // 0) rather than the reset (-1, 0, 0). When y and z are parallel, x stays zero.
    xAxis_ = NormalizedIfLong(IsLeftHanded() ? Cross(yAxis_, zAxis_) : Cross(zAxis_, yAxis_));
}

void PTransformation::SetYAxisAndRebuild(const D3DXVECTOR3& v)
{
    yAxis_ = v;
    RebuildXAxis();
    // x is unit length and perpendicular to y, so z is unit length when y is; a zero x makes z
    // zero too.
    zAxis_ = IsLeftHanded() ? Cross(xAxis_, yAxis_) : Cross(yAxis_, xAxis_);
}

void PTransformation::SetOrientation(const D3DXVECTOR3& up, const D3DXVECTOR3& forward)
{
    // Only the direction of forward matters: its length drops out when x is normalised, and z is
    // then replaced by the rebuild.
    zAxis_ = forward;
    SetYAxisNormalized(up);
}

void PTransformation::SetYAxisNormalized(const D3DXVECTOR3& v)
{
    SetYAxisAndRebuild(NormalizedIfLong(v));
}

D3DXVECTOR3 PTransformation::Perpendicular(const D3DXVECTOR3& v) const
{
    // This is a quarter turn about z: (1, 0, 0) gives (0, 1, 0), and z is untouched.
    return IsLeftHanded() ? D3DXVECTOR3(-v.y, v.x, v.z) : D3DXVECTOR3(v.y, v.x, v.z);
}

D3DXVECTOR3 PTransformation::PerpendicularInFrame(const D3DXVECTOR3& v) const
{
    // Turns v a quarter turn about this frame's own z axis rather than the world's.
    return VectorToWorld(Perpendicular(VectorToLocal(v)));
}

const PTransformation& DefaultTransformation()
{
    // Built on the first call; a function-local static is initialised only once, even when first
    // calls are concurrent.
    static const PTransformation frame;
    return frame;
}
