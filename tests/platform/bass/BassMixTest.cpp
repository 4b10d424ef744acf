// What the stand-in plays, mixed and measured: each attribute and state
// changes the recording as a listener would hear it.
#include "bad_sounds.h"
#include "bass_audio.h"
#include "bass_standin.h"
#include "mixer.h"
#include "wavgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace bs = bass_standin;

namespace {

// 44.1 kHz mono 16-bit PCM, the format of every tone PlayTone builds.
constexpr wavgen::Format kMono{44100, 1, 16, wavgen::Encoding::Pcm};
// 44100 / 1000 is 44.1, truncated to 44, so a window drifts early by 0.1 frame per millisecond: at
// 1000 ms it reads from frame 44000, not 44100, about 2 ms early. This is why the test windows sit
// a few milliseconds inside each change.
constexpr size_t kPerMs = 44; // frames of the mix per millisecond, near enough for windows

// Each test starts from a reset with a device at 44100 Hz and a recording running, so bs::Advance
// fills the mix that Rms and Pitch read. TearDown resets again so no channel reaches the next
// test.
class BassMixTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        bs::Reset();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        std::string why;
        // On failure the reason lands in why and is printed with the assert.
        ASSERT_TRUE(bs::StartMix("", true, &why)) << why;
    }
    void TearDown() override { bs::Reset(); }

    // A channel of a 441 Hz tone ms long, playing.
    HCHANNEL PlayTone(uint32_t ms = 1000, uint32_t flags = 0, double hz = 441)
    {
        // Each WAV is held by unique_ptr until the test ends, so its bytes keep their address when
        // later pushes grow files_.
        files_.push_back(std::make_unique<std::vector<uint8_t>>(wavgen::Tone(kMono, hz, ms)));
        const auto& f = *files_.back();
        // In BASS's signature the leading 1 loads from memory at offset 0, and 4 allows up to four
        // simultaneous playbacks of the sample.
        const HSAMPLE s = BASS_SampleLoad(1, f.data(), 0, static_cast<uint32_t>(f.size()), 4, flags);
        const HCHANNEL c = BASS_SampleGetChannel(s, 0);
        // A restart flag of 1 plays from the start.
        EXPECT_TRUE(BASS_ChannelPlay(c, 1));
        return c;
    }
    // Root mean square of one side of the mix over [from_ms, to_ms).
    static double Rms(int side, uint32_t from_ms, uint32_t to_ms)
    {
        // The mix is stereo interleaved, with side 0 left and 1 right. from_ms 10 and to_ms 100
        // read 3960 frames starting at frame 440.
        const auto mix = bs::MixedAudio();
        // to_ms must not be below from_ms, or the unsigned length wraps.
        return mixer::Rms(mix, 2, side, from_ms * kPerMs, (to_ms - from_ms) * kPerMs);
    }
    static double Pitch(uint32_t from_ms, uint32_t to_ms)
    {
        const auto mix = bs::MixedAudio();
        return mixer::DominantFrequency(mix, 2, 0, from_ms * kPerMs, (to_ms - from_ms) * kPerMs,
                                        mixer::kRate);
    }
    std::vector<std::unique_ptr<std::vector<uint8_t>>> files_;
};

TEST_F(BassMixTest, VolumeScalesTheChannel)
{
    const HCHANNEL c = PlayTone();
    bs::Advance(100);
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, kBassAttribVolume, 0.25f));
    bs::Advance(100);
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, kBassAttribVolume, 0));
    bs::Advance(100);
    // Each window starts 10 ms after the change it measures, clear of the boundary.
    const double full = Rms(0, 10, 100);
    EXPECT_GT(full, 0.1);
    // RMS scales linearly with amplitude, so a volume of 0.25 gives a quarter of the full reading.
    EXPECT_NEAR(Rms(0, 110, 200) / full, 0.25, 0.01);
    EXPECT_EQ(Rms(0, 210, 300), 0);
}

