// game_runner on the demo game with scripts that leave the engine holding
// objects past their end: a level made and deleted in the frame that drew
// nothing yet, objects in the bonus list and an animation's listener when the
// run ends, and a finalizer that makes a race while the script state closes
// at exit. Each run ends as a run without them does (in the sanitizer build,
// with no report).
#include "built_path.h"
#include "gamedata.h"
#include "program_run.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class HeldObjectsRun : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
    }

    // Runs the script (after the player's car is chosen) as the only script
    // object.
    testsupport::ProgramRun RunScript(const std::string& script) const
    {
        std::ofstream(root_ / "data/held.txt") << "[scripts]\nheld,,data\\scripts\\held.lua\n";
        std::ofstream(root_ / "data/scripts/held.lua") << "NewPlayer('democar') SetPlayerName('democar')\n"
                                                       << script << "\nprint('held: done')\n";
        return testsupport::RunProgram(testsupport::BesideThisProgram(GAME_RUNNER_PATH),
                                       {"--root", root_.string(), "--start", "data\\held.txt"}, {}, {},
                                       folder_.OutputFile());
    }

    testsupport::ScratchFolder folder_{"pd-held"};
    const fs::path root_ = folder_.Path();
};

TEST_F(HeldObjectsRun, ObjectsHeldPastTheirEndLeaveTheRunWhole)
{
    struct Case {
        const char* name;
        const char* script;
    };
    const Case cases[] = {
        {"a level made, started and deleted in one frame",
         "InitLevel('level1', false, false) StartLevel() DeleteLevel()\n"
         "coroutine.yield() coroutine.yield()"},
        {"a finalizer that makes and starts a level as the state closes",
         "keep = newproxy(true)\n"
         "getmetatable(keep).__gc = function() InitLevel('level1', false, false) StartLevel() end"},
        {"a loaded box in the bonus list at the end",
         "AddBonus(LoadRenderObject('box.rdf', 0), 1) coroutine.yield()"},
        {"a walker reporting to a car deleted with its level",
         "InitLevel('level1', false, false) StartLevel() coroutine.yield()\n"
         "local _, _, _, car = GetNearestDawnPatrolPlayer(0, 0, 0, true)\n"
         "print('car', car ~= StringToPointer('0'))\n"
         "local walker = LoadRenderObject('walker.rdf', 0)\n"
         "SetAnimation(walker, 'walk', 1, 1, 0, car) AddBonus(car, 2)\n"
         "StopLevel() DeleteLevel()\n"
         "for i = 1, 60 do DrawDynamicObject(walker) coroutine.yield() end\n"
         "print('bonus', #GetBonusList(), GetBonusList()[1][1] == StringToPointer('0'))"},
    };
    std::string walker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::ProgramRun run = RunScript(c.script);
        if (&c == &cases[3])
            walker = run.output;
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("held: done\n"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("script error"), std::string::npos) << run.output;
    }
    // The car was there to be named, and the bonus list kept its entry
    // without it.
    EXPECT_NE(walker.find("car\ttrue\n"), std::string::npos) << walker;
    EXPECT_NE(walker.find("bonus\t1\ttrue\n"), std::string::npos) << walker;
}

} // namespace
