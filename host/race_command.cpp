// engine_host race: one race on the demo data, driven through the library's
// exports in the game's calling order. The followed car is steered by an
// autopilot of the host's own along the track's centreline, against computer
// drivers and traffic; the lap times, the places and the best lap are
// printed, and the race can be drawn as an SVG picture.
#include "commands.h"
#include "crt_files.h"
#include "demo_drive.h"
#include "race_sound.h"
#include "scores_command.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace host;

namespace fs = std::filesystem;

const char* const kUsage =
    "  race [--data DIR] [--track NAME|0-3] [--variant 0-2] [--reversed] [--laps N]\n"
    "       [--drivers 0-5] [--traffic N] [--model 0-2] [--seed N] [--max-frames N]\n"
    "       [--svg FILE] [--wav FILE] [--scores NAME] [--password-file FILE]\n"
    "      Races the autopiloted car against computer drivers and traffic on the demo\n"
    "      data and prints the lap times, the places and the best lap.\n"
    "      --data DIR            The demo data folder (demo-data); generated there first\n"
    "                            when it is missing.\n"
    "      --track NAME|0-3      The track: paris, london, rome or berlin, or its number\n"
    "                            (paris).\n"
    "      --variant 0-2         The track's variant (0).\n"
    "      --reversed            Drives the track the other way round.\n"
    "      --laps N              Laps of the race, 1 to 99 (3).\n"
    "      --drivers 0-5         Computer drivers beside the autopiloted car (5).\n"
    "      --traffic N           Most traffic cars on the track at once, 0 to 100 (5).\n"
    "      --model 0-2           The autopiloted car's model (0).\n"
    "      --seed N              Seeds the library's random numbers, so that the race\n"
    "                            repeats (the clock otherwise).\n"
    "      --max-frames N        Ends an unfinished race after N frames of 1/30 s (27000).\n"
    "      --svg FILE            Draws the track, the cars' paths and the skid marks.\n"
    "      --wav FILE            Records the race's sound (engines, skids, cues and\n"
    "                            music) as 44,100 Hz stereo WAV, and draws its loudness\n"
    "                            and spectrogram with the laps marked beside it\n"
    "                            (FILE's name with -sound.png).\n"
    "      --scores NAME         Submits the autopiloted car's best lap as NAME to the\n"
    "                            score service (see the scores command).\n"
    "      --password-file FILE  The archives' password, else PD_PAK_PASSWORD.";

constexpr const char* kTrackNames[] = {"paris", "london", "rome", "berlin"};
constexpr int kTracks = 4;
constexpr int kVariants = 3;
constexpr int kStartSlots = 6;
// The demo's racing cars are its first three models (the fourth is the
// traffic van); its driver profiles are kinds 0 to 2.
constexpr int kRacingModels = 3;
constexpr int kDriverKinds = 3;
constexpr double kRoadWidth = 240;
constexpr double kFramesPerSecond = 30;
constexpr int kPathSampleFrames = 3;

struct Options {
    fs::path data = "demo-data";
    int track = 0;
    int variant = 0;
    bool reversed = false;
    int laps = 3;
    int drivers = 5;
    int traffic = 5;
    int model = 0;
    std::optional<std::string> seed;
    long maxFrames = 30L * 60 * 15; // a quarter of an hour of race time
    std::optional<fs::path> svg;
    std::optional<fs::path> wav;
    std::optional<std::string> scoresName;
    std::optional<std::string> passwordFile;
};

int usageError(const std::string& why)
{
    std::fprintf(stderr, "race: %s (engine_host race --help lists the options)\n", why.c_str());
    return kExitUsage;
}

