// The chase camera's side of the race step: what it reads from the level and
// the followed car each frame, and the demo mode's view switching.
#include "PCar.h"
#include "PChaseCamera.h"
#include "PClock.h"
#include "PCoreParts.h"
#include "PEngineSettings.h"
#include "PKernel.h"
#include "PLevel.h"
#include "PMathConstants.h"
#include "PPlayer.h"
#include "PRandom.h"
#include "PStringUtil.h"

#include <cmath>

namespace {

// SwitchDemoView adds frame time to the view timer and acts on the first frame that the timer
// passes this value; the timer then restarts at 0 and any excess is dropped.
constexpr float kDemoSwitchInterval = 1.5f; // seconds of frame time

struct CarAxes {
    Vector3 forward, up;
};

// Turns the model's forward (0,-1,0) and up (0,0,1) by the car's rotation quaternion, which gives
// both axes in world space.
CarAxes AxesOf(CPGameObject& car)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &car.GetRotationRef());
    const Vector3 forward(0.0f, -1.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
    CarAxes axes;
    D3DXVec3TransformCoord(&axes.forward, &forward, &m);
    D3DXVec3TransformCoord(&axes.up, &up, &m);
    return axes;
}

} // namespace

void CPCamera::Update()
{
    // With no current level the defaults stay: forward (0,-1,0), no game over, and zero angles,
    // slide and steering. Without a followed car or its car part, only slide and steering stay 0.
    ChaseInputs inputs;
    if (const CPLevel* level = CurrentLevel(services_.core)) {
        inputs.followedForward = level->GetFollowedForward();
        inputs.gameOver = level->Race().IsGameOver();
        inputs.pathAngle = level->Race().GetPathAngle();
        inputs.viewSwitchTime = level->GetViewSwitchTime();
        if (const CPPlayer* followed = level->GetFollowedCar())
            if (const CPCar* car = followed->GetCar()) {
                inputs.carSlide = car->slide;
                inputs.carSteering = car->steering;
            }
    }
    Update(inputs);
}

float LevelScene::FeedChaseCamera()
{
    CPPlayer* followed = followedCar;
    CPCamera* camera = chaseCamera.Get();
    // Without a followed car or a camera, nothing is written and the last stored yaw is returned
    // unchanged.
    if (!followed || !camera)
        return followedYaw;
    const CarAxes axes = AxesOf(*followed);
    const Vector3& at = followed->GetPositionRef();

    // A level forward gives acos(0) − π/2 = 0; a nose raised 30° (z = 0.5) gives π/3 − π/2 = −π/6.
    camera->targetPitch = std::fabs(SafeAcos(axes.forward.z)) - kHalfPi;
    const CPCar* car = followed->GetCar();
    followedCarSpeed = car ? car->speed : 0.0f;
    // The stored preset angle, taken as radians as the car descriptions
    // were tuned for.
    camera->pitch = activeAngle;

    if (viewMode == 1) {
        const float divisor = activeDistanceDivisor;
        // Speed lengthens the reach: distance 6, divisor 10 and speed 40 give 6 + 4 = 10. Setting
        // currentDistance while it is 0 makes the first frame start at the target rather than
        // easing out from zero.
        camera->targetDistance = activeDistance + (divisor != 0.0f ? followedCarSpeed / divisor : 0.0f);
        if (camera->currentDistance == 0.0f)
            camera->currentDistance = camera->targetDistance;
        camera->targetPoint = {at.x, at.y, at.z + activeHeight * 0.6666667f};
    } else if (cameraPreset == 0 || cameraPreset == 1) {
        camera->distanceDivisor = activeDistanceDivisor;
        camera->targetDistance = activeDistance;
        if (camera->currentDistance == 0.0f)
            camera->currentDistance = camera->targetDistance;
        camera->targetPoint = {at.x, at.y, at.z + activeHeight};
    }

    const Vector4 velocity = followed->GetVelocity();
    const float squared = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    // Squared speeds under 0.000001 (speeds under 0.001) count as 0.
    camera->speed = squared < 0.000001f ? 0.0f : std::sqrt(squared);
    camera->changed = 1;

    // acos gives 0..π and the sign of forward.y picks the side, so forward (0,-1,0) gives −π/2,
    // which is the camera's starting heading.
    float yaw = SafeAcos(axes.forward.x);
    if (axes.forward.y < 0.0f)
        yaw = -yaw;
    return yaw;
}

void LevelScene::FinishChaseCamera(float yaw)
{
    CPPlayer* followed = followedCar;
    CPCamera* camera = chaseCamera.Get();
    if (!followed || !camera)
        return;
    const CarAxes axes = AxesOf(*followed);
    // The eye sits preset2Forward ahead of the car and preset2Upward above it, along the car's own
    // axes, and looks one unit forward.
    if (cameraPreset != 0 && cameraPreset != 1) {
        followedForward = axes.forward;
        const Vector3 eye =
            followed->GetPositionRef() + axes.forward * preset2Forward + axes.up * preset2Upward;
        camera->SetInCarView(eye, eye + axes.forward, axes.up);
        camera->SetHeading(yaw);
    }
    followedForward = axes.forward;
    followedYaw = yaw;
    // The forward is stored before this update, which reads the followed forward from the current
    // level.
    camera->Update();
}

void LevelScene::SwitchDemoView()
{
    viewTimer += Services().core.clocks.frameTime;
    if (viewTimer <= kDemoSwitchInterval)
        return;
    viewTimer = 0.0f;
    // Half the draws change the view mode (0 to 2), and they restart its switch time and pick an
    // orbit direction only when the mode really changes. The other half set camera mode 0 or 1.
    if (LauncherRand(Services().core.random) % 2 == 1) {
        const int32_t mode = LauncherRand(Services().core.random) % 3;
        if (mode != viewMode) {
            viewMode = mode;
            viewSwitchTime = 0.0f;
            orbitDirection = LauncherRand(Services().core.random) % 2 == 1 ? 1.0f : -1.0f;
        }
    } else {
        SetCameraMode(LauncherRand(Services().core.random) % 2);
    }
}

void LevelScene::RunViewClock()
{
    const uint32_t now = LauncherMillis(services_.core);
    // Unsigned subtraction keeps the step right across a wrap of the millisecond counter; a gap of
    // 1500 ms adds 1.5 s.
    viewSwitchTime += static_cast<float>(now - clockStamp) * 0.001f;
    clockStamp = now;
}
