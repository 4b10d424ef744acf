#pragma once
// The computer-driven cars of a level: one AI_Vehicle record per opponent and
// per traffic car, kept by the AI task, which drives each record's car along
// its path every frame.
#include "PKernel.h"
#include "PObject.h"
#include "PVector.h"
#include "PWorldServices.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPLine;
class CPSpline;

// The state of one computer-driven car as the race step last saw it, with
// the path nodes its driving starts from.
class AI_Vehicle : public CPObject {
  public:
    enum PathSlot : int32_t { kCentrePath = 0, kRightPath = 1, kLeftPath = 2 };

    // A record of the running level of `services`; its birth time is the
    // engine clock now.
    explicit AI_Vehicle(const WorldServices& services);
    ~AI_Vehicle() override;

    size_t GetObjectSize() const override { return sizeof(AI_Vehicle); }
    std::string GetTypeName() const override { return "AI_Vehicle"; }

    // Takes the car's state: min and max, its physics mass, its position, the
    // horizontal unit heading of direction, |speed|; holds `held` in place of
    // the car held so far; marks the record reversed while the race runs
    // backwards.
    void Update(const CPObjectRef& car, const Vector3& direction, float newSpeed, const CPObjectRef& held,
                int32_t newMin, int32_t newMax);
    // Slot 0, 1 or 2 takes the node (others store nothing); then the three
    // level paths are read again from the running level.
    void SetPathNode(int32_t slot, CPLine* node);
    void ReleaseCar();

    float factor = 1.0f;
    float speed = 0.0f;
    Vector3 position{0.0f, 0.0f, 0.0f};
    Vector3 heading{0.0f, 0.0f, 0.0f};
    CPObjectRef heldCar;
    float mass = 0.0f;
    float range = 30.0f;
    CPLine* pathNodes[3] = {nullptr, nullptr, nullptr};    // centre, right, left
    CPSpline* levelPaths[3] = {nullptr, nullptr, nullptr}; // "c_path", "left", "right"
    float birthTime = 0.0f;
    uint8_t reversed = 0;
    int32_t min = 0;
    int32_t max = 0;

    // The driver's own state: the node it last found nearest to the car, and
    // whether it holds the car's brake until the race starts.
    CPLine* nearestNode = nullptr;
    bool holding = false;

  private:
    WorldServices services_;
};

class CPPlayer;

// What a driver gives a car: throttle (negative brakes) and steering
// (positive turns clockwise seen from above), both -1 .. 1.
struct AIDriveInput {
    float throttle;
    float steering;
};
// Drives a car at `speed` along the path ring of pathStart (against its links
// when reversed): it aims at the path a look-ahead distance that grows with
// the speed past its foot on the nearest node, and closes the throttle or
// brakes when a bend within its braking distance wants a lower speed.
// `nearest` is the driver's memory of the nearest node, updated here.
AIDriveInput AIDrive(CPPlayer& car, CPLine* pathStart, CPLine*& nearest, bool reversed, float speed);

// The AI task: order 100, before physics (400) and the race step (500).
class CPAITask : public CPTask {
  public:
    static constexpr int32_t kPriority = 100;
    static constexpr int32_t kOpponentCount = 5;

    // The drivers of the running level of `services`.
    explicit CPAITask(const WorldServices& services);
    ~CPAITask() override;

    size_t GetObjectSize() const override { return sizeof(CPAITask); }
    std::string GetTypeName() const override { return "CPAITask"; }
    uint32_t GetTaskData() const override { return 0; }

    // Drives every record's held car along its path once the level has
    // started; until then holds each on its brake with the throttle closed.
    void Update() override;

    // Releases every record's car, empties both lists and deletes the
    // records (they belong to the task).
    void ClearVehicles();
    // Five opponent records and trafficCount traffic records, made by the
    // task and listed after those it holds.
    void CreateVehicles(int32_t trafficCount);
    // The record of index: below 5 the opponent list's, else the traffic
    // list's entry index - 5. Null past either list.
    AI_Vehicle* GetVehicle(int32_t index) const;
    // SetPathNode on record index; nothing for an index past the lists.
    void SetVehiclePathNode(int32_t index, int32_t slot, CPLine* node);
    // AI_Vehicle::Update on record index; nothing for an index past the lists.
    void UpdateVehicle(int32_t index, const CPObjectRef& car, const Vector3& direction, float speed,
                       const CPObjectRef& held, int32_t min, int32_t max);

    std::vector<CPObjectRef> opponents; // AI_Vehicle records
    std::vector<CPObjectRef> traffic;   // AI_Vehicle records
    int32_t transportCount = 0;
    uint8_t trafficActive = 1;

  private:
    WorldServices services_;
    std::vector<std::unique_ptr<AI_Vehicle>> records_;
};
