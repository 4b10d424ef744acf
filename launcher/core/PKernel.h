#pragma once
#include "PObject.h"

struct EngineClocks;

#include <cstdint>
#include <functional>
#include <list>

// Everything the engine does frame by frame is a task. Lower priority numbers
// run first.
class CPTask : public CPObject {
  public:
    static constexpr int32_t kDefaultPriority = 5000;

    // A task of the state whose records these are.
    explicit CPTask(ObjectRecords& records) : CPObject(records) {}

    // Refuses (false) when already running; otherwise clears the dead flag and
    // starts running.
    virtual bool Begin();
    virtual void TaskHookA() {}
    virtual void Update() = 0;
    virtual void TaskHookB() {}
    // Marks the task dead and stops it.
    virtual void End();
    virtual uint32_t GetTaskData() const = 0;
    virtual CPObjectRef GetTaskObject() { return {}; }

    bool IsRunning() const { return running_; }
    bool IsDead() const { return dead_; }
    void SetDead() { dead_ = true; }
    int32_t GetPriority() const { return priority_; }
    void SetPriority(int32_t priority);

  private:
    friend class CPKernel;
    bool running_ = false;
    bool dead_ = false;
    int32_t priority_ = kDefaultPriority;
};

// A task that calls one member function of one object each frame.
class CPObjUpdater : public CPTask {
  public:
    using CPTask::CPTask;
    template <class T> void SetTarget(T* target, void (T::*method)())
    {
        target_ = target;
        call_ = [target, method] { (target->*method)(); };
    }
    void* GetTarget() const { return target_; }
    void SetTaskData(uint32_t data) { data_ = data; }

    void Update() override
    {
        if (call_)
            call_();
    }
    uint32_t GetTaskData() const override { return data_; }
    size_t GetObjectSize() const override { return sizeof(CPObjUpdater); }
    std::string GetTypeName() const override { return "CPObjUpdater"; }

  private:
    uint32_t data_ = 0;
    void* target_ = nullptr;
    std::function<void()> call_;
};

// The list of tasks in ascending priority; equal priorities keep the order in
// which they were added.
class CPKernel {
  public:
    CPKernel();
    ~CPKernel();
    CPKernel(const CPKernel&) = delete;
    CPKernel& operator=(const CPKernel&) = delete;

    // Begins the task and lists it after every task of the same or a lower
    // priority number. False for an empty reference, an object that is not a
    // task, or a task that is already running.
    bool AddTask(const CPObjectRef& task);
    // Sets every listed task's dead flag; removal is the frame loop's.
    void KillAllTasks();

    // One frame: visits the list in order, updates each running task that is
    // not dead, and takes dead tasks out (releasing them; their owners delete
    // them). Tasks added or killed during an update are safe: an added task
    // listed after the one running now runs in this frame. A task deleted
    // while listed (even by its own update) is simply gone: its entry holds
    // nothing from then on and is taken out unvisited.
    void RunFrame();

    // True while a frame runs and the task is listed after the one running
    // now, so that it runs in this frame.
    bool RunsLaterThisFrame(const CPTask* task) const;
    bool InFrame() const { return inFrame_; }

    // The listed tasks that still exist.
    size_t GetTaskCount() const;
    bool Contains(const CPTask* task) const;
    // The listed tasks, front to back.
    std::vector<CPTask*> GetTasks() const;

  private:
    // The entry's reference holds a task (AddTask lists nothing else) or,
    // once the task was deleted, nothing.
    struct Entry {
        CPObjectRef ref;
        CPTask* Task() const { return static_cast<CPTask*>(ref.Get()); }
    };
    std::list<Entry> tasks_;
    uint64_t sortedEpoch_ = 0; // priority epoch at which the list was last known sorted
    bool inFrame_ = false;
    const CPTask* running_ = nullptr; // the task being updated
};

// Deletes every object of the state's pending-deletion list (PObject.h),
// front to back, and empties the list; a task `kernel` (null: none) still
// lists stays on it until a call after the kernel has let go of it.
void DeletePendingObjects(ObjectRecords& records, const CPKernel* kernel);

// The game's fixed frame: the runner's frames and the player car's steps.
constexpr float kGameFrameSeconds = 1.0f / 60.0f;
// The engine's timer: while it runs it publishes the frame loop's measured
// delta as the frame time and advances the engine clock of its clocks. A
// stopped timer is a paused clock. It runs before every other task.
class GlobalTimerTask : public CPTask {
  public:
    static constexpr int32_t kPriority = 0;
    GlobalTimerTask(ObjectRecords& records, EngineClocks& clocks) : CPTask(records), clocks_(clocks)
    {
        SetPriority(kPriority);
    }
    void Update() override;
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(GlobalTimerTask); }
    std::string GetTypeName() const override { return "GlobalTimerTask"; }

  private:
    EngineClocks& clocks_;
};

// Drives the kernel: each Step measures the wall-clock delta, publishes it
// and advances the frame counter in the clocks, and runs one kernel frame.
// The clock is injectable for tests.
class FrameLoop {
  public:
    using Clock = std::function<uint64_t()>; // milliseconds
    FrameLoop(CPKernel& kernel, EngineClocks& clocks, Clock clock = {});
    void Step();
    // One frame of a fixed length, whatever the clock says (a headless run
    // that must repeat exactly).
    void StepFixed(float seconds);
    // The delta the last Step measured, in seconds.
    float GetMeasuredDelta() const { return measured_; }

  private:
    CPKernel& kernel_;
    EngineClocks& clocks_;
    Clock clock_;
    uint64_t last_;
    float measured_ = 0.0f;
};
