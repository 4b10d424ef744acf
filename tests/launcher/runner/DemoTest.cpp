// The demo game from start to end: game_runner on the generated demo data,
// then a second run on the same folder that continues from the save, and the
// same data in another folder giving the same transcript. Checks on what a
// script function does wait for its body: the script tests' list of bodies
// not built yet says which are there.
#include "PResourceScrambler.h"
#include "gamedata.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Built(std::initializer_list<const char*> names)
{
    static const std::set<std::string> notBuilt = [] {
        std::set<std::string> out;
        std::ifstream in(NOT_BUILT_LIST);
        std::string line;
        while (std::getline(in, line))
            if (!line.empty() && line[0] != '#')
                out.insert(line);
        return out;
    }();
    return std::none_of(names.begin(), names.end(), [](const char* n) { return notBuilt.count(n) != 0; });
}

class DemoGame {
public:
    DemoGame()
    {
        std::string pattern = (fs::temp_directory_path() / "pd-demo-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            root = pattern;
        std::string error;
        if (!gamedata::WriteAll(root.string(), &error))
            ADD_FAILURE() << error;
    }
    ~DemoGame()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    testsupport::ProgramRun Run(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), {"--root", root.string()});
        return testsupport::RunProgram(GAME_RUNNER_PATH, args, {}, {}, root.string() + ".out");
    }
    fs::path root;
};

bool Has(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

TEST(GameRunnerDemo, PlaysTheGameSavesItAndContinues)
{
    DemoGame game;
    const fs::path picture = game.root / "race.svg";
    const testsupport::ProgramRun run = game.Run({"--svg", picture.string()});
    const std::string& out = run.output;
    ASSERT_EQ(run.exitCode, 0) << out;

    // The flow and the report.
    for (const char* line : {"main: start\n", "input 22: press 0\n", "input 24: release 0\n", "gamemenu: bought ",
                             "jeep: game_over\n", "main: done\n", "device validation errors: 0\n",
                             "functions called: 309 of 309\n", "never called:\n"})
        EXPECT_TRUE(Has(out, line)) << line << " in\n" << out;
    EXPECT_TRUE(Has(ReadFile(game.root / "actions.cfg"), "fire;Fire;F;false\r\n"));
    EXPECT_TRUE(Has(ReadFile(picture), "<svg ")) << "the picture is written";
    EXPECT_FALSE(Has(out, "frames with music: 0\n")) << "the music graph ran";

    const bool screens = Built({"CreateInterface", "ActivateInterface", "DeactivateInterface"});
    const bool typed = screens && Built({"EditBoxProcessKey", "GetEditBoxText"});
    const std::string profile = typed ? "RACER" : "DEMO";
    EXPECT_TRUE(Has(out, "main: profile " + profile + "\n"));
    if (screens) {
        EXPECT_TRUE(Has(out, "main: button start\n")) << out;
        std::smatch frames;
        ASSERT_TRUE(std::regex_search(out, frames, std::regex("\nframes: (\\d+)\n")));
        EXPECT_TRUE(Has(out, "frames drawing the interface: " + frames[1].str() + "\n")) << "every frame";
    }
    if (Built({"GetWeaponNames", "GetWeaponInfo", "GetMoney", "SetMoney"})) {
        EXPECT_TRUE(std::regex_search(out, std::regex("gamemenu: bought \\w+ for [1-9]\\d* money left \\d+"))) << out;
    }
    // The film's frame in the "video" texture, once a film plays.
    if (std::smatch m; std::regex_search(out, m, std::regex("video \\d+: top left pixel 0x([0-9a-f]{8}) \\((\\w+)\\)"))) {
        const uint32_t pixel = static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
        bool known = false;
        for (uint32_t frame = 0; frame < 8; ++frame) {
            const uint32_t rgb = gamedata::FilmPixel(0, 0, frame);
            const uint32_t r5g6b5 = ((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F);
            known |= m[2] == "R5G6B5" ? pixel == r5g6b5 : (pixel & 0xFFFFFF) == rgb;
        }
        EXPECT_TRUE(known) << "the film's own pixel: " << m[0];
    }
    const bool race = Built({"InitLevel", "StartLevel", "StopLevel", "DeleteLevel", "IsRaceStarted", "GetActiveCar",
                             "SetCarParams", "GetPlayerPosition", "GetPlayerDirection", "GetClosestLineCenter",
                             "GetCurrentRound", "SetNumRounds", "UpdateRoundsTime"});
    if (race) {
        EXPECT_TRUE(std::regex_search(out, std::regex("jeep: race ended by (laps|game_over)\n"))) << out;
        // Three laps driven give three times; a race lost before gives
        // the times there are.
        const bool laps = Has(out, "jeep: race ended by laps\n");
        for (int lap = 1; lap <= 3; ++lap)
            EXPECT_TRUE(std::regex_search(out, std::regex("jeep: lap " + std::to_string(lap) + " \\d+:\\d\\d\\.\\d\\d")))
                << out;
        if (laps) {
            EXPECT_FALSE(Has(out, "jeep: lap 3 0:00.00\n")) << out;
        }
        EXPECT_TRUE(Has(out, "jeep: place ")) << out;
        EXPECT_FALSE(Has(out, "race frames drawing the scene: 0 of")) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("race frames drawing the scene: (\\d+) of \\1\n"))) << out;
        std::vector<uint8_t> scores;
        const std::string raw = ReadFile(game.root / "data/scores.dat");
        scores.assign(raw.begin(), raw.end());
        ResourceScrambler::Unscramble(scores);
        EXPECT_TRUE(Has(std::string(scores.begin(), scores.end()), profile)) << "the player's time";
    }
    const bool saves = Built({"SaveGame", "GetSaves", "LoadGame", "SetProfileName", "GetProfileName", "GetPoints",
                              "SetPoints", "SetPlayerName"});
    if (saves) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("main: saved in slot ([0-5])\n"))) << out;
        EXPECT_TRUE(Has(out, "main: profile changed to NOBODY\n")) << out;
        EXPECT_TRUE(Has(out, "main: loaded profile " + profile + " points 100\n")) << out;
        const std::string save = ReadFile(game.root / "data/saves" / ("save" + m[1].str() + ".sav"));
        EXPECT_TRUE(Has(save, profile) && Has(save, "democar")) << "the profile and the car in the save";
    }

    // A second run on the same folder continues from the save.
    const testsupport::ProgramRun again = game.Run({"--start", "data\\continue.txt"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    if (saves) {
        EXPECT_TRUE(Has(again.output, "continue: loaded profile " + profile + " points 100\n")) << again.output;
    }

    // The same data in another folder: the same transcript.
    DemoGame other;
    const testsupport::ProgramRun twin = other.Run({"--svg", (other.root / "race.svg").string()});
    EXPECT_EQ(twin.exitCode, 0);
    EXPECT_EQ(twin.output, out);
}

} // namespace
