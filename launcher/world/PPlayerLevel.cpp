/*
 * Thin lookups on the running level: each function asks CurrentLevel of the services' core for the
 * level and forwards the call to it. Without a level, each returns false, null, zero or an empty
 * list, or does nothing. Nothing is cached, so every call sees the level current at that moment.
 */
#include "PPlayerLevel.h"

#include "PCamera.h"
#include "PChaseCamera.h"
#include "PLevel.h"
#include "PPlayer.h"
#include "PSpline.h"

namespace player_level {

bool Exists(const WorldServices& services)
{
    return CurrentLevel(services.core) != nullptr;
}

bool RaceStarted(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    // Gives false both without a level and before the race starts.
    return level && level->Race().IsRaceStarted();
}

CPPlayer* FollowedCar(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    return level ? level->GetFollowedCar() : nullptr;
}

CPSpline* Path(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    // A raw pointer is handed back, and no reference is kept here.
    return level ? level->GetPath().Get() : nullptr;
}

bool Reversed(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    return level && level->IsReversed();
}

float PathAngle(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    // Gives a heading of 0 without a level.
    return level ? level->Race().GetPathAngle() : 0.0f;
}

CPLine* PathNodeHint(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    return level ? level->Race().GetPathNodeHint() : nullptr;
}

int32_t CameraPreset(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    return level ? level->GetCameraPreset() : 0;
}

void HoldTraffic(const WorldServices& services)
{
    // Without a level the request is dropped, not kept for a later level.
    if (CPLevel* level = CurrentLevel(services.core))
        level->HoldTraffic();
}

void ReleaseTraffic(const WorldServices& services)
{
    if (CPLevel* level = CurrentLevel(services.core))
        level->ReleaseTraffic();
}

std::vector<CPPlayer*> Opponents(const WorldServices& services)
{
    std::vector<CPPlayer*> out;
    // The level's order is kept, so entry i is the level's opponent slot i.
    if (const CPLevel* level = CurrentLevel(services.core))
        for (const CPRef<CPPlayer>& car : level->GetOpponents())
            out.push_back(car.Get());
    return out;
}

void SetCameraHeading(const WorldServices& services, float heading)
{
    const CPLevel* level = CurrentLevel(services.core);
    // The heading is dropped when there is no level or no camera.
    if (CPCamera* camera = level ? level->GetCamera().Get() : nullptr)
        camera->SetHeading(heading);
}

CPPerspectiveCamera* MainView(const WorldServices& services)
{
    const CPLevel* level = CurrentLevel(services.core);
    const CPCamera* camera = level ? level->GetCamera().Get() : nullptr;
    // Gives null without a level, without a camera, or when the main view is not a perspective
    // camera.
    return camera ? camera->GetMainView().GetAs<CPPerspectiveCamera>() : nullptr;
}

void CollectObjectsNear(const WorldServices& services, const Vector3& centre, float radius,
                        std::vector<CPObjectRef>& out)
{
    // Without a level, `out` is left as the caller passed it.
    if (CPLevel* level = CurrentLevel(services.core))
        level->CollectObjectsNear(centre, radius, out);
}

bool CrossRay(const WorldServices& services, RayQuery& query)
{
    CPLevel* level = CurrentLevel(services.core);
    // Gives false without a level, and the query is then left as the caller passed it.
    return level && level->CrossRay(query);
}

bool CrossCars(const WorldServices& services, RayQuery& query)
{
    CPLevel* level = CurrentLevel(services.core);
    // Gives false without a level, and the query is then left as the caller passed it.
    return level && level->CrossCars(query);
}

} // namespace player_level
