#pragma once
#include "d3dx_math.h"

// A coordinate frame: three axes and an origin in world space, with
// conversions of points and directions between world and frame coordinates,
// and helpers that rebuild the axes from an up and a forward direction. The
// axes stay as they are set; only the rebuilding operations make them
// orthonormal. Single-precision arithmetic throughout.
class PTransformation {
  public:
    // A new frame is the reset frame.
    PTransformation();
    virtual ~PTransformation() = default;
    PTransformation(const PTransformation&) = default;
    PTransformation& operator=(const PTransformation&) = default;

    virtual D3DXVECTOR3 GetXAxis() const;
    virtual D3DXVECTOR3 SetXAxis(float x, float y, float z);
    virtual D3DXVECTOR3 GetZAxis() const;
    virtual D3DXVECTOR3 SetZAxis(float x, float y, float z);
    virtual D3DXVECTOR3 GetYAxis() const;
    virtual D3DXVECTOR3 SetYAxis(float x, float y, float z);
    virtual D3DXVECTOR3 GetPosition() const;
    virtual D3DXVECTOR3 SetPosition(float x, float y, float z);
    // Always true for this frame; it decides the sense of the cross products.
    virtual bool IsLeftHanded() const;
    // y = (0, 1, 0), x = Perpendicular(y) = (-1, 0, 0), z = (0, 0, 1), origin 0.
    virtual void Reset();
    // (x . v, y . v, z . v).
    virtual D3DXVECTOR3 VectorToLocal(const D3DXVECTOR3& v) const;
    virtual D3DXVECTOR3 PointToLocal(const D3DXVECTOR3& p) const;
    virtual D3DXVECTOR3 PointToWorld(const D3DXVECTOR3& p) const;
    // v.x * x + v.y * y + v.z * z.
    virtual D3DXVECTOR3 VectorToWorld(const D3DXVECTOR3& v) const;
    // x = y cross z (z cross y when right-handed), normalised unless zero.
    virtual void RebuildXAxis();
    // y = v, rebuild x, then z = x cross y (y cross x when right-handed).
    virtual void SetYAxisAndRebuild(const D3DXVECTOR3& v);
    // z = forward, then the normalised up becomes y and the frame is rebuilt.
    virtual void SetOrientation(const D3DXVECTOR3& up, const D3DXVECTOR3& forward);
    // Normalises v unless its length is 0, then SetYAxisAndRebuild.
    virtual void SetYAxisNormalized(const D3DXVECTOR3& v);
    // (-v.y, v.x, v.z) when left-handed, (v.y, v.x, v.z) otherwise.
    virtual D3DXVECTOR3 Perpendicular(const D3DXVECTOR3& v) const;
    virtual D3DXVECTOR3 PerpendicularInFrame(const D3DXVECTOR3& v) const;

  protected:
    D3DXVECTOR3 xAxis_;
    D3DXVECTOR3 zAxis_;
    D3DXVECTOR3 yAxis_;
    D3DXVECTOR3 origin_;
};

// The default frame: a reset frame, never written.
const PTransformation& DefaultTransformation();
