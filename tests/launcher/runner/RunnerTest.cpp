// game_runner as a user runs it, in a scratch game folder with small start
// lists and scripts.
#include "PClock.h"
#include "PGameRunner.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PPackWriter.h"
#include "PRender.h"
#include "built_path.h"
#include "gamedata.h"
#include "program_run.h"

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RunnerTest : public ::testing::Test {
  protected:
    void TearDown() override
    {
        SetHostRoot(ProcessContext().files, ""); // the in-process runs set it
    }
    void Write(const std::string& relative, const std::string& text) const { folder_.Write(relative, text); }
    testsupport::ProgramRun Run(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), {"--root", root_.string()});
        return testsupport::RunProgram(testsupport::BesideThisProgram(GAME_RUNNER_PATH), args, {}, {},
                                       folder_.OutputFile());
    }
    // A start list of one script object "test" of the category "interface"
    // running `lua`, after the start list's `head` (its sounds, say).
    void WriteScript(const std::string& lua, const std::string& head = "") const
    {
        Write("data/test.lua", lua);
        Write("data/start.txt", head + "[scripts]\ntest,interface,data\\test.lua\n");
    }

    testsupport::ScratchFolder folder_{"pd-runner"};
    const fs::path root_ = folder_.Path();
};

// `named` (the game's path and the start of the reason) appears on exactly two
// lines of the output, the transcript's and standard error's, each a refused
// file line giving `where` (null: the whole file, no place).
void ExpectNamedTwice(const std::string& output, const char* named, const char* where)
{
    size_t lines = 0;
    std::string line;
    std::istringstream in(output);
    while (std::getline(in, line)) {
        if (line.find(named) == std::string::npos)
            continue;
        ++lines;
        EXPECT_EQ(line.rfind("refused file ", 0), 0u) << line;
        if (where) {
            EXPECT_NE(line.find(where), std::string::npos) << line;
        } else {
            EXPECT_NE(line.back(), ')') << line << ": the whole file";
        }
    }
    EXPECT_EQ(lines, 2u) << named << ": once in the transcript, once on standard error\n" << output;
}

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
        {"a bad line", "[scripts]\nok,,data\\scripts\\ok.lua\nmain,main\n",
         "refused file data\\start.txt: a script is name,categories,chunk: main,main (line 3)\n"},
        {"a missing script", "[scripts]\nok,,data\\scripts\\ok.lua\nx,,data\\scripts\\missing.lua\n",
         "game_runner: cannot start the script x from data\\scripts\\missing.lua"},
        {"a missing pack", "[packs]\ndata\\missing.pak\n[scripts]\nok,,data\\scripts\\ok.lua\n",
         "game_runner: cannot register the pack data\\missing.pak"},
        {"a missing font", "[fonts]\nnone\n[scripts]\nok,,data\\scripts\\ok.lua\n",
         "game_runner: cannot load the font none"},
        {"a missing sound", "[sounds]\nclick.wav,0\nnone.wav,0\n[scripts]\nok,,data\\scripts\\ok.lua\n",
         "game_runner: cannot load the listed sound none.wav\n"},
        {"missing sounds",
         "[sounds]\nnone.wav,0\nclick.wav,0\nother.wav,1\n[scripts]\nok,,data\\scripts\\ok.lua\n",
         "game_runner: cannot load the listed sounds none.wav, other.wav\n"},
        {"no script object", "[fonts]\n// nothing to start\n",
         "refused file data\\start.txt: names no script object to start"},
        {"an empty start list", "", "refused file data\\start.txt: names no script object to start"},
        {"a bad shop line", "[scripts]\nok,,data\\scripts\\ok.lua\n",
         "refused file Data\\shop.txt: ", "[weapons]\nrocket,T,1\n"},
    };
    Write("data/scripts/ok.lua", "print('ok ran')\n");
    // A PCM wave of 64 silent 16-bit mono samples.
    const char head[] = "RIFF\xA4\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xAC\0\0\x02\0\x10\0"
                        "data\x80\0\0\0";
    const std::string wave = std::string(head, sizeof head - 1) + std::string(128, '\0');
    Write("data/sounds/click.wav", wave);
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
        // A refused file is named by its refusal alone: once on standard
        // error, once in the transcript.
        const std::string message = c.message;
        if (message.rfind("refused file ", 0) == 0) {
            const std::string path = message.substr(13, message.find(':') - 13);
            size_t named = 0;
            for (size_t at = run.output.find(path); at != std::string::npos;
                 at = run.output.find(path, at + 1))
                ++named;
            EXPECT_EQ(named, 2u) << c.name << ":\n" << run.output;
            EXPECT_EQ(run.output.find("game_runner: \n"), std::string::npos) << c.name << ": an empty line";
        }
    }
    // All NUL bytes name no script object either.
    Write("data/start.txt", std::string(64, '\0'));
    const testsupport::ProgramRun run = Run();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("refused file data\\start.txt: names no script object"), std::string::npos)
        << run.output;
}

