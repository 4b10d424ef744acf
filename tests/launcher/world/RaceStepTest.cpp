// The race step on small levels built in code on the recording kit: the
// result messages, the time-mode record and ghost, checkpoint gates and their
// countdown, the player's fixed steps, boost arrows, the race time limit, the
// opponents' hand-over to the AI task, demo mode, the real-time clock and the
// lens flare.
#include "PAITask.h"
#include "PChaseCamera.h"
#include "PClock.h"
#include "PLauncherContext.h"
#include "PLensFlare.h"
#include "PSkyscape.h"
#include "PlayerScene.h"
#include "dsound_standin.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using player_test::PlayerScene;
using Lines = std::vector<std::string>;

class RaceStep : public PlayerScene {
  protected:
    void SetUp() override
    {
        PlayerScene::SetUp();
        level->SetDemo(false);
        level->Race().SetRaceStarted(false);
        player = Car({0, 0, 1});
        level->SetPlayerCar(player);
        level->SetFollowedCar(player);
        Context().gameData->levelStarted = 0;
    }

    // An object whose hierarchy box is the cube of half size 2 around at.
    CPGameObject* Box(const Vector3& at)
    {
        CPGameObject* o = Object("box", at);
        o->GetPartBoxes().push_back(CPBoundingBox({}, {2, 2, 2}));
        o->SetPosition(at);
        o->UpdateTransform();
        return o;
    }
    void MoveTo(CPPlayer* car, const Vector3& at)
    {
        car->SetPosition(at);
        car->UpdateTransform();
    }
    void Step(float dt)
    {
        ProcessContext().clocks.frameTime = dt;
        level->RaceStep();
    }
    uint32_t Plays() const
    {
        uint32_t n = 0;
        for (const dsound_standin::BufferState& b : dsound_standin::Buffers())
            n += b.plays;
        return n;
    }

    CPPlayer* player = nullptr;
    GameData& Data() { return *Context().gameData; }
};

TEST_F(RaceStep, ResultFollowsThePlaceSlots)
{
    struct Case {
        std::array<int32_t, 3> places;
        int32_t placeToFinish;
        Lines interface;
        bool gameOver, raceOver;
    };
    const std::vector<Case> cases{
        {{10, -1, -1}, 0, {"place 1st", "show_message finish!"}, true, true},
        {{10, -1, -1}, -1, {"place 1st"}, false, true},
        {{3, 10, -1}, 0, {"place 2nd", "show_message lost!"}, true, true},
        {{3, 10, -1}, 1, {"place 2nd", "show_message finish!"}, true, true},
        {{3, 1, 10}, 1, {"place 3rd", "show_message lost!"}, true, true},
        {{3, 1, 10}, 2, {"place 3rd", "show_message finish!"}, true, true},
        {{10, 3, 1}, 0, {"place 1st", "show_message finish!"}, true, true},
        {{3, 10, 1}, 1, {"place 2nd", "show_message finish!"}, true, true},
        {{0, 1, 2}, 2, {"show_message lost!"}, true, true},
        {{0, 1, -1}, 2, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.places[0] * 100 + c.places[1] * 10 + c.places[2]);
        level->Race().SetPlaces(c.places);
        level->Race().SetPlaceToFinish(c.placeToFinish);
        level->Race().SetGameOver(false);
        level->Race().SetRaceOver(false);
        Step(0.05f);
        EXPECT_EQ(Interface(), c.interface);
        EXPECT_EQ(Jeep(), c.gameOver ? Lines{"game_over"} : Lines{});
        EXPECT_EQ(level->Race().IsGameOver(), c.gameOver);
        EXPECT_EQ(level->Race().IsRaceOver(), c.raceOver);
        // A decided race says nothing more.
        Step(0.05f);
        EXPECT_EQ(Interface(), Lines{});
        EXPECT_EQ(Jeep(), Lines{});
    }
}

