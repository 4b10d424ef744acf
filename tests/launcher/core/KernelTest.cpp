#include "PGlobals.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PProcessState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {
struct TestTask : CPTask {
    TestTask(std::string n, int32_t priority, std::vector<std::string>* log = nullptr)
        : CPTask(ProcessContext().objects), name(std::move(n)), log_(log)
    {
        SetPriority(priority);
    }
    void Update() override
    {
        if (log_)
            log_->push_back(name);
        if (onUpdate)
            onUpdate();
    }
    uint32_t GetTaskData() const override { return 7; }
    size_t GetObjectSize() const override { return sizeof(TestTask); }
    std::string GetTypeName() const override { return "TestTask"; }

    std::string name;
    std::vector<std::string>* log_;
    std::function<void()> onUpdate;
};

std::vector<std::string> Names(const CPKernel& k)
{
    std::vector<std::string> out;
    for (CPTask* t : k.GetTasks())
        out.push_back(static_cast<TestTask*>(t)->name);
    return out;
}

struct NotATask : CPObject {
    NotATask() : CPObject(ProcessContext().objects) {}
    size_t GetObjectSize() const override { return sizeof(NotATask); }
    std::string GetTypeName() const override { return "NotATask"; }
};
} // namespace

TEST(Kernel, OrdersByPriorityThenByAddition)
{
    TestTask a("500", 500), b("100a", 100), c("400", 400), d("100b", 100);
    CPKernel k; // declared after the tasks: it releases them when it goes
    for (TestTask* t : {&a, &b, &c, &d})
        EXPECT_TRUE(k.AddTask(CPObjectRef(t)));
    EXPECT_EQ(Names(k), (std::vector<std::string>{"100a", "100b", "400", "500"}));
}

TEST(Kernel, RefusesEmptyRunningAndNonTasks)
{
    TestTask t("t", 1);
    NotATask n;
    CPKernel k;
    EXPECT_FALSE(k.AddTask(CPObjectRef()));
    EXPECT_FALSE(k.AddTask(CPObjectRef(&n)));
    EXPECT_TRUE(k.AddTask(CPObjectRef(&t)));
    EXPECT_FALSE(k.AddTask(CPObjectRef(&t))) << "already running";
    EXPECT_EQ(k.GetTaskCount(), 1u);
    t.End();
    EXPECT_TRUE(t.IsDead());
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(k.AddTask(CPObjectRef(&t))) << "an ended task can be begun again";
    EXPECT_FALSE(t.IsDead());
}

TEST(Kernel, KillAllSetsDeadOnly)
{
    TestTask a("a", 1), b("b", 2);
    CPKernel k;
    k.KillAllTasks();
    k.AddTask(CPObjectRef(&a));
    k.AddTask(CPObjectRef(&b));
    k.KillAllTasks();
    EXPECT_TRUE(a.IsDead() && b.IsDead());
    EXPECT_TRUE(a.IsRunning() && b.IsRunning());
    EXPECT_EQ(k.GetTaskCount(), 2u);
    k.RunFrame();
    EXPECT_EQ(k.GetTaskCount(), 0u);
    EXPECT_EQ(a.AddRefsSinceRelease(), 0) << "removal releases";
    EXPECT_TRUE(k.AddTask(CPObjectRef(&a))) << "a task taken out can be added again";
}

TEST(Kernel, UpdaterCallsItsTarget)
{
    struct Level {
        int steps = 0;
        void Step() { ++steps; }
    } level;
    CPObjUpdater u(ProcessContext().objects);
    CPKernel k;
    EXPECT_EQ(u.GetTaskData(), 0u);
    EXPECT_EQ(u.GetTypeName(), "CPObjUpdater");
    EXPECT_EQ(u.GetPriority(), 5000);
    u.SetTarget(&level, &Level::Step);
    u.SetPriority(500);
    ASSERT_TRUE(k.AddTask(CPObjectRef(&u)));
    k.RunFrame();
    k.RunFrame();
    EXPECT_EQ(level.steps, 2);
    EXPECT_FALSE(u.GetTaskObject().IsValid());
}

TEST(Kernel, FrameLoopSurvivesTasksAddedAndKilledMidFrame)
{
    std::vector<std::string> log;
    TestTask first("first", 100, &log), victim("victim", 300, &log), late("late", 400, &log),
        early("early", 50, &log), tail("tail", 600, &log), dead("dead", 200, &log);
    CPKernel k;
    int frame = 0;
    first.onUpdate = [&] {
        if (frame == 1) {
            victim.End();                   // killed before its turn: never updated again
            k.AddTask(CPObjectRef(&late));  // after the running task: runs this frame
            k.AddTask(CPObjectRef(&early)); // before it: first runs next frame
        }
    };
    tail.onUpdate = [&] {
        if (frame == 2)
            tail.End(); // kills itself
    };
    for (TestTask* t : {&first, &victim, &tail, &dead})
        k.AddTask(CPObjectRef(t));
    dead.SetDead();

    const std::vector<std::vector<std::string>> expected = {
        {"first", "victim", "tail"},
        {"first", "late", "tail"},
        {"early", "first", "late", "tail"},
        {"early", "first", "late"},
    };
    for (frame = 0; frame < 4; ++frame) {
        log.clear();
        k.RunFrame();
        EXPECT_EQ(log, expected[frame]) << "frame " << frame;
    }
    EXPECT_EQ(Names(k), (std::vector<std::string>{"early", "first", "late"}));
}

