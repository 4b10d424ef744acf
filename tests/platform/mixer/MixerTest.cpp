/*
 * Drives mixer::Mixer offline. Each fixture test opens a fresh mixer, adds buffers and sources,
 * renders frames as interleaved stereo, and measures them with the library's Rms,
 * DominantFrequency, Energy and Spectrum. The tests cover gain, pan, pitch, looping, cursor
 * behaviour under pause and stop, world sources with distance and cone attenuation, queued streams
 * with and without pre-roll, refusal of unplayable input and unknown ids, two mixers in one
 * process, and the pan and decibel mappings.
 */
#include "mixer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using mixer::Mixer;

constexpr int kRate = mixer::kRate;

// Writes frames × channels interleaved samples, with the same value on every channel. The phase
// advances by hz/rate per frame, so a buffer at half the rate holds the same tone in half the
// frames.
mixer::Pcm Sine(double hz, size_t frames, int rate = kRate, int channels = 1, double amplitude = 0.5)
{
    mixer::Pcm pcm{channels, rate, {}};
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            pcm.samples.push_back(
                static_cast<float>(amplitude * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    return pcm;
}

class MixerTest : public ::testing::Test {
  protected:
    // An ASSERT failing here ends the test before its body runs.
    void SetUp() override
    {
        std::string why;
        mix = Mixer::Open(&why);
        ASSERT_TRUE(mix) << why;
    }
    // A looping 441 Hz tone (100 cycles a second of the buffer) on a 2D source.
    mixer::SourceId Tone(double hz = 441, size_t frames = kRate)
    {
        const auto b = mix->AddBuffer(Sine(hz, frames));
        const auto s = mix->AddSource();
        mix->SetBuffer(s, b);
        mix->SetPan(s, 0);
        mix->SetLooping(s, true);
        return s;
    }
    std::vector<float> Render(size_t frames)
    {
        // Copied into an owned vector for the measuring helpers.
        const auto out = mix->Render(frames);
        return {out.begin(), out.end()};
    }
    // Channel ch of the 2-channel mix. By default it measures 8820 frames starting at frame 4410,
    // skipping the start of the render.
    static double Rms(const std::vector<float>& a, int ch, size_t from = 4410, size_t n = 8820)
    {
        return mixer::Rms(a, 2, ch, from, n);
    }
    std::unique_ptr<Mixer> mix;
};

TEST_F(MixerTest, GainScalesTheSignalAndZeroIsSilent)
{
    const auto s = Tone();
    mix->Play(s);
    const double full = Rms(Render(kRate / 2), 0);
    EXPECT_GT(full, 0.1);
    // For each attenuation, the RMS ratio to the full level must match the linear gain to within
    // 0.01.
    for (const double hundredths : {-437.0, -7000.0}) {
        mix->SetGain(s, mixer::GainFromHundredthsDb(hundredths));
        const double got = Rms(Render(kRate / 2), 0);
        EXPECT_NEAR(got / full, mixer::GainFromHundredthsDb(hundredths), 0.01) << hundredths;
    }
    // −437 hundredths is −4.37 dB: 10^(−4.37/20) ≈ 0.605.
    EXPECT_NEAR(mixer::GainFromHundredthsDb(-437), 0.605, 0.001);
    EXPECT_DOUBLE_EQ(mixer::GainFromHundredthsDb(0), 1.0);
    // Positive values give 1.0, so there is no gain above unity.
    EXPECT_DOUBLE_EQ(mixer::GainFromHundredthsDb(100), 1.0);
}

TEST_F(MixerTest, PanPutsTheEnergyOnOneSide)
{
    const auto s = Tone();
    mix->Play(s);
    const auto centre = Render(kRate / 4);
    // A centred source gives both channels the same RMS.
    EXPECT_NEAR(Rms(centre, 0, 0, kRate / 4), Rms(centre, 1, 0, kRate / 4), 1e-4);
    for (const double pan : {-1.0, 1.0}) {
        mix->SetPan(s, pan);
        const auto out = Render(kRate / 2);
        // A negative pan is loud on channel 0, the left.
        const int loud = pan < 0 ? 0 : 1;
        EXPECT_GT(Rms(out, loud), 0.1) << pan;
        // The quiet side must stay under 1% of the loud side.
        EXPECT_LT(Rms(out, 1 - loud), 0.01 * Rms(out, loud)) << pan;
    }
}

TEST_F(MixerTest, PitchMovesTheFrequency)
{
    const auto s = Tone(441);
    mix->Play(s);
    const auto plain = Render(kRate / 2);
    EXPECT_NEAR(mixer::DominantFrequency(plain, 2, 0, 4410, 16384, kRate), 441, 2);
    // Pitch 2 doubles 441 Hz to 882 Hz.
    mix->SetPitch(s, 2);
    const auto octave = Render(kRate / 2);
    EXPECT_NEAR(mixer::DominantFrequency(octave, 2, 0, 4410, 16384, kRate), 882, 3);
    // A buffer at half the rate sounds an octave down at pitch 1.
    const auto b = mix->AddBuffer(Sine(441, kRate / 2, kRate / 2));
    const auto low = mix->AddSource();
    mix->SetBuffer(low, b);
    mix->SetLooping(low, true);
    // s is stopped so only the low source is measured.
    mix->Stop(s);
    mix->Play(low);
    EXPECT_NEAR(mixer::DominantFrequency(Render(kRate / 2), 2, 0, 4410, 16384, kRate), 441, 2);
}

TEST_F(MixerTest, AOneShotEndsAtItsLengthAndALoopWraps)
{
    const auto s = Tone(441, kRate / 10); // 100 ms
    mix->SetLooping(s, false);
    mix->Play(s);
    const auto once = Render(kRate / 5);
    EXPECT_GT(Rms(once, 0, 0, 4000), 0.1);
    // Exactly zero once the 100 ms buffer has ended, because nothing else plays.
    EXPECT_EQ(Rms(once, 0, 4500, 4000), 0);
    EXPECT_FALSE(mix->Playing(s));
    mix->SetLooping(s, true);
    mix->Play(s);
    const auto looped = Render(kRate / 2);
    EXPECT_GT(Rms(looped, 0, 15000, 4000), 0.1);
    EXPECT_TRUE(mix->Playing(s));
    // A looping cursor wraps, so it stays inside the buffer's kRate/10 frames.
    EXPECT_LT(mix->Cursor(s), kRate / 10u);
}

TEST_F(MixerTest, StopSilencesAndRewindsPauseKeepsTheCursor)
{
    const auto s = Tone(441, kRate);
    mix->Play(s);
    Render(kRate / 10);
    mix->Pause(s);
    const uint64_t at = mix->Cursor(s);
    // After kRate/10 rendered frames, the cursor must be within 64 frames of that.
    EXPECT_NEAR(static_cast<double>(at), kRate / 10.0, 64);
    // While paused, the output is silent and the cursor does not move.
    EXPECT_EQ(Rms(Render(kRate / 10), 0, 0, kRate / 10), 0);
    EXPECT_EQ(mix->Cursor(s), at);
    mix->Stop(s);
    // Stop resets the cursor to 0.
    EXPECT_EQ(mix->Cursor(s), 0u);
    EXPECT_EQ(Rms(Render(kRate / 10), 0, 0, kRate / 10), 0);
    // The cursor can be set while the source is stopped.
    mix->SetCursor(s, 1000);
    EXPECT_EQ(mix->Cursor(s), 1000u);
}

TEST_F(MixerTest, AWorldSourceIsHeardWhereItIsAndFallsOffWithDistance)
{
    const auto b = mix->AddBuffer(Sine(441, kRate));
    const auto s = mix->AddSource();
    mix->SetBuffer(s, b);
    mix->SetLooping(s, true);
    mix->SetMode(s, mixer::SourceMode::World);
    // Gain is min/distance between the two distances and clamped outside them. At 4: 2/4 = 0.5. At
    // 16, clamped to 8: 2/8 = 0.25. At 1, inside the minimum: 1.
    mix->SetDistances(s, 2, 8);
    // Listener at the origin facing −z with +y up, so −x is to its left.
    mix->SetListener({0, 0, 0}, {}, {0, 0, -1}, {0, 1, 0});
    mix->Play(s);
    auto level = [&](mixer::Vec3 at) {
        mix->SetPosition(s, at);
        const auto out = Render(kRate / 4);
        return std::pair{Rms(out, 0, 2205, 8820), Rms(out, 1, 2205, 8820)};
    };
    const auto [l2, r2] = level({-2, 0, 0}); // to the left, at the minimum distance
    EXPECT_GT(l2, 10 * r2);
    const auto [l4, r4] = level({-4, 0, 0});
    EXPECT_NEAR(l4 / l2, 0.5, 0.02);                        // min / distance
    EXPECT_NEAR(level({-16, 0, 0}).first / l2, 0.25, 0.02); // clamped at the maximum
    EXPECT_NEAR(level({-1, 0, 0}).first / l2, 1.0, 0.02);   // no louder inside the minimum
    // The listener turned to face left (-x): the source is ahead.
    mix->SetListener({0, 0, 0}, {}, {-1, 0, 0}, {0, 1, 0});
    const auto [la, ra] = level({-2, 0, 0});
    // Straight ahead, both channels agree to within 1%.
    EXPECT_NEAR(la, ra, 0.01 * la);
    // Turned to face +z, the source at -x lies to its right.
    mix->SetListener({0, 0, 0}, {}, {0, 0, 1}, {0, 1, 0});
    const auto [lr, rr] = level({-2, 0, 0});
    EXPECT_GT(rr, 10 * lr);
}

TEST_F(MixerTest, AConeQuietensWhatIsBehindTheSource)
{
    const auto b = mix->AddBuffer(Sine(441, kRate));
    const auto s = mix->AddSource();
    mix->SetBuffer(s, b);
    mix->SetLooping(s, true);
    mix->SetMode(s, mixer::SourceMode::World);
    mix->SetPosition(s, {0, 0, -1});
    mix->Play(s);
    const double open = Rms(Render(kRate / 4), 0, 2205, 8820);
    // The cone points away, so the listener is behind the source and gets the 0.25 outside level.
    mix->SetCone(s, 30, 60, 0.25, {0, 0, -1}); // facing away from the listener
    const double behind = Rms(Render(kRate / 4), 0, 2205, 8820);
    EXPECT_NEAR(behind / open, 0.25, 0.02);
    mix->SetCone(s, 30, 60, 0.25, {0, 0, 1}); // facing it
    EXPECT_NEAR(Rms(Render(kRate / 4), 0, 2205, 8820) / open, 1.0, 0.02);
}

TEST_F(MixerTest, AStreamPlaysWhatIsQueuedWaitsWhenStarvedAndEnds)
{
    const auto s = mix->AddStream(1, kRate);
    const auto tone = Sine(441, kRate / 10);
    mix->QueueFrames(s, tone.samples);
    mix->SetPan(s, 0);
    mix->Play(s);
    // The queue counts the frames given, not yet played.
    EXPECT_EQ(mix->QueuedFrames(s), tone.Frames());
    const auto first = Render(kRate / 10);
    EXPECT_GT(Rms(first, 0, 0, 2048), 0.1);
    const auto starved = Render(kRate / 10);
    // Starved, it renders silence but still counts as playing.
    EXPECT_EQ(Rms(starved, 0, 2048, 2000), 0);
    EXPECT_TRUE(mix->Playing(s));
    mix->QueueFrames(s, tone.samples);
    // After EndStream, the source stops once the queue drains.
    mix->EndStream(s);
    const auto resumed = Render(kRate / 10);
    EXPECT_GT(Rms(resumed, 0, 0, 2048), 0.1);
    Render(kRate / 10);
    EXPECT_FALSE(mix->Playing(s));
    mix->ClearStream(s);
    EXPECT_EQ(mix->QueuedFrames(s), 0u);
}

TEST_F(MixerTest, AStreamWithAPrerollWaitsForIt)
{
    const auto s = mix->AddStream(1, kRate, 4096);
    mix->SetPan(s, 0);
    mix->Play(s);
    const auto tone = Sine(441, 3000);
    mix->QueueFrames(s, tone.samples);
    EXPECT_EQ(Rms(Render(1000), 0, 0, 1000), 0); // 2048 of 4096 frames in buffers
    mix->QueueFrames(s, tone.samples);
    // Six thousand queued frames now exceed the 4096-frame pre-roll, so playback starts.
    EXPECT_GT(Rms(Render(1000), 0, 0, 1000), 0.1);
    // Run dry, it waits for the pre-roll again, keeping what comes meanwhile.
    Render(6000);
    mix->QueueFrames(s, tone.samples);
    EXPECT_EQ(Rms(Render(1000), 0, 0, 1000), 0);
    EXPECT_EQ(mix->QueuedFrames(s), 3000u + 880u); // and the part piece left before
    mix->QueueFrames(s, tone.samples);
    EXPECT_GT(Rms(Render(1000), 0, 0, 1000), 0.1);
}

TEST_F(MixerTest, RefusesWhatItCannotPlay)
{
    // Zero means refused: 3, 5 and 9 channels and an empty buffer are refused, while 4 and 8
    // channels are accepted.
    EXPECT_EQ(mix->AddBuffer(Sine(441, 100, kRate, 3)), 0u);
    EXPECT_EQ(mix->AddBuffer(Sine(441, 100, kRate, 5)), 0u);
    EXPECT_EQ(mix->AddBuffer(Sine(441, 100, kRate, 9)), 0u);
    EXPECT_NE(mix->AddBuffer(Sine(441, 100, kRate, 4)), 0u);
    EXPECT_NE(mix->AddBuffer(Sine(441, 100, kRate, 8)), 0u);
    EXPECT_EQ(mix->AddBuffer(mixer::Pcm{1, kRate, {}}), 0u);
    // A stream with 0 channels or a rate of 0 is refused.
    EXPECT_EQ(mix->AddStream(0, kRate), 0u);
    EXPECT_EQ(mix->AddStream(1, 0), 0u);
    // Unknown numbers are ignored.
    mix->Play(12345);
    mix->SetGain(12345, 1);
    EXPECT_FALSE(mix->Playing(12345));
    // 10 stereo frames come out as 20 floats, and FramesRendered counts frames.
    EXPECT_EQ(mix->Render(10).size(), 20u);
    EXPECT_EQ(mix->FramesRendered(), 10u);
}

// Two mixers in one process keep to their own sources, whichever was used
// last, and one going leaves the other's alone.
TEST(MixerTwo, EachKeepsItsOwnSources)
{
    std::string why;
    auto a = Mixer::Open(&why), b = Mixer::Open(&why);
    ASSERT_TRUE(a && b) << why;
    for (const auto& [m, hz] : {std::pair{a.get(), 441.0}, std::pair{b.get(), 882.0}}) {
        const auto s = m->AddSource();
        m->SetBuffer(s, m->AddBuffer(Sine(hz, kRate)));
        m->SetLooping(s, true);
        m->Play(s);
    }
    const auto outA = a->Render(8192);
    EXPECT_NEAR(mixer::DominantFrequency({outA.begin(), outA.end()}, 2, 0, 0, 8192, kRate), 441, 3);
    const auto outB = b->Render(8192);
    EXPECT_NEAR(mixer::DominantFrequency({outB.begin(), outB.end()}, 2, 0, 0, 8192, kRate), 882, 3);
    // Destroying a must leave b's source playing 882 Hz.
    a.reset();
    const auto after = b->Render(8192);
    EXPECT_NEAR(mixer::DominantFrequency({after.begin(), after.end()}, 2, 0, 0, 8192, kRate), 882, 3);
}

TEST(MixerMeasure, FindsTheToneAndTheEnergy)
{
    const auto pcm = Sine(1000, 8192, kRate, 2, 1.0);
    EXPECT_NEAR(mixer::DominantFrequency(pcm.samples, 2, 1, 0, 8192, kRate), 1000, 1);
    // The mean square of a unit sine is 0.5. Channel 2, which does not exist, and a start at 9000,
    // past the 8192 frames, both give 0.
    EXPECT_NEAR(mixer::Energy(pcm.samples, 2, 0, 0, 8192), 0.5, 0.01);
    EXPECT_EQ(mixer::Energy(pcm.samples, 2, 2, 0, 8192), 0);
    EXPECT_EQ(mixer::Energy(pcm.samples, 2, 0, 9000, 10), 0);
    const std::vector<float> silence(2048, 0.0f);
    // Silence has no dominant frequency and gives 0.
    EXPECT_EQ(mixer::DominantFrequency(silence, 2, 0, 0, 1024, kRate), 0);
    const auto spectrum = mixer::Spectrum(pcm.samples, 2, 0, 4410);
    // 4410 frames give 4410/2 + 1 = 2206 bins. The 1000 Hz peak at bin 100 means the bins are 10
    // Hz apart.
    ASSERT_EQ(spectrum.size(), 2206u);
    EXPECT_EQ(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin(), 100);
}

TEST(MixerMapping, PanPositionsAndHundredthsOfADecibel)
{
    // −1 maps to the far left (x = −1), 0 to straight ahead (z = −1), and 2 is clamped to x = 1.
    EXPECT_FLOAT_EQ(mixer::PanPosition(-1).x, -1);
    EXPECT_FLOAT_EQ(mixer::PanPosition(0).z, -1);
    EXPECT_FLOAT_EQ(mixer::PanPosition(2).x, 1);
    EXPECT_DOUBLE_EQ(mixer::PanFromHundredthsDb(0), 0);
    // ±10000 hundredths of a dB map to the full pan of ±1.
    EXPECT_NEAR(mixer::PanFromHundredthsDb(-10000), -1, 1e-4);
    EXPECT_NEAR(mixer::PanFromHundredthsDb(10000), 1, 1e-4);
    // Negates z only.
    EXPECT_FLOAT_EQ(mixer::LeftHanded({1, 2, 3}).z, -3);
}

} // namespace
