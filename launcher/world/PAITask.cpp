#include "PAITask.h"

#include "PGameObject.h"
#include "PPhysicData.h"
#include "PSpline.h"

#include <cmath>

namespace {
CPAITask* g_AITask = nullptr;
}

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
}

void AI_Vehicle::SetPathNode(int32_t slot, CPLine* node)
{
    if (slot >= 0 && slot < 3)
        pathNodes[slot] = node;
}

void AI_Vehicle::ReleaseCar() { heldCar.Reset(); }

CPAITask::CPAITask() { SetPriority(kPriority); }

CPAITask::~CPAITask() { ClearVehicles(); }

void CPAITask::Update() {}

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
