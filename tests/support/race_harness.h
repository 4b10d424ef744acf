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
// HomeWatch sees the racing cars come home over the demo levels' start lines,
// as their generator stands the posts, from the cars' positions alone.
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

    explicit RaceHarness(const Setup& setup, WorldHarness::Kit kit = WorldHarness::Kit::Bullet)
        : world(kit, WorldHarness::Descriptions::Real), setup_(setup)
    {
        world.Context().gameData->transportCount = setup.transportCount;
        level = world.InitLevel(setup.level);
        loaded = world.loaded;
        timer_ = std::make_unique<GlobalTimerTask>(ProcessContext().objects, world.Context().clocks);
        world.Context().kernel->AddTask(timer_.get());
        loop_ = std::make_unique<FrameLoop>(*world.Context().kernel, world.Context().clocks,
                                            [this] { return clock_; });
        if (!loaded)
            return;

        // StartLevel, then what the race script sets before the lights go.
        level->Start();
        GameData& data = *world.Context().gameData;
        data.roundsNumber = setup.rounds;
        data.roundTime = setup.roundTime;
        level->Race().SetRaceStarted(true);
        data.levelStarted = setup.levelStarted ? 1 : 0;
        Collect();
    }

    ~RaceHarness()
    {
        End();
        // The kernel lets go of the timer before the timer goes.
        timer_->End();
        world.Context().kernel->RunFrame();
    }
    RaceHarness(const RaceHarness&) = delete;
    RaceHarness& operator=(const RaceHarness&) = delete;

    // The player car, then the five racing opponents (as many as there are).
    std::vector<CPPlayer*> RacingCars() const
    {
        std::vector<CPPlayer*> cars;
        if (!level)
            return cars;
        cars.push_back(level->GetPlayerCar().Get());
        for (size_t k = 0;
             k < level->GetOpponents().size() && k < static_cast<size_t>(CPLevel::kRacingOpponents); ++k)
            cars.push_back(level->GetOpponents()[k].Get());
        return cars;
    }

    // One frame: the autopilot's input, then the frame loop's step.
    void Frame()
    {
        if (CPPlayer* player = level ? level->GetPlayerCar().Get() : nullptr; player && setup_.autopilot)
            Autopilot(*player);
        const uint32_t ms = frame % 3 == 2 ? 34 : 33;
        clock_ += ms;
        world.millis += ms;
        ++frame;
        loop_->Step();
        Collect();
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

    // Drives the car along the track path as the computer drivers do.
    void Autopilot(CPPlayer& car)
    {
        if (level->Race().GetPathNodes().empty() || !world.Context().gameData->levelStarted)
            return;
        const CPCar* simulation = car.GetCar();
        const AIDriveInput input = AIDrive(car, level->Race().GetPathNodes().front(), autopilotNode_,
                                           level->IsReversed(), simulation ? simulation->speed : 0.0f);
        car.SetDriveInput(input.throttle, input.steering);
    }

    Setup setup_;
    std::unique_ptr<GlobalTimerTask> timer_;
    std::unique_ptr<FrameLoop> loop_;
    uint64_t clock_ = 1000;
    bool stopped_ = false;
    CPLine* autopilotNode_ = nullptr;
    std::vector<Entry> entries_;
};

// Where a car crosses the start line of a demo level, worked out from where
// its generator stands the posts: at y, from x = from to x = to (the posts
// and the 5 units the line reaches beyond each). Both races run up through
// it (anticlockwise), and every car starts below it.
struct StartLine {
    float y, from, to;
};
// Posts at (190, 0) and (210, 0).
inline constexpr StartLine kLevelOneLine{0.0f, 185.0f, 215.0f};
// Posts at (140, -120) and (160, -120).
inline constexpr StartLine kLevelTwoLine{-120.0f, 135.0f, 165.0f};

// Watches the racing cars go up over a start line; a car's first crossing
// starts its race and each further one closes a lap. Record runs after every
// frame.
class HomeWatch {
  public:
    HomeWatch(const RaceHarness& race, StartLine line) : race_(race), line_(line) { Record(); }

    void Record()
    {
        const std::vector<CPPlayer*> cars = race_.RacingCars();
        if (race_.frame == seenFrame_ || cars.empty())
            return;
        if (last_.size() != cars.size()) {
            last_.assign(cars.size(), Vector3(0, 0, 0));
            crossings_.assign(cars.size(), {});
        } else {
            for (size_t k = 0; k < cars.size(); ++k) {
                if (!cars[k])
                    continue;
                const Vector3 at = cars[k]->GetPositionRef();
                const Vector3 before = last_[k];
                if (before.y < line_.y && at.y >= line_.y && at.x >= line_.from && at.x <= line_.to)
                    crossings_[k].push_back({race_.frame, (line_.y - before.y) / (at.y - before.y)});
            }
        }
        for (size_t k = 0; k < cars.size(); ++k)
            if (cars[k])
                last_[k] = cars[k]->GetPositionRef();
        seenFrame_ = race_.frame;
    }

    // The frames in which the car (CPLevel::kPlayerPlaceId or its opponent
    // slot) crossed the line, in order.
    std::vector<int32_t> Frames(int32_t car) const
    {
        std::vector<int32_t> out;
        const size_t k = Index(car);
        if (k < crossings_.size())
            for (const Crossing& c : crossings_[k])
                out.push_back(c.frame);
        return out;
    }
    // The frame the car came home after `laps` laps; -1 when it has not.
    int32_t HomeFrame(int32_t car, int32_t laps) const
    {
        const std::vector<int32_t> frames = Frames(car);
        return frames.size() > static_cast<size_t>(laps) ? frames[static_cast<size_t>(laps)] : -1;
    }
    // When the car came home after `laps` laps, in frames from the start of
    // the race's first frame to the moment it reached the line (a part of
    // its frame); -1 when it has not.
    float HomeTime(int32_t car, int32_t laps) const
    {
        const size_t k = Index(car);
        if (k >= crossings_.size() || crossings_[k].size() <= static_cast<size_t>(laps))
            return -1.0f;
        const Crossing& c = crossings_[k][static_cast<size_t>(laps)];
        return static_cast<float>(c.frame - 1) + c.when;
    }
    // The cars home after `laps` laps, the earliest over the line first.
    std::vector<int32_t> Order(int32_t laps) const
    {
        std::vector<std::pair<Crossing, int32_t>> home;
        for (size_t k = 0; k < crossings_.size(); ++k)
            if (crossings_[k].size() > static_cast<size_t>(laps))
                home.push_back({crossings_[k][static_cast<size_t>(laps)],
                                k == 0 ? CPLevel::kPlayerPlaceId : static_cast<int32_t>(k) - 1});
        std::stable_sort(home.begin(), home.end(), [](const auto& a, const auto& b) {
            const Crossing& x = a.first;
            const Crossing& y = b.first;
            return x.frame != y.frame ? x.frame < y.frame : x.when < y.when;
        });
        std::vector<int32_t> out;
        for (const auto& h : home)
            out.push_back(h.second);
        return out;
    }

  private:
    struct Crossing {
        int32_t frame;
        float when; // how far through the frame
    };
    static size_t Index(int32_t car)
    {
        return car == CPLevel::kPlayerPlaceId ? 0 : static_cast<size_t>(car) + 1;
    }

    const RaceHarness& race_;
    StartLine line_;
    int32_t seenFrame_ = -1;
    std::vector<Vector3> last_;
    std::vector<std::vector<Crossing>> crossings_;
};

} // namespace testsupport
