#pragma once
// Cameras: an eye, a target and an up vector turned into the view, projection
// and combined matrices, and the six planes of the view frustum.
#include "PObject.h"
#include "d3dx_math.h"

#include <cstdint>

struct CoreParts;
struct EngineSettings;

class CPBaseCamera : public CPObject {
  public:
    // A camera of the state whose records these are.
    explicit CPBaseCamera(ObjectRecords& records);
    size_t GetObjectSize() const override { return sizeof(CPBaseCamera); }
    std::string GetTypeName() const override { return "CPBaseCamera"; }

    void SetViewMatrix(const D3DXMATRIX& m) { view = m; }

    D3DXMATRIX view;           // world to view
    D3DXMATRIX projection;     // with the camera's far plane
    D3DXMATRIX projection1000; // the same with the far plane at 1000
    D3DXMATRIX rotationView;   // the view without its translation
    D3DXMATRIX inverseRotationView;
};

class CPPerspectiveCamera : public CPBaseCamera {
  public:
    enum Plane { NearPlane, FarPlane, LeftPlane, RightPlane, TopPlane, BottomPlane, PlaneCount };

    // A camera of the state whose parts these are: its projection takes the
    // screen's aspect from the settings of `core`.
    explicit CPPerspectiveCamera(CoreParts& core);
    size_t GetObjectSize() const override { return sizeof(CPPerspectiveCamera); }
    std::string GetTypeName() const override { return "CPPerspectiveCamera"; }

    // Rebuilds what the dirty flags call for: the view, the projection, then
    // the combined matrices and the frustum planes. Without a flag it does
    // nothing. A screen height of 0 keeps the previous projection (the flag
    // stays raised). A field of view that is not a finite angle in (0, pi)
    // builds no lens of its own: the projection is built with the last
    // field of view that was one (the default lens until then), so a camera
    // whose field of view is not set yet still sees what is in front of it.
    void Update();
    // False when one plane has every corner of the box on its outer side; a
    // corner exactly on a plane counts as outside. Conservative near edges.
    // A box with min above max on an axis is judged by the same eight
    // corners.
    bool IsBoxVisible(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const;

    D3DXVECTOR3& GetEyeRef() { return eye; }
    D3DXVECTOR3& GetTargetRef() { return target; }

    // Inside a plane when a*x + b*y + c*z + d > 0.
    D3DXPLANE planes[PlaneCount];
    D3DXVECTOR3 target{1.0f, 0.0f, 0.0f};
    D3DXVECTOR3 eye{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 up{0.0f, 0.0f, 1.0f};
    float fieldOfView = 1.2217305f; // vertical, radians (70 degrees)
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    // Stored for the scripts; the projection takes the screen's aspect.
    float aspect = 4.0f / 3.0f;
    uint8_t projectionDirty = 0;
    uint8_t viewDirty = 0;
    D3DXMATRIX viewProjection;
    D3DXMATRIX inverseView; // its last row is the eye
    D3DXMATRIX inverseViewProjection;
    D3DXMATRIX rotationViewProjection;

  private:
    const EngineSettings& settings_;
    float lensFieldOfView_ = 1.2217305f; // the last usable field of view
};
