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
#include "PObjectGroups.h"
#include "PProcessState.h"
#include "PRandom.h"
#include "PTextTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Stands for the pieces the core only points at; nobody reads it.
char g_elsewhere;

// Every piece of the core away from what a fresh process has.
void LeaveCoreStateBehind()
{
    CreateCoreGlobals();
    SetPhysicWorld(reinterpret_cast<CPPhysicWorld*>(&g_elsewhere));
    SetSoundManager(reinterpret_cast<CPSoundManager*>(&g_elsewhere));
    SetObjectGroups(reinterpret_cast<CPObjectGroups*>(&g_elsewhere));
    CreateEngineConfig();
    CreateInputBindings();
    g_engineSettings.ScreenWidth = 1;
    SetLauncherClock([] { return 7u; });
    FrameTime = 0.5f;
    EngineClock = 3.0;
    FrameCounter = 9;
    MassScale = 4;
    EnemyDataTable["spider"] = EnemyData();
    RefuseFile("data\\gone.txt", "a test");
    AppClosing = true;
    FrameLoop(*GetKernel(), [] { return uint64_t(0); }).StepFixed(0.25f);
    D3DXMatrixScaling(&PlanarShadowMatrix, 1, 1, 0);
    EngineWindow = reinterpret_cast<HWND__*>(&g_elsewhere);
    SetTextTable(reinterpret_cast<TextTable*>(&g_elsewhere));
    LauncherSrand(99);
    SetFlameSource(reinterpret_cast<FlameSource*>(&g_elsewhere));
}

void ExpectFreshCoreState()
{
    EXPECT_EQ(GetKernel(), nullptr);
    EXPECT_EQ(GetCommandManager(), nullptr);
    EXPECT_EQ(GetPhysicWorld(), nullptr);
    EXPECT_EQ(GetSoundManager(), nullptr);
    EXPECT_EQ(GetObjectGroups(), nullptr);
    EXPECT_EQ(GetConfig(), nullptr);
    EXPECT_EQ(GetInputBindings(), nullptr);
    EXPECT_EQ(g_engineSettings.ScreenWidth, EngineSettings().ScreenWidth);
    EXPECT_NE(LauncherMillis(), 7u) << "the clock of the machine again";
    EXPECT_EQ(FrameTime, 0.0f);
    EXPECT_EQ(EngineClock, 0.0);
    EXPECT_EQ(FrameCounter, 0);
    EXPECT_EQ(MassScale, 1);
    EXPECT_TRUE(EnemyDataTable.empty());
    EXPECT_TRUE(FileRefusals().empty());
    EXPECT_FALSE(AppClosing);
    EXPECT_EQ(GetMeasuredFrameDelta(), 0.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(PlanarShadowMatrix, identity);
    EXPECT_EQ(EngineWindow, nullptr);
    EXPECT_EQ(GetTextTable(), nullptr);
    EXPECT_EQ(LauncherRandom().State(), CrtRandom().State()) << "the sequence of a fresh process";
    EXPECT_EQ(ProcessContext().flames, nullptr);
}

TEST(ProcessState, MadeAndEndedItLeavesEveryPieceFresh)
{
    LeaveCoreStateBehind();
    {
        ProcessState state;
        ExpectFreshCoreState();
        LeaveCoreStateBehind();
    }
    ExpectFreshCoreState();
}

// Says, as it goes, what was still there.
class Watched {
  public:
    explicit Watched(std::vector<std::string>* log) : log_(log) {}
    ~Watched()
    {
        log_->push_back(std::string("groups, published ") + (GetObjectGroups() ? "yes" : "no") + ", kernel " +
                        (GetKernel() ? "yes" : "no"));
    }

  private:
    std::vector<std::string>* log_;
};

// A task that says, as it goes, whether the kernel still lists it.
class ListedTask : public CPTask {
  public:
    explicit ListedTask(std::vector<std::string>* log) : log_(log) {}
    ~ListedTask() override
    {
        log_->push_back(std::string("task, listed ") + (GetKernel()->Contains(this) ? "yes" : "no"));
    }
    void Update() override { log_->push_back("task ran"); }
    uint32_t GetTaskData() const override { return 0; }
    size_t GetObjectSize() const override { return sizeof(*this); }
    std::string GetTypeName() const override { return "ListedTask"; }

  private:
    std::vector<std::string>* log_;
};

TEST(ProcessState, TheEndTakesThePartsDownInTheirOrder)
{
    std::vector<std::string> log;
    {
        ProcessState state;
        CreateCoreGlobals();
        // Handed over out of order, and two at one part.
        state.AtEnd(StatePart::kSettings, [&] { log.push_back("settings"); });
        state.AtEnd(StatePart::kScriptObjects, [&] { log.push_back("script object 1"); });
        ListedTask* task = state.Keep(StatePart::kScriptObjects, std::make_unique<ListedTask>(&log));
        ASSERT_TRUE(GetKernel()->AddTask(CPObjectRef(task)));
        SetObjectGroups(state.Keep(StatePart::kObjectGroups, std::make_unique<CPObjectGroups>()));
        state.Keep(StatePart::kObjectGroups, std::make_unique<Watched>(&log));
        state.AtEnd(StatePart::kScriptObjects, [&] { log.push_back("script object 2"); });
        state.AtEnd(StatePart::kScriptState, [&] {
            log.push_back(std::string("script state, kernel ") + (GetKernel() ? "yes" : "no"));
        });
        EXPECT_TRUE(log.empty()) << "nothing goes before the end";
    }
    EXPECT_EQ(log,
              (std::vector<std::string>{"script state, kernel yes", "script object 2", "task, listed no",
                                        "script object 1", "groups, published no, kernel yes", "settings"}));
}

// Two pieces of one part, in files of their own: both are reset.
int g_firstPiece = 0;
int g_secondPiece = 0;
const StateReset kFirstPieceReset(StatePart::kOptions, [] { g_firstPiece = 0; });
const StateReset kSecondPieceReset(StatePart::kOptions, [] { g_secondPiece = 0; });

TEST(ProcessState, EveryResetOfAPartRuns)
{
    g_firstPiece = g_secondPiece = 1;
    ProcessState state;
    EXPECT_EQ(g_firstPiece, 0);
    EXPECT_EQ(g_secondPiece, 0);
}

// A part filed in its field is unfiled at the end, unless another has taken
// the field since.
TEST(ProcessState, TheEndUnfilesAProvidedPartOnlyWhileItIsStillFiled)
{
    InputBindings other;
    for (const bool refiled : {false, true}) {
        SCOPED_TRACE(refiled ? "refiled" : "still filed");
        LauncherContext* context = nullptr;
        {
            ProcessState state;
            context = &state.Context();
            InputBindings* provided =
                state.Provide(StatePart::kInputBindings, std::make_unique<InputBindings>(),
                              &LauncherContext::inputBindings);
            EXPECT_EQ(context->inputBindings, provided);
            if (refiled)
                context->inputBindings = &other;
        }
        EXPECT_EQ(context->inputBindings, refiled ? &other : nullptr);
        context->inputBindings = nullptr;
    }
}

TEST(ProcessStateDeathTest, ThereIsOneOwnerAtATime)
{
    EXPECT_DEATH(
        {
            ProcessState first;
            ProcessState second;
        },
        "a second owner");
    // One after the other is fine.
    {
        ProcessState first;
    }
    {
        ProcessState second;
    }
}

} // namespace