TEST_F(RaceStep, TimeModeKeepsTheBestRunOfTheLevel)
{
    struct Case {
        int32_t levelNumber;
        float best, run;
        const char* message;
        float bestAfter;
    };
    for (const Case& c : std::vector<Case>{{3, 0.0f, 50.0f, "finish!", 50.0f},
                                           {3, 50.0f, 50.0f, "lost!", 50.0f},
                                           {3, 50.0f, 40.0f, "finish!", 40.0f},
                                           // No record for this level: a plain finish.
                                           {0, 0.0f, 40.0f, "finish!", 0.0f}}) {
        SCOPED_TRACE(std::to_string(c.levelNumber) + " " + c.message);
        Data().levelTimes.assign(GameData::kLevels, LevelTimeRecord());
        if (c.levelNumber)
            Data().levelTimes[static_cast<size_t>(c.levelNumber) - 1].bestTime = c.best;
        level->SetTimeMode(true);
        level->SetLevelNumber(c.levelNumber);
        level->SetCarModelName("democar");
        level->Race().SetGhostSamples({GhostSample{1, 2, 3, 0, 0, 0, 1, 0.5f}});
        level->Race().SetPlace(0, 10);
        level->Race().SetGameOver(false);
        level->Race().SetRaceOver(false);
        Data().currentRound = 2;
        Data().roundTimes = {c.run, 0.0f};
        Step(0.05f);
        EXPECT_EQ(Interface(), Lines{std::string("show_message ") + c.message});
        EXPECT_EQ(Jeep(), Lines{"game_over"});
        EXPECT_TRUE(level->Race().IsRaceOver());
        float bestAfter = 0;
        for (const LevelTimeRecord& r : Data().levelTimes)
            bestAfter += r.bestTime;
        EXPECT_EQ(bestAfter, c.bestAfter);
        if (c.levelNumber && c.bestAfter != c.best) {
            const LevelTimeRecord& r = Data().levelTimes[static_cast<size_t>(c.levelNumber) - 1];
            EXPECT_EQ(r.carModel, "democar");
            ASSERT_FALSE(r.ghost.empty());
            EXPECT_EQ(r.ghost.front().x, 1.0f);
        }
    }

    // Game data that keeps fewer records than the level's number: a plain
    // finish, and nothing is stored.
    Data().levelTimes.clear();
    level->SetLevelNumber(3);
    level->Race().SetGameOver(false);
    level->Race().SetRaceOver(false);
    Step(0.05f);
    EXPECT_EQ(Interface(), Lines{"show_message finish!"});
    EXPECT_TRUE(Data().levelTimes.empty());
}

TEST_F(RaceStep, GhostReplaysTheRecordBetweenSamples)
{
    level->SetTimeMode(true);
    level->SetLevelNumber(1);
    CPGameObject* ghost = Object("ghost", {7, 7, 7});
    level->SetGhostCar(ghost);
    LevelTimeRecord& record = Data().levelTimes[0];

    // No samples: the ghost stays where it is.
    level->Race().SetRaceClock(1.0f);
    Step(0.5f);
    EXPECT_EQ(ghost->GetPositionRef(), Vector3(7, 7, 7));

    record.ghost = {{0, 0, 0, 0, 0, 0, 1, 1.0f},
                    {10, 0, 0, 0, 0, 1, 0, 2.0f},
                    {20, 0, 0, 0, 1, 0, 0, 2.0f},
                    {30, 0, 0, 1, 0, 0, 0, 3.0f}};
    struct Case {
        int32_t index;
        float clock; // after the frame
        float x;
        float qw, qz;
    };
    for (const Case& c : std::vector<Case>{
             {0, 1.5f, 5.0f, 0, 1},  // halfway, turned as the later sample
             {0, 2.0f, 10.0f, 0, 1}, // on a sample
             {2, 1.5f, 20.0f, 0, 0}, // two samples of one time: the later one
             {0, 2.5f, 25.0f, 0, 0}, // past the pair
         }) {
        SCOPED_TRACE(c.clock);
        level->Race().SetGhostSampleIndex(c.index);
        level->Race().SetRaceClock(c.clock - 0.25f);
        Step(0.25f);
        EXPECT_FLOAT_EQ(ghost->GetPositionRef().x, c.x);
        EXPECT_EQ(ghost->GetRotationRef().w, c.qw);
        EXPECT_EQ(ghost->GetRotationRef().z, c.qz);
    }
    // After the last sample the ghost stays.
    level->Race().SetRaceClock(9.0f);
    Step(0.25f);
    EXPECT_FLOAT_EQ(ghost->GetPositionRef().x, 25.0f);
    EXPECT_EQ(level->Race().GetGhostSampleIndex(), 3);
    // The player's run is recorded every 0.05 s of race clock.
    ASSERT_FALSE(level->Race().GetGhostSamples().empty());
    EXPECT_EQ(level->Race().GetGhostSamples().back().time, level->Race().GetRaceClock());
    // Only once more than 0.05 s has passed since the last sample.
    level->Race().SetGhostSamples({});
    level->Race().SetLastGhostSampleTime(1.0f);
    level->Race().SetRaceClock(1.0f);
    Step(0.05f);
    EXPECT_TRUE(level->Race().GetGhostSamples().empty()) << "exactly 0.05 s later";
    Step(0.001f);
    EXPECT_EQ(level->Race().GetGhostSamples().size(), 1u);
}

