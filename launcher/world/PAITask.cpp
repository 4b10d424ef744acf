#include "PAITask.h"

#include "PCar.h"
#include "PCoreParts.h"
#include "PGameData.h"
#include "PGameObject.h"
#include "PLevel.h"
#include "PMathConstants.h"
#include "PPhysicData.h"
#include "PPlayer.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int32_t kLocalSearch = 64;            // nodes walked each way when following a car
constexpr float kLostDistance2 = 30.0f * 30.0f; // farther off the last answer: search the whole ring

// Steering: the car aims at the point of the path a look-ahead distance past
// the point nearest to it, and turns onto the arc through that point.
constexpr float kLookAheadMin = 6.0f;      // units
constexpr float kLookAheadPerSpeed = 0.5f; // units per unit/s
constexpr float kWheelBase = 2.8f;
// The cars slide: at racing speed they turn about a third as tightly as
// their front wheels point, so the driver turns the wheels that much more.
constexpr float kUndersteer = 3.0f;
constexpr float kSteerFade = 0.025f; // the car's own steering fade with speed
constexpr float kSteerFadeMost = 0.9f;
// Facing away from the path the car turns round on full lock, gently.
constexpr float kTurnRoundThrottle = 0.5f;
// Speed: the car slows before a bend so that its sideways acceleration stays
// within what its front tyres hold, braking no harder than kBrakeRate. A car
// whose grip cannot be read (no car simulation, no mass) plans with
// kDefaultSideAcceleration.
constexpr float kDefaultSideAcceleration = 5.0f; // units/s^2, what a demo car holds
constexpr int32_t kFrontWheels = 2;
constexpr float kBrakeRate = 4.0f; // units/s^2
constexpr float kPlanMin = 30.0f;  // units of path looked at ahead, at least
constexpr float kPlanMost = 150.0f;
constexpr float kCoastBand = 3.0f; // units/s over the wanted speed before braking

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

// A node as the car drives it: from its entry to its exit point, then on to
// the following node (the previous one in a reversed race).
struct Stretch {
    const CPLine* node;
    bool reversed;

    Vector3 Entry() const { return reversed ? node->B : node->A; }
    Vector3 Exit() const { return reversed ? node->A : node->B; }
    const CPLine* Following() const { return reversed ? node->prev : node->next; }
    float Length() const
    {
        const Vector3 d = Exit() - Entry();
        return std::sqrt(d.x * d.x + d.y * d.y);
    }
    float Heading() const
    {
        const Vector3 d = Exit() - Entry();
        return std::atan2(d.y, d.x);
    }
};

float Wrapped(float angle)
{
    angle = std::fmod(angle, kTwoPi);
    if (angle > kPi)
        angle -= kTwoPi;
    else if (angle < -kPi)
        angle += kTwoPi;
    return angle;
}

// The point of the path `distance` past the car's foot on the nearest node.
Vector3 PointAhead(Stretch stretch, const Vector3& at, float distance)
{
    Vector3 from = stretch.Entry();
    const Vector3 exit = stretch.Exit();
    const float length = stretch.Length();
    if (length > 0.0f) {
        const float along =
            ((at.x - from.x) * (exit.x - from.x) + (at.y - from.y) * (exit.y - from.y)) / length;
        const float t = std::clamp(along / length, 0.0f, 1.0f);
        from = from + (exit - from) * t;
    }
    for (int32_t guard = 0; guard <= CPSpline::kMaxNodes; ++guard) {
        const Vector3 to = stretch.Exit();
        const float dx = to.x - from.x, dy = to.y - from.y;
        const float left = std::sqrt(dx * dx + dy * dy);
        if (distance <= left && left > 0.0f)
            return from + (to - from) * (distance / left);
        distance -= left;
        const CPLine* following = stretch.Following();
        if (!following)
            return to;
        stretch.node = following;
        from = stretch.Entry();
    }
    return from;
}

// The sideways acceleration the car's front tyres hold: each front wheel
// pushes against a sideways slip with the front friction the car was built
// with, on the mass of the car's body.
float SideAcceleration(const CPPlayer& car)
{
    const CPCar* simulation = car.GetCar();
    const CPPhysicData* physics = car.GetPhysicData();
    const neRigidBody* body = physics ? physics->GetRigidBody() : nullptr;
    const float mass = body ? body->GetMass() : 0.0f;
    if (!simulation || !(mass > 0.0f))
        return kDefaultSideAcceleration;
    const int32_t frontWheels = std::min(simulation->wheelCount, kFrontWheels);
    const float grip = static_cast<float>(frontWheels) * simulation->frontFriction / mass;
    return grip > 0.0f && std::isfinite(grip) ? grip : kDefaultSideAcceleration;
}

// The fastest speed at which the car can still take every bend of the path
// within the distance it needs to brake, from its nearest node on.
float SpeedForBends(Stretch stretch, float speed, float sideAcceleration)
{
    const float plan = std::clamp(kPlanMin + speed * speed / (2.0f * kBrakeRate), kPlanMin, kPlanMost);
    float wanted = std::numeric_limits<float>::infinity();
    float covered = 0.0f;
    // Each stretch's length and heading, worked out once and carried on to
    // the next bend.
    float length = stretch.Length();
    float heading = stretch.Heading();
    for (int32_t guard = 0; covered < plan && guard <= CPSpline::kMaxNodes; ++guard) {
        const CPLine* following = stretch.Following();
        if (!following)
            break;
        const Stretch next{following, stretch.reversed};
        const float nextLength = next.Length();
        const float nextHeading = next.Heading();
        const float span = 0.5f * (length + nextLength);
        const float turn = std::fabs(Wrapped(nextHeading - heading));
        if (turn > 0.0f && span > 0.0f) {
            const float bend = std::sqrt(sideAcceleration * span / turn); // v^2 = a r, r = span / turn
            wanted = std::min(wanted, std::sqrt(bend * bend + 2.0f * kBrakeRate * covered));
        }
        covered += length;
        stretch = next;
        length = nextLength;
        heading = nextHeading;
    }
    return wanted;
}