// The demo game with one damaged file of each kind its scripts can reach:
// each is named once in the transcript and on standard error, with where
// the reader stopped, and the scripts run on with the failure results.
TEST_F(RunnerTest, EveryRefusedFileIsNamedOnceWithWhereItWasRefused)
{
    std::string error;
    ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
    auto read = [this](const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string box = read("data/meshes/box.msh");
    const std::string level = read("data/levels/level2.lvl");
    std::string sky = read("data/clouds/skyscape1.txt");
    ASSERT_FALSE(box.empty() || level.empty() || sky.empty());
    Write("data/meshes/box.msh", box.substr(0, box.size() / 2));
    Write("data/meshes/whole.msh", box);
    Write("data/meshes/painted.rdf",
          "object=whole.msh\n[box]\neffectfile=broken.fx\ntexturefile1=broken.tga\ntype=0\n");
    Write("data/effects/broken.fx", "technique t { pass p { VertexShader = compile vs_9_9 nowhere(); } } }");
    // An effect that compiles but has nothing the device could draw with.
    Write("data/meshes/blank.rdf", "object=whole.msh\n[box]\neffectfile=blank.fx\ntype=0\n");
    Write("data/effects/blank.fx", "float4 colour;\n");
    Write("data/textures/broken.tga", "not an image");
    Write("data/levels/level2.lvl", level.substr(0, 40));
    Write("data/clouds/skyscape1.txt", "// a sky with no dome\ntimescale 1\n");
    Write("data/sounds/broken.wav", std::string("RIFF\x04\x00\x00\x00WAVE", 12));
    Write("data/music/broken.wav", "RIFF");
    Write("data/video/broken.avi", "RIFF....AVI LIST");
    Write("data/saves/save0.sav", std::string("\x40\x00\x00\x00name", 8));
    Write(
        "data/scripts/touch.lua",
        "InitLevel('level2', false) DeleteLevel() InitLevel('level1', false) DeleteLevel()\n"
        "LoadRenderObject('box.rdf', 0) LoadRenderObject('painted.rdf', 0) LoadRenderObject('blank.rdf', 0)\n"
        "PlaySpecialSound('broken.wav') PlayMusic('broken.wav') PlayVideo('broken.avi', false)\n"
        "print('saves', GetSaves())\n"
        "InitLevel('level2', false) coroutine.yield() print('touched')\n");
    Write("data/start.txt", "[scripts]\ntouch,,data\\scripts\\touch.lua\n");
    const testsupport::ProgramRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("touched"), std::string::npos) << run.output;

    const struct {
        const char* path;
        const char* where; // null: the whole file
    } refused[] = {
        {"Data\\Levels\\level2.lvl: damaged level file", " (byte "},
        {"Data\\Clouds\\skyscape1.txt: ", " (line 2)"},
        {"Data\\Meshes\\box.msh: damaged mesh file", " (byte "},
        {"Data\\Effects\\broken.fx: ", nullptr},
        {"Data\\Effects\\blank.fx: no technique the device can run", nullptr},
        {"Data\\Textures\\broken.tga: ", nullptr},
        {"Data\\Music\\broken.wav: ", nullptr},
        {"Data\\Video\\broken.avi: ", nullptr},
        {"DATA\\Saves\\save0.sav: damaged save", " (byte "},
    };
    for (const auto& r : refused)
        ExpectNamedTwice(run.output, r.path, r.where);
    EXPECT_NE(run.output.find("refused files: " + std::to_string(std::size(refused)) + "\n"),
              std::string::npos)
        << run.output;

    // A damaged listed sound or font stops the start, named with where.
    Write("data/start.txt", "[sounds]\nbroken.wav,0\n[scripts]\ntouch,,data\\scripts\\touch.lua\n");
    const testsupport::ProgramRun sound = Run();
    EXPECT_EQ(sound.exitCode, 1);
    EXPECT_NE(sound.output.find("broken.wav: no fmt chunk of at least 16 bytes (byte 12)"), std::string::npos)
        << sound.output;
    Write("data/fonts/broken.fnt", "texture,f.tga\natlas,64,64\nlineheight,x\n");
    Write("data/start.txt", "[fonts]\nbroken\n[scripts]\ntouch,,data\\scripts\\touch.lua\n");
    const testsupport::ProgramRun font = Run();
    EXPECT_EQ(font.exitCode, 1);
    EXPECT_NE(
        font.output.find("refused file 0: Data\\Fonts\\broken.fnt: a line that is not a font line (line 3)"),
        std::string::npos)
        << font.output;
}