// Empty result with a message on stderr when the arguments do not parse.
std::optional<Options> parseOptions(const CommandArgs& args, int& exitCode)
{
    Options o;
    auto fail = [&](const std::string& why) {
        exitCode = usageError(why);
        return std::nullopt;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--reversed") {
            o.reversed = true;
            continue;
        }
        static const char* const kValued[] = {
            "--data", "--track",      "--variant", "--laps", "--drivers", "--traffic",      "--model",
            "--seed", "--max-frames", "--svg",     "--wav",  "--scores",  "--password-file"};
        if (std::find(std::begin(kValued), std::end(kValued), a) == std::end(kValued))
            return fail("unknown option " + a);
        if (i + 1 >= args.size())
            return fail(a + " lacks its value");
        const std::string& v = args[++i];
        // What a refused value should have been.
        std::string range;
        auto whole = [&](long lo, long hi, auto& into) {
            const auto n = parseWhole(v, lo, hi);
            if (n)
                into = static_cast<std::remove_reference_t<decltype(into)>>(*n);
            range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return n.has_value();
        };
        bool ok = true;
        if (a == "--data") {
            o.data = v;
        } else if (a == "--track") {
            const auto* name = std::find(std::begin(kTrackNames), std::end(kTrackNames), v);
            if (name != std::end(kTrackNames))
                o.track = static_cast<int>(name - std::begin(kTrackNames));
            else
                ok = whole(0, kTracks - 1, o.track);
            if (!ok)
                range = "one of the tracks paris, london, rome and berlin, or its number 0 to 3";
        } else if (a == "--variant") {
            ok = whole(0, kVariants - 1, o.variant);
        } else if (a == "--laps") {
            ok = whole(1, 99, o.laps);
        } else if (a == "--drivers") {
            ok = whole(0, kStartSlots - 1, o.drivers);
        } else if (a == "--traffic") {
            ok = whole(0, 100, o.traffic);
        } else if (a == "--model") {
            ok = whole(0, kRacingModels - 1, o.model);
        } else if (a == "--seed") {
            unsigned long seed = 0;
            ok = whole(0, 0xFFFFFFFFL, seed);
            o.seed = std::to_string(seed);
        } else if (a == "--max-frames") {
            ok = whole(1, 100000000, o.maxFrames);
        } else if (a == "--svg") {
            o.svg = v;
        } else if (a == "--wav") {
            o.wav = v;
        } else if (a == "--scores") {
            o.scoresName = v;
        } else if (a == "--password-file") {
            o.passwordFile = v;
        } else {
            return fail("unknown option " + a);
        }
        if (!ok)
            return fail(a + " " + v + ": not " + range);
    }
    if (const auto problem = o.scoresName ? scoreAddressProblem() : std::nullopt)
        return fail(*problem);
    return o;
}

struct RaceRecord {
    std::vector<std::vector<Vec>> paths; // per racing car
    std::vector<Vec> traffic;            // where the traffic cars were at the end
    std::vector<double> skid;            // the popped skid trace, ten values a piece
    std::size_t mostTraffic = 0;
    std::vector<std::string> names;   // per racing car, for the picture's key
    std::vector<std::size_t> byPlace; // the racing cars in the order of their places
};

std::string svgNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

constexpr const char* kTrailColours[] = {"#e41a1c", "#377eb8", "#ff7f00", "#984ea3", "#ffff33", "#a65628"};

// Widths on the finished picture, in its pixels: the map draws them in
// world units, `perPixel` of them to a pixel, the key as they are.
constexpr double kAutopilotTrailPixels = 6, kTrailPixels = 2;
constexpr double kCentrelinePixels = 2, kCentrelineDashPixels = 8;
// The skid marks' width on the map, as in the key.
constexpr double kSkidPixels = 3;

double trailPixels(std::size_t car, int followed)
{
    return static_cast<int>(car) == followed ? kAutopilotTrailPixels : kTrailPixels;
}

// The way the race goes: an arrowhead on the road just past the start line,
// pointing along the centreline, `size` long.
std::string raceWayArrow(const std::vector<Vec>& line, double size)
{
    const Vec d = line[1] - line[0];
    const double l = std::max(length(d), 1e-9);
    const Vec u{d.x / l, d.y / l}, n{-u.y, u.x};
    const Vec base{line[0].x + u.x * size * 0.5, line[0].y + u.y * size * 0.5};
    const Vec tip{base.x + u.x * size, base.y + u.y * size};
    std::string points;
    for (const Vec& p : {tip, Vec{base.x + n.x * size * 0.5, base.y + n.y * size * 0.5},
                         Vec{base.x - n.x * size * 0.5, base.y - n.y * size * 0.5}})
        points += svgNumber(p.x) + ',' + svgNumber(p.y) + ' ';
    return points;
}