TEST_F(BassMixTest, PanPutsTheChannelOnItsSide)
{
    const HCHANNEL c = PlayTone();
    // A pan of -1 puts all of the tone on the left. The second window, after a pan of 1, must show
    // the mirror image.
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, kBassAttribPan, -1));
    bs::Advance(100);
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, kBassAttribPan, 1));
    bs::Advance(100);
    EXPECT_GT(Rms(0, 10, 100), 0.1);
    EXPECT_LT(Rms(1, 10, 100), 0.01 * Rms(0, 10, 100));
    EXPECT_GT(Rms(1, 110, 200), 0.1);
    EXPECT_LT(Rms(0, 110, 200), 0.01 * Rms(1, 110, 200));
}

TEST_F(BassMixTest, FrequencyMovesThePitch)
{
    const HCHANNEL c = PlayTone();
    bs::Advance(200);
    // 88200 is twice the tone's 44100 Hz rate, so it plays twice as fast and 441 Hz becomes 882
    // Hz.
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, kBassAttribFrequency, 88200));
    bs::Advance(200);
    EXPECT_NEAR(Pitch(0, 200), 441, 3);
    EXPECT_NEAR(Pitch(200, 400), 882, 4);
    // Twice as fast, the second of audio is done at 200 + 400 ms.
    bs::Advance(500);
    EXPECT_EQ(BASS_ChannelIsActive(c), kBassStopped);
    // The tone ends at 600 ms, so it sounds up to 590 and is silent from 610 on.
    EXPECT_GT(Rms(0, 550, 590), 0.1);
    EXPECT_EQ(Rms(0, 610, 900), 0);
}

TEST_F(BassMixTest, AOneShotEndsAndALoopWraps)
{
    PlayTone(100);
    // The one-shot stays centred, while the 882 Hz loop is panned fully right, so the left side
    // carries only the one-shot.
    const HCHANNEL looped = PlayTone(100, kBassLoop, 882);
    ASSERT_TRUE(BASS_ChannelSetAttribute(looped, kBassAttribPan, 1));
    bs::Advance(300);
    EXPECT_GT(Rms(0, 10, 90), 0.1);
    EXPECT_LT(Rms(0, 120, 300), 0.01); // the one-shot (left) ended
    EXPECT_GT(Rms(1, 120, 300), 0.1);  // the loop (right) plays on
    EXPECT_EQ(BASS_ChannelIsActive(looped), kBassPlaying);
}

TEST_F(BassMixTest, StoppedAndPausedChannelsAreSilentAndPlayResumes)
{
    const HCHANNEL c = PlayTone();
    // The sample handle comes from the channel's record, so BASS_SampleStop stops the sample's
    // channels, this one included.
    const HSAMPLE s = bs::Channel(c)->sample;
    bs::Advance(100);
    ASSERT_TRUE(BASS_SampleStop(s));
    bs::Advance(100);
    // A restart flag of 0 resumes the stopped channel instead of rewinding it. The third window
    // must then carry the tone again.
    ASSERT_TRUE(BASS_ChannelPlay(c, 0));
    bs::Advance(100);
    ASSERT_TRUE(BASS_ChannelPause(c));
    bs::Advance(100);
    EXPECT_GT(Rms(0, 10, 100), 0.1);
    EXPECT_EQ(Rms(0, 105, 200), 0);
    EXPECT_GT(Rms(0, 210, 300), 0.1);
    EXPECT_EQ(Rms(0, 305, 400), 0);
}

TEST_F(BassMixTest, ASlideReachesItsTargetInFortyMilliseconds)
{
    const HCHANNEL c = PlayTone();
    ASSERT_TRUE(BASS_ChannelSetAttribute(c, kBassAttribVolume, 0));
    bs::Advance(20);
    // The slide runs from 20 ms to 60 ms.
    ASSERT_TRUE(BASS_ChannelSlideAttribute(c, kBassAttribVolume, 1, 40));
    bs::Advance(100);
    const double full = Rms(0, 70, 120);
    ASSERT_GT(full, 0.1);
    // Rising through the 40 ms: a quarter of the way, three quarters, there.
    const double early = Rms(0, 25, 35) / full, late = Rms(0, 45, 55) / full;
    EXPECT_GT(early, 0.1);
    EXPECT_LT(early, 0.45);
    EXPECT_GT(late, 0.55);
    EXPECT_LT(late, 0.9);
    // Window from 62 to 72 ms starts after the slide ends at 60 ms, so the level must equal the
    // full reading.
    EXPECT_NEAR(Rms(0, 62, 72) / full, 1, 0.02);
}

