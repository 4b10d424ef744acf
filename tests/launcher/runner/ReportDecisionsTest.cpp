// What the report decides of a race, on a small race set up by hand in the
// runner's own frames: which race frame a picture shows, the places handed
// out, the race order, the places line and each car's gates and boosts.
#include "PGameData.h"
#include "PGameRunner.h"
#include "PHostPath.h"
#include "PLauncherContext.h"
#include "PLevel.h"
#include "PPlayer.h"

#include "runner_in_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ReportDecisions : public RunnerInProcessFixture {
  protected:
    ReportDecisions() : RunnerInProcessFixture("pd-report") {}
    void TearDown() override
    {
        level_.reset();
        runner_.reset();
        RunnerInProcessFixture::TearDown();
    }
    // The runner started, with a level of the player and `opponents` cars
    // whose race has not begun.
    void Begin(RunnerOptions options, size_t opponents)
    {
        options.coverage = false;
        runner_ = std::make_unique<GameRunner>(std::move(options), out_);
        std::string error;
        ASSERT_TRUE(runner_->Start(&error)) << error;
        level_ = std::make_unique<CPLevel>(runner_->Context());
        level_->MakeCurrent();
        CPLevel& fields = *level_;
        fields.SetPlayerCar(Car("racer"));
        for (size_t k = 0; k < opponents; ++k)
            fields.AddOpponent(Car("tvr"));
        runner_->Context().gameData->levelStarted = 0;
    }
    CPPlayer* Car(const std::string& model)
    {
        auto car = std::make_unique<CPPlayer>(runner_->Context());
        car->carModelName = model;
        return level_->Own(std::move(car));
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(runner_->Frame());
    }
    // The report's lines, from the summary.
    std::string Report()
    {
        runner_->Report();
        return Output();
    }
    // The opponent of slot k drove `progress` nodes.
    void Progress(int32_t slot, int32_t progress)
    {
        runner_->Context().gameData->opponentRounds["tvr" + std::to_string(slot)].progress = progress;
    }

    std::unique_ptr<GameRunner> runner_;
    std::unique_ptr<CPLevel> level_;
};

std::string ReadWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Race frame N is the Nth frame the race ran, counted from the first frame
// after the scripts let it go: the first, the last and none past it.
// The runner files every part it makes in its context, so whatever a script
// or a frame reaches there exists from the start.
TEST_F(ReportDecisions, TheRunnerFilesEveryPartItMakesInItsContext)
{
    Begin({}, 0);
    const LauncherContext& c = runner_->Context();
    const std::pair<const char*, const void*> parts[] = {
        {"kernel", c.kernel},
        {"commands", c.commands},
        {"globalTimer", c.globalTimer},
        {"physicWorld", c.physicWorld},
        {"objectGroups", c.objectGroups},
        {"fonts", c.fonts},
        {"sounds", c.sounds},
        {"gameData", c.gameData},
        {"render", c.render},
        {"particles", c.particles},
        {"config", c.config},
        {"inputBindings", c.inputBindings},
        {"effects", c.effects},
        {"textures", c.textures},
        {"materials", c.materials},
        {"animations", c.animations},
        {"models", c.models},
        {"frameLights", c.frameLights},
        {"flames", c.flames},
        {"texts", c.texts},
        {"music", c.music},
        {"video", c.video},
        {"video1", c.video1},
        {"scripts", c.scripts},
        {"aiTask", c.aiTask},
        {"playerServices", c.playerServices},
    };
    for (const auto& [name, part] : parts)
        EXPECT_NE(part, nullptr) << name;
}

