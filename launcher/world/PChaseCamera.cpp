/*
 * Keeps two perspective views that share one eye, target and up, and steers them either to a fixed
 * in-car pose or along a chase orbit round the followed car. The constructor builds both views and
 * makes the first one current; the destructor drops its references and detaches both views before
 * they are freed. Setters only store values and set the changed flag. In chase mode Update eases
 * the lens, follows the car's heading, places both eyes on the orbit and tilts them by the
 * smoothed pitch, then updates each view.
 */
#include "PChaseCamera.h"

#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PKernel.h"
#include "PMathConstants.h"
#include "PRender.h"
#include "PStringUtil.h"

#include <algorithm>

namespace {

constexpr float kMaxStep = 0.1f; // seconds: a long frame eases no further than this

// Both dirty flags are set so the next view Update rebuilds projection and view; the zero field of
// view is replaced by the constructor straight after.
void SetUpView(CPPerspectiveCamera& view, float farPlane)
{
    view.nearPlane = 1.0f;
    view.farPlane = farPlane;
    view.fieldOfView = 0.0f;
    view.up = {0.0f, 0.0f, 1.0f};
    view.projectionDirty = 1;
    view.viewDirty = 1;
}

// Clears the current-view slot only when it points at this view, and empties every render camera
// entry holding it, so nothing keeps a pointer to a view the owning unique_ptr is about to free.
void Detach(PRender* render, CPPerspectiveCamera*& currentView, CPPerspectiveCamera* view)
{
    if (currentView == view)
        currentView = nullptr;
    if (render)
        for (auto& [id, entry] : render->cameras)
            if (entry.camera.Get() == view)
                entry.camera.Reset();
}

} // namespace

CPCamera::CPCamera(const WorldServices& services, CPPerspectiveCamera*& currentView)
    : CPObject(services.core.objects), services_(services), currentView_(currentView),
      first_(std::make_unique<CPPerspectiveCamera>(services.core)),
      second_(std::make_unique<CPPerspectiveCamera>(services.core))
{
    SetUpView(*first_, static_cast<float>(services_.core.settings.ViewDistance));
    SetUpView(*second_, kSecondViewFar);
    // currentFov stays in degrees; the views only ever get it scaled by kDegrees.
    first_->fieldOfView = second_->fieldOfView = currentFov * kDegrees;
    view1 = first_.get();
    view2 = second_.get();
    currentView_ = first_.get();
}

CPCamera::~CPCamera()
{
    view2.Reset();
    levelTree.Reset();
    view1.Reset();
    Detach(services_.render.render, currentView_, first_.get());
    Detach(services_.render.render, currentView_, second_.get());
}

void CPCamera::SetDistance(float distance)
{
    targetDistance = distance;
    // A distance of 0 means none was set yet: the first call jumps there, later calls are reached
    // by easing in EaseLens.
    if (currentDistance == 0.0f)
        currentDistance = distance;
    changed = 1;
}

void CPCamera::SetHeading(float newHeading)
{
    heading = newHeading;
    changed = 1;
}

void CPCamera::SetPitch(float newPitch)
{
    pitch = newPitch;
    changed = 1;
}

void CPCamera::SetFieldOfView(float degrees)
{
    changed = 1;
    targetFov = degrees;
    // Only while currentFov is still 0 do the views take the new angle at once; after that it is
    // eased toward targetFov.
    if (currentFov != 0.0f)
        return;
    currentFov = degrees;
    for (CPPerspectiveCamera* view : {GetFirstView(), GetSecondView()})
        if (view) {
            view->fieldOfView = degrees * kDegrees;
            view->projectionDirty = 1;
        }
}

void CPCamera::SetLevelTree(CPObjectRef tree)
{
    levelTree = tree;
}

void CPCamera::SetInCarView(const Vector3& eye, const Vector3& lookAt, const Vector3& up)
{
    inCarEye = eye;
    inCarLookAt = lookAt;
    inCarUp = up;
    changed = 1;
}

void CPCamera::AttachFirstView(int32_t cameraId)
{
    if (PRender* render = services_.render.render)
        render->SetCamera(cameraId, view1);
}

void CPCamera::AttachSecondView(int32_t cameraId)
{
    if (PRender* render = services_.render.render)
        render->SetCamera(cameraId, view2);
}

void CPCamera::Update(const ChaseInputs& inputs)
{
    if (inCarView)
        UpdateInCar();
    else
        UpdateChase(inputs);
}

void CPCamera::UpdateInCar()
{
    for (CPPerspectiveCamera* view : {first_.get(), second_.get()}) {
        view->eye = inCarEye;
        view->target = inCarLookAt;
        view->up = inCarUp;
        view->viewDirty = 1;
    }
    first_->Update();
    second_->Update();
}

void CPCamera::UpdateChase(const ChaseInputs& inputs)
{
    // A long frame eases by at most kMaxStep seconds' worth.
    const float dt = std::min(services_.core.clocks.frameTime, kMaxStep);
    EaseLens(dt);
    FollowHeading(inputs, dt);

    float orbit = smoothedHeading;
    // The view-switch time is added to the orbit angle only while the TempValue setting is 0.
    if (services_.core.settings.TempValue == 0.0f)
        orbit += inputs.viewSwitchTime;
    const Vector3 up = PlaceEye(orbit);
    TiltByPitch(up);

    first_->Update();
    second_->Update();
}

