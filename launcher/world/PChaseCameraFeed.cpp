// The chase camera's side of the race step: what it reads from the level and
// the followed car each frame, and the demo mode's view switching.
#include "PCar.h"
#include "PChaseCamera.h"
#include "PEngineSettings.h"
#include "PKernel.h"
#include "PLevel.h"
#include "PMathConstants.h"
#include "PPlayer.h"
#include "PRandom.h"
#include "PStringUtil.h"

#include <cmath>

namespace {

constexpr float kDemoSwitchInterval = 1.5f; // seconds of frame time

struct CarAxes {
    Vector3 forward, up;
};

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
    ChaseInputs inputs;
    if (const CPLevel* level = GetCurrentLevel()) {
        inputs.followedForward = level->followedForward;
        inputs.gameOver = level->gameOver;
        inputs.pathAngle = level->pathAngle;
        inputs.viewSwitchTime = level->viewSwitchTime;
        if (level->followedCar)
            if (const CPCar* car = level->followedCar->GetCar()) {
                inputs.carSlide = car->slide;
                inputs.carSteering = car->steering;
            }
    }
    Update(inputs);
}

float FeedChaseCamera(CPLevel& level)
{
    CPPlayer* followed = level.followedCar;
    CPCamera* camera = level.chaseCamera.Get();
    if (!followed || !camera)
        return level.followedYaw;
    const CarAxes axes = AxesOf(*followed);
    const Vector3& at = followed->GetPositionRef();

    camera->targetPitch = std::fabs(SafeAcos(axes.forward.z)) - kHalfPi;
    const CPCar* car = followed->GetCar();
    level.followedCarSpeed = car ? car->speed : 0.0f;
    // The stored preset angle, taken as radians as the car descriptions
    // were tuned for.
    camera->pitch = level.activeAngle;

    if (level.viewMode == 1) {
        const float divisor = level.activeDistanceDivisor;
        camera->targetDistance =
            level.activeDistance + (divisor != 0.0f ? level.followedCarSpeed / divisor : 0.0f);
        if (camera->currentDistance == 0.0f)
            camera->currentDistance = camera->targetDistance;
        camera->targetPoint = {at.x, at.y, at.z + level.activeHeight * 0.6666667f};
    } else if (level.cameraPreset == 0 || level.cameraPreset == 1) {
        camera->distanceDivisor = level.activeDistanceDivisor;
        camera->targetDistance = level.activeDistance;
        if (camera->currentDistance == 0.0f)
            camera->currentDistance = camera->targetDistance;
        camera->targetPoint = {at.x, at.y, at.z + level.activeHeight};
    }

    const Vector4 velocity = followed->GetVelocity();
    const float squared = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    camera->speed = squared < 0.000001f ? 0.0f : std::sqrt(squared);
    camera->changed = 1;

    float yaw = SafeAcos(axes.forward.x);
    if (axes.forward.y < 0.0f)
        yaw = -yaw;
    return yaw;
}

void FinishChaseCamera(CPLevel& level, float yaw)
{
    CPPlayer* followed = level.followedCar;
    CPCamera* camera = level.chaseCamera.Get();
    if (!followed || !camera)
        return;
    const CarAxes axes = AxesOf(*followed);
    if (level.cameraPreset != 0 && level.cameraPreset != 1) {
        level.followedForward = axes.forward;
        const Vector3 eye =
            followed->GetPositionRef() + axes.forward * level.preset2Forward + axes.up * level.preset2Upward;
        camera->SetInCarView(eye, eye + axes.forward, axes.up);
        camera->SetHeading(yaw);
    }
    level.followedForward = axes.forward;
    level.followedYaw = yaw;
    camera->Update();
}

void SwitchDemoView(CPLevel& level)
{
    level.viewTimer += FrameTime;
    if (level.viewTimer <= kDemoSwitchInterval)
        return;
    level.viewTimer = 0.0f;
    if (LauncherRand() % 2 == 1) {
        const int32_t mode = LauncherRand() % 3;
        if (mode != level.viewMode) {
            level.viewMode = mode;
            level.viewSwitchTime = 0.0f;
            level.orbitDirection = LauncherRand() % 2 == 1 ? 1.0f : -1.0f;
        }
    } else {
        level.SetCameraMode(LauncherRand() % 2);
    }
}
