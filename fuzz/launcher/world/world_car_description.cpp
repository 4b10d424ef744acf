// Reads arbitrary bytes as a car's description, makes the car on the
// recording kit with every wheel on the ground, and runs one step: the force
// and torque the car hands over must be finite.
#include "PCar.h"
#include "PGameObject.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PPhysicWorld.h"
#include "PProcessState.h"
#include "ne_fake.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
bool Finite(const neV3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each input runs in a process state of its own, taken down after it.
    ProcessState state;
    ProcessContext().objects.massScale = 1;
    CPPhysicWorld world(ProcessContext(), ne_fake::Kit());
    world.CreateSimulator();
    auto* sim = ne_fake::Made().back();
    sim->sensorsFromGround = false;

    std::vector<std::unique_ptr<CPGameObject>> wheels;
    CPGameObject owner(ProcessContext().objects, "car");
    for (int i = 0; i < CPCar::kMaxWheels; ++i) {
        wheels.push_back(std::make_unique<CPGameObject>(ProcessContext().objects, "w" + std::to_string(i)));
        wheels.back()->GetPositionRef() = {i % 2 ? -1.0f : 1.0f, i < 2 ? -1.5f : 1.5f, 0.0f};
        owner.AddChild(wheels.back().get());
    }
    auto physics = std::make_unique<CPPhysicData>(ProcessContext().objects, &owner);
    physics->SetBoxInertia(2, 1, 4, 100);
    physics->AddBox({}, {0, 0, 0, 1}, 2, 1, 4, 100);
    owner.SetPhysicData(std::move(physics));
    owner.GetDescription().Parse(text.c_str());
    world.AddObject(&owner, true, 1);
    world.CreateCar(&owner, size % 2 == 1);

    auto* car = dynamic_cast<CPCar*>(owner.GetCar().Get());
    if (!car || car->wheelCount < 1 || car->wheelCount > CPCar::kMaxWheels)
        std::abort();
    for (CPCar::Wheel& wheel : car->wheels) {
        auto* sensor = static_cast<ne::LineSensor*>(wheel.sensor);
        if (!sensor)
            continue;
        sensor->depth = 0.5f;
        sensor->normal = {0, 0, 1, 0};
        sensor->contact = ne::Add(sensor->pos, ne::V(0, 0, -1));
    }
    car->SetControls(1, 0.5f);
    car->nitroStrength = 1;
    static_cast<ne_fake::FakeRigidBody*>(owner.GetPhysicData()->GetRigidBody())->SetVelocity({3, -20, 0, 0});
    sim->Advance(1.0f / 60);
    if (!Finite(car->lastForce) || !Finite(car->lastTorque))
        std::abort();
    return 0;
}
