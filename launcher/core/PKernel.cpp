#include "PKernel.h"

#include "PCoreParts.h"
#include "PObjectRecords.h"
#include "crt_time.h"

bool CPTask::Begin()
{
    if (running_)
        return false;
    dead_ = false;
    running_ = true;
    return true;
}

void CPTask::End()
{
    dead_ = true;
    running_ = false;
}

void CPTask::SetPriority(int32_t priority)
{
    if (priority != priority_) {
        priority_ = priority;
        ++Records().priorityEpoch;
    }
}

CPKernel::CPKernel() = default;
CPKernel::~CPKernel() = default;

bool CPKernel::AddTask(const CPObjectRef& ref)
{
    CPTask* task = ref.GetAs<CPTask>();
    if (!task)
        return false;
    if (!task->Begin())
        return false;

    // An entry whose task was deleted holds no place in the order.
    auto greater = [](const Entry& e, int32_t p) { return !e.Task() || e.Task()->GetPriority() > p; };
    const int32_t p = task->GetPriority();
    // The tasks a kernel lists are of its state: their epoch is its own.
    const uint64_t epoch = task->Records().priorityEpoch;
    auto pos = tasks_.end();
    if (sortedEpoch_ == epoch) {
        // The list is in order: the first entry of a greater priority comes
        // right after the last entry of a priority not greater than p.
        while (pos != tasks_.begin() && greater(*std::prev(pos), p))
            --pos;
    } else {
        pos = tasks_.begin();
        while (pos != tasks_.end() && !greater(*pos, p))
            ++pos;
    }
    tasks_.insert(pos, Entry{ref});

    if (sortedEpoch_ != epoch) {
        bool sorted = true;
        int32_t prev = INT32_MIN;
        for (const Entry& e : tasks_) {
            const CPTask* listed = e.Task();
            if (!listed)
                continue;
            if (listed->GetPriority() < prev) {
                sorted = false;
                break;
            }
            prev = listed->GetPriority();
        }
        if (sorted)
            sortedEpoch_ = epoch;
    }
    return true;
}

void CPKernel::KillAllTasks()
{
    for (Entry& e : tasks_)
        if (CPTask* task = e.Task())
            task->SetDead();
}

void CPKernel::RunFrame()
{
    if (inFrame_)
        return; // a task that runs a frame from inside its update gets nothing
    inFrame_ = true;
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        CPTask* task = it->Task();
        if (task && !task->IsDead() && task->IsRunning()) {
            running_ = task;
            task->Update();
            running_ = nullptr;
            task = it->Task(); // null when the update deleted it
        }
        if (!task) {
            it = tasks_.erase(it);
        } else if (task->IsDead()) {
            // A task taken out is no longer running, so it can be begun again.
            task->running_ = false;
            it = tasks_.erase(it);
        } else {
            ++it;
        }
    }
    inFrame_ = false;
}

bool CPKernel::RunsLaterThisFrame(const CPTask* task) const
{
    if (!inFrame_ || !running_ || !task)
        return false;
    bool after = false;
    for (const Entry& e : tasks_) {
        if (e.Task() == running_)
            after = true;
        else if (e.Task() == task)
            return after;
    }
    return false;
}

size_t CPKernel::GetTaskCount() const
{
    size_t count = 0;
    for (const Entry& e : tasks_)
        count += e.ref.IsValid() ? 1 : 0;
    return count;
}

bool CPKernel::Contains(const CPTask* task) const
{
    if (!task)
        return false;
    for (const Entry& e : tasks_)
        if (e.Task() == task)
            return true;
    return false;
}

std::vector<CPTask*> CPKernel::GetTasks() const
{
    std::vector<CPTask*> out;
    out.reserve(tasks_.size());
    for (const Entry& e : tasks_)
        if (CPTask* task = e.Task())
            out.push_back(task);
    return out;
}

void GlobalTimerTask::Update()
{
    clocks_.frameTime = clocks_.measuredDelta;
    clocks_.engineClock += clocks_.frameTime;
}

FrameLoop::FrameLoop(CPKernel& kernel, EngineClocks& clocks, Clock clock)
    : kernel_(kernel), clocks_(clocks),
      clock_(clock ? std::move(clock) : Clock([] { return MonotonicMillis(); })), last_(clock_())
{
}

void FrameLoop::Step()
{
    const uint64_t now = clock_();
    measured_ = static_cast<float>(now - last_) / 1000.0f;
    last_ = now;
    clocks_.measuredDelta = measured_;
    ++clocks_.frameCounter;
    kernel_.RunFrame();
}

void FrameLoop::StepFixed(float seconds)
{
    last_ = clock_();
    measured_ = seconds;
    clocks_.measuredDelta = seconds;
    ++clocks_.frameCounter;
    kernel_.RunFrame();
}

void DeletePendingObjects(ObjectRecords& records, const CPKernel* kernel)
{
    // Take the list first: a destructor may queue further objects, which then
    // wait for the next call.
    const std::vector<CPObject*> pending = ObjectRegistry::TakePendingObjects(records);
    for (CPObject* object : pending) {
        // A task the kernel still lists (ended, but not yet let go of at a
        // frame) waits for a later call.
        const auto* task = dynamic_cast<const CPTask*>(object);
        if (task && kernel && kernel->Contains(task))
            ObjectRegistry::AddPendingObject(object);
        else
            delete object;
    }
}
