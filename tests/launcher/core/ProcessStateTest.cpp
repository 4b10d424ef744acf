// The process state's owner: what it is handed goes in the one order of the
// parts, each part after its resets; a new owner and the owner's end leave
// every piece as a fresh process has it; there is one owner at a time.
#include "PClock.h"
#include "PCommand.h"
#include "PConfig.h"
#include "PEnemyData.h"
#include "PEngineSettings.h"
#include "PFileRefusals.h"
#include "PGameObject.h"
#include "PGlobals.h"
#include "PInputBindings.h"
#include "PKernel.h"
#include "PLauncherContext.h"
#include "PObjectGroups.h"
#include "PPhysicData.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PStateOwner.h"
#include "PTextTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Stands for the pieces the core only points at; nobody reads it.
char g_elsewhere;

// Every piece of the core away from what a fresh process has; the parts of
// the context are filed by hand, as by a caller that hands them to no owner.
void LeaveCoreStateBehind(LauncherContext& context, CPKernel& kernel)
{
    context.physicWorld = reinterpret_cast<CPPhysicWorld*>(&g_elsewhere);
    context.sounds = reinterpret_cast<CPSoundManager*>(&g_elsewhere);
    context.objectGroups = reinterpret_cast<CPObjectGroups*>(&g_elsewhere);
    ProcessContext().settings.ScreenWidth = 1;
    SetLauncherClock(ProcessContext(), [] { return 7u; });
    ProcessContext().clocks.frameTime = 0.5f;
    ProcessContext().clocks.engineClock = 3.0;
    ProcessContext().clocks.frameCounter = 9;
    ProcessContext().objects.massScale = 4;
    EnemyDataTable(ProcessContext())["spider"] = EnemyData();
    RefuseFile(ProcessContext().files, "data\\gone.txt", "a test");
    ProcessContext().appClosing = true;
    FrameLoop(kernel, ProcessContext().clocks, [] { return uint64_t(0); }).StepFixed(0.25f);
    D3DXMatrixScaling(&ProcessContext().objects.planarShadow, 1, 1, 0);
    ProcessContext().engineWindow = reinterpret_cast<HWND__*>(&g_elsewhere);
    context.texts = reinterpret_cast<TextTable*>(&g_elsewhere);
    LauncherSrand(ProcessContext().random, 99);
    context.flames = reinterpret_cast<FlameSource*>(&g_elsewhere);
}

void ExpectFreshCoreState(const LauncherContext& context)
{
    EXPECT_EQ(context.kernel, nullptr);
    EXPECT_EQ(context.commands, nullptr);
    EXPECT_EQ(context.globalTimer, nullptr);
    EXPECT_EQ(context.physicWorld, nullptr);
    EXPECT_EQ(context.sounds, nullptr);
    EXPECT_EQ(context.objectGroups, nullptr);
    EXPECT_EQ(context.config, nullptr);
    EXPECT_EQ(context.inputBindings, nullptr);
    EXPECT_EQ(ProcessContext().settings.ScreenWidth, EngineSettings().ScreenWidth);
    EXPECT_NE(LauncherMillis(ProcessContext()), 7u) << "the clock of the machine again";
    EXPECT_EQ(ProcessContext().clocks.frameTime, 0.0f);
    EXPECT_EQ(ProcessContext().clocks.engineClock, 0.0);
    EXPECT_EQ(ProcessContext().clocks.frameCounter, 0);
    EXPECT_EQ(ProcessContext().objects.massScale, 1);
    EXPECT_TRUE(EnemyDataTable(ProcessContext()).empty());
    EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
    EXPECT_FALSE(ProcessContext().appClosing);
    EXPECT_EQ(ProcessContext().clocks.measuredDelta, 0.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(ProcessContext().objects.planarShadow, identity);
    EXPECT_EQ(ProcessContext().engineWindow, nullptr);
    EXPECT_EQ(context.texts, nullptr);
    EXPECT_EQ(ProcessContext().random.State(), CrtRandom().State()) << "the sequence of a fresh process";
    EXPECT_EQ(context.flames, nullptr);
}

TEST(ProcessState, MadeAndEndedItLeavesEveryPieceFresh)
{
    CPKernel kernel;
    ProcessState earlier;
    // The core filed by hand in an earlier state, a kernel of the caller's own.
    LeaveCoreStateBehind(earlier.Context(), kernel);
    {
        ProcessState state;
        ExpectFreshCoreState(state.Context());
        // Within an owner: the core and the stores handed to it.
        ProvideCore(state, state.Context());
        state.Provide(StatePart::kConfig, MakeEngineConfig(state.Context().settings),
                      &LauncherContext::config);
        state.Provide(StatePart::kInputBindings, std::make_unique<InputBindings>(),
                      &LauncherContext::inputBindings);
        LeaveCoreStateBehind(state.Context(), *state.Context().kernel);
    }
    ProcessState after;
    ExpectFreshCoreState(after.Context());
}

// Says, as it goes, what was still there.
class Watched {
  public:
    Watched(const LauncherContext& context, std::vector<std::string>* log) : context_(context), log_(log) {}
    ~Watched()
    {
        log_->push_back(std::string("groups, published ") + (context_.objectGroups ? "yes" : "no") +
                        ", kernel " + (context_.kernel ? "yes" : "no"));
    }

  private:
    const LauncherContext& context_;
    std::vector<std::string>* log_;
};

// A task that says, as it goes, whether the kernel still lists it.
class ListedTask : public CPTask {
  public:
    ListedTask(LauncherContext& context, std::vector<std::string>* log)
        : CPTask(context.objects), context_(context), log_(log)
    {
    }
    ~ListedTask() override
    {
        log_->push_back(std::string("task, listed ") + (context_.kernel->Contains(this) ? "yes" : "no"));
    }
    void Update() override { log_->push_back("task ran"); }
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "ListedTask"; }

  private:
    const LauncherContext& context_;
    std::vector<std::string>* log_;
};

