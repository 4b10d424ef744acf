#pragma once
// A script state over the headless world: levels load and run, and a script
// can be handed engine objects by name.
#include "PScriptArgs.h"
#include "ScriptTestUtil.h"
#include "world_harness.h"

#include <memory>

class WorldScriptTest : public ScriptTest {
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        world = std::make_unique<testsupport::WorldHarness>();
    }
    void TearDown() override
    {
        DestroyScriptState(); // the levels the script made go with it
        world.reset();
        ResetEngineSettings();
        ScriptTest::TearDown();
    }

    // The object as the script global of that name.
    void Keep(const char* name, const CPObject* object)
    {
        PushObject(L, object);
        lua_setglobal(L, name);
    }

    std::unique_ptr<testsupport::WorldHarness> world;
};