// The map: the road, its centreline and start line, the way the race goes,
// the skid marks, each racing car's trail and the traffic cars where the
// race ended.
void writeSvgMap(std::ostream& out, const std::vector<Vec>& line, const RaceRecord& race, int followed,
                 double perPixel)
{
    auto polyline = [&](const std::vector<Vec>& points, const char* style, bool closed) {
        out << (closed ? "<polygon" : "<polyline") << " fill=\"none\" " << style << " points=\"";
        for (const Vec& p : points)
            out << svgNumber(p.x) << ',' << svgNumber(p.y) << ' ';
        out << "\"/>\n";
    };
    polyline(line, "stroke=\"#555\" stroke-width=\"240\" stroke-linejoin=\"round\"", true);
    const std::string dashes = "stroke=\"#eee\" stroke-width=\"" + svgNumber(kCentrelinePixels * perPixel) +
                               "\" stroke-dasharray=\"" + svgNumber(kCentrelineDashPixels * perPixel) + ' ' +
                               svgNumber(kCentrelineDashPixels * perPixel) + '"';
    polyline(line, dashes.c_str(), true);
    // The start line across the road at the first point of the centreline.
    const Vec d = line[1] - line[0];
    const double l = std::max(length(d), 1e-9);
    const Vec n{-d.y / l * kRoadWidth / 2, d.x / l * kRoadWidth / 2};
    out << "<line x1=\"" << svgNumber(line[0].x - n.x) << "\" y1=\"" << svgNumber(line[0].y - n.y)
        << "\" x2=\"" << svgNumber(line[0].x + n.x) << "\" y2=\"" << svgNumber(line[0].y + n.y)
        << "\" stroke=\"white\" stroke-width=\"12\"/>\n";
    // The autopiloted car's trail goes on top.
    std::vector<std::size_t> painted;
    for (std::size_t c = 0; c < race.paths.size(); ++c)
        if (static_cast<int>(c) != followed)
            painted.push_back(c);
    if (followed >= 0 && static_cast<std::size_t>(followed) < race.paths.size())
        painted.push_back(static_cast<std::size_t>(followed));
    for (const std::size_t c : painted) {
        const std::string style = std::string("stroke=\"") + kTrailColours[c % 6] + "\" stroke-width=\"" +
                                  svgNumber(trailPixels(c, followed) * perPixel) +
                                  "\" stroke-opacity=\"0.8\"";
        polyline(race.paths[c], style.c_str(), false);
    }
    // Skid marks over the trails, as wide and as black as the key shows
    // them: each piece joins the last pair of trace points to this one.
    const std::string skidWidth = svgNumber(kSkidPixels * perPixel);
    for (std::size_t i = 0; i + 10 <= race.skid.size(); i += 10) {
        const double* v = &race.skid[i];
        for (int side = 0; side < 2; ++side)
            out << "<line class=\"skid\" x1=\"" << svgNumber(v[1 + 2 * side]) << "\" y1=\""
                << svgNumber(v[2 + 2 * side]) << "\" x2=\"" << svgNumber(v[6 + 2 * side]) << "\" y2=\""
                << svgNumber(v[7 + 2 * side]) << "\" stroke=\"black\" stroke-width=\"" << skidWidth
                << "\" stroke-linecap=\"round\"/>\n";
    }
    for (const Vec& t : race.traffic)
        out << "<circle cx=\"" << svgNumber(t.x) << "\" cy=\"" << svgNumber(t.y)
            << "\" r=\"20\" fill=\"#ccc\" stroke=\"black\"/>\n";
    out << "<polygon fill=\"white\" stroke=\"black\" stroke-width=\"" << svgNumber(perPixel) << "\" points=\""
        << raceWayArrow(line, 24 * perPixel) << "\"/>\n";
}