TEST(ProcessState, TheEndTakesThePartsDownInTheirOrder)
{
    std::vector<std::string> log;
    {
        ProcessState state;
        LauncherContext& context = state.Context();
        ProvideCore(state, state.Context());
        // Handed over out of order, and two at one part.
        state.AtEnd(StatePart::kSettings, [&] { log.push_back("settings"); });
        state.AtEnd(StatePart::kScriptObjects, [&] { log.push_back("script object 1"); });
        ListedTask* task = state.Keep(StatePart::kScriptObjects, std::make_unique<ListedTask>(context, &log));
        ASSERT_TRUE(context.kernel->AddTask(CPObjectRef(task)));
        state.Provide(StatePart::kObjectGroups, std::make_unique<CPObjectGroups>(),
                      &LauncherContext::objectGroups);
        state.Keep(StatePart::kObjectGroups, std::make_unique<Watched>(context, &log));
        state.AtEnd(StatePart::kScriptObjects, [&] { log.push_back("script object 2"); });
        state.AtEnd(StatePart::kScriptState, [&] {
            log.push_back(std::string("script state, kernel ") + (context.kernel ? "yes" : "no"));
        });
        EXPECT_TRUE(log.empty()) << "nothing goes before the end";
    }
    EXPECT_EQ(log,
              (std::vector<std::string>{"script state, kernel yes", "script object 2", "task, listed no",
                                        "script object 1", "groups, published yes, kernel yes", "settings"}));
}

// A part filed in its field is unfiled at the end, unless another has taken
// the field since.
TEST(ProcessState, TheEndUnfilesAProvidedPartOnlyWhileItIsStillFiled)
{
    InputBindings other;
    for (const bool refiled : {false, true}) {
        SCOPED_TRACE(refiled ? "refiled" : "still filed");
        const InputBindings* seen = &other;
        {
            ProcessState state;
            LauncherContext& context = state.Context();
            // Held at the first part; what the field holds after its end is
            // looked at by a later end.
            InputBindings* provided = state.Provide(
                StatePart::kScriptState, std::make_unique<InputBindings>(), &LauncherContext::inputBindings);
            EXPECT_EQ(context.inputBindings, provided);
            state.AtEnd(StatePart::kKernelTasks, [&] { seen = context.inputBindings; });
            if (refiled)
                context.inputBindings = &other;
        }
        EXPECT_EQ(seen, refiled ? &other : nullptr);
    }
}

TEST(ProcessState, EachHoldsItsOwnPartsAndTheCurrentOneIsReached)
{
    ProcessState first;
    ProcessContext().settings.ScreenWidth = 800;
    ProcessContext().clocks.frameTime = 0.5f;
    SetLauncherClock(ProcessContext(), [] { return 7u; });
    RefuseFile(ProcessContext().files, "data\\gone.txt", "a test");
    LauncherSrand(ProcessContext().random, 99);
    const int firstDraw = LauncherRand(ProcessContext().random);
    {
        ProcessState second;
        EXPECT_EQ(&ProcessContext(), &second.Context());
        ExpectFreshCoreState(second.Context());
        ProcessContext().settings.ScreenWidth = 1024;
        LauncherSrand(ProcessContext().random, 99);
        EXPECT_EQ(LauncherRand(ProcessContext().random), firstDraw) << "a sequence of its own";
        {
            const ProcessState::Current again(first);
            EXPECT_EQ(&ProcessContext(), &first.Context());
            EXPECT_EQ(ProcessContext().settings.ScreenWidth, 800);
            EXPECT_EQ(LauncherMillis(ProcessContext()), 7u);
            EXPECT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
        }
        EXPECT_EQ(&ProcessContext(), &second.Context());
    }
    EXPECT_EQ(&ProcessContext(), &first.Context()) << "the end makes current again what was";
    EXPECT_EQ(ProcessContext().settings.ScreenWidth, 800);
    EXPECT_EQ(ProcessContext().clocks.frameTime, 0.5f);
}