TEST_F(RaceStep, CheckpointGatesCountOnceAndTheirTimeRunsOut)
{
    Data().texts["bonus_time"] = "+";
    level->SetGates({{Box({0, 0, 0}), 20.0f}, {Box({50, 0, 0}), 0.5f}});

    // The countdown waits for the first gate.
    Data().levelStarted = 1;
    MoveTo(player, {20, 0, 1});
    Step(0.25f);
    EXPECT_EQ(level->Race().GetCheckpointTimeLeft(), 0.0f);

    MoveTo(player, {0, 0, 1});
    Data().levelStarted = 0;
    Step(0.25f);
    EXPECT_EQ(Interface(), Lines{"checkpoint checkpoint!,0"});
    EXPECT_EQ(level->Race().GetCheckpointTimeLeft(), 20.0f);
    // The same gate again counts nothing; the countdown waits for the level.
    Step(0.25f);
    EXPECT_EQ(Interface(), Lines{});
    EXPECT_EQ(level->Race().GetCheckpointTimeLeft(), 20.0f);
    EXPECT_EQ(level->Race().GetCheckpointsPassed(), 1);

    Data().levelStarted = 1;
    Step(0.25f);
    EXPECT_EQ(level->Race().GetCheckpointTimeLeft(), 19.75f);
    MoveTo(player, {50, 0, 1});
    Step(0.25f);
    EXPECT_EQ(Interface(), (Lines{"bonus_points time,+,19.500000", "checkpoint checkpoint!,1"}));
    EXPECT_EQ(level->Race().GetCheckpointTimeLeft(), 0.5f);

    Step(0.25f);
    EXPECT_EQ(Interface(), Lines{});
    EXPECT_EQ(Jeep(), Lines{});
    Step(0.25f);
    EXPECT_EQ(Interface(), (Lines{"checkpoint timeout!,1", "show_message lost!"}));
    EXPECT_EQ(Jeep(), Lines{"game_over"});
    EXPECT_TRUE(level->Race().IsRaceOver());
    EXPECT_EQ(level->Race().GetCheckpointTimeLeft(), 0.0f);
}

// A gate reached while the last one's time still runs pays what is left, in
// tenths, as a bonus; with none left there is no bonus.
TEST_F(RaceStep, AGateReachedWithTimeLeftPaysTheRestAsABonus)
{
    Data().texts["bonus_time"] = "+";
    level->SetGates({{Box({0, 0, 0}), 20.0f}, {Box({50, 0, 0}), 5.0f}});
    MoveTo(player, {50, 0, 1});
    const struct {
        float left;
        Lines interface;
    } cases[] = {
        {0.25f, {"bonus_points time,+,0.200000", "checkpoint checkpoint!,1"}},
        {0.0f, {"checkpoint checkpoint!,1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        level->Race().SetLastCheckpointIndex(0);
        level->Race().SetCheckpointTimeLeft(c.left);
        Step(0.25f);
        EXPECT_EQ(Interface(), c.interface);
        EXPECT_EQ(level->Race().GetCheckpointTimeLeft(), 5.0f);
    }
}

// The gate counter goes back to 1 once it passes the number of gates; in the
// third round the pass that takes it there sends no "checkpoint!".
TEST_F(RaceStep, TheGateCounterWrapsAndTheThirdRoundSkipsOneMessage)
{
    for (int32_t round : {2, 3}) {
        SCOPED_TRACE(round);
        level->SetGates({{Box({0, 0, 0}), 20.0f}, {Box({50, 0, 0}), 20.0f}});
        level->Race().SetLastCheckpointIndex(-1);
        level->Race().SetCheckpointsPassed(0);
        Data().currentRound = round;
        Data().levelStarted = 0; // the countdown waits
        Interface();
        std::vector<int32_t> counts;
        Lines sent;
        for (float x : {0.0f, 50.0f, 0.0f, 50.0f}) {
            MoveTo(player, {x, 0, 1});
            Step(0.25f);
            counts.push_back(level->Race().GetCheckpointsPassed());
            for (const std::string& line : Interface())
                if (line.rfind("checkpoint ", 0) == 0)
                    sent.push_back(line);
        }
        EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 1, 2}));
        Lines expected = {"checkpoint checkpoint!,0", "checkpoint checkpoint!,1", "checkpoint checkpoint!,1",
                          "checkpoint checkpoint!,1"};
        if (round == 3)
            expected.pop_back();
        EXPECT_EQ(sent, expected);
    }
}