// The key below the map, from `y` down: what the marks are, then each car's
// trail in the order of the places.
void writeSvgKey(std::ostream& out, double y, double row, const RaceRecord& race, int followed)
{
    out << "<rect x=\"10\" y=\"" << svgNumber(y - 12) << "\" width=\"24\" height=\"14\" fill=\"#555\"/>"
        << "<line x1=\"10\" y1=\"" << svgNumber(y - 5) << "\" x2=\"34\" y2=\"" << svgNumber(y - 5)
        << "\" stroke=\"white\" stroke-width=\"3\"/><text x=\"42\" y=\"" << svgNumber(y)
        << "\">road, the start line across it</text>"
        << "<line x1=\"330\" y1=\"" << svgNumber(y - 9) << "\" x2=\"354\" y2=\"" << svgNumber(y - 1)
        << "\" stroke=\"black\" stroke-width=\"" << svgNumber(kSkidPixels) << "\"/><text x=\"362\" y=\""
        << svgNumber(y) << "\">skid marks</text>"
        << "<circle cx=\"520\" cy=\"" << svgNumber(y - 5) << "\" r=\"7\" fill=\"#ccc\" stroke=\"black\"/>"
        << "<text x=\"534\" y=\"" << svgNumber(y)
        << "\">dots: the traffic cars where the race ended</text>\n";
    y += row;
    out << "<rect x=\"10\" y=\"" << svgNumber(y - 12) << "\" width=\"24\" height=\"14\" fill=\"#555\"/>"
        << "<line x1=\"10\" y1=\"" << svgNumber(y - 5) << "\" x2=\"34\" y2=\"" << svgNumber(y - 5)
        << "\" stroke=\"#eee\" stroke-width=\"" << svgNumber(kCentrelinePixels) << "\" stroke-dasharray=\""
        << svgNumber(kCentrelineDashPixels) << ' ' << svgNumber(kCentrelineDashPixels)
        << "\"/><text x=\"42\" y=\"" << svgNumber(y)
        << "\">dashed: the centreline the autopilot steers along</text>"
        << "<polygon fill=\"white\" stroke=\"black\" stroke-width=\"1\" points=\"" << svgNumber(504) << ','
        << svgNumber(y - 5) << ' ' << svgNumber(488) << ',' << svgNumber(y - 13) << ' ' << svgNumber(488)
        << ',' << svgNumber(y + 3) << "\"/><text x=\"512\" y=\"" << svgNumber(y)
        << "\">the way the race goes, past the start line</text>\n";
    y += row;
    out << "<text x=\"10\" y=\"" << svgNumber(y)
        << "\">trails: where each racing car drove, by place (the thick one is the autopiloted "
           "car):</text>\n";
    std::vector<std::size_t> keyed = race.byPlace;
    for (std::size_t c = 0; c < race.paths.size(); ++c)
        if (std::find(keyed.begin(), keyed.end(), c) == keyed.end())
            keyed.push_back(c);
    for (const std::size_t c : keyed) {
        y += row;
        out << "<line x1=\"10\" y1=\"" << svgNumber(y - 5) << "\" x2=\"34\" y2=\"" << svgNumber(y - 5)
            << "\" stroke=\"" << kTrailColours[c % 6] << "\" stroke-width=\""
            << svgNumber(trailPixels(c, followed)) << "\"/><text x=\"42\" y=\"" << svgNumber(y) << "\">"
            << (c < race.names.size() ? race.names[c] : "car " + std::to_string(c)) << "</text>\n";
    }
}

bool writeSvg(const fs::path& file, const std::vector<Vec>& line, const RaceRecord& race, int followed,
              std::string* why)
{
    double x0 = line[0].x, x1 = x0, y0 = line[0].y, y1 = y0;
    for (const Vec& p : line) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const double margin = kRoadWidth;
    // The track in world units, 1000 pixels wide; the key below it in pixels.
    constexpr double kWidth = 1000, kRow = 22;
    const double mapHeight = kWidth * (y1 - y0 + 2 * margin) / (x1 - x0 + 2 * margin);
    const double keyHeight = kRow * (4.0 + static_cast<double>(race.paths.size())) + 10;
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << svgNumber(kWidth) << "\" height=\""
        << svgNumber(mapHeight + keyHeight) << "\" font-family=\"sans-serif\" font-size=\"15\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << "<svg width=\"" << svgNumber(kWidth) << "\" height=\"" << svgNumber(mapHeight) << "\" viewBox=\""
        << svgNumber(x0 - margin) << ' ' << svgNumber(y0 - margin) << ' ' << svgNumber(x1 - x0 + 2 * margin)
        << ' ' << svgNumber(y1 - y0 + 2 * margin) << "\">\n"
        << "<rect x=\"" << svgNumber(x0 - margin) << "\" y=\"" << svgNumber(y0 - margin) << "\" width=\""
        << svgNumber(x1 - x0 + 2 * margin) << "\" height=\"" << svgNumber(y1 - y0 + 2 * margin)
        << "\" fill=\"#6a9955\"/>\n";
    writeSvgMap(out, line, race, followed, (x1 - x0 + 2 * margin) / kWidth);
    out << "</svg>\n";
    writeSvgKey(out, mapHeight + kRow, kRow, race, followed);
    out << "</svg>\n";
    const std::string text = out.str();
    return WriteWholeFile(file.string(), text.data(), text.size(), why);
}

