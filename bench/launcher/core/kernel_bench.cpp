// Adding thousands of tasks of one priority, as a level activation does.
#include "PKernel.h"
#include "PLauncherContext.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {
struct NopTask : CPTask {
    NopTask() : CPTask(ProcessContext().objects) {}
    void Update() override {}
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(NopTask); }
    std::string GetTypeName() const override { return "NopTask"; }
};

// Times only the n AddTask calls into a fresh kernel, with every task at priority 200;
// KillAllTasks and the RunFrame after it run with timing paused, so emptying the kernel is not
// counted.
void BM_AddTaskEqualPriority(benchmark::State& state)
{
    // n comes from the registered argument, 5000 here.
    const auto n = static_cast<size_t>(state.range(0));
    // The tasks are built once, outside the timed loop, and the same objects are added again in
    // each iteration's new kernel.
    std::vector<std::unique_ptr<NopTask>> tasks(n);
    for (auto& t : tasks) {
        t = std::make_unique<NopTask>();
        t->SetPriority(200);
    }
    for (auto _ : state) {
        CPKernel kernel;
        for (auto& t : tasks)
            kernel.AddTask(CPObjectRef(t.get()));
        benchmark::DoNotOptimize(kernel.GetTaskCount());
        state.PauseTiming();
        kernel.KillAllTasks();
        kernel.RunFrame();
        state.ResumeTiming();
    }
    // One item is one insertion: for example, 12 iterations of 5000 report 60,000 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AddTaskEqualPriority)->Arg(5000)->Unit(benchmark::kMillisecond);

// The same insertions when the list's order is not known (a priority changed
// after listing): every insertion walks from the front.
void BM_AddTaskEqualPriorityFrontWalk(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<std::unique_ptr<NopTask>> tasks(n);
    for (auto& t : tasks) {
        t = std::make_unique<NopTask>();
        t->SetPriority(200);
    }
    // a and b outlive every iteration's kernel and are reused by each one.
    NopTask a, b;
    for (auto _ : state) {
        CPKernel kernel;
        // The priorities are set again on each pass because the previous pass ended with b at 50.
        a.SetPriority(100);
        b.SetPriority(150);
        kernel.AddTask(CPObjectRef(&a));
        kernel.AddTask(CPObjectRef(&b));
        b.SetPriority(50); // the list reads 100, 50 from here on: out of order
        for (auto& t : tasks)
            kernel.AddTask(CPObjectRef(t.get()));
        benchmark::DoNotOptimize(kernel.GetTaskCount());
        state.PauseTiming();
        kernel.KillAllTasks();
        kernel.RunFrame();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_AddTaskEqualPriorityFrontWalk)->Arg(5000)->Unit(benchmark::kMillisecond);

// Times RunFrame over one kernel kept across iterations, holding n tasks spread over seven
// priorities, 0 to 600 in steps of 100 (task 9 gets 9 % 7 * 100 = 200).
void BM_RunFrame(benchmark::State& state)
{
    const auto n = static_cast<size_t>(state.range(0));
    std::vector<std::unique_ptr<NopTask>> tasks(n);
    CPKernel kernel;
    for (size_t i = 0; i < n; ++i) {
        tasks[i] = std::make_unique<NopTask>();
        tasks[i]->SetPriority(static_cast<int32_t>(i % 7) * 100);
        kernel.AddTask(CPObjectRef(tasks[i].get()));
    }
    // Nothing is killed or added between frames, so every timed frame runs over the same n listed
    // tasks.
    for (auto _ : state)
        kernel.RunFrame();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_RunFrame)->Arg(5000);
} // namespace