// The demo game with a file of each kind taken away (a texture, an effect,
// the second level's sky file, a sound) and a screen, a description and a
// music file it never had: the report counts them, and with --missing-files
// names each once, in the order the game looked for them (the level's gates
// before the tree). The stand-by files
// stand in and the scripts run on; a file there but damaged is refused, not
// missing.
TEST_F(RunnerTest, EveryMissingFileIsNamedOnce)
{
    std::string error;
    ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
    for (const char* gone : {"data/textures/turf.tga", "data/effects/gate.fx", "data/clouds/skyscape2.txt",
                             "data/sounds/lightning.wav"})
        ASSERT_TRUE(fs::remove(root_ / gone)) << gone;
    Write("data/music/broken.wav", "RIFF");
    Write("data/scripts/touch.lua",
          "ClearGameData() NewPlayer('democar') InitLevel('level2', false)\n"
          "LoadRenderObject('tree.rdf', 0) LoadRenderObject('checkpoint.rdf', 0)\n"
          "LoadRenderObject('TREE.rdf', 0) PlayMusic('gone.wav') PlayMusic('broken.wav')\n"
          "StartLighting('bolt', 0, 0, 0, 10, 0, 0)\n"
          "CreateInterface('gone', 1) LoadRenderObject('gone.rdf', 0)\n"
          "coroutine.yield() print('touched')\n");
    Write("data/start.txt", "[scripts]\ntouch,,data\\scripts\\touch.lua\n");
    const testsupport::ProgramRun counted = Run();
    EXPECT_EQ(counted.exitCode, 0) << counted.output;
    EXPECT_NE(counted.output.find("\nmissing files: 7 (--missing-files names them)\n"), std::string::npos)
        << counted.output;
    const testsupport::ProgramRun named = Run({"--missing-files"});
    EXPECT_NE(named.output.find("touched"), std::string::npos) << named.output;
    EXPECT_NE(named.output.find("\nmissing files: 7\n"
                                "  Data\\Clouds\\skyscape2.txt\n"
                                "  Data\\Effects\\gate.fx\n"
                                "  Data\\Textures\\turf.tga\n"
                                "  Data\\Music\\gone.wav\n"
                                "  Data\\Sounds\\lightning.wav\n"
                                "  Data\\Interface\\gone1024.int\n"
                                "  Data\\Meshes\\gone.rdf\n"),
              std::string::npos)
        << named.output;
    EXPECT_NE(named.output.find("refused files: 1\n"), std::string::npos) << "the damaged music file";
}

