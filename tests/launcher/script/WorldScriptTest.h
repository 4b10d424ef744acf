#pragma once
// A script state over the headless world: levels load and run, and a script
// can be handed engine objects by name.
#include "PScriptArgs.h"
#include "ScriptTestUtil.h"
#include "world_harness.h"

#include <memory>

// A script fixture on a world: the world owns the process state, and the
// scripts open on it (and close first as it goes).
template <class Base> class OnAWorld : public Base {
  protected:
    void SetUp() override
    {
        this->MakeFolder();
        world = std::make_unique<testsupport::WorldHarness>(kit_, descriptions_);
        this->process_ = &world->State();
        this->OpenScripts();
    }
    void TearDown() override
    {
        this->process_ = nullptr;
        world.reset();
        Base::TearDown();
    }

    std::unique_ptr<testsupport::WorldHarness> world;
    testsupport::WorldHarness::Kit kit_ = testsupport::WorldHarness::Kit::Fake;
    testsupport::WorldHarness::Descriptions descriptions_ = testsupport::WorldHarness::Descriptions::StandIn;
};

class WorldScriptTest : public OnAWorld<ScriptTest> {
  protected:
    // The object as the script global of that name.
    void Keep(const char* name, const CPObject* object)
    {
        PushObject(L, object);
        lua_setglobal(L, name);
    }
};
