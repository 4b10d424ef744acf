// A lap of a demo circuit heard through the audio stand-in's mix: the
// followed car's engine stream, measured in the recording, sounds the pitch
// its frequency slides give it, and that pitch rises and falls with the
// car's speed.
#include "audio_effects.h"
#include "bass_standin.h"
#include "car_models.h"
#include "car_sounds.h"
#include "demo_data.h"
#include "mixer.h"
#include "pak_api.h"
#include "race_api.h"
#include "race_step.h"
#include "race_world.h"
#include "track_loading.h"

#include <algorithm>
#include <cmath>

using namespace engine;

namespace listening {

constexpr double kFramesPerSecond = 30;
constexpr int kFrames = 1200;     // a lap and the countdown
constexpr int kWindowFrames = 15; // half a second of race per measure
constexpr double kEngineHz = 48;  // the demo engine's fundamental at its own rate
constexpr double kEngineRate = 22050;

struct Measure {
    double speed = 0;     // mean over the window
    double frequency = 0; // the stream's frequency attribute at the window's middle
    double heard = 0;     // the strongest frequency below 400 Hz in the mix
};

// The strongest frequency between 20 and 400 Hz (the engine's fundamental
// moves there) of the mix's frames [from, from + n).
double Heard(const std::vector<float>& mix, size_t from, size_t n)
{
    const auto mag = mixer::Spectrum(mix, 2, from, n);
    const double bin = static_cast<double>(mixer::kRate) / static_cast<double>(n);
    size_t best = 0;
    for (size_t k = static_cast<size_t>(20 / bin); k < static_cast<size_t>(400 / bin) && k < mag.size(); ++k)
        if (best == 0 || mag[k] > mag[best])
            best = k;
    return static_cast<double>(best) * bin;
}

std::vector<Measure> RaceALap()
{
    bass_standin::Reset();
    std::string why;
    EXPECT_TRUE(bass_standin::StartMix("", true, &why)) << why;
    Engine e{EngineOptions{racetest::demoFolder()}};
    api::audioInit(e);
    api::soundSetVolume(e, 0.8);
    api::xorCryptPassword(e, racetest::kDemoPassword);
    api::loadModel(e);
    api::setTrackName(e, 0, 0, 0, 0); // paris, no traffic
    api::setTrackLaps(e, 1);
    api::setCarFollow(e, 0);
    api::setCarPosition(e, 0, 0);
    EXPECT_EQ(api::loadRaceTrack(e), 1);
    api::setStarted(e);
    const RaceWorld& w = e.state<RaceWorld>();
    std::vector<double> speeds, frequencies;
    long ms = 0;
    for (int frame = 1; frame <= kFrames; ++frame) {
        // Full throttle towards the gate four ahead.
        const LapCounter& c = *w.followedCounter;
        const PathNode* gate = c.nextNode;
        for (int i = 0; i < 4 && !gate->next.empty(); ++i)
            gate = gate->next.front();
        const Vec2 to = normalised(gate->midpoint - c.car->centre());
        const Vec2 h = c.car->heading;
        api::setCarTurn(e, std::clamp(3 * dot(to, Vec2{h.y, -h.x}), -1.0, 1.0));
        api::setCarAccel(e, 1);
        api::step(e);
        api::updateSounds(e);
        speeds.push_back(api::getCarSpeed(e));
        frequencies.push_back(bass_standin::Channel(c.car->engineStream)->frequency);
        const long due = static_cast<long>(frame * 1000 / kFramesPerSecond);
        bass_standin::Advance(static_cast<uint32_t>(due - ms));
        ms = due;
    }
    const auto mix = bass_standin::MixedAudio();
    std::vector<Measure> out;
    const size_t perFrame = static_cast<size_t>(mixer::kRate / kFramesPerSecond);
    for (int f = 0; f + kWindowFrames <= kFrames; f += kWindowFrames) {
        Measure m;
        for (int i = f; i < f + kWindowFrames; ++i)
            m.speed += speeds[static_cast<size_t>(i)] / kWindowFrames;
        // The middle third of the window: the attribute slid there 40 ms before.
        m.frequency = frequencies[static_cast<size_t>(f + kWindowFrames / 2)];
        m.heard = Heard(mix, static_cast<size_t>(f + kWindowFrames / 3) * perFrame, 8192);
        out.push_back(m);
    }
    bass_standin::Reset();
    return out;
}

} // namespace listening

TEST(RaceListening, TheEnginePitchRisesAndFallsWithTheSpeedOverALap)
{
    using namespace listening;
    const auto measures = RaceALap();
    ASSERT_GT(measures.size(), 60u);
    int matched = 0, idle = 0, driving = 0, slowing = 0;
    bool drove = false;
    for (const Measure& m : measures) {
        const double expected = kEngineHz * m.frequency / kEngineRate;
        // Within a bin and a half of the 8192-frame transform (8 Hz).
        if (std::abs(m.heard - expected) <= 8)
            ++matched;
        // At rest the engine idles at its own pitch; driving, the gears keep
        // it between about two and three times that; slowing down after the
        // lap, it falls back.
        if (m.speed < 1 && !drove) {
            ++idle;
            EXPECT_NEAR(m.heard, kEngineHz, 3);
        } else if (m.speed > 50) {
            drove = true;
            ++driving;
            EXPECT_GT(m.heard, 110) << m.speed;
        } else if (drove && m.speed < 10) {
            ++slowing;
            EXPECT_LT(m.heard, 100) << m.speed;
        }
    }
    // The engine is what is heard, at the pitch its slides say.
    EXPECT_GT(matched, static_cast<int>(measures.size() * 9 / 10)) << matched << " of " << measures.size();
    EXPECT_GT(idle, 4);
    EXPECT_GT(driving, 40);
    EXPECT_GT(slowing, 0);
}
