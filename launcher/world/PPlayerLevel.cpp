#include "PPlayerLevel.h"

#include "PCamera.h"
#include "PChaseCamera.h"
#include "PLevel.h"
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
    return level && level->Race().IsRaceStarted();
}

CPPlayer* FollowedCar(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? level->GetFollowedCar() : nullptr;
}

CPSpline* Path(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? level->GetPath().Get() : nullptr;
}

bool Reversed(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level && level->IsReversed();
}

float PathAngle(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? level->Race().GetPathAngle() : 0.0f;
}

CPLine* PathNodeHint(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? level->Race().GetPathNodeHint() : nullptr;
}

int32_t CameraPreset(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    return level ? level->GetCameraPreset() : 0;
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
        for (const CPRef<CPPlayer>& car : level->GetOpponents())
            out.push_back(car.Get());
    return out;
}

void SetCameraHeading(const LauncherContext& context, float heading)
{
    const CPLevel* level = CurrentLevel(context);
    if (CPCamera* camera = level ? level->GetCamera().Get() : nullptr)
        camera->SetHeading(heading);
}

CPPerspectiveCamera* MainView(const LauncherContext& context)
{
    const CPLevel* level = CurrentLevel(context);
    const CPCamera* camera = level ? level->GetCamera().Get() : nullptr;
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