// The demo data (generated first when it is missing) and the centreline the
// autopilot drives; nothing, with the reason on stderr, when either fails.
std::optional<std::vector<Vec>> prepareData(const Options& o)
{
    std::error_code ec;
    if (!fs::is_regular_file(o.data / "game" / "car.pro", ec)) {
        if (!generateDemoData(o.data, o.passwordFile)) {
            std::fprintf(stderr, "race: the demo data could not be generated in %s\n", o.data.c_str());
            return std::nullopt;
        }
    }
    const std::string trackName = kTrackNames[o.track];
    auto line = readCentreline(o.data / "demo" / (trackName + "-v" + std::to_string(o.variant) + ".path"),
                               o.reversed);
    if (!line)
        std::fprintf(stderr, "race: the centreline of %s variant %d is missing or damaged\n",
                     trackName.c_str(), o.variant);
    return line;
}

// Once after loading (randInit ran as the library was started): the random
// numbers, sound, the archives' password, the car models and the profile.
bool startLibrary(EngineApi& engine, const Options& o)
{
    if (o.seed) {
        setenv("PD_ENGINE_SEED", o.seed->c_str(), 1);
        engine.number("randInit");
    }
    engine.number("audioInit");
    engine.number("soundSetVolume", 0.5);
    engine.number("setTempDir", "tmp");
    CommandArgs passwordArgs;
    if (o.passwordFile)
        passwordArgs = {"--password-file", *o.passwordFile};
    if (!passArchivePassword(engine, passwordArgs)) {
        std::fprintf(stderr, "race: cannot read the password file\n");
        return false;
    }
    engine.number("loadModel");
    if (engine.text("getModelName", static_cast<double>(kRacingModels - 1)).empty()) {
        std::fprintf(stderr, "race: game/car.pro holds fewer than %d car models\n", kRacingModels);
        return false;
    }
    engine.number("iniSetName", "demo");
    engine.number("iniRead");
    if (o.scoresName)
        engine.number("ohsInit");
    return true;
}

// Per race: the track, the laps, the grid (slot 0 the local player).
bool loadTrack(EngineApi& engine, const Options& o)
{
    engine.number("setTrackName", static_cast<double>(o.track), static_cast<double>(o.variant),
                  o.reversed ? 1.0 : 0.0, static_cast<double>(o.traffic));
    engine.number("setTrackLaps", static_cast<double>(o.laps));
    engine.number("setCarFollow", 0.0);
    engine.number("setCarPosition", static_cast<double>(o.model), 0.0);
    for (int k = 1; k <= o.drivers; ++k)
        engine.number("setCarPosition", static_cast<double>(k % kRacingModels),
                      static_cast<double>((k - 1) % kDriverKinds));
    if (engine.number("loadRaceTrack") != 1) {
        std::fprintf(stderr, "race: the track %s was refused (damaged, or another password)\n",
                     kTrackNames[o.track]);
        return false;
    }
    return true;
}

// The race as it ran: what the picture draws, and what the results need.
struct RaceRun {
    int followed = 0;
    int counters = 0;
    long frames = 0;
    bool allFinished = false;
    // The laps each car has run, counted as its last lap time changes: the
    // lap times asked for at the end are only those that exist. (Two laps
    // timed alike to the hundredth count as one: a lap too few, never one
    // too many.)
    std::vector<int> lapsRun;
    std::vector<std::string> lastLap;
    RaceRecord record;
};

// The getters of a frame, then each racing car: its path, whether it
// finished, and its laps run.
void watchFrame(EngineApi& engine, RaceRun& run, int& lapsDone)
{
    const auto cars = static_cast<std::size_t>(engine.number("getCarNumb"));
    engine.number("getCountDown");
    engine.number("getCameraX");
    engine.number("getCameraY");
    engine.number("getCameraZ");
    engine.text("getCounterPosition");
    engine.text("getCounterRound");
    engine.text("getTime", -1.0);
    run.record.mostTraffic = std::max(run.record.mostTraffic, cars - static_cast<std::size_t>(run.counters));
    if (engine.number("getNewLap") == 60)
        std::printf("  lap %d of the autopiloted car: %s\n", ++lapsDone,
                    engine.text("getLastTime", -1.0).c_str());
    run.allFinished = true;
    for (int c = 0; c < run.counters; ++c) {
        const double i = c;
        const auto k = static_cast<std::size_t>(c);
        if (run.frames % kPathSampleFrames == 0)
            run.record.paths[k].push_back({engine.number("getCarX", i), engine.number("getCarY", i)});
        run.allFinished = run.allFinished && engine.number("getCarFinished", i) == 1;
        std::string last = engine.text("getLastTime", i);
        if (last != run.lastLap[k]) {
            run.lastLap[k] = std::move(last);
            ++run.lapsRun[k];
        }
    }
}

