// engine_host race cut short by --max-frames: what it says of the race and the
// picture of it.
#include "built_path.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A race of three cars stopped after 300 frames, before anyone finished:
// the program's output and the picture's text.
struct ShortRace {
    testsupport::ProgramRun run;
    std::string svg;
};

ShortRace RunShortRace()
{
    std::string folder = (fs::temp_directory_path() / "engine-race-short-XXXXXX").string();
    EXPECT_TRUE(mkdtemp(folder.data()));
    const fs::path dir = folder;
    ShortRace race;
    race.run = testsupport::RunProgram(
        testsupport::BesideThisProgram(ENGINE_HOST_PATH),
        {"race", "--data", "data", "--track", "paris", "--laps", "1", "--drivers", "2", "--traffic", "0",
         "--seed", "5", "--max-frames", "300", "--svg", "race.svg"},
        {"PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH), "PD_PAK_PASSWORD=demo"},
        dir, dir / ".host-output");
    std::ifstream in(dir / "race.svg");
    race.svg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    in.close();
    fs::remove_all(dir);
    return race;
}

TEST(HostRaceCutShort, SaysSoWithTheFramesAndTheSecondsOfRaceTime)
{
    const ShortRace race = RunShortRace();
    EXPECT_EQ(race.run.exitCode, 1);
    EXPECT_NE(race.run.output.find("race: not every car finished within 300 frames\n"), std::string::npos)
        << race.run.output;
    EXPECT_NE(race.run.output.find("\nNOT FINISHED after 300 frames (10.00 s of race time)\n"),
              std::string::npos)
        << race.run.output;
}

// The autopiloted car's trail is the thick one, on the map and in the key;
// each of the key's trail samples lies level beside its car's name; the map
// shows the ground round the road from its top left corner.
TEST(HostRaceCutShort, ThePictureShowsTheRaceAsFarAsItWent)
{
    const ShortRace race = RunShortRace();
    const std::string& svg = race.svg;
    ASSERT_NE(svg.find("</svg>"), std::string::npos) << race.run.output;
    std::smatch corner;
    ASSERT_TRUE(std::regex_search(
        svg, corner,
        std::regex(
            R"re(viewBox="([-\d.]+) ([-\d.]+) [\d.]+ [\d.]+">\n<rect x="([-\d.]+)" y="([-\d.]+)")re")));
    EXPECT_EQ(corner[1], corner[3]);
    EXPECT_EQ(corner[2], corner[4]);

    // Each car's key line is as wide on the picture as its trail, which
    // the map draws in world units (the view box's width over 1000 pixels).
    std::smatch box;
    ASSERT_TRUE(std::regex_search(svg, box, std::regex(R"re(viewBox="[-\d.]+ [-\d.]+ ([\d.]+) )re")));
    const double perPixel = std::stod(box[1]) / 1000;
    std::map<std::string, double> trails; // pixels, by colour
    const std::regex trail("<polyline fill=\"none\" stroke=\"(#\\w+)\" stroke-width=\"([\\d.]+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), trail); it != std::sregex_iterator(); ++it)
        trails[(*it)[1]] = std::stod((*it)[2]) / perPixel;
    const std::regex sample(
        "<line x1=\"10\" y1=\"([-\\d.]+)\" x2=\"34\" y2=\"([-\\d.]+)\" stroke=\"(#\\w+)\" "
        "stroke-width=\"([\\d.]+)\"/>"
        "<text x=\"42\" y=\"([-\\d.]+)\">([^<]*)<");
    size_t cars = 0, autopiloted = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), sample); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        SCOPED_TRACE(m[6].str());
        const bool autopilot = m[6].str().find("(autopilot") != std::string::npos;
        autopiloted += autopilot;
        EXPECT_EQ(m[1], m[2]);
        EXPECT_DOUBLE_EQ(std::stod(m[5]) - std::stod(m[1]), 5.0);
        EXPECT_EQ(m[4], autopilot ? "6.0" : "2.0");
        ASSERT_TRUE(trails.count(m[3]));
        EXPECT_NEAR(trails[m[3]], std::stod(m[4]), 0.1);
        ++cars;
    }
    EXPECT_EQ(cars, 3u);
    EXPECT_EQ(cars, trails.size());
    EXPECT_EQ(autopiloted, 1u);
}

} // namespace
