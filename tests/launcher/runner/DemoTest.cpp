// The demo game from start to end: game_runner on the generated demo data,
// then a second run on the same folder that continues from the save, and the
// same data in another folder, started beside it from the launcher's "Start
// Game", giving the same transcript.
#include "PResourceScrambler.h"
#include "built_path.h"
#include "gamedata.h"
#include "program_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DemoGame {
  public:
    DemoGame()
    {
        std::string pattern = (fs::temp_directory_path() / "pd-demo-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            root = pattern;
        std::string error;
        if (!gamedata::WriteAll(root.string(), &error, testsupport::BesideThisProgram(GAME_RUNNER_PATH)))
            ADD_FAILURE() << error;
    }
    ~DemoGame()
    {
        std::error_code ec;
        fs::remove_all(root, ec);
        fs::remove(root.string() + ".out", ec); // the runs' output beside it
    }
    testsupport::ProgramRun Run(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), {"--root", root.string()});
        return testsupport::RunProgram(testsupport::BesideThisProgram(GAME_RUNNER_PATH), args, {}, {},
                                       root.string() + ".out");
    }
    // The launcher started in the folder, its scripted user clicking "Start
    // Game": what it and the game it starts write, read through a pipe to
    // its end, which comes when both are done.
    testsupport::ProgramRun Launch() const
    {
        testsupport::ProgramRun run;
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return run;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::string(*e).rfind("PD_SCRIPTED_USER=", 0) != 0)
                env.emplace_back(*e);
        env.emplace_back("PD_SCRIPTED_USER=click 1000");
        std::vector<char*> envp;
        for (std::string& v : env)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        std::string program = testsupport::BesideThisProgram(LAUNCHER_PATH);
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root.c_str());
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
        pid_t pid = -1;
        const bool started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        char buffer[65536];
        ssize_t n = 0;
        while (started && (n = ::read(pipe[0], buffer, sizeof buffer)) != 0)
            if (n > 0)
                run.output.append(buffer, static_cast<size_t>(n));
        ::close(pipe[0]);
        int status = 0;
        if (started && ::waitpid(pid, &status, 0) == pid)
            run.exitCode = testsupport::ExitCode(status);
        return run;
    }
    fs::path root;
};

bool Has(const std::string& text, const std::string& piece)
{
    return text.find(piece) != std::string::npos;
}

// A race run to the end: three laps closed, each a lap's time (over 30 s on
// either demo level), "finish!" with a place, and every racing car in the
// race order once.
void ExpectAFinishedRace(const std::string& out)
{
    EXPECT_TRUE(Has(out, "hud: message finish! (")) << out;
    EXPECT_FALSE(Has(out, "hud: message lost! (")) << out;
    EXPECT_TRUE(Has(out, "jeep: laps closed 3 of 3\n")) << out;
    for (int lap = 1; lap <= 3; ++lap) {
        std::smatch m;
        const std::regex lapLine("jeep: lap " + std::to_string(lap) + " (\\d+):(\\d\\d)\\.\\d\\d\n");
        ASSERT_TRUE(std::regex_search(out, m, lapLine)) << out;
        EXPECT_GT(60 * std::stoi(m[1]) + std::stoi(m[2]), 30) << m[0];
    }
    EXPECT_TRUE(std::regex_search(out, std::regex("jeep: place (1st|2nd|3rd)\n"))) << out;
    std::smatch order;
    ASSERT_TRUE(std::regex_search(out, order, std::regex("race order: ([a-z0-9 ]+)\n"))) << out;
    std::istringstream names(order[1].str());
    std::vector<std::string> cars{std::istream_iterator<std::string>(names),
                                  std::istream_iterator<std::string>()};
    std::sort(cars.begin(), cars.end());
    EXPECT_EQ(cars, (std::vector<std::string>{"car1", "car2", "car3", "car4", "car5", "player"})) << order[0];
}