// Steers one car along its path and keeps its speed to the bends ahead.
void Drive(AI_Vehicle& vehicle, CPLine* pathStart)
{
    auto* car = vehicle.heldCar.GetAs<CPPlayer>();
    if (!car || !pathStart)
        return;
    const AIDriveInput input =
        AIDrive(*car, pathStart, vehicle.nearestNode, vehicle.reversed != 0, vehicle.speed);
    car->SetDriveInput(input.throttle, input.steering);
}

// Holds a car on its brake with the throttle closed until the race starts.
void Hold(AI_Vehicle& vehicle, bool hold)
{
    auto* car = vehicle.heldCar.GetAs<CPPlayer>();
    if (!car)
        return;
    if (hold) {
        car->SetDriveInput(0.0f, 0.0f);
        car->HoldOnBrake(true);
        vehicle.holding = true;
    } else if (vehicle.holding) {
        car->HoldOnBrake(false);
        vehicle.holding = false;
    }
}

} // namespace

AI_Vehicle::AI_Vehicle(const WorldServices& services)
    : CPObject(services.core.objects), birthTime(static_cast<float>(services.core.clocks.engineClock)),
      services_(services)
{
}

AI_Vehicle::~AI_Vehicle() = default;

void AI_Vehicle::Update(const CPObjectRef& car, const Vector3& direction, float newSpeed,
                        const CPObjectRef& held, int32_t newMin, int32_t newMax)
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
    if (const CPLevel* level = CurrentLevel(services_.core); level && level->IsReversed())
        reversed = 1;
}

void AI_Vehicle::SetPathNode(int32_t slot, CPLine* node)
{
    if (slot >= 0 && slot < 3)
        pathNodes[slot] = node;
    const CPLevel* level = CurrentLevel(services_.core);
    levelPaths[0] = level ? level->GetPath().Get() : nullptr;
    levelPaths[1] = level ? level->GetLeftPath().Get() : nullptr;
    levelPaths[2] = level ? level->GetRightPath().Get() : nullptr;
}

void AI_Vehicle::ReleaseCar()
{
    heldCar.Reset();
}

CPAITask::CPAITask(const WorldServices& services) : CPTask(services.core.objects), services_(services)
{
    SetPriority(kPriority);
}

CPAITask::~CPAITask()
{
    ClearVehicles();
}

AIDriveInput AIDrive(CPPlayer& car, CPLine* pathStart, CPLine*& nearest, bool reversed, float speed)
{
    if (!pathStart)
        return {0.0f, 0.0f};
    const Vector3 at = car.GetPositionRef();
    nearest = NearestNode(pathStart, nearest, at);
    const Stretch stretch{nearest, reversed};

    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &car.GetRotationRef());
    const Vector3 back(0.0f, -1.0f, 0.0f);
    Vector3 forward;
    D3DXVec3TransformCoord(&forward, &back, &m);
    const float flat = std::sqrt(forward.x * forward.x + forward.y * forward.y);
    if (flat < 1e-4f)
        return {0.0f, 0.0f};
    forward = Vector3(forward.x / flat, forward.y / flat, 0.0f);

    // The target in the car's frame: ahead along its forward axis, and to its
    // right (positive steering turns the car clockwise seen from above).
    const Vector3 target = PointAhead(stretch, at, kLookAheadMin + kLookAheadPerSpeed * speed);
    const float dx = target.x - at.x, dy = target.y - at.y;
    const float ahead = dx * forward.x + dy * forward.y;
    const float right = dx * forward.y - dy * forward.x;
    const float wanted = SpeedForBends(stretch, speed, SideAcceleration(car));
    if (ahead <= 0.0f)
        return {kTurnRoundThrottle, right >= 0.0f ? 1.0f : -1.0f};
    const float curvature = 2.0f * right / (ahead * ahead + right * right);
    const float wheel = std::atan(kWheelBase * curvature);
    const float fade = 1.0f - std::min(kSteerFade * speed, kSteerFadeMost);
    const float steering = std::clamp(kUndersteer * wheel / fade, -1.0f, 1.0f);
    float throttle = 1.0f;
    if (speed > wanted + kCoastBand)
        throttle = -1.0f;
    else if (speed > wanted)
        throttle = 0.0f;
    return {throttle, steering};
}

void CPAITask::Update()
{
    // Until the race starts every car waits on its brake.
    const GameData* data = services_.world.gameData;
    const bool hold = !data || !data->levelStarted;
    for (const CPObjectRef& ref : opponents)
        if (auto* vehicle = ref.GetAs<AI_Vehicle>()) {
            Hold(*vehicle, hold);
            if (!hold)
                Drive(*vehicle, vehicle->pathNodes[AI_Vehicle::kCentrePath]);
        }
    for (const CPObjectRef& ref : traffic)
        if (auto* vehicle = ref.GetAs<AI_Vehicle>()) {
            Hold(*vehicle, hold);
            if (!hold)
                Drive(*vehicle, vehicle->pathNodes[AI_Vehicle::kRightPath]);
        }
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
        records_.push_back(std::make_unique<AI_Vehicle>(services_));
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
