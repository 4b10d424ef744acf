#include "PPlayerLevel.h"

#include "PCamera.h"
#include "PChaseCamera.h"
#include "PLevel.h"
#include "PLevelFields.h"
#include "PPlayer.h"
#include "PSpline.h"

namespace player_level {

bool Exists(const LauncherContext& context)
{
    return CurrentLevel(context) != nullptr;
}

bool RaceStarted(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level && FieldsOf(*level).raceStarted;
}

CPPlayer* FollowedCar(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? FieldsOf(*level).followedCar : nullptr;
}

CPSpline* Path(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? FieldsOf(*level).trackPath.Get() : nullptr;
}

bool Reversed(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level && FieldsOf(*level).reversed;
}

float PathAngle(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? FieldsOf(*level).pathAngle : 0.0f;
}

CPLine* PathNodeHint(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? FieldsOf(*level).pathNodeHint : nullptr;
}

int32_t CameraPreset(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? FieldsOf(*level).cameraPreset : 0;
}

void HoldTraffic(const LauncherContext& context)
{
    if (CPLevel* level = CurrentLevel(context))
        level->HoldTraffic();
}

void ReleaseTraffic(const LauncherContext& context)
{
    if (CPLevel* level = CurrentLevel(context))
        level->ReleaseTraffic();
}

std::vector<CPPlayer*> Opponents(const LauncherContext& context)
{
    std::vector<CPPlayer*> out;
    if (const CPLevel* level = CurrentLevel(context))
        for (const CPRef<CPPlayer>& car : FieldsOf(*level).opponents)
            out.push_back(car.Get());
    return out;
}

void SetCameraHeading(const LauncherContext& context, float heading)
{
    const CPLevel* level = CurrentLevel(context);
    if (CPCamera* camera = level ? FieldsOf(*level).chaseCamera.Get() : nullptr)
        camera->SetHeading(heading);
}

CPPerspectiveCamera* MainView(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    const CPCamera* camera = level ? FieldsOf(*level).chaseCamera.Get() : nullptr;
    return camera ? camera->GetMainView().GetAs<CPPerspectiveCamera>() : nullptr;
}

void CollectObjectsNear(const LauncherContext& context, const Vector3& centre, float radius,
                        std::vector<CPObjectRef>& out)
{
    if (CPLevel* level = CurrentLevel(context))
        level->CollectObjectsNear(centre, radius, out);
}

bool CrossRay(const LauncherContext& context, RayQuery& query)
{
    CPLevel* level = CurrentLevel(context);
    return level && level->CrossRay(query);
}

bool CrossCars(const LauncherContext& context, RayQuery& query)
{
    CPLevel* level = CurrentLevel(context);
    return level && level->CrossCars(query);
}

} // namespace player_level