// Whether a task runs in the frame under way: only one listed after the task
// running now does; outside a frame none.
TEST(Kernel, TellsWhetherATaskStillRunsInThisFrame)
{
    TestTask before("before", 100), running("running", 200), after("after", 300), unlisted("unlisted", 400);
    CPKernel k;
    for (TestTask* t : {&before, &running, &after})
        k.AddTask(CPObjectRef(t));
    std::vector<bool> seen;
    running.onUpdate = [&] {
        for (const CPTask* t : {static_cast<CPTask*>(&before), static_cast<CPTask*>(&running),
                                static_cast<CPTask*>(&after), static_cast<CPTask*>(&unlisted)})
            seen.push_back(k.RunsLaterThisFrame(t));
        seen.push_back(k.InFrame());
    };
    EXPECT_FALSE(k.RunsLaterThisFrame(&after)) << "no frame runs";
    k.RunFrame();
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, true}));
    EXPECT_FALSE(k.InFrame());
}

TEST(Kernel, PriorityChangedWhileListedStillInsertsLikeAFrontWalk)
{
    TestTask a("a", 100), b("b", 200), c("c", 150);
    CPKernel k;
    k.AddTask(CPObjectRef(&a));
    k.AddTask(CPObjectRef(&b));
    a.SetPriority(300); // list now reads 300, 200
    k.AddTask(CPObjectRef(&c));
    // The walk from the front stops at the first greater priority: before a.
    EXPECT_EQ(Names(k), (std::vector<std::string>{"c", "a", "b"}));
}

// After a priority change the list is walked from the front; a new task
// still goes after every task of its own priority.
TEST(Kernel, AfterAPriorityChangeANewTaskFollowsItsEquals)
{
    TestTask a("a", 100), b("b", 200), c("c", 300), d("d", 200);
    CPKernel k;
    k.AddTask(CPObjectRef(&a));
    k.AddTask(CPObjectRef(&b));
    a.SetPriority(300); // list now reads 300, 200
    k.AddTask(CPObjectRef(&c));
    EXPECT_EQ(Names(k), (std::vector<std::string>{"a", "b", "c"}));
    b.SetPriority(300); // 300, 300, 300
    k.AddTask(CPObjectRef(&d));
    EXPECT_EQ(Names(k), (std::vector<std::string>{"d", "a", "b", "c"}));
}

TEST(GlobalTimer, PublishesDeltaAndPausesWhenStopped)
{
    ProcessState state;
    ProvideCore(state, state.Context());
    CPKernel& kernel = *state.Context().kernel;
    uint64_t now = 1000;
    FrameLoop loop(kernel, ProcessContext().clocks, [&] { return now; });
    ASSERT_TRUE(StartGlobalTimer(state.Context()));

    float seen = -1;
    TestTask reader("reader", 100);
    reader.onUpdate = [&] { seen = ProcessContext().clocks.frameTime; };
    kernel.AddTask(CPObjectRef(&reader));

    now += 20;
    loop.Step();
    EXPECT_FLOAT_EQ(seen, 0.02f) << "the timer runs before other tasks";
    EXPECT_EQ(ProcessContext().clocks.frameCounter, 1);
    now += 30;
    loop.Step();
    EXPECT_NEAR(ProcessContext().clocks.engineClock, 0.05, 1e-6);

    StopGlobalTimer(state.Context());
    EXPECT_EQ(ProcessContext().clocks.frameTime, 0.0f);
    now += 1000;
    loop.Step();
    EXPECT_NEAR(ProcessContext().clocks.engineClock, 0.05, 1e-6) << "a stopped timer is a paused clock";
    EXPECT_EQ(ProcessContext().clocks.frameCounter, 3);

    ASSERT_TRUE(StartGlobalTimer(state.Context()));
    StopGlobalTimer(state.Context());
    ASSERT_TRUE(StartGlobalTimer(state.Context())) << "restarting in the same frame keeps one entry";
    now += 10;
    loop.Step();
    EXPECT_NEAR(ProcessContext().clocks.engineClock, 0.06, 1e-6);
}

// An ended task handed over for deletion while the kernel still lists it is
// deleted only once the kernel has let go of it at a frame.
TEST(Kernel, PendingTasksWaitForTheKernelToLetGo)
{
    ProcessState state;
    ProvideCore(state, state.Context());
    CPKernel& kernel = *state.Context().kernel;
    auto* task = new TestTask("ended", 100);
    ASSERT_TRUE(kernel.AddTask(CPObjectRef(task)));
    task->End();
    ObjectRegistry::AddPendingObject(task);
    DeletePendingObjects(ProcessContext().objects, &kernel);
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), 1u);
    EXPECT_EQ(kernel.GetTasks().size(), 1u);
    kernel.RunFrame(); // reads the task, lets go of it
    EXPECT_TRUE(kernel.GetTasks().empty());
    DeletePendingObjects(ProcessContext().objects, &kernel);
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), 0u);
}

