#include "PAITask.h"

#include "PGameObject.h"
#include "PLevel.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>

namespace {

CPAITask* g_AITask = nullptr;

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831853f;
constexpr int32_t kLookAhead = 3;      // nodes (10.5 units each) ahead of the nearest
constexpr int32_t kLocalSearch = 64;   // nodes walked each way when following a car
constexpr float kSteerGain = 2.0f;     // steering per radian of heading error
constexpr float kSlowestThrottle = 0.4f;
constexpr float kLostDistance2 = 30.0f * 30.0f; // farther off the last answer: search the whole ring

float Distance2(const CPLine* node, const Vector3& at)
{
    const float dx = node->centre.x - at.x, dy = node->centre.y - at.y;
    return dx * dx + dy * dy;
}

// The nearest node of the ring to the car: a walk from the last answer while
// the nodes come closer, or round the whole ring the first time and when the
// car is far from the last answer (it was put back on the track).
CPLine* NearestNode(CPLine* start, CPLine* last, const Vector3& at)
{
    if (!last || Distance2(last, at) > kLostDistance2) {
        CPLine* best = start;
        float bestDistance = Distance2(start, at);
        int32_t steps = 0;
        for (CPLine* n = start->next; n && n != start && steps <= CPSpline::kMaxNodes; n = n->next, ++steps)
            if (const float d = Distance2(n, at); d < bestDistance) {
                best = n;
                bestDistance = d;
            }
        return best;
    }
    CPLine* best = last;
    float bestDistance = Distance2(last, at);
    for (int32_t i = 0; i < kLocalSearch; ++i) {
        CPLine* step = nullptr;
        for (CPLine* n : {best->next, best->prev})
            if (n && Distance2(n, at) < bestDistance) {
                step = n;
                bestDistance = Distance2(n, at);
            }
        if (!step)
            break;
        best = step;
    }
    return best;
}

float Wrapped(float angle)
{
    angle = std::fmod(angle, kTwoPi);
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    return angle;
}

// Steers one car towards the node a few places ahead of its nearest.
void Drive(AI_Vehicle& vehicle, CPLine* pathStart)
{
    auto* car = vehicle.heldCar.GetAs<CPPlayer>();
    if (!car || !pathStart)
        return;
    const Vector3 at = car->GetPositionRef();
    vehicle.nearestNode = NearestNode(pathStart, vehicle.nearestNode, at);
    CPLine* ahead = vehicle.nearestNode;
    for (int32_t i = 0; i < kLookAhead; ++i) {
        CPLine* n = vehicle.reversed ? ahead->prev : ahead->next;
        if (!n)
            break;
        ahead = n;
    }
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &car->GetRotationRef());
    const Vector3 back(0.0f, -1.0f, 0.0f);
    Vector3 forward;
    D3DXVec3TransformCoord(&forward, &back, &m);
    const float wanted = std::atan2(ahead->centre.y - at.y, ahead->centre.x - at.x);
    const float error = Wrapped(wanted - std::atan2(forward.y, forward.x));
    // The car's positive steering turns it clockwise seen from above.
    const float steering = std::clamp(-error * kSteerGain, -1.0f, 1.0f);
    const float throttle = std::clamp(1.0f - std::fabs(error), kSlowestThrottle, 1.0f);
    car->SetDriveInput(throttle, steering);
}

} // namespace

CPAITask* GetAITask() { return g_AITask; }
void SetAITask(CPAITask* task) { g_AITask = task; }

AI_Vehicle::AI_Vehicle() : birthTime(static_cast<float>(EngineClock)) {}

AI_Vehicle::~AI_Vehicle() = default;

void AI_Vehicle::Update(const CPObjectRef& car, const Vector3& direction, float newSpeed, const CPObjectRef& held,
                        int32_t newMin, int32_t newMax)
{
    min = newMin;
    max = newMax;
    if (const auto* object = car.GetAs<CPGameObject>()) {
        if (const CPPhysicData* physics = object->GetPhysicData())
            mass = physics->GetSettings().mass;
        position = const_cast<CPGameObject*>(object)->GetPositionRef();
    }
    Vector3 flat(direction.x, direction.y, 0.0f);
    D3DXVec3Normalize(&heading, &flat);
    speed = std::fabs(newSpeed);
    heldCar = held;
    if (const CPLevel* level = GetCurrentLevel(); level && level->reversed)
        reversed = 1;
}

void AI_Vehicle::SetPathNode(int32_t slot, CPLine* node)
{
    if (slot >= 0 && slot < 3)
        pathNodes[slot] = node;
    const CPLevel* level = GetCurrentLevel();
    levelPaths[0] = level ? level->GetPath().Get() : nullptr;
    levelPaths[1] = level ? level->GetLeftPath().Get() : nullptr;
    levelPaths[2] = level ? level->GetRightPath().Get() : nullptr;
}

void AI_Vehicle::ReleaseCar() { heldCar.Reset(); }

CPAITask::CPAITask() { SetPriority(kPriority); }

CPAITask::~CPAITask() { ClearVehicles(); }

void CPAITask::Update()
{
    for (const CPObjectRef& ref : opponents)
        if (auto* vehicle = ref.GetAs<AI_Vehicle>())
            Drive(*vehicle, vehicle->pathNodes[AI_Vehicle::kCentrePath]);
    for (const CPObjectRef& ref : traffic)
        if (auto* vehicle = ref.GetAs<AI_Vehicle>())
            Drive(*vehicle, vehicle->pathNodes[AI_Vehicle::kRightPath]);
}

void CPAITask::ClearVehicles()
{
    for (auto* list : {&opponents, &traffic}) {
        for (const CPObjectRef& ref : *list)
            if (auto* vehicle = ref.GetAs<AI_Vehicle>())
                vehicle->ReleaseCar();
        list->clear();
    }
    records_.clear();
}

void CPAITask::CreateVehicles(int32_t trafficCount)
{
    auto make = [this](std::vector<CPObjectRef>& list) {
        records_.push_back(std::make_unique<AI_Vehicle>());
        list.emplace_back(records_.back().get());
    };
    for (int32_t i = 0; i < kOpponentCount; ++i)
        make(opponents);
    for (int32_t i = 0; i < trafficCount; ++i)
        make(traffic);
}

AI_Vehicle* CPAITask::GetVehicle(int32_t index) const
{
    if (index < 0)
        return nullptr;
    const std::vector<CPObjectRef>& list = index < kOpponentCount ? opponents : traffic;
    const size_t at = static_cast<size_t>(index < kOpponentCount ? index : index - kOpponentCount);
    return at < list.size() ? list[at].GetAs<AI_Vehicle>() : nullptr;
}

void CPAITask::SetVehiclePathNode(int32_t index, int32_t slot, CPLine* node)
{
    if (AI_Vehicle* vehicle = GetVehicle(index))
        vehicle->SetPathNode(slot, node);
}

void CPAITask::UpdateVehicle(int32_t index, const CPObjectRef& car, const Vector3& direction, float speed,
                             const CPObjectRef& held, int32_t min, int32_t max)
{
    if (AI_Vehicle* vehicle = GetVehicle(index))
        vehicle->Update(car, direction, speed, held, min, max);
}
