// What the scripts leave in the process state goes with its owner: the
// default camera (out of the renderer first) and the save clock.
#include "PLauncherContext.h"
#include "PObject.h"
#include "PRender.h"
#include "PScriptSaveFunctions.h"
#include "PScriptState.h"
#include "world_harness.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptStateEnd, TheDefaultCameraAndTheSaveClockGoWithTheOwner)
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
        SetLocalTimeSource([] {
            SaveTime t;
            t.year = 1999;
            return t;
        });
    }
    EXPECT_EQ(ObjectRegistry::Find(camera), nullptr) << "the default camera is gone";
    EXPECT_NE(GetLocalTime().year, 1999) << "the system clock again";
}

} // namespace