// The path angle searches 40 around the player car from the node hint and
// answers for the node before the one found: beside the second leg of an L
// within 40 it is that leg's heading, farther out the hint's predecessor's.
TEST_F(RaceStep, ThePathAngleSearchesFortyAroundThePlayer)
{
    CPSpline* path = Polyline({{0, 0, 0}, {200, 0, 0}, {200, 200, 0}});
    const auto& nodes = path->GetNodes();
    ASSERT_GE(nodes.size(), 26u);
    const float along = nodes[4]->heading;
    const float up = nodes[25]->heading;
    ASSERT_GT(std::fabs(along - up), 1.0f);
    for (const auto& [beside, heading] : {std::pair{35.0f, up}, std::pair{45.0f, along}}) {
        level->Race().SetPathNodeHint(nodes[5].get());
        MoveTo(player, {200 + beside, 100, 1});
        Step(0.01f);
        EXPECT_NEAR(level->Race().GetPathAngle(), heading, 1e-4f) << beside;
    }
}

TEST_F(RaceStep, ThePlayerStepsAtSixtyHertzWithTheRemainderCarried)
{
    player->gloomBlur = true; // its timer counts the updates' time
    struct Case {
        float dt;
        int updates;
        float carried;
    };
    // A whole frame steps once; a hair less waits for the next.
    const float justShort = std::nextafter(kGameFrameSeconds, 0.0f);
    for (const Case& c : std::vector<Case>{{0.06f, 3, 0.01f},
                                           {0.05f, 2, 0.016666f},
                                           {0.01f, 0, 0.01f},
                                           {kGameFrameSeconds, 1, 0.0f},
                                           {justShort, 0, justShort}}) {
        SCOPED_TRACE(c.dt);
        level->Race().SetStepAccumulator(0.0f);
        player->gloomBlurTimer = 0.0f;
        Step(c.dt);
        EXPECT_FLOAT_EQ(player->gloomBlurTimer, c.updates * kGameFrameSeconds);
        EXPECT_NEAR(level->Race().GetStepAccumulator(), c.carried, 1e-5f);
    }
    // The carried time counts towards the next frame.
    level->Race().SetStepAccumulator(0.01f);
    player->gloomBlurTimer = 0.0f;
    Step(0.01f);
    EXPECT_FLOAT_EQ(player->gloomBlurTimer, kGameFrameSeconds);
}