// The field of view, the distance and the pitch ease toward their targets.
void CPCamera::EaseLens(float dt)
{
    // Each frame closes 2·dt of the remaining gap: at dt 0.05 that is 10%, at the 0.1 cap 20%.
    currentFov += 2.0f * dt * (targetFov - currentFov);
    currentDistance += 2.0f * dt * (targetDistance - currentDistance);
    for (CPPerspectiveCamera* view : {first_.get(), second_.get()}) {
        view->fieldOfView = currentFov * kDegrees;
        view->projectionDirty = 1;
    }
    smoothedPitch += (targetPitch - smoothedPitch) * dt * 5.0f;
}

// The followed car's heading, turned by the slide (the track's direction once
// the game is over), and the smoothed heading eased toward it the short way
// round.
void CPCamera::FollowHeading(const ChaseInputs& inputs, float dt)
{
    Vector3 ground(inputs.followedForward.x, inputs.followedForward.y, 0.0f);
    D3DXVec3Normalize(&ground, &ground);
    // The angle comes from acos of x, and y picks its sign: a forward of (0, -1) gives -π/2, which
    // the wrap below turns into 3π/2.
    heading = std::fabs(SafeAcos(ground.x));
    if (ground.y < 0.0f)
        heading = -heading;
    // While the car slides, the camera swings against the steering, twice its value, and eases
    // back to 0 otherwise.
    const float slideTarget = inputs.carSlide > 0.0f ? -2.0f * inputs.carSteering : 0.0f;
    slideOffset += (slideTarget - slideOffset) * dt * 6.0f;
    heading += slideOffset;
    if (heading < 0.0f)
        heading += kTwoPi;
    if (inputs.gameOver)
        heading = inputs.pathAngle + kHalfPi;

    // Unwraps the smoothed value onto the target's side: with heading 0.1 and smoothed 6.2 the gap
    // is -6.1, so smoothed drops to about -0.08 and eases up by 0.18 rather than the long way
    // round.
    if (heading - smoothedHeading > kPi)
        smoothedHeading += kTwoPi;
    else if (heading - smoothedHeading < -kPi)
        smoothedHeading -= kTwoPi;
    // The factor is capped at 1 so easing never overshoots; with the clamped dt it is at most 0.4.
    smoothedHeading += (heading - smoothedHeading) * std::min(4.0f * dt, 1.0f);
}

// Puts both eyes on the orbit round the target point at the eased distance
// and pitch; answers the up vector of the orbit.
Vector3 CPCamera::PlaceEye(float orbit)
{
    D3DXMATRIX rz, ry, r;
    D3DXMatrixRotationZ(&rz, orbit);
    D3DXMatrixRotationY(&ry, pitch - kHalfPi + smoothedPitch);
    D3DXMatrixMultiply(&r, &ry, &rz);
    const Vector3 zAxis(0.0f, 0.0f, 1.0f), xAxis(1.0f, 0.0f, 0.0f);
    Vector3 direction;
    D3DXVec3TransformCoord(&direction, &zAxis, &r);

    // The reach shrinks with speed down to half the distance; below that the
    // eye drops instead. A divisor of 0 gives no speed term.
    const float speedTerm = distanceDivisor != 0.0f ? speed / distanceDivisor : 0.0f;
    // Distance 10, speed 30, divisor 5 gives reach 4; kept is held at 5 and the eye drops by the
    // missing 1.
    const float reach = currentDistance - speedTerm;
    const float kept = std::max(currentDistance * 0.5f, reach);
    Vector3 offset = direction * kept;
    if (kept != reach)
        offset.z += reach - kept;

    Vector3 up;
    D3DXVec3TransformCoord(&up, &xAxis, &r);
    for (CPPerspectiveCamera* view : {first_.get(), second_.get()}) {
        // The target carries the same height change as the eye, so dropping the eye does not tip
        // the look downward.
        view->target = targetPoint + Vector3(0.0f, 0.0f, offset.z);
        view->eye = targetPoint + offset;
        view->viewDirty = 1;
        view->up = up;
    }
    return up;
}

// Tilts the look direction and the up vector by the nose's pitch.
void CPCamera::TiltByPitch(const Vector3& up)
{
    // The first view stands for both, since PlaceEye gave them the same eye and target.
    Vector3 look = first_->target - first_->eye;
    D3DXVec3Normalize(&look, &look);
    Vector3 w;
    D3DXVec3Normalize(&w, &up);
    Vector3 axis;
    D3DXVec3Cross(&axis, &look, &w);
    D3DXMATRIX tilt;
    D3DXMatrixRotationAxis(&tilt, &axis, -smoothedPitch);
    Vector3 tiltedLook, tiltedUp;
    D3DXVec3TransformCoord(&tiltedLook, &look, &tilt);
    D3DXVec3TransformCoord(&tiltedUp, &w, &tilt);
    for (CPPerspectiveCamera* view : {first_.get(), second_.get()}) {
        // The tilted look is a unit vector, so each target ends one unit in front of its eye.
        view->target = view->eye + tiltedLook;
        view->up = tiltedUp;
    }
}
