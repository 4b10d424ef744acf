// What the scripts leave in the process state goes with its owner: the
// default camera, out of the renderer first.
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PObject.h"
#include "PProcessState.h"
#include "PRender.h"
#include "PScriptState.h"
#include "world_harness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(ScriptStateEnd, TheDefaultCameraGoesWithTheOwner)
{
    uint64_t camera = 0;
    {
        testsupport::WorldHarness world;
        LauncherContext& context = world.State().Context();
        lua_State* L =
            world.State().Keep(StatePart::kScriptState, std::make_unique<ScriptState>(context))->State();
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(luaL_dostring(L, "SetDefaultCamera()"), 0) << lua_tostring(L, -1);
        const CPObject* made = context.render->cameras.at(19).camera.Get();
        ASSERT_NE(made, nullptr);
        camera = made->GetHandle();
    }
    EXPECT_EQ(ObjectRegistry::Find(ProcessContext().objects, camera), nullptr)
        << "the default camera is gone";
}

// A script state is filed in its context while it is open; going, it takes
// itself out only while it is the one filed there.
TEST(ScriptStateEnd, AStateIsUnfiledOnlyWhileItIsTheFiledOne)
{
    ProcessState state;
    LauncherContext& context = state.Context();
    auto first = std::make_unique<ScriptState>(context);
    ASSERT_NE(first->State(), nullptr);
    EXPECT_EQ(context.scripts, first->State());
    auto second = std::make_unique<ScriptState>(context);
    EXPECT_EQ(context.scripts, second->State());
    first.reset();
    EXPECT_EQ(context.scripts, second->State()) << "a state not filed goes without touching the filed one";
    second.reset();
    EXPECT_EQ(context.scripts, nullptr);
}

// What the scripts made goes with their state: the levels first, then the
// objects they loaded, newest first.
TEST(ScriptStateEnd, TheLevelsGoFirstThenTheObjectsNewestFirst)
{
    struct Recorded : CPObject {
        Recorded(std::string name, LauncherContext& context, std::vector<std::string>& gone)
            : CPObject(context.objects), name_(std::move(name)), context_(context), gone_(gone)
        {
        }
        ~Recorded() override { gone_.push_back(name_ + (context_.level ? " beside a level" : "")); }
        size_t GetObjectSize() const override { return sizeof(*this); }
        std::string GetTypeName() const override { return "Recorded"; }
        std::string name_;
        const LauncherContext& context_;
        std::vector<std::string>& gone_;
    };
    ProcessState state;
    LauncherContext& context = state.Context();
    std::vector<std::string> gone;
    {
        ScriptState scripts(context);
        scripts.Keep(std::make_unique<Recorded>("first", context, gone));
        scripts.Keep(std::make_unique<Recorded>("second", context, gone));
        scripts.Levels().push_back(std::make_unique<CPLevel>(context));
        scripts.Levels().back()->MakeCurrent();
    }
    EXPECT_EQ(gone, (std::vector<std::string>{"second", "first"}));
}

} // namespace
