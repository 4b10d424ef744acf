#pragma once
// A headless race of a demo level, run as the game runs one: the level is
// loaded as the script function InitLevel loads it, started as StartLevel
// starts it, given its rounds, round time and the race-started and
// level-started flags as the race scripts set them, then run frame by frame
// by the engine's frame loop on a stepped clock of 1/30 s (33, 33, 34 ms)
// with the global timer task. Before each frame, once the level has started,
// a test autopilot drives the player car along the track path as the
// computer drivers do, through CPPlayer::SetDriveInput, as the script
// function SetCarParams does. Every command the recording script
// objects receive is logged with its frame. The race ends with StopLevel's
// and DeleteLevel's calls.
//
// Beside the level's own lap tracking the harness watches every racing car
// come home over the start line (from the cars' positions alone), so that a
// test can compare the places the level gives with the order the cars really
// came home in: over the line between the posts (within 5 units of them),
// two cars in one frame in the order their positions cross it.
#include "world_harness.h"

#include "PAITask.h"
#include "PCar.h"
#include "PKernel.h"
#include "PPlayer.h"
#include "PSpline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class RaceHarness {
public:
    struct Setup {
        std::string level = "level1";
        int32_t rounds = 3;
        float roundTime = 120.0f;
        int32_t transportCount = 0;
        bool levelStarted = true;
        bool autopilot = true; // false: the player's car stays on the grid
    };

    // A finish line crossing seen from the positions: the car (10 for the
    // player, else its opponent slot) and the frame.
    struct Crossing {
        int32_t car;
        int32_t frame;
    };

    explicit RaceHarness(const Setup& setup, WorldHarness::Kit kit = WorldHarness::Kit::Bullet)
        : world(kit, WorldHarness::Descriptions::Real), setup_(setup)
    {
        GetGameData()->transportCount = setup.transportCount;
        level = world.InitLevel(setup.level);
        loaded = world.loaded;
        timer_ = std::make_unique<GlobalTimerTask>();
        GetKernel()->AddTask(timer_.get());
        loop_ = std::make_unique<CPFrameLoop>(*GetKernel(), [this] { return clock_; });
        if (!loaded)
            return;

        // StartLevel, then what the race script sets before the lights go.
        level->Start();
        GameData& data = *GetGameData();
        data.roundsNumber = setup.rounds;
        data.roundTime = setup.roundTime;
        level->raceStarted = true;
        data.levelStarted = setup.levelStarted ? 1 : 0;
        Collect();

        for (CPPlayer* car : RacingCars())
            lineAlong_.push_back(car ? Along(car->GetPositionRef()) : 0.0f);
    }

    ~RaceHarness()
    {
        End();
        // The kernel lets go of the timer before the timer goes.
        timer_->End();
        GetKernel()->RunFrame();
    }
    RaceHarness(const RaceHarness&) = delete;
    RaceHarness& operator=(const RaceHarness&) = delete;

    // The player car, then the five racing opponents (as many as there are).
    std::vector<CPPlayer*> RacingCars() const
    {
        std::vector<CPPlayer*> cars;
        if (!level)
            return cars;
        cars.push_back(level->playerCar.Get());
        for (size_t k = 0; k < level->opponents.size() && k < static_cast<size_t>(CPLevel::kRacingOpponents); ++k)
            cars.push_back(level->opponents[k].Get());
        return cars;
    }

    // One frame: the autopilot's input, then the frame loop's step.
    void Frame()
    {
        if (CPPlayer* player = level ? level->playerCar.Get() : nullptr; player && setup_.autopilot)
            Autopilot(*player);
        const uint32_t ms = frame % 3 == 2 ? 34 : 33;
        clock_ += ms;
        world.millis += ms;
        ++frame;
        loop_->Step();
        Collect();
        WatchFinishLine();
    }

    // Frames until the condition holds or the cap is reached; true when it
    // held.
    bool RunUntil(const std::function<bool()>& done, int32_t cap)
    {
        for (int32_t i = 0; i < cap; ++i) {
            if (done())
                return true;
            Frame();
        }
        return done();
    }

    void RunFrames(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            Frame();
    }

    // StopLevel's and DeleteLevel's calls; then one frame so the kernel lets
    // go of the tasks that ended.
    void Stop()
    {
        if (level && !stopped_) {
            level->Stop();
            stopped_ = true;
            loop_->Step();
            Collect();
        }
    }
    void End()
    {
        Stop();
        world.DeleteLevel();
        level = nullptr;
    }

    // The commands received in a frame, "frame target command params".
    std::vector<std::string> log;
    // The commands one target received, "command params", in order.
    std::vector<std::string> Commands(const std::string& target) const
    {
        std::vector<std::string> out;
        for (const Entry& e : entries_)
            if (e.target == target)
                out.push_back(e.text);
        return out;
    }
    // The first frame a target received the command text, -1 when never.
    int32_t FrameOf(const std::string& target, const std::string& text) const
    {
        for (const Entry& e : entries_)
            if (e.target == target && e.text == text)
                return e.frame;
        return -1;
    }

    // Forward crossings of the start line, in the order seen.
    std::vector<Crossing> crossings;
    // The cars in the order they completed `laps` laps by the start line.
    std::vector<int32_t> FinishOrder(int32_t laps) const
    {
        // Every car starts behind the line: its first crossing starts the
        // race, each further one closes a lap.
        std::vector<int32_t> counts(lineAlong_.size(), 0), order;
        for (const Crossing& c : crossings) {
            const size_t slot = c.car == CPLevel::kPlayerPlaceId ? 0 : static_cast<size_t>(c.car) + 1;
            if (++counts[slot] == laps + 1)
                order.push_back(c.car);
        }
        return order;
    }

    WorldHarness world;
    CPLevel* level = nullptr;
    bool loaded = false;
    int32_t frame = 0;

