#pragma once
// A task that notes the time when the kernel reaches its order: two of them
// around another order time that order's share of a frame.
#include "PKernel.h"
#include "PLauncherContext.h"

#include <chrono>
#include <string>

class KernelStamp : public CPTask {
  public:
    using Clock = std::chrono::steady_clock;
    KernelStamp(int32_t order, Clock::time_point* at) : CPTask(ProcessContext().objects), at_(at)
    {
        SetPriority(order);
    }
    void Update() override { *at_ = Clock::now(); }
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(KernelStamp); }
    std::string GetTypeName() const override { return "KernelStamp"; }

  private:
    Clock::time_point* at_;
};