// Steering and throttle of the followed car, then its skid trace popped to
// the end.
void driveFollowed(EngineApi& engine, RaceRun& run, Autopilot& autopilot, double topSpeed)
{
    const double f = run.followed;
    const Vec at{engine.number("getCarX", f), engine.number("getCarY", f)};
    const Vec forward = forwardFromRotation(engine.number("getCarRot", f));
    const auto controls = autopilot.drive(at, forward, engine.number("getCarSpeed") / 10, topSpeed);
    engine.number("setCarTurn", controls.steering);
    engine.number("setCarAccel", controls.throttle);
    for (double v; (v = engine.number("getCarTracePop")) != -1;)
        run.record.skid.push_back(v);
}

// Frames until every car finished or the limit, then where the traffic ended.
void driveRace(EngineApi& engine, const Options& o, const std::vector<Vec>& driven, RaceRun& run,
               RaceSound* sound)
{
    const double topSpeed = engine.number("getModelSpeed", static_cast<double>(o.model));
    Autopilot autopilot(driven);
    const auto counters = static_cast<std::size_t>(run.counters);
    run.record.paths.resize(counters);
    run.record.names.resize(counters);
    engine.number("setStarted");
    run.lapsRun.assign(counters, 0);
    for (int c = 0; c < run.counters; ++c)
        run.lastLap.push_back(engine.text("getLastTime", static_cast<double>(c)));
    int lapsDone = 0;
    while (run.frames < o.maxFrames && !run.allFinished) {
        ++run.frames;
        engine.number("step");
        engine.number("updateSounds");
        const int lapsBefore = lapsDone;
        watchFrame(engine, run, lapsDone);
        if (sound != nullptr)
            raceSoundFrame(engine, *sound, lapsDone != lapsBefore,
                           engine.number("getCarFinished", static_cast<double>(run.followed)) == 1);
        driveFollowed(engine, run, autopilot, topSpeed);
    }
    for (auto c = counters; c < static_cast<std::size_t>(engine.number("getCarNumb")); ++c)
        run.record.traffic.push_back({engine.number("getCarX", static_cast<double>(c)),
                                      engine.number("getCarY", static_cast<double>(c))});
}

// The places with each car's times and laps, then the best lap.
void printPlaces(EngineApi& engine, const Options& o, RaceRun& run)
{
    std::printf("place  car  driver     model            time       best lap   laps (s)\n");
    double bestLap = -1;
    int bestCar = -1;
    for (int p = 0; p < run.counters; ++p) {
        const int c = static_cast<int>(engine.number("getCarPosition", static_cast<double>(p)));
        const double i = c;
        const bool finished = engine.number("getCarFinished", i) == 1;
        std::string laps;
        // A car that finished ran every lap.
        const int ran = finished ? o.laps : std::min(run.lapsRun[static_cast<std::size_t>(c)], o.laps);
        for (int lap = 0; lap < ran; ++lap) {
            const double t = engine.number("getRoundTimePlayer", i, static_cast<double>(lap));
            if (t <= 0)
                break;
            char text[32];
            std::snprintf(text, sizeof text, " %.3f", t);
            laps += text;
            if (bestLap < 0 || t < bestLap) {
                bestLap = t;
                bestCar = c;
            }
        }
        const std::string model = engine.text("getCounterModel", i);
        const char* driver = c == run.followed ? "autopilot" : "computer";
        if (c >= 0)
            run.record.byPlace.push_back(static_cast<std::size_t>(c));
        if (static_cast<std::size_t>(c) < run.record.names.size())
            run.record.names[static_cast<std::size_t>(c)] = "car " + std::to_string(c) + " (" + driver +
                                                            ", " + model + "): place " +
                                                            std::to_string(p + 1);
        std::printf("%4d. %4d  %-9s  %-15s  %-9s  %-9s %s\n", p + 1, c, driver, model.c_str(),
                    finished ? engine.text("getTime", i).c_str() : "--:--.--",
                    engine.text("getBestTime", i).c_str(), laps.c_str());
    }
    if (bestCar >= 0)
        std::printf("best lap: %s by car %d (%s)\n",
                    engine.text("getBestTime", static_cast<double>(bestCar)).c_str(), bestCar,
                    bestCar == run.followed ? "autopilot" : "computer");
}

