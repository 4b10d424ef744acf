// engine_host race, end to end: on every demo circuit the autopiloted car,
// five computer drivers and the traffic run a three-lap race to the finish;
// the same seed gives the same race; bad choices and damaged tracks are
// refused.
#include "built_path.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using HostRun = testsupport::ProgramRun;

// One row of the results: place, car, driver, laps in seconds.
struct Result {
    int place = 0;
    int car = 0;
    bool autopilot = false;
    bool finished = false;
    std::vector<double> laps;

    double best() const
    {
        double b = laps.empty() ? 0 : laps[0];
        for (double l : laps)
            b = std::min(b, l);
        return b;
    }
};

std::vector<Result> results(const std::string& output)
{
    static const std::regex row(
        R"(^\s*(\d+)\.\s+(\d+)\s+(autopilot|computer)\s+.*?\s(\S+)\s+\d\d:\d\d\.\d\d\s*([\d. ]*)$)");
    std::vector<Result> out;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        if (!std::regex_match(line, m, row))
            continue;
        Result r;
        r.place = std::stoi(m[1]);
        r.car = std::stoi(m[2]);
        r.autopilot = m[3] == "autopilot";
        r.finished = m[4] != "--:--.--";
        std::istringstream laps(m[5]);
        for (double t; laps >> t;)
            r.laps.push_back(t);
        out.push_back(r);
    }
    return out;
}

class HostRaceTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        std::string tmpl = (fs::temp_directory_path() / "engine-race-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(tmpl.data()));
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs engine_host in the scratch folder, the archive password in the
    // environment.
    HostRun host(const std::vector<std::string>& args, const std::string& password = "demo")
    {
        return testsupport::RunProgram(
            testsupport::BesideThisProgram(ENGINE_HOST_PATH), args,
            {"PD_ENGINE_LIBRARY=" + testsupport::BesideThisProgram(ENGINE_LIBRARY_PATH),
             "PD_PAK_PASSWORD=" + password},
            dir, dir / ".host-output");
    }

    fs::path dir;
};

struct Circuit {
    const char* track;
    const char* variant;
    bool reversed;
};

void PrintTo(const Circuit& c, std::ostream* os)
{
    *os << c.track << " variant " << c.variant << (c.reversed ? " reversed" : "");
}

class EveryCircuit : public HostRaceTest, public ::testing::WithParamInterface<Circuit> {};

} // namespace

