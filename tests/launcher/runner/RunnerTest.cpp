// game_runner as a user runs it, in a scratch game folder with small start
// lists and scripts.
#include "PPackWriter.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "pd-runner-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Write(const std::string& relative, const std::string& text) const
    {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    testsupport::ProgramRun Run(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), {"--root", root_.string()});
        return testsupport::RunProgram(GAME_RUNNER_PATH, args, {}, {}, root_.string() + ".out");
    }

    fs::path root_;
};

TEST_F(RunnerTest, BadInputStopsTheRunBeforeTheFirstFrame)
{
    struct Case {
        const char* name;
        const char* startList; // null: no start list at all
        const char* message;
        const char* shop = nullptr;
    };
    const Case cases[] = {
        {"no start list", nullptr, "game_runner: cannot read data\\start.txt"},
        {"a bad line", "[scripts]\nok,,data\\scripts\\ok.lua\nmain,main\n", "game_runner: data\\start.txt line 3: "},
        {"a missing script", "[scripts]\nok,,data\\scripts\\ok.lua\nx,,data\\scripts\\missing.lua\n",
         "game_runner: cannot start the script x from data\\scripts\\missing.lua"},
        {"a missing pack", "[packs]\ndata\\missing.pak\n[scripts]\nok,,data\\scripts\\ok.lua\n",
         "game_runner: cannot register the pack data\\missing.pak"},
        {"a missing font", "[fonts]\nnone\n[scripts]\nok,,data\\scripts\\ok.lua\n",
         "game_runner: cannot load the font none"},
        {"a missing sound", "[sounds]\nnone.wav,0\n[scripts]\nok,,data\\scripts\\ok.lua\n",
         "game_runner: cannot load 1 of the listed sounds"},
        {"no script object", "[fonts]\n// nothing to start\n", "game_runner: data\\start.txt names no script object"},
        {"an empty start list", "", "game_runner: data\\start.txt names no script object"},
        {"a bad shop line", "[scripts]\nok,,data\\scripts\\ok.lua\n", "game_runner: Data\\shop.txt line 2: ",
         "[weapons]\nrocket,T,1\n"},
    };
    Write("data/scripts/ok.lua", "print('ok ran')\n");
    for (const Case& c : cases) {
        std::error_code ec;
        fs::remove(root_ / "data/start.txt", ec);
        fs::remove(root_ / "data/shop.txt", ec);
        if (c.startList)
            Write("data/start.txt", c.startList);
        if (c.shop)
            Write("data/shop.txt", c.shop);
        const testsupport::ProgramRun run = Run();
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.name << ":\n" << run.output;
        EXPECT_EQ(run.output.find("ok ran"), std::string::npos) << c.name << ": no frame runs";
        EXPECT_EQ(run.output.find("frames:"), std::string::npos) << c.name;
    }
    // All NUL bytes name no script object either.
    Write("data/start.txt", std::string(64, '\0'));
    const testsupport::ProgramRun run = Run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("game_runner: data\\start.txt names no script object"), std::string::npos) << run.output;
}

TEST_F(RunnerTest, ALuaErrorIsReportedWithFileAndLineWhileTheOthersRunOn)
{
    Write("data/start.txt", "[scripts]\nbad,,data\\scripts\\bad.lua\ngood,,data\\scripts\\good.lua\n");
    Write("data/scripts/bad.lua", "coroutine.yield()\nlocal t = nil\nt.field = 1\n");
    Write("data/scripts/good.lua", "for i = 1, 5 do coroutine.yield() end\nprint('good: done')\n");
    const testsupport::ProgramRun run = Run();
    EXPECT_EQ(run.exitCode, 1);
    const size_t error = run.output.find("script error 2: script bad: data\\scripts\\bad.lua:3:");
    const size_t done = run.output.find("good: done");
    ASSERT_NE(error, std::string::npos) << run.output;
    ASSERT_NE(done, std::string::npos) << run.output;
    EXPECT_LT(error, done);
    EXPECT_NE(run.output.find("frames: 6\n"), std::string::npos) << run.output;
}

TEST_F(RunnerTest, TheFrameCapEndsARunThatDoesNot)
{
    Write("data/start.txt", "[scripts]\nloop,,data\\scripts\\loop.lua\n");
    Write("data/scripts/loop.lua", "while true do coroutine.yield() end\n");
    const testsupport::ProgramRun run = Run({"--frames", "30"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("frames: 30\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("game_runner: the scripts still run after 30 frames"), std::string::npos);
}

// The scripted user reaches the scripts of the category "interface" on the
// frame it is listed for; the clocks are the frames'; a shell request is
// recorded and not carried out; scripts may come from a pack.
TEST_F(RunnerTest, InputClocksAndShellRequestsReachTheScripts)
{
    CPPackWriter pack;
    const std::string listen = "local self = ...\n"
                               "for frame = 1, 6 do\n"
                               "  while SetNextCommand(self) do\n"
                               "    print(string.format('frame %d: %s %s', frame, GetCurrentCommand(self),\n"
                               "                        table.concat({GetCurrentParams(self)}, ',')))\n"
                               "  end\n"
                               "  print(string.format('delta %.4f', GetDeltaTime()))\n"
                               "  coroutine.yield()\n"
                               "end\n"
                               "GoURL('data\\\\start.txt')\n";
    ASSERT_TRUE(pack.Add("data\\scripts\\listen.lua", {listen.begin(), listen.end()}));
    std::vector<uint8_t> archive;
    ASSERT_TRUE(pack.Build(archive));
    Write("data/scripts.pak", std::string(archive.begin(), archive.end()));
    Write("data/start.txt", "[packs]\ndata\\scripts.pak\n[scripts]\nlisten,interface,data\\scripts\\listen.lua\n"
                            "[input]\n2,key,65\n1,move,320,240\n3,press\n");
    const testsupport::ProgramRun run = Run();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : {"input 1: move 320.0,240.0\n", "frame 2: mouse_move 0.50,0.50\n",
                             "input 2: key 65\n", "frame 3: key_down 65\n", "input 3: press 0\n",
                             "delta 0.0167\n", "shell 7: open /", "/data/start.txt\n", "shell requests: 1\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
    EXPECT_EQ(run.output.find("frame 4:"), std::string::npos) << "a press over no screen sends nothing";
}

} // namespace
