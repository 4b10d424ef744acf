#include "PCamera.h"

#include "PCoreParts.h"
#include "PEngineSettings.h"

#include <cmath>

CPBaseCamera::CPBaseCamera(ObjectRecords& records) : CPObject(records)
{
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&projection);
    D3DXMatrixIdentity(&projection1000);
    D3DXMatrixIdentity(&rotationView);
    D3DXMatrixIdentity(&inverseRotationView);
}

CPPerspectiveCamera::CPPerspectiveCamera(CoreParts& core)
    : CPBaseCamera(core.objects), settings_(core.settings)
{
}

void CPPerspectiveCamera::Update()
{
    bool rebuilt = false;
    if (viewDirty) {
        D3DXMatrixLookAtLH(&view, &eye, &target, &up);
        viewDirty = 0;
        D3DXMatrixInverse(&inverseView, nullptr, &view);
        D3DXVECTOR3 dir = target - eye;
        D3DXVec3Normalize(&dir, &dir);
        const D3DXVECTOR3 origin{0.0f, 0.0f, 0.0f};
        D3DXMatrixLookAtLH(&rotationView, &origin, &dir, &up);
        D3DXMatrixInverse(&inverseRotationView, nullptr, &rotationView);
        rebuilt = true;
    }
    if (projectionDirty && settings_.ScreenHeight != 0) {
        // An angle of 0 or pi (or NaN) gives an infinite or NaN projection
        // and frustum planes that no box passes.
        if (std::isfinite(fieldOfView) && fieldOfView > 0.0f && fieldOfView < 3.14159265f)
            lensFieldOfView_ = fieldOfView;
        const float screenAspect =
            static_cast<float>(settings_.ScreenWidth) / static_cast<float>(settings_.ScreenHeight);
        D3DXMatrixPerspectiveFovLH(&projection, lensFieldOfView_, screenAspect, nearPlane, farPlane);
        D3DXMatrixPerspectiveFovLH(&projection1000, lensFieldOfView_, screenAspect, nearPlane, 1000.0f);
        projectionDirty = 0;
        rebuilt = true;
    }
    if (!rebuilt)
        return;

    D3DXMatrixMultiply(&viewProjection, &view, &projection);
    D3DXMatrixMultiply(&rotationViewProjection, &rotationView, &projection1000);
    D3DXMatrixInverse(&inverseViewProjection, nullptr, &viewProjection);

    static constexpr float kCube[8][3] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                          {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
    D3DXVECTOR3 c[8];
    for (int i = 0; i < 8; ++i) {
        const D3DXVECTOR4 p{kCube[i][0], kCube[i][1], kCube[i][2], 1.0f};
        D3DXVECTOR4 t;
        D3DXVec4Transform(&t, &p, &inverseViewProjection);
        c[i] = D3DXVECTOR3{t.x / t.w, t.y / t.w, t.z / t.w};
    }
    PlaneFromPoints(&planes[NearPlane], &c[0], &c[1], &c[2]);
    PlaneFromPoints(&planes[FarPlane], &c[6], &c[7], &c[5]);
    PlaneFromPoints(&planes[LeftPlane], &c[2], &c[6], &c[4]);
    PlaneFromPoints(&planes[RightPlane], &c[7], &c[3], &c[5]);
    PlaneFromPoints(&planes[TopPlane], &c[2], &c[3], &c[6]);
    PlaneFromPoints(&planes[BottomPlane], &c[1], &c[0], &c[4]);
}

bool CPPerspectiveCamera::IsBoxVisible(const D3DXVECTOR3& min, const D3DXVECTOR3& max) const
{
    // Per plane only the corner furthest along its normal can decide: each
    // product is taken at the larger of its two values, and rounded sums keep
    // that order, so it gives exactly the largest value of the eight corners.
    // Choosing by the products, not by the sign of the normal, keeps that
    // true for a box whose min lies above its max; a NaN product loses, as a
    // NaN corner never passes.
    auto larger = [](float u, float v) { return v > u || u != u ? v : u; };
    for (const D3DXPLANE& p : planes) {
        const float x = larger(p.a * min.x, p.a * max.x);
        const float y = larger(p.b * min.y, p.b * max.y);
        const float z = larger(p.c * min.z, p.c * max.z);
        if (!(x + y + z + p.d > 0.0f))
            return false;
    }
    return true;
}