// The same for the screens, the lens flare, key bindings, the sky's layer
// table, cloud sets, cloud files and textures, object descriptions with what
// they name, the display texts and the game data's files: each damaged file is
// named once on each side with its line or byte, and the scripts run on.
TEST_F(RunnerTest, DamagedScreensSkiesDescriptionsAndGameDataFilesAreNamed)
{
    std::string error;
    ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
    auto read = [this](const std::string& relative) {
        std::ifstream in(root_ / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const std::string run = read("data/meshes/run.amsh");
    ASSERT_FALSE(run.empty());
    Write("data/meshes/other.amsh", replaced(run, "Legs", "Arms"));
    Write("data/meshes/whole.msh", read("data/meshes/box.msh"));
    Write("data/meshes/noobject.rdf", "[box]\ntype=0\n");
    Write("data/meshes/nomesh.rdf", "object=nothere.msh\n");
    Write("data/meshes/badsprite.rdf", "object=whole.msh\n[box]\nsprite=glow,1,2,nan,1\n");
    Write("data/meshes/badeffect.rdf", "object=whole.msh\n[box]\nvertexeffect=wobble 1\n");
    Write("data/meshes/badtype.rdf", "object=whole.msh\n[box]\ntype=glass\n");
    Write("data/meshes/badcolour.rdf", "object=whole.msh\nlinecolor=green\n");
    Write("data/meshes/animated.rdf", "object=whole.msh\n[box]\nanimation=open,broken.anm\n");
    Write("data/animations/broken.anm", std::string("\x05\x00\x00\x00", 4));
    Write("data/meshes/noanim.rdf", "object=anim;walk,none.amsh\n");
    Write("data/meshes/mismatch.rdf", "object=anim;walk,walk.amsh;run,other.amsh\n");
    Write("data/meshes/cut.amsh", run.substr(0, run.size() / 2));
    Write("data/meshes/cutanim.rdf", "// cut short\nobject=anim;run,cut.amsh\n");
    Write("data/interface/broken1024.int", "receiver\nscreen.tga,256,256\nlight,off\nwindow\n");
    Write("data/interface/lensflare2.int", "flare.tga\t0\t1.0\n");
    Write("data/broken.cfg", "fire;Fire;Space;false\nlook;Look\n");
    Write("data/clouds/layers.txt", replaced(read("data/clouds/layers.txt"), "entries 2", "entries 9"));
    Write("data/clouds/clouds_fair.txt",
          replaced(read("data/clouds/clouds_fair.txt"), "clouds 2", "clouds 9"));
    Write("data/clouds/cumulus2.txt", replaced(read("data/clouds/cumulus2.txt"), "centres 2", "centres 99"));
    Write("data/levels/mission9", "10 1 2 3 tvr,100 50 glow3,100\n20 two 3 4\n");
    Write("data/meshes/described.rdf", "object=whole.msh\ndescription=broken.xml\n");
    Write("data/descriptions/broken.xml", "<car>\n<physics mass=\"1\">\n</car>\n");
    Write("data/textures/moon1.tga", "not an image");
    Write("data/textures/back2.jpg", std::string(16, '\0'));
    Write("data/effects/skydome.fx", "technique t { pass p {");
    Write("data/coeff.dat", "1\n1\nmany\n1\n");
    Write("data/interface/texts.txt", read("data/interface/texts.txt") + "JUST_A_KEY\n");
    Write("data/scripts/touch.lua",
          "CreateInterface('broken', 0) LoadActions('Data\\\\broken.cfg')\n"
          "InitWarning(50) InitLevel('level1', false) SetLensFlare(0, 0, 0) coroutine.yield() DeleteLevel()\n"
          "for _, name in ipairs({'noobject', 'nomesh', 'badsprite', 'badeffect', 'badtype', 'badcolour',\n"
          "                       'animated', 'noanim', 'mismatch', 'cutanim',\n"
          "                       'described'}) do\n"
          "  LoadRenderObject(name .. '.rdf', 0)\n"
          "end\n"
          "LoadMissionInfo('mission9') InitPlayer() SetDifficult(false)\n"
          "coroutine.yield() print('touched')\n");
    Write("data/start.txt", "[scripts]\ntouch,,data\\scripts\\touch.lua\n");
    const testsupport::ProgramRun ran = Run();
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    EXPECT_NE(ran.output.find("touched"), std::string::npos) << ran.output;

    const struct {
        const char* named; // path and the start of the reason
        const char* where; // null: the whole file
    } refused[] = {
        {"Data\\Interface\\broken1024.int: a window block without its window line", " (line 4)"},
        {"Data\\Interface\\lensflare2.int: a line without the nine fields", " (line 1)"},
        {"Data\\broken.cfg: a line that is not a key binding", " (line 2)"},
        {"Data\\Clouds\\layers.txt: an entry count", " (line 1)"},
        {"Data\\Clouds\\clouds_fair.txt: a cloud count", " (line 6)"},
        {"Data\\Clouds\\cumulus2.txt: a centre count", " (line 1)"},
        {"Data\\Meshes\\noobject.rdf: an object line without", " (line 1)"},
        {"Data\\Meshes\\nomesh.rdf: the mesh file nothere.msh it names is not there", " (line 1)"},
        {"Data\\Meshes\\badsprite.rdf: a sprite place, size or colour that is not", " (line 3)"},
        {"Data\\Meshes\\badeffect.rdf: a vertex effect \"wobble 1\"", nullptr},
        {"Data\\Meshes\\badtype.rdf: a type that is not a whole number in the section of box", nullptr},
        {"Data\\Meshes\\badcolour.rdf: a line colour that is not a hexadecimal number", " (line 2)"},
        {"Data\\Animations\\broken.anm: damaged part-animation file", " (byte "},
        {"Data\\Meshes\\noanim.rdf: no animated mesh file", " (line 1)"},
        {"Data\\Meshes\\other.amsh: a node that the first animation file does not have", " (byte "},
        {"Data\\Meshes\\cut.amsh: damaged animated mesh file", " (byte "},
        {"Data\\Meshes\\cutanim.rdf: no animated mesh file", " (line 2)"},
        {"Data\\Levels\\mission9: a mission value or count", " (line 2)"},
        {"Data\\Descriptions\\broken.xml: ", " (line "},
        {"data\\textures\\moon1.tga: not an image the device takes", nullptr},
        {"data\\textures\\back2.jpg: not an image the device takes", nullptr},
        {"data\\effects\\skydome.fx: effect(1): error: ", nullptr},
        {"DATA\\coeff.dat: a factor that is not a finite number", " (line 3)"},
        {"Data\\Interface\\texts.txt: a line that is not KEY", " (line "},
    };
    size_t total = 0;
    for (const auto& r : refused) {
        ExpectNamedTwice(ran.output, r.named, r.where);
        ++total;
    }
    EXPECT_NE(ran.output.find("refused files: " + std::to_string(total) + "\n"), std::string::npos)
        << ran.output;
}

// A shader that does not compile is a refused file, named once by its file,
// its stage and its line, when a picture or pixel count draws it.
TEST_F(RunnerTest, AShaderThatDoesNotCompileIsNamedByItsFileStageAndLine)
{
    std::string error;
    ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
    std::ifstream in(root_ / "data/effects/terrain2.fx", std::ios::binary);
    std::string ground(std::istreambuf_iterator<char>(in), {});
    const size_t at = ground.find("return tex2D(s0, uv)");
    ASSERT_NE(at, std::string::npos) << ground;
    const long line = std::count(ground.begin(), ground.begin() + static_cast<long>(at), '\n') + 1;
    ground.replace(at, 20, "return tex2D(s0, nowhere)");
    Write("data/effects/terrain2.fx", ground);
    const testsupport::ProgramRun run = Run({"--pixels", "sample", "--frames", "300"});
    ExpectNamedTwice(run.output, "Data\\Effects\\terrain2.fx: pixel shader 'Ps': ",
                     (" (line " + std::to_string(line) + ")").c_str());
    EXPECT_NE(run.output.find("refused files: 1\n"), std::string::npos) << run.output;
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
    // On standard error as it stands, with no second prefix.
    EXPECT_NE(("\n" + run.output).find("\nscript bad: data\\scripts\\bad.lua:3:"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("script: script"), std::string::npos) << run.output;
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

// A script's print carries the frame it was made in; the summary closes the
// transcript, counts the functions never called and, when asked, names them.
TEST_F(RunnerTest, ScriptLinesCarryTheirFrameAndTheSummaryComesLast)
{
    Write("data/start.txt", "[scripts]\ntalk,,data\\scripts\\talk.lua\n");
    Write("data/scripts/talk.lua",
          "print('a')\ncoroutine.yield()\ncoroutine.yield()\nprint('b', GetDeltaTime() > 0)\n");
    // Only counted unless asked for.
    const testsupport::ProgramRun counted = Run();
    ASSERT_EQ(counted.exitCode, 0) << counted.output;
    EXPECT_TRUE(std::regex_search(counted.output, std::regex("\nnever called: [1-9][0-9]+ \\(--never-called "
                                                             "names them\\)\n$")))
        << counted.output;
    const testsupport::ProgramRun run = Run({"--never-called"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string& out = run.output;
    const size_t a = out.find("script 1: a\n"), b = out.find("script 3: b\ttrue\n"),
                 frames = out.find("frames: 3\n");
    ASSERT_NE(a, std::string::npos) << out;
    ASSERT_NE(b, std::string::npos) << out;
    ASSERT_NE(frames, std::string::npos) << out;
    EXPECT_LT(b, frames);
    EXPECT_NE(out.find("race frames: none\n"), std::string::npos) << out;
    const size_t called = out.find("functions called: 1 of ");
    ASSERT_NE(called, std::string::npos) << out;
    // Then the count of those never called, and their names on lines of
    // their own to the end.
    const size_t neverAt = out.find("\nnever called: ");
    ASSERT_NE(neverAt, std::string::npos) << out;
    EXPECT_LT(called, neverAt);
    const std::string never = out.substr(neverAt + 1);
    std::istringstream lines(never);
    std::string line;
    std::getline(lines, line);
    const int count = std::stoi(line.substr(std::strlen("never called: ")));
    int names = 0;
    bool initLevel = false, deltaTime = false;
    while (std::getline(lines, line)) {
        EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
        EXPECT_LE(line.size(), 100u) << line;
        std::istringstream words(line);
        for (std::string name; words >> name; ++names) {
            initLevel = initLevel || name == "InitLevel";
            deltaTime = deltaTime || name == "GetDeltaTime";
        }
    }
    EXPECT_EQ(names, count) << never;
    EXPECT_GT(count, 100) << never;
    EXPECT_TRUE(initLevel) << never;
    EXPECT_FALSE(deltaTime) << never;
}

// --help explains every option and succeeds; a wrong option still fails.
TEST_F(RunnerTest, HelpExplainsEveryOption)
{
    const testsupport::ProgramRun help = Run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option : {"--root DIR ", "--start PATH ", "--frames N ", "--svg FILE ",
                               "--view-svg N FILE ", "--never-called ", "--help "})
        EXPECT_NE(help.output.find(std::string("\n  ") + option), std::string::npos) << option << " in\n"
                                                                                     << help.output;
    // A wrong option or value is named before the usage.
    const struct {
        std::vector<std::string> args;
        const char* named;
    } wrongs[] = {
        {{"--nonsense", "1"}, "game_runner: --nonsense: not an option\n"},
        {{"--track", "nowhere"}, "game_runner: --track: not an option\n"},
        {{"--frames"}, "game_runner: --frames: needs a value\n"},
        {{"--frames", "0"}, "game_runner: --frames 0: not a whole number from 1\n"},
        {{"--view-svg", "x", "view.svg"}, "game_runner: --view-svg x: not a race frame from 1\n"},
        {{"--view-svg", "5"}, "game_runner: --view-svg 5: needs the picture's file after the frame\n"},
        // A start list is a file of the game folder, and of nowhere else.
        {{"--start", "/etc/passwd"},
         "game_runner: --start /etc/passwd: not an engine path inside the game "
         "folder (no absolute path, drive or ..)\n"},
        {{"--start", "..\\game-build.log"}, "game_runner: --start ..\\game-build.log: not an engine path "},
        {{"--start", "data\\..\\..\\x.txt"}, "game_runner: --start data\\..\\..\\x.txt: not an engine path "},
        {{"--start", "c:start.txt"}, "game_runner: --start c:start.txt: not an engine path "},
        // A picture's file is a file: not missing, not the next option, and
        // not the file of another picture.
        {{"--svg", ""}, "game_runner: --svg: needs a file, not an empty path\n"},
        {{"--svg", "--frames", "3"}, "game_runner: --svg: needs a file, not the option --frames "},
        {{"--view-png", "5", "--never-called"}, "game_runner: --view-png 5: needs a file, not the option "},
        {{"--svg", "top.svg", "--view-png", "5", "./top.svg"}, "/top.svg: the same file as --svg\n"},
        {{"--view-svg", "5", "a.svg", "--view-png", "5", "a.svg"}, "/a.svg: the same file as --view-svg\n"},
    };
    for (const auto& w : wrongs) {
        const testsupport::ProgramRun wrong = Run(w.args);
        EXPECT_EQ(wrong.exitCode, 2) << w.named;
        const std::string named = w.named;
        EXPECT_NE(wrong.output.find(named.back() == '\n' ? named + "usage: game_runner" : named),
                  std::string::npos)
            << wrong.output;
        EXPECT_EQ(wrong.output.find("root:"), std::string::npos) << "nothing of the file is read";
        EXPECT_NE(wrong.output.find("game_runner --help explains them"), std::string::npos) << wrong.output;
    }
}

TEST_F(RunnerTest, AStartListReachedThroughALinkOutOfTheGameFolderIsNotRead)
{
    // A file outside the folder, reached through a link to the root of the
    // file system, and a link that stays inside.
    const fs::path secret = root_.parent_path() / (root_.filename().string() + "-secret.txt");
    std::ofstream(secret) << "[scripts]\nsecret,interface,data\\test.lua\n";
    WriteScript("print('the script ran')\n");
    fs::create_directory_symlink("/", root_ / "data/up");
    fs::create_directory_symlink(".", root_ / "data/here");
    std::string outside = "data\\up";
    for (const auto& part : fs::relative(secret, "/"))
        outside += "\\" + part.string();
    const struct {
        std::string start;
        bool runs;
    } cases[] = {{"data\\up\\etc\\passwd", false}, {outside, false}, {"data\\here\\start.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const testsupport::ProgramRun run = Run({"--start", c.start, "--frames", "2"});
        EXPECT_EQ(run.exitCode, c.runs ? 0 : 1) << run.output;
        EXPECT_EQ(run.output.find("the script ran") != std::string::npos, c.runs) << run.output;
        if (!c.runs)
            ExpectNamedTwice(run.output, (c.start + ": a path that leads outside").c_str(), nullptr);
        EXPECT_EQ(run.output.find("root:"), std::string::npos) << "nothing of the file is read";
        EXPECT_EQ(run.output.find("[scripts]"), std::string::npos) << "nothing of the file is read";
    }
    fs::remove(secret);
}

// The picture of a race frame the run did not have, or of a race that did
// not run, fails the run and writes nothing; a frame number that is not a whole positive number is a
// usage error.
TEST_F(RunnerTest, APictureOfARaceFrameTheRunDidNotHaveFailsIt)
{
    Write("data/start.txt", "[scripts]\nshort,,data\\scripts\\short.lua\n");
    Write("data/scripts/short.lua", "for i = 1, 3 do coroutine.yield() end\n");
    const fs::path picture = root_ / "view.svg", top = root_ / "race.svg";
    const testsupport::ProgramRun run = Run({"--view-svg", "5", picture.string(), "--svg", top.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("race frames drawing the followed car: 0 of 0\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("game_runner: no race frame 5 to draw (the run had 0)"), std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(picture));
    // Nor is a race that did not run drawn from above.
    EXPECT_NE(run.output.find("game_runner: no race to draw from above (the run had no race frame)\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("picture:"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(top));
    for (const char* n : {"0", "-1", "2x"}) {
        const testsupport::ProgramRun bad = Run({"--view-svg", n, picture.string()});
        EXPECT_EQ(bad.exitCode, 2) << n;
        EXPECT_NE(bad.output.find("usage: game_runner"), std::string::npos) << n;
    }
    EXPECT_NE(Run({"--view-svg", "5"}).output.find("usage: game_runner"), std::string::npos) << "no file";
}

// A picture goes whole to a regular file, through a link that stays a link,
// or not at all: a FIFO or a missing folder is refused before the run, a
// write that fails (a file size limit) is named and leaves no cut file, and
// the failure outweighs the frame cap.
TEST_F(RunnerTest, PicturesAreWrittenWholeOrNotAtAll)
{
    std::string error;
    ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
    const fs::path out = root_ / "out", fifo = out / "fifo.svg";
    fs::create_directories(out / "real");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& bad : {fifo, out / "nowhere" / "top.svg"}) {
        const testsupport::ProgramRun run = Run({"--svg", bad.string()});
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_EQ(run.output.rfind("game_runner: cannot write " + bad.string() + ": ", 0), 0u) << run.output;
        EXPECT_EQ(run.output.find("script "), std::string::npos) << "refused before the run: " << run.output;
    }
    EXPECT_TRUE(fs::is_fifo(fifo)) << "left as it is";

    // Race frame 5 comes before the cap of 260 frames.
    const fs::path link = out / "view.svg", real = out / "real" / "view.svg";
    fs::create_symlink(real, link);
    const testsupport::ProgramRun linked = Run({"--frames", "260", "--view-svg", "5", link.string()});
    EXPECT_EQ(linked.exitCode, 2) << linked.output;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_GT(fs::file_size(real), 1000u);

    const fs::path png = out / "view.png", top = out / "top.svg";
    const testsupport::ProgramRun limited =
        testsupport::RunProgram("/bin/sh",
                                {"-c", "ulimit -f 16; exec \"$0\" \"$@\" >/dev/null",
                                 testsupport::BesideThisProgram(GAME_RUNNER_PATH), "--root", root_.string(),
                                 "--frames", "260", "--view-png", "5", png.string(), "--svg", top.string()},
                                {}, {}, folder_.OutputFile());
    EXPECT_EQ(limited.exitCode, 1) << limited.output;
    EXPECT_NE(limited.output.find("game_runner: cannot write " + png.string() + ": File too large\n"),
              std::string::npos)
        << limited.output;
    EXPECT_TRUE(fs::exists(top)) << "the small picture is written";
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(out))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fifo.svg", "real", "top.svg", "view.svg"})) << "no cut file";
}

// Without OpenGL (no EGL vendor to load) the pixel checks cannot run: the
// transcript says so and why, the first word on standard error names the
// missing OpenGL, and a run that asked for a picture of pixels fails.
TEST_F(RunnerTest, WithoutOpenGlThePixelChecksSaySoAndAPictureFails)
{
    std::string error;
    ASSERT_TRUE(gamedata::WriteAll(root_.string(), &error)) << error;
    const fs::path png = root_ / "view.png";
    const testsupport::ProgramRun run = testsupport::RunProgram(
        testsupport::BesideThisProgram(GAME_RUNNER_PATH),
        {"--root", root_.string(), "--frames", "260", "--view-png", "5", png.string()},
        {"__EGL_VENDOR_LIBRARY_DIRS=" + (root_ / "no-vendors").string()}, {}, folder_.OutputFile());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const size_t first = run.output.find("game_runner: ");
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(first, 51), "game_runner: no OpenGL, so no pictures and no pixel")
        << run.output;
    EXPECT_NE(run.output.find("game_runner: no OpenGL to draw race frame 5 as pixels: " + png.string() +
                              " not written\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\ncar pixel checks: not run: no OpenGL ("), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("car pixel checks: 0"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(png));
}

// The scripted user reaches the scripts of the category "interface" on the
// frame it is listed for; the clocks are the frames'; a shell request is
// recorded and not carried out; scripts may come from a pack.
TEST_F(RunnerTest, InputClocksAndShellRequestsReachTheScripts)
{
    PackWriter pack;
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
    Write("data/start.txt",
          "[packs]\ndata\\scripts.pak\n[scripts]\nlisten,interface,data\\scripts\\listen.lua\n"
          "[input]\n2,key,65\n1,move,320,240\n3,press\n");
    const testsupport::ProgramRun run = Run();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line : {"input 1: move 320.0,240.0\n", "frame 2: mouse_move 0.50,0.50\n",
                             "input 2: key 65\n", "frame 3: key_down 65\n", "input 3: press 0\n",
                             "delta 0.0167\n", "shell 7: open /", "/data/start.txt\n", "shell requests: 1\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
    EXPECT_EQ(run.output.find("frame 4:"), std::string::npos) << "a press over no screen sends nothing";
}

// What the start-up hands the scripts: the sound manager (a listed sound
// plays), the music task (a looping piece that no script started as a task
// starts over at its end: menu.wav lasts 180 frames) and the film player's
// texture maker (the film reaches the "video" texture).
TEST_F(RunnerTest, TheStartUpHandsTheScriptsSoundMusicAndTheFilmTexture)
{
    std::string error;
    for (const auto& family : {gamedata::Sounds(), gamedata::Music(), gamedata::Films()})
        ASSERT_TRUE(gamedata::WriteFiles(root_.string(), family, &error)) << error;
    WriteScript("PlaySpecialSound('click.wav')\n"
                "print('click playing: ' .. tostring(IsSpecialSoundPlaying('click.wav')))\n"
                "PlayMusic('menu.wav')\n"
                "PlayVideo('intro.avi', true)\n"
                "for frame = 1, 240 do coroutine.yield() end\n",
                "[sounds]\nclick.wav,0\n");
    const testsupport::ProgramRun run = Run();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    for (const char* line :
         {"click playing: true\n", "frames with music: 241\n", "the film plays in the \"video\" texture"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
}

// The millisecond clock the start-up hands the engine (a level's seed, the
// race's real frame time) is the frames', not the machine's: two frames are
// 33 ms however long they took.
TEST_F(RunnerTest, TheMillisecondClockFollowsTheFrames)
{
    WriteScript("for frame = 1, 3 do coroutine.yield() end\n");
    SetHostRoot(ProcessContext().files, root_.string());
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::fopen("/dev/null", "w"), std::fclose);
    ASSERT_NE(sink, nullptr);
    GameRunner runner(RunnerOptions{}, sink.get());
    std::string error;
    ASSERT_TRUE(runner.Start(&error)) << error;
    const uint32_t start = LauncherMillis(ProcessContext());
    ASSERT_TRUE(runner.Frame());
    ASSERT_TRUE(runner.Frame());
    EXPECT_EQ(LauncherMillis(ProcessContext()) - start, 33u);
}

// Pixels are counted on race frames alone: before a race the device is
// given no painter, even when race frame 1 is asked for.
TEST_F(RunnerTest, NoPainterIsAttachedBeforeTheRace)
{
    WriteScript("for frame = 1, 3 do coroutine.yield() end\n");
    SetHostRoot(ProcessContext().files, root_.string());
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> sink(std::fopen("/dev/null", "w"), std::fclose);
    ASSERT_NE(sink, nullptr);
    RunnerOptions options;
    options.pixels.countFrames = {1};
    GameRunner runner(options, sink.get());
    std::string error;
    ASSERT_TRUE(runner.Start(&error)) << error;
    for (int frame = 1; frame <= 2; ++frame) {
        ASSERT_TRUE(runner.Frame());
        EXPECT_EQ(ProcessContext().render->GetDevice()->GetPainter(), nullptr) << "frame " << frame;
    }
}

// "frames with music" counts the frames a piece plays: a piece played once
// stops at its end (menu.wav lasts 180 frames), and the film playing on all
// the while is not music.
TEST_F(RunnerTest, FramesWithMusicAreTheFramesAPiecePlays)
{
    std::string error;
    for (const auto& family : {gamedata::Music(), gamedata::Films()})
        ASSERT_TRUE(gamedata::WriteFiles(root_.string(), family, &error)) << error;
    WriteScript("PlayMusicNoLoop('menu.wav')\n"
                "PlayVideo('intro.avi', true)\n"
                "for frame = 1, 240 do coroutine.yield() end\n");
    const testsupport::ProgramRun run = Run();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("frames with music: 180\n"), std::string::npos) << run.output;
}

} // namespace
