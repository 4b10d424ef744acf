#include "PPlayerLevel.h"

#include "PCamera.h"
#include "PChaseCamera.h"
#include "PLevel.h"
#include "PLevelFields.h"
#include "PPlayer.h"
#include "PSpline.h"

namespace player_level {

bool Exists()
{
    return GetCurrentLevel() != nullptr;
}

bool RaceStarted()
{
    const CPLevel* level = GetCurrentLevel();
    return level && FieldsOf(*level).raceStarted;
}

CPPlayer* FollowedCar()
{
    const CPLevel* level = GetCurrentLevel();
    return level ? FieldsOf(*level).followedCar : nullptr;
}

CPSpline* Path()
{
    const CPLevel* level = GetCurrentLevel();
    return level ? FieldsOf(*level).trackPath.Get() : nullptr;
}

bool Reversed()
{
    const CPLevel* level = GetCurrentLevel();
    return level && FieldsOf(*level).reversed;
}

float PathAngle()
{
    const CPLevel* level = GetCurrentLevel();
    return level ? FieldsOf(*level).pathAngle : 0.0f;
}

CPLine* PathNodeHint()
{
    const CPLevel* level = GetCurrentLevel();
    return level ? FieldsOf(*level).pathNodeHint : nullptr;
}

int32_t CameraPreset()
{
    const CPLevel* level = GetCurrentLevel();
    return level ? FieldsOf(*level).cameraPreset : 0;
}

void HoldTraffic()
{
    if (CPLevel* level = GetCurrentLevel())
        level->HoldTraffic();
}

void ReleaseTraffic()
{
    if (CPLevel* level = GetCurrentLevel())
        level->ReleaseTraffic();
}

std::vector<CPPlayer*> Opponents()
{
    std::vector<CPPlayer*> out;
    if (const CPLevel* level = GetCurrentLevel())
        for (const CPRef<CPPlayer>& car : FieldsOf(*level).opponents)
            out.push_back(car.Get());
    return out;
}

void SetCameraHeading(float heading)
{
    const CPLevel* level = GetCurrentLevel();
    if (CPCamera* camera = level ? FieldsOf(*level).chaseCamera.Get() : nullptr)
        camera->SetHeading(heading);
}

CPPerspectiveCamera* MainView()
{
    const CPLevel* level = GetCurrentLevel();
    const CPCamera* camera = level ? FieldsOf(*level).chaseCamera.Get() : nullptr;
    return camera ? camera->GetMainView().GetAs<CPPerspectiveCamera>() : nullptr;
}

void CollectObjectsNear(const Vector3& centre, float radius, std::vector<CPObjectRef>& out)
{
    if (CPLevel* level = GetCurrentLevel())
        level->CollectObjectsNear(centre, radius, out);
}

bool CrossRay(RayQuery& query)
{
    CPLevel* level = GetCurrentLevel();
    return level && level->CrossRay(query);
}

bool CrossCars(RayQuery& query)
{
    CPLevel* level = GetCurrentLevel();
    return level && level->CrossCars(query);
}

} // namespace player_level