// A file read through procedures: the WAV walk's bytes, or libsndfile's
// frames of a compressed file.
struct ProcFile {
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    static void Close(void*) {}
    static uint64_t Length(void* u) { return static_cast<ProcFile*>(u)->bytes.size(); }
    static uint32_t Read(void* dst, uint32_t n, void* u)
    {
        auto* f = static_cast<ProcFile*>(u);
        // The read is clamped to the bytes left, so at the end it returns 0. This relies on pos
        // never exceeding the size, which Seek keeps by refusing targets past the end; seeking to
        // exactly the end is allowed.
        const uint64_t got = std::min<uint64_t>(n, f->bytes.size() - f->pos);
        std::memcpy(dst, f->bytes.data() + f->pos, got);
        f->pos += got;
        return static_cast<uint32_t>(got);
    }
    static BassBool Seek(uint64_t to, void* u)
    {
        auto* f = static_cast<ProcFile*>(u);
        if (to > f->bytes.size())
            return 0;
        f->pos = to;
        return 1;
    }
};
constexpr BassFileProcs kProcs{ProcFile::Close, ProcFile::Length, ProcFile::Read, ProcFile::Seek};

mixer::Pcm TonePcm(double hz, size_t frames, int rate)
{
    // 22050 frames at 22050 Hz make one second of a sine at amplitude 0.5.
    mixer::Pcm pcm{1, rate, {}};
    for (size_t i = 0; i < frames; ++i)
        pcm.samples.push_back(
            static_cast<float>(0.5 * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate)));
    return pcm;
}

TEST_F(BassMixTest, FileStreamsPlayWhatTheirProceduresDeliver)
{
    std::string why;
    const auto flac = mixer::EncodeMemory(TonePcm(660, 22050, 22050), mixer::FileKind::Flac, &why);
    const auto ogg = mixer::EncodeMemory(TonePcm(660, 22050, 22050), mixer::FileKind::OggVorbis, &why);
    ASSERT_TRUE(flac && ogg) << why;
    // Each of the WAV, FLAC and Ogg Vorbis encodings of the same second gets a fresh reset, device
    // and recording, so every window below counts from 0.
    for (const auto& bytes : {wavgen::Tone({22050, 1, 16, wavgen::Encoding::Pcm}, 660, 1000), *flac, *ogg}) {
        bs::Reset();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        ASSERT_TRUE(bs::StartMix("", true, &why)) << why;
        // file lives in the loop body, and the stream reading it is freed at the bottom before
        // file goes out of scope.
        ProcFile file{bytes};
        const HSTREAM h = BASS_StreamCreateFileUser(kBassFileNoBuffer, 0, &kProcs, &file);
        ASSERT_NE(h, 0u);
        // The check holds when length is 22050 times a whole per-frame size: 88200 / (88200 /
        // 22050) = 88200 / 4 = 22050.
        EXPECT_EQ(bs::Channel(h)->length / (bs::Channel(h)->length / 22050), 22050u);
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        bs::Advance(1500);
        EXPECT_EQ(BASS_ChannelIsActive(h), kBassStopped);
        // A second of a tone, after the stream's pre-roll, then silence.
        EXPECT_NEAR(Pitch(300, 700), 660, 3);
        EXPECT_GT(Rms(0, 300, 700), 0.1);
        EXPECT_EQ(Rms(0, 1350, 1500), 0);
        // Played again from its start, as the music player does at its end.
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        bs::Advance(1500);
        // 1800 to 2200 ms is 300 to 700 ms after the replay at 1500 ms, the same window as the
        // first play.
        EXPECT_GT(Rms(0, 1800, 2200), 0.1);
        EXPECT_NEAR(Pitch(1800, 2200), 660, 3);
        BASS_StreamFree(h);
    }
}