// A state's parts go with it current, also when another is current as it
// ends (an end may reach the accessors), as when a game runner ends the state
// it made beside its own; that other one stays current.
TEST(ProcessState, ItsPartsGoWithItCurrentAndTheCurrentOneStays)
{
    ProcessState outer;
    std::unique_ptr<ProcessState> inner;
    {
        const ProcessState::Current keep;
        inner = std::make_unique<ProcessState>();
    }
    ASSERT_EQ(&ProcessContext(), &outer.Context());
    LauncherContext* const innerContext = &inner->Context();
    LauncherContext* reached = nullptr;
    inner->AtEnd(StatePart::kAppClosing, [&reached] { reached = &ProcessContext(); });
    inner.reset();
    EXPECT_EQ(reached, innerContext);
    EXPECT_EQ(&ProcessContext(), &outer.Context());
}

// The launcher program's state holds the core's parts alone: it files in its
// own parts, its objects live in its records, and it neither becomes the
// current state nor changes it as it ends.
TEST(ProcessState, AStateOfTheCoreAloneKeepsItsOwnPartsAndLeavesTheCurrentOne)
{
    ProcessState outer;
    RefuseFile(outer.Context().files, "data\\outer.txt", "a test");
    bool gone = false;
    {
        CoreState core;
        EXPECT_EQ(&ProcessContext(), &outer.Context());
        EXPECT_TRUE(FileRefusals(core.Context().files).empty()) << "records of its own";
        ProvideCore(core, core.Context());
        EXPECT_NE(core.Context().kernel, nullptr);
        EXPECT_EQ(outer.Context().kernel, nullptr);
        InputBindings* bindings = core.Provide(StatePart::kInputBindings, std::make_unique<InputBindings>(),
                                               &CoreParts::inputBindings);
        EXPECT_EQ(core.Context().inputBindings, bindings);
        core.AtEnd(StatePart::kAppClosing, [&gone] { gone = true; });
    }
    EXPECT_TRUE(gone);
    EXPECT_EQ(&ProcessContext(), &outer.Context());
    EXPECT_EQ(FileRefusals(outer.Context().files).size(), 1u);
}

// A task that knows when it goes.
class Noted : public CPTask {
  public:
    explicit Noted(ObjectRecords& records, bool* gone = nullptr) : CPTask(records), gone_(gone) {}
    ~Noted() override
    {
        if (gone_)
            *gone_ = true;
    }
    void Update() override {}
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "Noted"; }

  private:
    bool* gone_;
};

TEST(ProcessState, AnObjectLivesInTheStateItWasMadeIn)
{
    ProcessState first;
    ObjectRecords& ofFirst = first.Context().objects;
    Noted inFirst(ofFirst);
    CPPhysicData physicsOfFirst(ofFirst, nullptr);
    bool pendingGone = false;
    {
        ProcessState second;
        ObjectRecords& ofSecond = second.Context().objects;
        Noted inSecond(ofSecond);
        EXPECT_EQ(&inFirst.Records(), &ofFirst);
        EXPECT_EQ(&inSecond.Records(), &ofSecond);
        // Each state numbers its own objects: one handle, two objects.
        ASSERT_EQ(inSecond.GetHandle(), inFirst.GetHandle());
        EXPECT_EQ(ObjectRegistry::Find(ofFirst, inFirst.GetHandle()), &inFirst);
        EXPECT_EQ(ObjectRegistry::Find(ofSecond, inSecond.GetHandle()), &inSecond);

        const ObjectRecords before = ofFirst;
        inSecond.TreeChanged();
        inSecond.SetPriority(7);
        CPPhysicData physicsOfSecond(ofSecond, nullptr);
        ObjectRegistry::AddPendingObject(new Noted(ofSecond, &pendingGone));
        EXPECT_EQ(ofFirst.treeVersion, before.treeVersion);
        EXPECT_EQ(ofFirst.priorityEpoch, before.priorityEpoch);
        EXPECT_NE(ofSecond.treeVersion, before.treeVersion);
        EXPECT_NE(ofSecond.priorityEpoch, before.priorityEpoch);
        EXPECT_EQ(ObjectRegistry::PendingCount(ofFirst), before.pending.size());
        EXPECT_EQ(ObjectRegistry::PendingCount(ofSecond), 1u);
        EXPECT_EQ(CPPhysicData::Living(ofFirst), std::vector<CPPhysicData*>{&physicsOfFirst});
        EXPECT_EQ(CPPhysicData::Living(ofSecond), std::vector<CPPhysicData*>{&physicsOfSecond});
    }
    EXPECT_TRUE(pendingGone) << "what awaited deletion in a state goes with it";
    EXPECT_EQ(&ProcessContext().objects, &ofFirst);
    EXPECT_EQ(ObjectRegistry::Find(ofFirst, inFirst.GetHandle()), &inFirst);
}

TEST(ProcessStateDeathTest, NothingReachesTheEngineWithoutAState)
{
    // A thread of its own has no current state.
    EXPECT_DEATH(std::thread([] { ProcessContext(); }).join(), "no process state");
}

} // namespace
