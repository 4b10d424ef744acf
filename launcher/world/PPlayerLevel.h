#pragma once
// What the cars, shots and lightning read of the running level and ask of
// it, the running level of the services the caller gives. Every call answers neutrally without a level (no
// car, no path, nothing hit) so a car works on its own in tests and between levels.
#include "PObject.h"
#include "PRayQuery.h"
#include "PVector.h"

#include <cstdint>
#include <vector>

class CPGameObject;
class CPLine;
class CPPerspectiveCamera;
class CPPlayer;
class CPSpline;

namespace player_level {

bool Exists(const WorldServices& services);
bool RaceStarted(const WorldServices& services);
CPPlayer* FollowedCar(const WorldServices& services);
// The level's track path and the race direction.
CPSpline* Path(const WorldServices& services);
bool Reversed(const WorldServices& services);
// The heading of the path where the followed car is, and the node the level
// last found for it.
float PathAngle(const WorldServices& services);
CPLine* PathNodeHint(const WorldServices& services);
int32_t CameraPreset(const WorldServices& services);
void HoldTraffic(const WorldServices& services);
void ReleaseTraffic(const WorldServices& services);
// The opponents' cars, in order.
std::vector<CPPlayer*> Opponents(const WorldServices& services);
// The chase camera: its heading, and its main view.
void SetCameraHeading(const WorldServices& services, float heading);
CPPerspectiveCamera* MainView(const WorldServices& services);
// Ray and sphere tests of the level.
void CollectObjectsNear(const WorldServices& services, const Vector3& centre, float radius,
                        std::vector<CPObjectRef>& out);
bool CrossRay(const WorldServices& services, RayQuery& query);
bool CrossCars(const WorldServices& services, RayQuery& query);

} // namespace player_level