// Without a recording, a compressed file stream plays on the clock as a WAV
// one does: its decoded frames are its audio.
TEST(BassDecodedStream, PlaysToItsEndWithoutARecording)
{
    bs::Reset();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    std::string why;
    const auto flac = mixer::EncodeMemory(TonePcm(660, 22050, 22050), mixer::FileKind::Flac, &why);
    ASSERT_TRUE(flac) << why;
    ProcFile file{*flac};
    const HSTREAM h = BASS_StreamCreateFileUser(kBassFileNoBuffer, 0, &kProcs, &file);
    ASSERT_NE(h, 0u);
    // One second is 22050 decoded frames of four bytes each.
    EXPECT_EQ(bs::Channel(h)->length, 22050u * 4);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    bs::Advance(500);
    // After 500 ms of the 1000 ms stream, the position is half the length.
    EXPECT_EQ(bs::Channel(h)->position, 11025u * 4);
    bs::Advance(600);
    // After 1100 ms the stream has run out, and its position stops at its length.
    EXPECT_TRUE(bs::Channel(h)->ended);
    EXPECT_EQ(bs::Channel(h)->position, 22050u * 4);
    // No recording was started, so the stream played on the clock alone.
    EXPECT_FALSE(bs::Mixing());
    BASS_StreamFree(h);
    bs::Reset();
}

TEST_F(BassMixTest, BadSoundsAreRefusedAndNamedOnce)
{
    const auto cases = testsupport::BadSoundFiles();
    size_t named = 0;
    for (const auto& c : cases) {
        // Each bad file is loaded twice, yet the refused list must grow by one per file.
        for (int twice = 0; twice < 2; ++twice) {
            const HSAMPLE s =
                BASS_SampleLoad(1, c.file.data(), 0, static_cast<uint32_t>(c.file.size()), 1, 0);
            // Refused outright, or kept for the record but silent in the mix.
            if (s != 0) {
                BASS_ChannelPlay(BASS_SampleGetChannel(s, 0), 1);
                BASS_SampleFree(s);
            }
        }
        const auto refused = bs::RefusedSounds();
        ASSERT_EQ(refused.size(), ++named) << c.name;
        // The entry names the sample's byte count.
        EXPECT_NE(refused.back().find("sample of " + std::to_string(c.file.size()) + " bytes: "),
                  std::string::npos)
            << refused.back();
    }
    // A music entry that deciphers to noise.
    ProcFile noise{std::vector<uint8_t>(5000, 0x5A)};
    // A file stream that cannot be decoded is refused at creation and adds one more entry.
    EXPECT_EQ(BASS_StreamCreateFileUser(kBassFileNoBuffer, 0, &kProcs, &noise), 0u);
    EXPECT_EQ(bs::RefusedSounds().size(), named + 1);
    bs::Advance(50);
    EXPECT_EQ(Rms(0, 0, 50), 0);
}

TEST(BassMixStart, ARecordingThatCannotOpenOpenAlSaysSoAndNoneNeverOpensIt)
{
    bs::Reset();
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    // Playing and advancing without StartMix must not open the mixer.
    const uint64_t before = mixer::Mixer::Opened();
    const auto tone = wavgen::Tone(kMono, 441, 100);
    BASS_ChannelPlay(BASS_SampleGetChannel(
                         BASS_SampleLoad(1, tone.data(), 0, static_cast<uint32_t>(tone.size()), 1, 0), 0),
                     1);
    bs::Advance(200);
    EXPECT_EQ(mixer::Mixer::Opened(), before);
    EXPECT_FALSE(bs::Mixing());
    // The next open fails, so StartMix must report a reason that mentions OpenAL.
    mixer::Mixer::FailNextOpen();
    std::string why;
    EXPECT_FALSE(bs::StartMix("", true, &why));
    EXPECT_NE(why.find("OpenAL"), std::string::npos) << why;
    EXPECT_FALSE(bs::Mixing());
    EXPECT_FALSE(bs::StartMix("/nonexistent/folder/mix.wav", false, &why));
    // Started late, what exists joins the mix.
    ASSERT_TRUE(bs::StartMix("", true, &why)) << why;
    // A second start while a recording runs is refused.
    EXPECT_FALSE(bs::StartMix("", true, &why));
    // Across both failed starts, the late start and the refused second start, the open count grows
    // by one.
    EXPECT_EQ(mixer::Mixer::Opened(), before + 1);
    bs::Reset();
    EXPECT_FALSE(bs::Mixing());
}

} // namespace
