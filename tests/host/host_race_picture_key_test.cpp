// engine_host race --svg: the autopiloted car's trail is the thick one, on the
// map and in the key, and each of the key's trail samples lies level beside
// its car's name.
#include "built_path.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(HostRacePicture, TheAutopilotsTrailIsThickAndTheKeysSamplesLieLevel)
{
    std::string folder = (fs::temp_directory_path() / "engine-race-key-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(folder.data()));
    const fs::path dir = folder;
    const testsupport::ProgramRun run = testsupport::RunProgram(
        testsupport::BesideThisProgram(ENGINE_HOST_PATH),
        {"race", "--data", "data", "--track", "paris", "--laps", "1", "--drivers", "2", "--traffic", "0",
         "--seed", "5", "--max-frames", "300", "--svg", "race.svg"},
        {"PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH), "PD_PAK_PASSWORD=demo"},
        dir, dir / ".host-output");
    std::ifstream in(dir / "race.svg");
    const std::string svg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    fs::remove_all(dir);
    // The race is cut short (the program says so and exits 1); the picture
    // shows it as far as it went.
    ASSERT_NE(svg.find("</svg>"), std::string::npos) << run.output;

    std::vector<std::string> trails;
    const std::regex trail("<polyline [^>]*stroke-width=\"(\\d+)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), trail); it != std::sregex_iterator(); ++it)
        trails.push_back((*it)[1]);
    const std::regex sample(
        "<line x1=\"10\" y1=\"([-\\d.]+)\" x2=\"34\" y2=\"([-\\d.]+)\" stroke=\"#\\w+\" stroke-width=\"(\\d+)\"/>"
        "<text x=\"42\" y=\"([-\\d.]+)\">([^<]*)<");
    size_t cars = 0, autopiloted = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), sample); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        SCOPED_TRACE(m[5].str());
        const bool autopilot = m[5].str().find("(autopilot") != std::string::npos;
        autopiloted += autopilot;
        EXPECT_EQ(m[1], m[2]);
        EXPECT_DOUBLE_EQ(std::stod(m[4]) - std::stod(m[1]), 5.0);
        EXPECT_EQ(m[3], autopilot ? "6" : "3");
        ASSERT_LT(cars, trails.size());
        EXPECT_EQ(trails[cars], m[3]);
        ++cars;
    }
    EXPECT_EQ(cars, 3u);
    EXPECT_EQ(cars, trails.size());
    EXPECT_EQ(autopiloted, 1u);
}

} // namespace
