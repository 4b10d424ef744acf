// A race driven from Lua: the script loads a demo level and its mission,
// starts the race and steers the player car with an autopilot of its own
// until "game_over" reaches it, then stops and deletes the level. The car is
// on Bullet beside the computer vehicles.
#include "PKernel.h"
#include "PScriptHost.h"
#include "PScriptLevelFunctions.h"
#include "ScriptTestUtil.h"
#include "WorldScriptTest.h"

#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

namespace {

// The script runs as the "jeep" object, which the race's end messages reach.
// Each frame it aims at the track path's centre a few nodes ahead of the car.
constexpr const char* kRaceScript = R"(
local me = ...
StartGlobalTimer()
SetNumRounds(3)
InitLevel('level1', false)
LoadMissionInfo('mission1')
StartLevel()
SetRoundTime(120)
SetUpdateTime(true)
-- The start signal: the computer cars wait for it on their brakes.
SetLevelStarted(true)

-- No function hands out the player car: it is the light-side car nearest to
-- the followed car's own position.
local px, py, pz = GetPlayerPosition()
local _, _, _, car = GetNearestDawnPatrolPlayer(px, py, pz, false)

frames = 0
local over = false
while not over do
    while SetNextCommand(me) do
        if GetCurrentCommand(me) == 'game_over' then over = true end
    end
    if not over then
        px, py = GetPlayerPosition()
        local fx, fy = GetPlayerDirection()
        local cx, cy = GetClosestLineCenter(px, py, 0, -5)
        local throttle, steering = 0.4, 0
        if cx then
            local err = math.atan2(cy - py, cx - px) - math.atan2(fy, fx)
            while err > math.pi do err = err - 2 * math.pi end
            while err < -math.pi do err = err + 2 * math.pi end
            -- positive steering turns the car clockwise seen from above
            throttle = math.max(0.4, math.min(1, 1 - math.abs(err)))
            steering = math.max(-1, math.min(1, -2 * err))
        end
        SetCarParams(car, throttle, steering)
        frames = frames + 1
        coroutine.yield()
    end
end

round = GetCurrentRound()
local count, laps = UpdateRoundsTime()
splits = ''
for i = 1, 3 do
    splits = splits .. string.format('%d:%02d.%02d ', laps[4 * i - 3], laps[4 * i - 2], laps[4 * i - 1])
end
print('laps ' .. splits)
StopLevel()
DeleteLevel()
StopGlobalTimer()
finished = 'yes'
)";

// A car driven off the road in mid-race and put back with Spawn, judged as a
// script sees it: its direction against the way the track runs from the node
// it stands at to the node four on in the race. LEVEL and REVERSED are filled
// in by the test.
constexpr const char* kResetScript = R"(
local me = ...
StartGlobalTimer()
SetNumRounds(3)
InitLevel('LEVEL', false)
LoadMissionInfo('mission1')
SetReversed(REVERSED)
StartLevel()
SetRoundTime(120)
SetUpdateTime(true)
SetLevelStarted(true)
local px, py, pz = GetPlayerPosition()
local _, _, _, car = GetNearestDawnPatrolPlayer(px, py, pz, false)
local on = REVERSED and 1 or -1 -- a node further in the race

local function RaceWay(x, y)
    local ax, ay = GetClosestLineCenter(x, y, 0, 0)
    local bx, by = GetClosestLineCenter(x, y, 0, 4 * on)
    if not ax or not bx then return 0, 0 end
    local dx, dy = bx - ax, by - ay
    local length = math.sqrt(dx * dx + dy * dy)
    return dx / length, dy / length
end
local function Facing()
    local x, y = GetPlayerPosition()
    local fx, fy = GetPlayerDirection()
    local wx, wy = RaceWay(x, y)
    return (fx * wx + fy * wy) / math.sqrt(fx * fx + fy * fy)
end
local function Drive()
    px, py = GetPlayerPosition()
    local fx, fy = GetPlayerDirection()
    local cx, cy = GetClosestLineCenter(px, py, 0, 5 * on)
    local throttle, steering = 0.4, 0
    if cx then
        local err = math.atan2(cy - py, cx - px) - math.atan2(fy, fx)
        while err > math.pi do err = err - 2 * math.pi end
        while err < -math.pi do err = err + 2 * math.pi end
        throttle = math.max(0.4, math.min(1, 1 - math.abs(err)))
        steering = math.max(-1, math.min(1, -2 * err))
    end
    SetCarParams(car, throttle, steering)
end

for frame = 1, 600 do
    Drive()
    coroutine.yield()
end
before = Facing()
local x, y, z = GetPlayerPosition()
local wx, wy = RaceWay(x, y)
SetPosition(car, x + 15 * wy, y - 15 * wx, z + 1)
Spawn(car)
after = Facing()
local round = GetCurrentRound()
local frames = 0
while GetCurrentRound() == round and frames < 4500 do
    Drive()
    frames = frames + 1
    coroutine.yield()
