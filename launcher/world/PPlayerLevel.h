#pragma once
// What the cars, shots and lightning read of the running level and ask of
// it. Every call answers neutrally without a level (no car, no path, nothing
// hit) so a car works on its own in tests and between levels.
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

bool Exists();
bool RaceStarted();
CPPlayer* FollowedCar();
// The level's track path and the race direction.
CPSpline* Path();
bool Reversed();
// The heading of the path where the followed car is, and the node the level
// last found for it.
float PathAngle();
CPLine* PathNodeHint();
int32_t CameraPreset();
void HoldTraffic();
void ReleaseTraffic();
// The opponents' cars, in order.
std::vector<CPPlayer*> Opponents();
// The chase camera: its heading, and its main view.
void SetCameraHeading(float heading);
CPPerspectiveCamera* MainView();
// Ray and sphere tests of the level.
void CollectObjectsNear(const Vector3& centre, float radius, std::vector<CPObjectRef>& out);
bool CrossRay(RayQuery& query);
bool CrossCars(RayQuery& query);

} // namespace player_level
