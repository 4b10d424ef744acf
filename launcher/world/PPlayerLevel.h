#pragma once
// What the cars, shots and lightning read of the running level and ask of
// it, the running level of the context the caller gives. Every call answers neutrally without a level (no
// car, no path, nothing hit) so a car works on its own in tests and between levels.
#include "PObject.h"
#include "PRayQuery.h"
#include "PVector.h"

#include <cstdint>
#include <vector>

class CPGameObject;
struct LauncherContext;
class CPLine;
class CPPerspectiveCamera;
class CPPlayer;
class CPSpline;

namespace player_level {

bool Exists(const LauncherContext& context);
bool RaceStarted(const LauncherContext& context);
CPPlayer* FollowedCar(const LauncherContext& context);
// The level's track path and the race direction.
CPSpline* Path(const LauncherContext& context);
bool Reversed(const LauncherContext& context);
// The heading of the path where the followed car is, and the node the level
// last found for it.
float PathAngle(const LauncherContext& context);
CPLine* PathNodeHint(const LauncherContext& context);
int32_t CameraPreset(const LauncherContext& context);
void HoldTraffic(const LauncherContext& context);
void ReleaseTraffic(const LauncherContext& context);
// The opponents' cars, in order.
std::vector<CPPlayer*> Opponents(const LauncherContext& context);
// The chase camera: its heading, and its main view.
void SetCameraHeading(const LauncherContext& context, float heading);
CPPerspectiveCamera* MainView(const LauncherContext& context);
// Ray and sphere tests of the level.
void CollectObjectsNear(const LauncherContext& context, const Vector3& centre, float radius,
                        std::vector<CPObjectRef>& out);
bool CrossRay(const LauncherContext& context, RayQuery& query);
bool CrossCars(const LauncherContext& context, RayQuery& query);

} // namespace player_level
