// The chase camera's side of the race step: what it reads from the level and
// the followed car each frame, and the demo mode's view switching.
#include "PCar.h"
#include "PChaseCamera.h"
#include "PEngineSettings.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PLevelFields.h"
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
    if (const CPLevel* level = CurrentLevel(context_)) {
        const LevelFields& fields = FieldsOf(*level);
        inputs.followedForward = fields.followedForward;
        inputs.gameOver = fields.gameOver;
        inputs.pathAngle = fields.pathAngle;
        inputs.viewSwitchTime = fields.viewSwitchTime;
        if (fields.followedCar)
            if (const CPCar* car = fields.followedCar->GetCar()) {
                inputs.carSlide = car->slide;
                inputs.carSteering = car->steering;
            }
    }
    Update(inputs);
}

float FeedChaseCamera(CPLevel& level)
{
    LevelFields& fields = FieldsOf(level);
    CPPlayer* followed = fields.followedCar;
    CPCamera* camera = fields.chaseCamera.Get();
    if (!followed || !camera)
        return fields.followedYaw;
    const CarAxes axes = AxesOf(*followed);
    const Vector3& at = followed->GetPositionRef();

    camera->targetPitch = std::fabs(SafeAcos(axes.forward.z)) - kHalfPi;
    const CPCar* car = followed->GetCar();
    fields.followedCarSpeed = car ? car->speed : 0.0f;
    // The stored preset angle, taken as radians as the car descriptions
    // were tuned for.
    camera->pitch = fields.activeAngle;

    if (fields.viewMode == 1) {
        const float divisor = fields.activeDistanceDivisor;
        camera->targetDistance =
            fields.activeDistance + (divisor != 0.0f ? fields.followedCarSpeed / divisor : 0.0f);
        if (camera->currentDistance == 0.0f)
            camera->currentDistance = camera->targetDistance;
        camera->targetPoint = {at.x, at.y, at.z + fields.activeHeight * 0.6666667f};
    } else if (fields.cameraPreset == 0 || fields.cameraPreset == 1) {
        camera->distanceDivisor = fields.activeDistanceDivisor;
        camera->targetDistance = fields.activeDistance;
        if (camera->currentDistance == 0.0f)
            camera->currentDistance = camera->targetDistance;
        camera->targetPoint = {at.x, at.y, at.z + fields.activeHeight};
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
    LevelFields& fields = FieldsOf(level);
    CPPlayer* followed = fields.followedCar;
    CPCamera* camera = fields.chaseCamera.Get();
    if (!followed || !camera)
        return;
    const CarAxes axes = AxesOf(*followed);
    if (fields.cameraPreset != 0 && fields.cameraPreset != 1) {
        fields.followedForward = axes.forward;
        const Vector3 eye = followed->GetPositionRef() + axes.forward * fields.preset2Forward +
                            axes.up * fields.preset2Upward;
        camera->SetInCarView(eye, eye + axes.forward, axes.up);
        camera->SetHeading(yaw);
    }
    fields.followedForward = axes.forward;
    fields.followedYaw = yaw;
    camera->Update();
}

void SwitchDemoView(CPLevel& level)
{
    LevelFields& fields = FieldsOf(level);
    fields.viewTimer += ProcessContext().clocks.frameTime;
    if (fields.viewTimer <= kDemoSwitchInterval)
        return;
    fields.viewTimer = 0.0f;
    if (LauncherRand() % 2 == 1) {
        const int32_t mode = LauncherRand() % 3;
        if (mode != fields.viewMode) {
            fields.viewMode = mode;
            fields.viewSwitchTime = 0.0f;
            fields.orbitDirection = LauncherRand() % 2 == 1 ? 1.0f : -1.0f;
        }
    } else {
        level.SetCameraMode(LauncherRand() % 2);
    }
}