// A task handed over for deletion late in the owner's end, while the kernel
// still lists it, goes once the kernel has gone.
TEST(Kernel, APendingTaskTheKernelStillListsGoesAfterTheKernel)
{
    struct Counted : TestTask {
        explicit Counted(int* n) : TestTask("counted", 1), n_(n) {}
        ~Counted() override { ++*n_; }
        int* n_;
    };
    int deleted = 0;
    {
        ProcessState state;
        ProvideCore(state, state.Context());
        CPKernel& kernel = *state.Context().kernel;
        state.AtEnd(StatePart::kScriptObjects, [&] {
            auto* task = new Counted(&deleted);
            ASSERT_TRUE(kernel.AddTask(CPObjectRef(task)));
            task->End();
            ObjectRegistry::AddPendingObject(task);
        });
    }
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), 0u);
}

// Without a kernel nothing lists a task: a pending one is deleted at once.
TEST(Kernel, PendingTasksGoAtOnceWithoutAKernel)
{
    ProcessState state;
    ASSERT_EQ(state.Context().kernel, nullptr);
    int deleted = 0;
    struct Counted : TestTask {
        explicit Counted(int* n) : TestTask("counted", 1), n_(n) {}
        ~Counted() override { ++*n_; }
        int* n_;
    };
    ObjectRegistry::AddPendingObject(new Counted(&deleted));
    DeletePendingObjects(ProcessContext().objects, state.Context().kernel);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(ObjectRegistry::PendingCount(ProcessContext().objects), 0u);
}

namespace {
// A task that deletes itself in its update, living in storage of its own that
// deletion does not give back: what is left of it is filled with a pattern,
// so that a kernel touching the task after it was deleted changes the
// pattern in any build.
constexpr uint8_t kGone = 0x01; // also a dead flag that reads as set
alignas(std::max_align_t) uint8_t g_taskStore[256];
bool g_taskStoreUsed = false;

struct SelfDeletingTask : CPTask {
    explicit SelfDeletingTask(std::vector<std::string>* log) : CPTask(ProcessContext().objects), log_(log)
    {
        SetPriority(100);
    }
    void Update() override
    {
        log_->push_back("self");
        delete this;
    }
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(SelfDeletingTask); }
    std::string GetTypeName() const override { return "SelfDeletingTask"; }

    static void* operator new(size_t size)
    {
        EXPECT_FALSE(g_taskStoreUsed);
        EXPECT_LE(size, sizeof g_taskStore);
        g_taskStoreUsed = true;
        return g_taskStore;
    }
    static void operator delete(void* p) { std::memset(p, kGone, sizeof(SelfDeletingTask)); }

    std::vector<std::string>* log_;
};
static_assert(sizeof(SelfDeletingTask) <= sizeof g_taskStore);
} // namespace

// A task deleted by its own update: the kernel neither reads nor writes it
// again, takes its entry out in that frame and runs the tasks after it.
TEST(Kernel, ATaskDeletedByItsOwnUpdateIsNotTouchedAgain)
{
    std::vector<std::string> log;
    TestTask after("after", 200, &log);
    CPKernel k;
    ASSERT_TRUE(k.AddTask(CPObjectRef(new SelfDeletingTask(&log))));
    ASSERT_TRUE(k.AddTask(CPObjectRef(&after)));
    k.RunFrame();
    g_taskStoreUsed = false;
    EXPECT_EQ(log, (std::vector<std::string>{"self", "after"}));
    for (size_t i = 0; i < sizeof(SelfDeletingTask); ++i)
        ASSERT_EQ(g_taskStore[i], kGone) << "byte " << i << " of the deleted task was written";
    EXPECT_EQ(Names(k), (std::vector<std::string>{"after"}));
    EXPECT_FALSE(k.Contains(nullptr));
}

// A task deleted outside a frame stays listed as an empty entry until the
// next frame takes it out: it is not counted, and no null task is listed.
TEST(Kernel, ADeletedTaskIsNeitherCountedNorContained)
{
    CPKernel k;
    auto* gone = new TestTask("gone", 100);
    TestTask kept("kept", 200);
    ASSERT_TRUE(k.AddTask(CPObjectRef(gone)));
    ASSERT_TRUE(k.AddTask(CPObjectRef(&kept)));
    EXPECT_FALSE(k.Contains(nullptr));
    delete gone;
    EXPECT_EQ(k.GetTaskCount(), 1u);
    EXPECT_FALSE(k.Contains(nullptr)) << "the empty entry is no task";
    EXPECT_TRUE(k.Contains(&kept));
    k.RunFrame();
    EXPECT_EQ(Names(k), (std::vector<std::string>{"kept"}));
    EXPECT_FALSE(k.Contains(nullptr));
}