end
later = Facing()
closed = tostring(GetCurrentRound() > round)
StopLevel()
DeleteLevel()
StopGlobalTimer()
finished = 'yes'
)";

class LuaRace : public OnAWorld<ScriptTest> {
  protected:
    void SetUp() override
    {
        kit_ = testsupport::WorldHarness::Kit::Bullet;
        descriptions_ = testsupport::WorldHarness::Descriptions::Real;
        OnAWorld::SetUp();
        std::filesystem::create_directories(world->Folder() / "data" / "scripts");
        std::ofstream(world->Folder() / "data" / "scripts" / "race.lua") << kRaceScript;
    }
    void TearDown() override
    {
        if (script) {
            script->SetDead();
            Context().kernel->RunFrame(); // the kernel lets go of the ended script
            script.reset();
        }
        OnAWorld::TearDown();
    }

    // Runs the frame loop on a stepped clock of 1/30 s (33, 33, 34 ms), which
    // the global timer publishes once the script starts it, until the script
    // sets finished, ends or the cap is reached; gives the frames run. The
    // script's errors are failures.
    int RunUntilFinished(int frameCap)
    {
        uint64_t clock = 1000;
        FrameLoop loop(*Context().kernel, Context().clocks, [&clock] { return clock; });
        int frame = 0;
        while (Global("finished") != "yes" && frame < frameCap && script->IsRunning()) {
            const uint32_t ms = frame % 3 == 2 ? 34 : 33;
            clock += ms;
            world->millis += ms;
            loop.Step();
            ++frame;
        }
        for (const std::string& line : Context().scriptLog)
            ADD_FAILURE() << line;
        return frame;
    }

    std::unique_ptr<CPScriptObject> script;
};

TEST_F(LuaRace, AScriptDrivesThreeLapsBesideTheComputerCarsAndEndsTheLevel)
{
    script = std::make_unique<CPScriptObject>(ProcessContext().objects, "jeep", std::vector<std::string>{},
                                              "data\\scripts\\race.lua", Context().commands, L);
    ASSERT_TRUE(script->HasCoroutine());
    ASSERT_TRUE(Context().kernel->AddTask(script.get()));

    const int frame = RunUntilFinished(6000); // 200 seconds: about 140 are needed
    ASSERT_EQ(Global("finished"), "yes") << "after " << frame << " frames";
    EXPECT_EQ(CurrentLevel(Context()), nullptr);

    const GameData& data = *Context().gameData;
    EXPECT_EQ(data.currentRound, 4);
    EXPECT_EQ(Global("round"), "4");
    ASSERT_GE(data.roundTimes.size(), 3u);
    std::string expected;
    for (int i = 0; i < 3; ++i) {
        const ScoreRecord split = script::SplitRaceTime(data.roundTimes[static_cast<size_t>(i)]);
        char text[32];
        std::snprintf(text, sizeof text, "%d:%02d.%02d ", split.minutes, split.seconds, split.hundredths);
        expected += text;
        EXPECT_GT(data.roundTimes[static_cast<size_t>(i)], 10.0f) << "round " << i + 1;
    }
    EXPECT_EQ(Global("splits"), expected);

    // The computer vehicles raced too.
    int32_t opponentProgress = 0;
    for (const auto& [key, record] : data.opponentRounds)
        opponentProgress += record.progress;
    EXPECT_GT(opponentProgress, 100);
}

class LuaReset : public LuaRace, public ::testing::WithParamInterface<std::tuple<const char*, bool>> {};

// Put back on the track in mid-race, the car faces the way the race runs,
// forward and reversed, and drives on to close its next lap.
TEST_P(LuaReset, ACarPutBackInMidRaceDrivesOnTheWayTheRaceRuns)
{
    const auto [level, reversed] = GetParam();
    std::string text = kResetScript;
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"LEVEL", level}, {"REVERSED", reversed ? "true" : "false"}})
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    std::ofstream(world->Folder() / "data" / "scripts" / "reset.lua") << text;
    script = std::make_unique<CPScriptObject>(ProcessContext().objects, "jeep", std::vector<std::string>{},
                                              "data\\scripts\\reset.lua", Context().commands, L);
    ASSERT_TRUE(script->HasCoroutine());
    ASSERT_TRUE(Context().kernel->AddTask(script.get()));
    const int frame = RunUntilFinished(6000);
    ASSERT_EQ(Global("finished"), "yes") << "after " << frame << " frames";
    EXPECT_GT(std::stod(Global("before")), 0.5) << "driving the race's way before";
    EXPECT_GT(std::stod(Global("after")), 0.9) << "put back facing the race";
    EXPECT_GT(std::stod(Global("later")), 0.5) << "still driving the race's way";
    EXPECT_EQ(Global("closed"), "true") << "the next lap closes";
}

INSTANTIATE_TEST_SUITE_P(Demo, LuaReset,
                         ::testing::Combine(::testing::Values("level1", "level2"), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, bool>>& p) {
                             return std::string(std::get<0>(p.param)) +
                                    (std::get<1>(p.param) ? "Reversed" : "Forward");
                         });

} // namespace
