#include "PPlayerLevel.h"

#include "PPlayer.h"

// Until the level object exists, a car sees no level.
namespace player_level {

bool Exists()
{
    return false;
}
bool RaceStarted()
{
    return false;
}
CPPlayer* FollowedCar()
{
    return nullptr;
}
CPSpline* Path()
{
    return nullptr;
}
bool Reversed()
{
    return false;
}
float PathAngle()
{
    return 0.0f;
}
CPLine* PathNodeHint()
{
    return nullptr;
}
int32_t CameraPreset()
{
    return 0;
}
void HoldTraffic() {}
void ReleaseTraffic() {}
std::vector<CPPlayer*> Opponents()
{
    return {};
}
void SetCameraHeading(float) {}
CPPerspectiveCamera* MainView()
{
    return nullptr;
}
void CollectObjectsNear(const Vector3&, float, std::vector<CPObjectRef>&) {}
bool CrossRay(RayQuery&)
{
    return false;
}
bool CrossCars(RayQuery&)
{
    return false;
}

} // namespace player_level