TEST_P(EveryCircuit, FiveComputerDriversAndTrafficFinishThreeLaps)
{
    const Circuit& c = GetParam();
    std::vector<std::string> args = {"race",    "--data", "data", "--track",      c.track, "--variant",
                                     c.variant, "--laps", "3",    "--drivers",    "5",     "--traffic",
                                     "5",       "--seed", "3",    "--max-frames", "9000",  "--svg",
                                     "race.svg"};
    if (c.reversed)
        args.emplace_back("--reversed");
    const HostRun run = host(args);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("generating the demo data"), std::string::npos);
    EXPECT_NE(run.output.find("\nfinished after "), std::string::npos) << run.output;

    const auto rows = results(run.output);
    ASSERT_EQ(rows.size(), 6u) << run.output;
    const Result* autopilot = nullptr;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].place, static_cast<int>(i) + 1);
        EXPECT_TRUE(rows[i].finished) << run.output;
        EXPECT_EQ(rows[i].laps.size(), 3u) << run.output;
        if (rows[i].autopilot)
            autopilot = &rows[i];
    }
    ASSERT_TRUE(autopilot) << run.output;
    // The computer drivers keep pace with the autopilot: their best laps lie
    // within a factor of two of its best lap, either way.
    for (const Result& r : rows) {
        EXPECT_GT(r.best(), autopilot->best() / 2) << "car " << r.car << "\n" << run.output;
        EXPECT_LT(r.best(), autopilot->best() * 2) << "car " << r.car << "\n" << run.output;
    }
    // The best lap line names the car of the fastest lap of all.
    std::smatch best;
    ASSERT_TRUE(std::regex_search(run.output, best, std::regex(R"(\nbest lap: \S+ by car (\d+) \()")))
        << run.output;
    const auto named =
        std::find_if(rows.begin(), rows.end(), [&](const Result& r) { return r.car == std::stoi(best[1]); });
    ASSERT_NE(named, rows.end()) << run.output;
    for (const Result& r : rows)
        EXPECT_LE(named->best(), r.best()) << "car " << r.car << "\n" << run.output;
    std::smatch traffic;
    ASSERT_TRUE(std::regex_search(run.output, traffic, std::regex(R"(traffic: up to (\d+) cars)")));
    EXPECT_GT(std::stoi(traffic[1]), 0);

    // The picture: the road, one path per racing car.
    std::ifstream svg(dir / "race.svg");
    const std::string picture{std::istreambuf_iterator<char>(svg), std::istreambuf_iterator<char>()};
    EXPECT_EQ(picture.rfind("<svg ", 0), 0u);
    std::size_t paths = 0;
    for (std::size_t at = 0; (at = picture.find("<polyline", at)) != std::string::npos; ++at)
        ++paths;
    EXPECT_EQ(paths, 6u);
    EXPECT_NE(picture.find("</svg>"), std::string::npos);
    // Its key names each trail's car with its place, and what the dots are.
    for (const Result& r : rows)
        EXPECT_NE(picture.find(">car " + std::to_string(r.car) + " (" +
                               (r.autopilot ? "autopilot" : "computer") + ", "),
                  std::string::npos)
            << r.car;
    // The key lists the cars by place, each line as wide on the picture as
    // its trail: the map's widths are in world units, so many to a pixel.
    std::size_t lastKey = 0;
    for (std::size_t place = 1; place <= rows.size(); ++place) {
        const std::size_t at = picture.find("): place " + std::to_string(place) + "<");
        ASSERT_NE(at, std::string::npos) << place;
        EXPECT_GT(at, lastKey) << "place " << place << " keyed after place " << place - 1;
        lastKey = at;
    }
    EXPECT_NE(picture.find(">dots: the traffic cars where the race ended<"), std::string::npos);
    {
        std::smatch box;
        ASSERT_TRUE(std::regex_search(picture, box, std::regex(R"re(viewBox="[-\d.]+ [-\d.]+ ([\d.]+) )re")));
        const double perPixel = std::stod(box[1]) / 1000;
        std::map<std::string, double> keyWidth; // by colour
        const std::regex keyLine(
            R"re(<line [^>]*stroke="(#\w+)" stroke-width="([\d.]+)"/><text [^>]*>car )re");
        for (auto it = std::sregex_iterator(picture.begin(), picture.end(), keyLine);
             it != std::sregex_iterator(); ++it)
            keyWidth[(*it)[1]] = std::stod((*it)[2]);
        ASSERT_EQ(keyWidth.size(), 6u);
        const std::regex trailLine(R"re(<polyline fill="none" stroke="(#\w+)" stroke-width="([\d.]+)")re");
        std::vector<double> trailPixels;
        for (auto it = std::sregex_iterator(picture.begin(), picture.end(), trailLine);
             it != std::sregex_iterator(); ++it) {
            trailPixels.push_back(std::stod((*it)[2]) / perPixel);
            EXPECT_NEAR(trailPixels.back(), keyWidth[(*it)[1]], 0.1) << (*it)[1];
        }
        // The autopiloted car's trail stands out: three times as wide, and
        // at least 5 pixels.
        ASSERT_EQ(trailPixels.size(), 6u);
        std::sort(trailPixels.begin(), trailPixels.end());
        EXPECT_GE(trailPixels[5], 5.0);
        EXPECT_GE(trailPixels[5], 3 * trailPixels[4] - 0.1);
    }
    // Everything on the map has its line in the key: the dashed centreline,
    // and the arrowhead of the way the race goes.
    EXPECT_NE(picture.find("stroke-dasharray"), picture.rfind("stroke-dasharray"))
        << "in the map and the key";
    EXPECT_NE(picture.find(">dashed: the centreline the autopilot steers along<"), std::string::npos);
    EXPECT_NE(picture.find(">the way the race goes, past the start line<"), std::string::npos);
    EXPECT_NE(picture.find("<polygon fill=\"white\" stroke=\"black\""),
              picture.rfind("<polygon fill=\"white\""))
        << "the arrowhead in the map and the key";
    {
        // The arrowhead points from the start along the centreline as the
        // cars drive it (the other way round on a reversed track).
        const std::string n = R"re((-?[\d.]+),(-?[\d.]+) )re";
        std::smatch centre, head;
        ASSERT_TRUE(std::regex_search(
            picture, centre, std::regex(R"re(<polygon fill="none" stroke="#eee"[^>]* points=")re" + n + n)));
        ASSERT_TRUE(std::regex_search(
            picture, head,
            std::regex(R"re(<polygon fill="white" stroke="black" [^>]*points=")re" + n + n + n)));
        const double x0 = std::stod(centre[1]), y0 = std::stod(centre[2]);
        const double dx = std::stod(centre[3]) - x0, dy = std::stod(centre[4]) - y0;
        const auto along = [&](double x, double y) { return (x - x0) * dx + (y - y0) * dy; };
        const double tip = along(std::stod(head[1]), std::stod(head[2]));
        const double base = along((std::stod(head[3]) + std::stod(head[5])) / 2,
                                  (std::stod(head[4]) + std::stod(head[6])) / 2);
        EXPECT_GT(base, 0) << head[0];
        EXPECT_GT(tip, base) << head[0];
        // As long as it is wide, 24 pixels, and as wide on both sides.
        std::smatch box;
        ASSERT_TRUE(std::regex_search(picture, box, std::regex(R"re(viewBox="[-\d.]+ [-\d.]+ ([\d.]+) )re")));
        const double pixels = 1000 / std::stod(box[1]);
        const auto distance = [&](int a, int b) {
            return std::hypot(std::stod(head[a]) - std::stod(head[b]),
                              std::stod(head[a + 1]) - std::stod(head[b + 1]));
        };
        EXPECT_NEAR(distance(3, 5) * pixels, 24, 0.5) << head[0];
        EXPECT_NEAR(distance(1, 3), distance(1, 5), 0.2) << head[0];
        EXPECT_NEAR((tip - base) / std::hypot(dx, dy) * pixels, 24, 0.5) << head[0];
        // The key's arrowhead points along its line: the tip halfway between
        // the corners of its base.
        std::smatch keyHead;
        const std::string key = picture.substr(picture.rfind("<polygon fill=\"white\""));
        ASSERT_TRUE(std::regex_search(
            key, keyHead, std::regex(R"re(points=")re" + n + n + R"re((-?[\d.]+),(-?[\d.]+))re")));
        EXPECT_NEAR(std::stod(keyHead[2]), (std::stod(keyHead[4]) + std::stod(keyHead[6])) / 2, 1e-6)
            << keyHead[0];
        EXPECT_NEAR(std::stod(keyHead[3]), std::stod(keyHead[5]), 1e-6) << keyHead[0];
    }
    {
        // The key's dashed line lies level, as the map's samples do.
        std::smatch key;
        ASSERT_TRUE(std::regex_search(
            picture, key,
            std::regex(R"re(<line x1="10" y1="([-\d.]+)" x2="34" y2="([-\d.]+)" stroke="#eee")re")));
        EXPECT_EQ(key[1], key[2]);
    }

    // The autopiloted car's laps as they end, and what the picture shows of
    // the race: a trail point every third frame, both sides of each skid
    // piece, the map's frame in the shape of the track's.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.output, m, std::regex(R"(\nfinished after (\d+) frames)")));
    const std::size_t frames = std::stoul(m[1]);
    for (int lap = 1; lap <= 4; ++lap)
        EXPECT_EQ(run.output.find("  lap " + std::to_string(lap) + " of the autopiloted car: ") !=
                      std::string::npos,
                  lap <= 3)
            << lap;
    std::size_t trails = 0;
    for (std::size_t at = 0; (at = picture.find("<polyline", at)) != std::string::npos; ++trails) {
        const std::size_t from = picture.find("points=\"", at) + 8;
        at = picture.find('"', from);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(static_cast<std::size_t>(std::count(picture.begin() + from, picture.begin() + at, ' ')),
                  frames / 3);
    }
    EXPECT_EQ(trails, 6u);
    ASSERT_TRUE(std::regex_search(run.output, m, std::regex(R"re(skid marks: (\d+) pieces)re")));
    const std::size_t skidPieces = std::stoul(m[1]);
    std::vector<double> skidWidths;
    const std::regex skid(
        R"re(<line class="skid" x1="([-\d.]+)" y1="([-\d.]+)" x2="([-\d.]+)" y2="([-\d.]+)" )re"
        R"re(stroke="black" stroke-width="([\d.]+)")re");
    for (auto it = std::sregex_iterator(picture.begin(), picture.end(), skid); it != std::sregex_iterator();
         ++it) {
        skidWidths.push_back(std::stod((*it)[5]));
        // A piece joins two trace points of one wheel, frames apart: a short
        // stroke, well within the road's width.
        EXPECT_LT(
            std::hypot(std::stod((*it)[1]) - std::stod((*it)[3]), std::stod((*it)[2]) - std::stod((*it)[4])),
            200.0)
            << (*it)[0];
        EXPECT_GT(static_cast<std::size_t>(it->position()), picture.rfind("<polyline")) << "over the trails";
    }
    EXPECT_EQ(skidWidths.size(), 2 * skidPieces);
    std::smatch keySkid;
    ASSERT_TRUE(std::regex_search(
        picture, keySkid,
        std::regex(
            R"re(stroke="black" stroke-width="([\d.]+)"/><text x="[\d.]+" y="[-\d.]+">skid marks<)re")));
    ASSERT_TRUE(std::regex_search(
        picture, m,
        std::regex(
            R"re(<svg width="1000\.0" height="([\d.]+)" viewBox="[-\d.]+ [-\d.]+ ([\d.]+) ([\d.]+)">\n)re")));
    // As wide on the screen as the key's mark (and at least 2 pixels).
    const double perPixel = std::stod(m[2]) / 1000;
    EXPECT_GE(std::stod(keySkid[1]), 2.0);
    for (const double w : skidWidths)
        EXPECT_NEAR(w / perPixel, std::stod(keySkid[1]), 0.1) << w;
    ASSERT_TRUE(std::regex_search(
        picture, m,
        std::regex(
            R"re(<svg width="1000\.0" height="([\d.]+)" viewBox="[-\d.]+ [-\d.]+ ([\d.]+) ([\d.]+)">\n)re"
            R"re(<rect x="[-\d.]+" y="[-\d.]+" width="([\d.]+)" height="([\d.]+)")re")));
    EXPECT_NEAR(std::stod(m[1]), 1000 * std::stod(m[3]) / std::stod(m[2]), 0.2);
    EXPECT_EQ(m[4], m[2]);
    EXPECT_EQ(m[5], m[3]);
}

INSTANTIATE_TEST_SUITE_P(DemoData, EveryCircuit,
                         ::testing::Values(Circuit{"paris", "0", false}, Circuit{"london", "1", true},
                                           Circuit{"rome", "2", false}, Circuit{"berlin", "0", true}),
                         [](const auto& param) { return std::string(param.param.track); });

TEST_F(HostRaceTest, TheSameSeedGivesTheSameRace)
{
    const std::vector<std::string> args = {"race",   "--data", "data",   "--track", "rome",
                                           "--laps", "2",      "--seed", "42"};
    const HostRun first = host(args);
    ASSERT_EQ(first.exitCode, 0) << first.output;
    const HostRun second = host(args);
    ASSERT_EQ(second.exitCode, 0) << second.output;
    // The first run generated the data and set the track record, which the
    // profile keeps for the second; apart from that, both say the same.
    const auto race = [](const std::string& s) {
        const std::string from = s.substr(s.find("race: "));
        return from.substr(0, from.find("track record: "));
    };
    EXPECT_EQ(race(first.output), race(second.output));
    EXPECT_EQ(results(second.output).size(), 6u);
    EXPECT_NE(first.output.find("(new record; only the autopiloted car's laps count)"), std::string::npos)
        << first.output;
    EXPECT_EQ(second.output.find("new record"), std::string::npos);
    EXPECT_NE(second.output.find(" (only the autopiloted car's laps count)\n"), std::string::npos)
        << second.output;
}

// --help explains each option of each command in a line of its own and
// succeeds; after a command it explains that command.
// Stopped between the second and the third lap, every car lists the two
// laps it ran and no finish.
TEST_F(HostRaceTest, AnUnfinishedRaceListsTheLapsEachCarRan)
{
    const HostRun run = host({"race", "--data", "data", "--track", "rome", "--reversed", "--drivers", "2",
                              "--seed", "3", "--max-frames", "2000"});
    ASSERT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("\nNOT FINISHED after 2000 frames"), std::string::npos) << run.output;
    const auto rows = results(run.output);
    ASSERT_EQ(rows.size(), 3u) << run.output;
    for (const Result& r : rows) {
        EXPECT_FALSE(r.finished) << "car " << r.car;
        EXPECT_EQ(r.laps.size(), 2u) << "car " << r.car << "\n" << run.output;
    }
}

// The picture replaces a regular file whole, through a file of its own that
// it renames, and never a FIFO or a device.
TEST_F(HostRaceTest, ThePictureReplacesOnlyARegularFileAndWhole)
{
    const fs::path fifo = dir / "fifo.svg", top = dir / "top.svg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const HostRun refused = host({"race", "--data", "data", "--max-frames", "60", "--svg", fifo.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find("race: cannot write " + fifo.string()), std::string::npos)
        << refused.output;
    EXPECT_TRUE(fs::is_fifo(fifo));
    std::ofstream(top) << "the last run's";
    const HostRun run = host({"race", "--data", "data", "--max-frames", "60", "--svg", top.string()});
    std::ifstream in(top);
    const std::string picture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(picture.rfind("<svg ", 0), 0u) << run.output;
    EXPECT_TRUE(picture.ends_with("</svg>\n"));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
}

TEST_F(HostRaceTest, HelpExplainsEveryOption)
{
    const HostRun help = host({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--lib PATH",     "--data DIR",    "--track NAME|0-3",   "--variant 0-2", "--reversed",
          "--laps N",       "--drivers 0-5", "--traffic N",        "--model 0-2",   "--seed N",
          "--max-frames N", "--svg FILE",    "--wav FILE",         "--scores NAME", "--password-file FILE",
          "--recursive",    "--index K",     "--range FIRST LAST", "--table T",     "--timeout SECONDS",
          "--port N",       "--players 2-6", "--chat TEXT",        "--ident TEXT",  "--address IP",
          "--help"})
        EXPECT_TRUE(std::regex_search(
            help.output,
            std::regex("\n +" + std::regex_replace(option, std::regex(R"([|.])"), R"(\$&)") + "  +[A-Z]")))
            << option << " in\n"
            << help.output;
    const HostRun race = host({"race", "--laps", "2", "--help"});
    EXPECT_EQ(race.exitCode, 0);
    EXPECT_EQ(race.output.rfind("usage: engine_host [--lib PATH] race ...\n  race [--data DIR]", 0), 0u)
        << race.output;
    EXPECT_EQ(race.output.find("net-host"), std::string::npos) << "that command's help only";
}

// The race's line says one lap, one car and one computer driver as such.
TEST_F(HostRaceTest, TheRaceLineCountsInWords)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } races[] = {
        {{"--laps", "1", "--drivers", "1"}, ", forward, 1 lap, 2 cars (1 computer driver), traffic limit"},
        {{"--laps", "2", "--drivers", "2"}, ", forward, 2 laps, 3 cars (2 computer drivers), traffic limit"},
        {{"--laps", "1", "--drivers", "0"}, ", forward, 1 lap, 1 car (0 computer drivers), traffic limit"},
    };
    for (const auto& r : races) {
        std::vector<std::string> args = {"race", "--data", "data", "--max-frames", "1"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const HostRun run = host(args);
        EXPECT_NE(run.output.find(r.said), std::string::npos) << run.output;
    }
}

TEST_F(HostRaceTest, RefusesWhatItCannotRace)
{
    // Each refusal names the option, the value and what it takes.
    const struct {
        std::vector<std::string> args;
        const char* said;
    } refused[] = {
        {{"race", "--track", "madrid"},
         "race: --track madrid: not one of the tracks paris, london, rome and berlin, or its number 0 to "
         "3\n"},
        {{"race", "--laps", "0"}, "race: --laps 0: not a whole number from 1 to 99\n"},
        {{"race", "--drivers", "6"}, "race: --drivers 6: not a whole number from 0 to 5\n"},
        {{"race", "--frobnicate", "1"}, "race: unknown option --frobnicate\n"},
        {{"race", "--bogus"},
         "race: unknown option --bogus\n"}, // an unknown option, not one lacking its value
        {{"race", "--seed"}, "race: --seed lacks its value\n"},
    };
    for (const auto& r : refused) {
        const HostRun run = host(r.args);
        EXPECT_EQ(run.exitCode, 2) << r.said;
        const std::string said =
            std::string(r.said, std::strlen(r.said) - 1) + " (engine_host race --help lists the options)\n";
        EXPECT_EQ(run.output, said);
    }
    // Data enciphered with another password: the track is refused.
    const HostRun unfinished = host({"race", "--data", "data", "--max-frames", "1"}, "right");
    ASSERT_EQ(unfinished.exitCode, 1);
    // Cars without a lap: no lap time is asked for, and nothing is refused.
    EXPECT_EQ(unfinished.output.find("engine: "), std::string::npos) << unfinished.output;
    const HostRun wrong = host({"race", "--data", "data"}, "wrong");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.output.find("refused"), std::string::npos) << wrong.output;
    // A track archive cut short in its first variant's entries.
    fs::resize_file(dir / "data" / "game" / "rome.pak", 2000);
    const HostRun damaged = host({"race", "--data", "data", "--track", "rome"}, "right");
    EXPECT_EQ(damaged.exitCode, 1);
    EXPECT_NE(damaged.output.find("the track rome was refused"), std::string::npos) << damaged.output;
    // A variant without its centreline.
    fs::remove(dir / "data" / "demo" / "paris-v1.path");
    const HostRun noLine = host({"race", "--data", "data", "--variant", "1"}, "right");
    EXPECT_EQ(noLine.exitCode, 1);
    EXPECT_NE(noLine.output.find("centreline"), std::string::npos) << noLine.output;
}