private:
    struct Entry {
        int32_t frame;
        std::string target;
        std::string text;
    };

    void Collect()
    {
        for (const char* target : {"game_interface", "gamemenu", "jeep", "main", "level"})
            for (std::string& text : world.Received(target)) {
                log.push_back(std::to_string(frame) + " " + target + " " + text);
                entries_.push_back({frame, target, std::move(text)});
            }
    }

    // Along the track at the start line: positive past the line.
    float Along(const Vector3& at) const
    {
        const Vector3 d = level->startLineDirection;
        // The line runs from the right post to the left one; the track
        // crosses it turning that direction a quarter to the right.
        const Vector3 forward(d.y, -d.x, 0.0f);
        const Vector3 v = at - level->startPoint;
        return v.x * forward.x + v.y * forward.y;
    }
    float Across(const Vector3& at) const
    {
        const Vector3 d = level->startLineDirection;
        const float length = std::sqrt(d.x * d.x + d.y * d.y);
        const Vector3 v = at - level->startPoint;
        return length > 0 ? std::fabs(v.x * d.x + v.y * d.y) / length : 0.0f;
    }

    void WatchFinishLine()
    {
        if (!level)
            return;
        const std::vector<CPPlayer*> cars = RacingCars();
        const float halfWidth = std::sqrt(Vec3Dot(level->startLineDirection, level->startLineDirection)) * 0.5f;
        std::vector<std::pair<float, int32_t>> now; // how far through the frame, car
        for (size_t k = 0; k < cars.size() && k < lineAlong_.size(); ++k) {
            if (!cars[k])
                continue;
            const Vector3 at = cars[k]->GetPositionRef();
            const float along = Along(at);
            if (lineAlong_[k] < 0.0f && along >= 0.0f && Across(at) <= halfWidth + 5.0f)
                now.emplace_back(lineAlong_[k] / (lineAlong_[k] - along),
                                 k == 0 ? CPLevel::kPlayerPlaceId : static_cast<int32_t>(k) - 1);
            lineAlong_[k] = along;
        }
        std::stable_sort(now.begin(), now.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [when, car] : now)
            crossings.push_back({car, frame});
    }

    // Drives the car along the track path as the computer drivers do.
    void Autopilot(CPPlayer& car)
    {
        if (level->pathNodes.empty() || !GetGameData()->levelStarted)
            return;
        const CPCar* simulation = car.GetCar();
        const AIDriveInput input = AIDrive(car, level->pathNodes.front(), autopilotNode_, level->reversed,
                                           simulation ? simulation->speed : 0.0f);
        car.SetDriveInput(input.throttle, input.steering);
    }


    Setup setup_;
    std::unique_ptr<GlobalTimerTask> timer_;
    std::unique_ptr<CPFrameLoop> loop_;
    uint64_t clock_ = 1000;
    bool stopped_ = false;
    CPLine* autopilotNode_ = nullptr;
    std::vector<Entry> entries_;
    std::vector<float> lineAlong_; // along the track from the start line, per racing car
};

} // namespace testsupport