TEST_F(RaceStep, BoostArrowsRefillNitroAndSoundOnlyBelowFullEveryTwoSeconds)
{
    AddSounds({"fast"});
    level->SetBoostArrows({Box({0, 0, 0})});
    CPPlayer* inside = Car({1, 0, 1});
    CPPlayer* outside = Car({30, 0, 1});
    level->SetOpponents({inside, outside});
    for (CPPlayer* car : {player, inside, outside})
        car->GetCar()->nitroAmount = 50.0f;

    Step(0.5f);
    EXPECT_EQ(player->GetCar()->nitroAmount, 100.0f);
    EXPECT_EQ(inside->GetCar()->nitroAmount, 100.0f);
    EXPECT_EQ(outside->GetCar()->nitroAmount, 50.0f);
    EXPECT_EQ(Plays(), 1u);
    EXPECT_EQ(level->Race().GetBoostSoundCooldown(), 2.0f);

    Step(0.5f); // full: no sound
    player->GetCar()->nitroAmount = 40.0f;
    Step(0.5f); // within 2 s: refilled without a sound
    EXPECT_EQ(player->GetCar()->nitroAmount, 100.0f);
    EXPECT_EQ(Plays(), 1u);
    Step(0.5f);
    player->GetCar()->nitroAmount = 99.0f;
    Step(0.5f);
    EXPECT_EQ(Plays(), 2u);

    // Outside the arrow only the opponents inside are refilled.
    MoveTo(player, {30, 30, 1});
    player->GetCar()->nitroAmount = inside->GetCar()->nitroAmount = 10.0f;
    Step(0.5f);
    EXPECT_EQ(player->GetCar()->nitroAmount, 10.0f);
    EXPECT_EQ(inside->GetCar()->nitroAmount, 100.0f);
}

// The race step tells the tally, each frame, the gates each racing car
// stands in and the arrows that refilled it: the player is car 0, the racing
// opponent of slot k car 1 + k, traffic none.
TEST_F(RaceStep, TheTallyHearsOfEachRacingCarsGatesAndBoosts)
{
    CPLevel& fields = *level;
    fields.SetGates({{Box({0, 0, 0}), 20.0f}, {Box({50, 0, 0}), 20.0f}});
    fields.SetBoostArrows({Box({100, 0, 0})});
    fields.Race().Tally().AddArrow("arrow");
    std::vector<CPRef<CPPlayer>> cars;
    for (int k = 0; k < 6; ++k)
        cars.emplace_back(Car({30, 30, 1}));
    fields.SetOpponents(cars);
    fields.Race().Tally().Start({0, 1}, 1 + CPLevel::kRacingOpponents);
    CPPlayer* last = cars[4].Get();
    CPPlayer* traffic = cars[5].Get();
    for (const Vector3& at : {Vector3(0, 0, 1), Vector3(50, 0, 1), Vector3(100, 0, 1)}) {
        for (CPPlayer* car : {player, last, traffic})
            MoveTo(car, at);
        Step(0.25f);
    }
    const RaceTally& tally = level->GetTally();
    for (size_t car : {size_t{0}, size_t{5}}) {
        EXPECT_EQ(tally.GatesPassed(car), 2) << car;
        EXPECT_EQ(tally.BoostsTaken(car), std::vector<int32_t>{1}) << car;
    }
    for (size_t car = 1; car < 5; ++car) {
        EXPECT_EQ(tally.GatesPassed(car), 0) << car;
        EXPECT_EQ(tally.BoostsTaken(car), std::vector<int32_t>{0}) << car;
    }
}

TEST_F(RaceStep, RaceTimeLimitFailsTheLevelOnce)
{
    ScriptObject main(ProcessContext().objects, "main_script", {"main"}, Context().commands);
    main.Begin();
    level->Race().SetRaceTimeLimit(0.3f);
    for (int frame = 0; frame < 4; ++frame)
        Step(0.25f);
    int failed = 0;
    while (main.SetNextCommand())
        failed += main.GetCurrentCommand()->command == "level_failed";
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(level->Race().HasLevelFailed());
    EXPECT_EQ(level->Race().GetRaceTimeLimit(), 0.0f);
    EXPECT_FLOAT_EQ(level->Race().GetRaceClock(), 1.0f);
}