TEST_F(ReportDecisions, ThePictureShowsTheRaceFrameAskedFor)
{
    struct Case {
        int64_t raceFrame;
        int64_t runFrame; // 0: no such race frame
    };
    // Three frames before the race, four of it, two after.
    const Case cases[] = {{1, 4}, {2, 5}, {4, 7}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raceFrame);
        const fs::path picture = root_ / ("view" + std::to_string(c.raceFrame) + ".svg");
        RunnerOptions options;
        options.viewSvgPath = picture.string();
        options.viewFrame = c.raceFrame;
        Begin(options, 0);
        Frames(3);
        runner_->Context().gameData->levelStarted = 1;
        Frames(4);
        runner_->Context().gameData->levelStarted = 0;
        Frames(2);
        const std::string report = Report();
        EXPECT_NE(report.find("race frames: 4 (race frame 1 is frame 4, race frame 4 is frame 7)\n"),
                  std::string::npos)
            << report;
        if (c.runFrame == 0) {
            EXPECT_FALSE(fs::exists(picture));
        } else {
            const std::string title = "race frame " + std::to_string(c.raceFrame) + " (frame " +
                                      std::to_string(c.runFrame) + " of the run)";
            EXPECT_NE(ReadWhole(picture).find(title), std::string::npos) << title;
        }
        TearDown();
        SetUp();
    }
}

// The places line names the three places, "-" for one not handed out; the
// order puts the placed cars first, then the others by the nodes they drove
// (a car that drove as far as another stays behind it in the list); the
// picture's key marks the places handed out.
TEST_F(ReportDecisions, PlacesOrderAndHandedOutPlaces)
{
    constexpr int32_t player = CPLevel::kPlayerPlaceId;
    struct Case {
        const char* what;
        std::array<int32_t, 3> places;
        int32_t playerProgress;
        std::vector<int32_t> progress; // of the opponents' slots
        const char* placesLine;
        const char* orderLine;
        std::vector<const char*> key; // the picture's key, in order
    };
    const Case cases[] = {
        {"none placed",
         {-1, -1, -1},
         5,
         {9, 2},
         "race places: - - -\n",
         "race order: car1 player car2\n",
         {"1st car1", "2nd player", "3rd car2"}},
        {"the player first",
         {player, -1, -1},
         100,
         {40, 60, 50},
         "race places: player - -\n",
         "race order: player car2 car3 car1\n",
         {"1st* player", "2nd car2", "3rd car3", "4th car1"}},
        {"all handed out",
         {1, player, 0},
         90,
         {80, 95, 10},
         "race places: car2 player car1\n",
         "race order: car2 player car1 car3\n",
         {"1st* car2", "2nd* player", "3rd* car1", "4th car3"}},
        {"two drove as far",
         {2, -1, -1},
         30,
         {30, 30, 99},
         "race places: car3 - -\n",
         "race order: car3 player car1 car2\n",
         {"1st* car3", "2nd player", "3rd car1", "4th car2"}},
        // The sixth opponent is traffic: no place in the race.
        {"traffic behind the racing opponents",
         {-1, -1, -1},
         0,
         {1, 2, 3, 4, 5, 6},
         "race places: - - -\n",
         "race order: car5 car4 car3 car2 car1 player\n",
         {"1st car5", "5th car1", "6th player", "traffic car6"}},
        // The eleventh opponent's slot, 10, is the player's place id: its
        // trail is still its own.
        {"eleven opponents",
         {-1, -1, -1},
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
         "race places: - - -\n",
         "race order: car5 car4 car3 car2 car1 player\n",
         {"1st car5", "6th player", "traffic car10", "traffic car11", "traffic car6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path picture = root_ / "race.svg";
        RunnerOptions options;
        options.svgPath = picture.string();
        Begin(options, c.progress.size());
        CPLevel& fields = *level_;
        fields.Race().SetPlaces(c.places);
        runner_->Context().gameData->playerProgress = c.playerProgress;
        for (size_t k = 0; k < c.progress.size(); ++k)
            Progress(static_cast<int32_t>(k), c.progress[k]);
        runner_->Context().gameData->levelStarted = 1;
        Frames(2);
        const std::string report = Report();
        EXPECT_NE(report.find(c.placesLine), std::string::npos) << report;
        EXPECT_NE(report.find(c.orderLine), std::string::npos) << report;
        const std::string svg = ReadWhole(picture);
        size_t at = 0;
        for (const char* line : c.key) {
            const size_t found = svg.find(std::string(">") + line, at);
            ASSERT_NE(found, std::string::npos) << line << " after byte " << at << "\n" << svg;
            at = found;
        }
        TearDown();
        SetUp();
    }
}

// An opponent slot whose car went is left out of the race order and the
// trails; the cars after it keep their slots' names.
TEST_F(ReportDecisions, AnOpponentSlotWithoutACarIsLeftOut)
{
    Begin({}, 3);
    std::vector<CPRef<CPPlayer>> cars = level_->GetOpponents();
    cars[1] = static_cast<CPPlayer*>(nullptr);
    level_->SetOpponents(cars);
    Progress(0, 5);
    Progress(1, 50);
    Progress(2, 9);
    runner_->Context().gameData->playerProgress = 7;
    runner_->Context().gameData->levelStarted = 1;
    Frames(2);
    const std::string report = Report();
    EXPECT_NE(report.find("race places: - - -\n"), std::string::npos) << report;
    EXPECT_NE(report.find("race order: car3 player car1\n"), std::string::npos) << report;
}

// Each car's trail follows where the car is seen from above, across (x) and
// along (y): a race 2000 across and 100 along is drawn 2000 wide.
TEST_F(ReportDecisions, TrailsFollowTheCarsAcrossAndAlong)
{
    const fs::path picture = root_ / "race.svg";
    RunnerOptions options;
    options.svgPath = picture.string();
    Begin(options, 1);
    const std::pair<CPPlayer*, Vector3> placed[] = {
        {level_->GetPlayerCar().Get(), {0.0f, 0.0f, 5.0f}},
        {level_->GetOpponents()[0].Get(), {2000.0f, 100.0f, 5.0f}}};
    for (const auto& [car, at] : placed) {
        car->SetPosition(at);
        car->UpdateTransform();
    }
    runner_->Context().gameData->levelStarted = 1;
    Frames(2);
    Report();
    const std::string svg = ReadWhole(picture);
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2040.0\""), std::string::npos)
        << svg;
}