TEST(GameRunnerDemo, PlaysTheGameSavesItAndContinues)
{
    DemoGame game;
    // The same data in another folder, started as a person starts it: the
    // launcher's "Start Game" runs game/pebbledrivers.exe, which plays it.
    // It runs beside this game; its transcript is compared at the end.
    DemoGame other;
    std::future<testsupport::ProgramRun> launched =
        std::async(std::launch::async, [&other] { return other.Launch(); });
    const fs::path picture = game.root / "race.svg";
    const fs::path view = game.root / "view.svg";
    const testsupport::ProgramRun run =
        game.Run({"--svg", picture.string(), "--view-svg", "4000", view.string()});
    const std::string& out = run.output;
    ASSERT_EQ(run.exitCode, 0) << out;

    // The flow and the report.
    for (const char* line :
         {"main: start\n", "input 22: press 0\n", "input 24: release 0\n", "gamemenu: bought ",
          "jeep: game_over\n", "main: done\n", "device validation errors: 0\n", "refused files: 0\n",
          "missing files: 0\n", "functions called: 309 of 309\n", "picture: "})
        EXPECT_TRUE(Has(out, line)) << line << " in\n" << out;
    EXPECT_FALSE(Has(out, "car pixel")) << "without a picture of pixels or --pixels, nothing is drawn:\n"
                                        << out;
    EXPECT_TRUE(out.ends_with("\nnever called: none\n"))
        << "the summary ends the transcript:\n"
        << out.substr(out.size() - std::min<size_t>(out.size(), 600));
    // The README's block of the demo game's transcript holds lines of this
    // run, word for word.
    // The README and the game engine's page, wherever the lines stand.
    const std::string readme = ReadFile(testsupport::BesideThisProgram(README_PATH)) +
                               ReadFile(testsupport::BesideThisProgram(GAME_DOC_PATH));
    const std::string blockStart = "<!-- transcript of the demo game -->\n";
    const size_t from = readme.find(blockStart), to = readme.find("<!-- end of transcript -->");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && from < to) << "the README's block";
    std::istringstream block(readme.substr(from + blockStart.size(), to - from - blockStart.size()));
    size_t quoted = 0;
    for (std::string line; std::getline(block, line); ++quoted) {
        ASSERT_EQ(line.rfind("    ", 0), 0u) << "a line of the block is indented as code: " << line;
        EXPECT_TRUE(Has("\n" + out, "\n" + line.substr(4) + "\n")) << "the README quotes " << line << "\n"
                                                                   << out;
    }
    EXPECT_GE(quoted, 4u);
    EXPECT_TRUE(Has(ReadFile(game.root / "actions.cfg"), "fire;Fire;F;false\r\n"));
    const std::string racePicture = ReadFile(picture);
    EXPECT_TRUE(Has(racePicture, "<svg ")) << "the picture is written";
    EXPECT_TRUE(Has(racePicture, ">1st* player (the player's car)<"))
        << "the key marks the place the race handed out";
    EXPECT_FALSE(Has(out, "frames with music: 0\n")) << "the music graph ran";

    const std::string profile = "RACER";
    EXPECT_TRUE(Has(out, "main: profile " + profile + "\n"));
    EXPECT_TRUE(Has(out, "main: button start\n")) << out;
    std::smatch frames;
    ASSERT_TRUE(std::regex_search(out, frames, std::regex("\nframes: (\\d+)\n")));
    EXPECT_TRUE(Has(out, "frames drawing the interface: " + frames[1].str() + "\n")) << "every frame";
    // Every frame draws the interface at least, and no kind of draw counts
    // more draws than the device received.
    {
        std::smatch calls;
        ASSERT_TRUE(std::regex_search(out, calls, std::regex("\ndraw calls: (\\d+)\n"))) << out;
        const long long draws = std::stoll(calls[1]);
        EXPECT_GE(draws, std::stoll(frames[1]));
        const std::regex kind("(\\w[\\w ]*) (\\d+)(,|\n)");
        std::smatch kinds;
        ASSERT_TRUE(std::regex_search(out, kinds, std::regex("\ndraws by kind: ([^\n]*\n)"))) << out;
        const std::string list = kinds[1];
        for (auto it = std::sregex_iterator(list.begin(), list.end(), kind); it != std::sregex_iterator();
             ++it)
            EXPECT_LE(std::stoll((*it)[2]), draws) << (*it)[1];
    }
    EXPECT_TRUE(std::regex_search(out, std::regex("gamemenu: bought \\w+ for [1-9]\\d* money left \\d+")))
        << out;
    // The film's frame in the "video" texture, once the menu's film plays: a
    // pixel of the film's own. Its first frame is black at the top left, as
    // the texture is before any frame reaches it, so black tells nothing.
    {
        std::smatch m;
        ASSERT_TRUE(
            std::regex_search(out, m,
                              std::regex("video \\d+: the film plays in the \"video\" texture, top left "
                                         "pixel #[0-9a-f]{6} \\((\\w+) 0x([0-9a-f]+)\\)")))
            << out;
        const uint32_t pixel = static_cast<uint32_t>(std::stoul(m[2], nullptr, 16));
        bool known = false;
        for (uint32_t frame = 1; frame < 8; ++frame) {
            const uint32_t rgb = gamedata::FilmPixel(0, 0, frame);
            const uint32_t r5g6b5 =
                ((rgb >> 19) & 0x1F) << 11 | ((rgb >> 10) & 0x3F) << 5 | ((rgb >> 3) & 0x1F);
            known |= m[1] == "R5G6B5" ? pixel == r5g6b5 : (pixel & 0xFFFFFF) == rgb;
        }
        EXPECT_TRUE(known) << "the film's own pixel: " << m[0];
    }
    ExpectAFinishedRace(out);
    EXPECT_TRUE(Has(out, "hud: message krug_proiden! (lap done)\n")) << "the key and its meaning";
    // The race's frames: the summary gives the frames of the run that
    // were the first and the last, the script lines both numbers.
    std::smatch span, go;
    ASSERT_TRUE(std::regex_search(out, span,
                                  std::regex("\nrace frames: (\\d+) \\(race frame 1 is frame (\\d+), "
                                             "race frame \\1 is frame (\\d+)\\)\n")))
        << out;
    ASSERT_TRUE(std::regex_search(out, go, std::regex("\nscript (\\d+), race frame (\\d+): jeep: go\n")))
        << out;
    const long first = std::stol(span[2]), last = std::stol(span[3]), goFrame = std::stol(go[1]);
    EXPECT_LE(first, goFrame);
    EXPECT_LE(goFrame, last);
    EXPECT_EQ(std::stol(go[2]), goFrame - first + 1) << "a race that runs without a break";
    EXPECT_EQ(last - first + 1, std::stol(span[1]));
    // What reached the device: the followed car in every race frame,
    // another car and scenery in most.
    std::smatch followed, another, scenery;
    ASSERT_TRUE(std::regex_search(out, followed,
                                  std::regex("race frames drawing the followed car: (\\d+) of (\\d+)\n")));
    ASSERT_TRUE(
        std::regex_search(out, another, std::regex("race frames drawing another car: (\\d+) of (\\d+)\n")));
    ASSERT_TRUE(
        std::regex_search(out, scenery, std::regex("race frames drawing scenery: (\\d+) of (\\d+)\n")));
    const long raceFrames = std::stol(followed[2]);
    EXPECT_GT(raceFrames, 4000);
    EXPECT_EQ(std::stol(followed[1]), raceFrames) << followed[0];
    EXPECT_GT(2 * std::stol(another[1]), raceFrames) << another[0];
    EXPECT_GT(2 * std::stol(scenery[1]), raceFrames) << scenery[0];
    std::smatch kinds;
    ASSERT_TRUE(
        std::regex_search(out, kinds,
                          std::regex("draws by kind: sky \\d+, ground and road [1-9]\\d*, scenery [1-9]\\d*, "
                                     "cars [1-9]\\d*, car shadows (\\d+), particles and sprites \\d+, "
                                     "lines \\d+, fade (\\d+), blur (\\d+), interface [1-9]\\d*\n")))
        << out;
    // The race runs at full brightness without motion blur: no fade or
    // blur quad covers it. The followed car's shadow lies under it in
    // every race frame.
    EXPECT_EQ(std::stol(kinds[2]), 0) << kinds[0];
    EXPECT_EQ(std::stol(kinds[3]), 0) << kinds[0];
    EXPECT_GE(std::stol(kinds[1]), raceFrames) << kinds[0];
    // The picture of a race frame holds the followed car and another.
    const std::string frame = ReadFile(view);
    EXPECT_TRUE(Has(frame, "the followed car (other cars in the cars' colour); race frame 4000 (frame "))
        << "the caption";
    // The top view keys every car's trail to its place.
    const std::string top = ReadFile(picture);
    for (const char* place : {">1st", ">2nd", ">3rd", ">4th", ">5th", ">6th"})
        EXPECT_TRUE(Has(top, place)) << place;
    for (const char* car : {" player (the player's car)<", " car1<", " car2<", " car3<", " car4<", " car5<"})
        EXPECT_TRUE(Has(top, car)) << car;
    for (const char* trail : {"player", "car1", "car2", "car3", "car4", "car5"})
        EXPECT_TRUE(Has(top, "<g data-car=\"" + std::string(trail) + "\">")) << trail;
    EXPECT_TRUE(Has(frame, "<path class=\"cars\" data-car=\"followed\" fill=\"#")) << frame;
    EXPECT_TRUE(Has(frame, "<path class=\"cars\" data-car=\"other\" fill=\"#")) << frame;
    EXPECT_TRUE(Has(frame, "<path class=\"interface\" fill=\"#")) << frame;
    // The sky stands above the road across the screen's width: its
    // surfaces reach the top quarter on the left and on the right.
    bool topLeft = false, topRight = false, sky = false;
    const std::regex skyPath("<path class=\"sky\" fill=\"#[0-9a-f]{6}\" d=\"([^\"]*)\"");
    const std::regex point("[ML](-?[0-9.]+) (-?[0-9.]+)");
    for (auto path = std::sregex_iterator(frame.begin(), frame.end(), skyPath);
         path != std::sregex_iterator(); ++path) {
        sky = true;
        const std::string outline = (*path)[1];
        for (auto it = std::sregex_iterator(outline.begin(), outline.end(), point);
             it != std::sregex_iterator(); ++it) {
            const float x = std::stof((*it)[1]), y = std::stof((*it)[2]);
            if (y >= 0 && y < 120) {
                topLeft = topLeft || (x >= 0 && x < 213);
                topRight = topRight || (x > 427 && x <= 640);
            }
        }
    }
    EXPECT_TRUE(sky) << frame;
    EXPECT_TRUE(topLeft && topRight) << frame.substr(0, 2000);
    std::vector<uint8_t> scores;
    const std::string raw = ReadFile(game.root / "data/scores.dat");
    scores.assign(raw.begin(), raw.end());
    ResourceScrambler::Unscramble(scores);
    EXPECT_TRUE(Has(std::string(scores.begin(), scores.end()), profile)) << "the player's time";
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(out, m, std::regex("main: saved in slot ([0-5])\n"))) << out;
        EXPECT_TRUE(Has(out, "main: profile changed to NOBODY\n")) << out;
        EXPECT_TRUE(Has(out, "main: loaded profile " + profile + " points 100\n")) << out;
        const std::string save = ReadFile(game.root / "data/saves" / ("save" + m[1].str() + ".sav"));
        EXPECT_TRUE(Has(save, profile) && Has(save, "democar")) << "the profile and the car in the save";
    }

    // A second run on the same folder continues from the save; a folder
    // with no save has nothing to continue, and says so.
    const testsupport::ProgramRun again = game.Run({"--start", "data\\continue.txt"});
    EXPECT_EQ(again.exitCode, 0) << again.output;
    EXPECT_TRUE(Has(again.output, "continue: loaded profile " + profile + " points 100\n")) << again.output;
    // As the README and the page quote it (across a line break).
    const std::regex continueQuote("`(continue: loaded profile [^`]*)`");
    size_t quotes = 0;
    for (auto q = std::sregex_iterator(readme.begin(), readme.end(), continueQuote);
         q != std::sregex_iterator(); ++q, ++quotes)
        EXPECT_TRUE(Has(again.output, std::regex_replace((*q)[1].str(), std::regex("\\s+"), " ") + "\n"))
            << "the README quotes " << (*q)[0];
    EXPECT_GE(quotes, 2u);
    const testsupport::ProgramRun none = DemoGame().Run({"--start", "data\\continue.txt"});
    EXPECT_EQ(none.exitCode, 1) << none.output;
    EXPECT_TRUE(Has(none.output, "no save to continue from")) << none.output;
    EXPECT_FALSE(Has(none.output, "continue: loaded profile")) << none.output;

    // The launched game writes no pictures, so it has no picture lines.
    const testsupport::ProgramRun twin = launched.get();
    EXPECT_EQ(twin.exitCode, 0);
    EXPECT_EQ(twin.output, std::regex_replace(out, std::regex("picture: [^\n]*\n"), ""));
}

// The same game racing the second demo level, to the end (a test of its own,
// so that ctest runs it beside the first level's).
TEST(GameRunnerDemo, RacesTheSecondLevelToTheEnd)
{
    DemoGame second;
    const testsupport::ProgramRun level2 = second.Run({"--start", "data\\level2.txt"});
    EXPECT_EQ(level2.exitCode, 0) << level2.output;
    EXPECT_TRUE(Has(level2.output, "jeep: race on level2 laps 3\n")) << level2.output;
    EXPECT_TRUE(Has(level2.output, "\nmissing files: 0\n")) << level2.output;
    ExpectAFinishedRace(level2.output);
}

} // namespace