TEST_F(RaceStep, OpponentsReachTheAITaskAndTrafficWaitsWhileHeld)
{
    CPAITask ai{Context()};
    ai.CreateVehicles(1);
    Context().aiTask = &ai;
    struct Unset {
        LauncherContext& context;
        ~Unset() { context.aiTask = nullptr; }
    } unset{Context()};
    std::vector<CPPlayer*> cars;
    for (int i = 0; i < 6; ++i) {
        cars.push_back(Car({10.0f * i, 5, 1}));
        level->AddOpponent(cars.back());
    }
    level->HoldTraffic();
    Step(0.05f);
    for (int i = 0; i < 5; ++i) {
        const AI_Vehicle* record = ai.GetVehicle(i);
        EXPECT_EQ(record->heldCar.Get(), cars[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(record->position, Vector3(10.0f * i, 5, 1)) << i;
        EXPECT_EQ(Data().opponentPositions[std::to_string(i)], (std::pair<float, float>(10.0f * i, 5)));
    }
    EXPECT_FALSE(ai.GetVehicle(5)->heldCar.IsValid());
    EXPECT_EQ(Data().opponentPositions.count("5"), 0u);

    level->SetTrafficActive(true);
    Step(0.05f);
    EXPECT_EQ(ai.GetVehicle(5)->heldCar.Get(), cars[5]);
    EXPECT_EQ(Data().opponentPositions.count("5"), 0u);
    ai.ClearVehicles();
}

TEST_F(RaceStep, DemoModeSwitchesViewsAndLeavesThePlayerAlone)
{
    level->SetDemo(true);
    player->gloomBlur = true;
    LauncherSrand(ProcessContext().random, 3);
    Step(1.0f);
    EXPECT_EQ(level->GetViewTimer(), 1.0f);
    const int32_t before = LauncherRand(ProcessContext().random);
    LauncherSrand(ProcessContext().random, 3);
    Step(1.0f); // past 1.5 s: one switch, which draws
    EXPECT_EQ(level->GetViewTimer(), 0.0f);
    EXPECT_NE(LauncherRand(ProcessContext().random), before);
    EXPECT_EQ(player->gloomBlurTimer, 0.0f);

    // Outside the demo the view is the scripts' to change: no timer runs.
    level->SetDemo(false);
    Step(1.0f);
    EXPECT_EQ(level->GetViewTimer(), 0.0f);
}

TEST_F(RaceStep, RealTimeCrossesTheMillisecondClocksWrap)
{
    uint32_t now = 0x40;
    SetLauncherClock(ProcessContext(), [&now] { return now; });
    level->SetClockStamp(0xFFFFFF00u);
    level->SetViewSwitchTime(0.0f);
    Step(0.05f);
    EXPECT_FLOAT_EQ(level->GetViewSwitchTime(), 0.32f);
    now += 33;
    Step(0.05f);
    EXPECT_FLOAT_EQ(level->GetViewSwitchTime(), 0.353f);
    SetLauncherClock(ProcessContext(), {});
}

TEST_F(RaceStep, LensFlareFollowsTheSunOnTheScreen)
{
    // The first view looks along +x from the origin; the projection is the
    // identity, so a point (x, y) lands at ((x + 1) * 320, 240 - y * 240).
    level->SetCamera(level->Own(std::make_unique<CPCamera>(Context(), ProcessContext().viewCamera)));
    level->SetFollowedCar(nullptr);
    D3DXMatrixIdentity(&Context().render->viewProjection);
    auto* flare = level->Own(std::make_unique<CPLensFlare>(Context(), Context(), Context()));
    level->SetLensFlare(flare);
    int updates = 0;
    flare->SetClock([&updates] { return static_cast<uint32_t>(++updates); });

    struct Case {
        D3DXVECTOR3 sun;
        bool visible;
        int32_t x, y;
    };
    for (const Case& c : std::vector<Case>{
             {{0.5f, 0, 0.5f}, true, 480, 240},
             {{-0.5f, 0, 0.5f}, false, 160, 240}, // behind the view, still placed
             {{0.5f, 0, -0.5f}, false, 160, 240}, // below the horizon: not placed
             {{3.0f, 0, 1.0f}, false, 160, 240},  // off the screen
         }) {
        SCOPED_TRACE(c.sun.x);
        flare->sourceVisible = !c.visible;
        ProcessContext().skySunPosition = c.sun;
        const int before = updates;
        Step(0.05f);
        EXPECT_EQ(flare->sourceVisible, c.visible);
        EXPECT_EQ(flare->sourceX, c.x);
        EXPECT_EQ(flare->sourceY, c.y);
        EXPECT_EQ(updates, before + 1);
    }
    // Switched off, the flare is left alone.
    ProcessContext().settings.LensFlareEnabled = 0;
    ProcessContext().skySunPosition = {0.5f, 0, 0.5f};
    Step(0.05f);
    EXPECT_FALSE(flare->sourceVisible);
    ProcessContext().skySunPosition = {};
}

} // namespace