// Each car's gates and boosts, in the race order, each arrow by its name.
TEST_F(ReportDecisions, EachCarsGatesAndBoostsInRaceOrder)
{
    Begin({}, 2);
    CPLevel& fields = *level_;
    fields.Race().SetPlace(0, 1);
    Progress(0, 3);
    runner_->Context().gameData->playerProgress = 7;
    fields.Race().Tally().AddArrow("arrow_blue01");
    fields.Race().Tally().AddArrow("arrow_b02");
    fields.Race().Tally().Start({1, 0}, 3);
    // car2 passes both gates and takes the first arrow twice and the second
    // once; the player passes one gate and takes the second arrow once.
    for (const auto& [car, gate, arrow] : std::vector<std::array<int32_t, 3>>{
             {2, 1, 0}, {0, 1, -1}, {2, 0, -1}, {2, -1, 0}, {2, -1, 1}, {0, -1, 1}}) {
        fields.Race().Tally().NextFrame();
        fields.Race().Tally().NextFrame();
        if (gate >= 0)
            fields.Race().Tally().InGate(static_cast<size_t>(car), gate);
        if (arrow >= 0)
            fields.Race().Tally().Refilled(static_cast<size_t>(car), static_cast<size_t>(arrow));
    }
    runner_->Context().gameData->levelStarted = 1;
    Frames(1);
    const std::string report = Report();
    EXPECT_NE(report.find("race order: car2 player car1\n"
                          "race gates passed (2 a lap): car2 2, player 1, car1 0\n"
                          "race boosts taken by car2: arrow_blue01 2 times, arrow_b02 once\n"
                          "race boosts taken by player: arrow_b02 once\n"
                          "race boosts taken by car1: none\n"),
              std::string::npos)
        << report;
}

// A level without boost arrows says so once; its cars passed no gate when it
// has none.
TEST_F(ReportDecisions, ALevelWithoutArrowsOrGates)
{
    Begin({}, 1);
    Progress(0, 1);
    level_->Race().Tally().Start({}, 2);
    runner_->Context().gameData->levelStarted = 1;
    Frames(1);
    const std::string report = Report();
    EXPECT_NE(report.find("race gates passed (0 a lap): car1 0, player 0\n"
                          "race boosts taken: none (the level has no boost arrows)\n"),
              std::string::npos)
        << report;
}