// The picture and the score submission, as asked for; false when either
// failed.
bool reportRace(EngineApi& engine, const Options& o, const std::optional<fs::path>& svg,
                const std::vector<Vec>& driven, const RaceRun& run)
{
    bool ok = true;
    if (svg) {
        std::string why;
        if (writeSvg(*svg, driven, run.record, run.followed, &why))
            std::printf("picture: %s\n", svg->c_str());
        else {
            std::fprintf(stderr, "race: cannot write %s: %s\n", svg->c_str(), why.c_str());
            ok = false;
        }
    }
    if (o.scoresName) {
        if (engine.text("getBestTime", -1.0) == "00:00.00") {
            std::printf("scores: the autopiloted car set no lap to submit\n");
        } else {
            ScoreUpdateOptions scores;
            scores.name = *o.scoresName;
            if (updateAndPrintScores(engine, scores) != kExitOk)
                ok = false;
        }
    }
    return ok;
}

int runRace(EngineApi& engine, const CommandArgs& given)
{
    int exitCode = kExitOk;
    const auto parsed = parseOptions(given, exitCode);
    if (!parsed)
        return exitCode;
    const Options& o = *parsed;
    const auto driven = prepareData(o);
    if (!driven)
        return kExitFailed;
    const std::optional<fs::path> svg = o.svg ? std::optional(fs::absolute(*o.svg)) : std::nullopt;
    std::optional<RaceSound> sound;
    if (o.wav) {
        sound.emplace();
        sound->wav = fs::absolute(*o.wav);
    }
    // The library reads its "game/" and "profile/" files from the current folder.
    std::error_code ec;
    fs::current_path(o.data, ec);
    if (ec) {
        std::fprintf(stderr, "race: cannot enter %s\n", o.data.c_str());
        return kExitFailed;
    }
    if ((sound && !startRaceSound(engine, *sound)) || !startLibrary(engine, o) || !loadTrack(engine, o))
        return kExitFailed;

    RaceRun run;
    run.followed = static_cast<int>(engine.number("getCarFollow"));
    run.counters = static_cast<int>(engine.number("getCounterNumb"));
    const std::string recordBefore = engine.text("getRecord");
    std::printf("race: %s, variant %d, %s, %d %s, %d %s (%d computer %s), traffic limit %d\n",
                kTrackNames[o.track], o.variant, o.reversed ? "reversed" : "forward", o.laps,
                o.laps == 1 ? "lap" : "laps", run.counters, run.counters == 1 ? "car" : "cars", o.drivers,
                o.drivers == 1 ? "driver" : "drivers", o.traffic);
    driveRace(engine, o, *driven, run, sound ? &*sound : nullptr);

    std::printf("%s after %ld frames (%.2f s of race time)\n", run.allFinished ? "finished" : "NOT FINISHED",
                run.frames, static_cast<double>(run.frames) / kFramesPerSecond);
    printPlaces(engine, o, run);
    const std::string record = engine.text("getRecord");
    // The library keeps the record of the followed car's laps only.
    std::printf("track record: %s (%sonly the autopiloted car's laps count)\n", record.c_str(),
                record != recordBefore ? "new record; " : "");
    std::printf("traffic: up to %zu cars; skid marks: %zu pieces\n", run.record.mostTraffic,
                run.record.skid.size() / 10);

    const bool recorded = !sound || endRaceSound(engine, *sound);
    const bool reported = reportRace(engine, o, svg, *driven, run) && recorded;
    engine.number("destruct");
    if (!run.allFinished)
        std::fprintf(stderr, "race: not every car finished within %ld frames\n", o.maxFrames);
    return run.allFinished && reported ? kExitOk : kExitFailed;
}

const CommandRegistration registration{"race", kUsage, runRace};

} // namespace
