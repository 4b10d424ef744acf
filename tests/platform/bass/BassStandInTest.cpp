#include "bass_audio.h"
#include "bass_standin.h"
#include "wavgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace bs = bass_standin;

namespace {

// 8000 frames per second, 16-bit mono: 16 bytes of audio per millisecond.
constexpr wavgen::Format kSlow{8000, 1, 16, wavgen::Encoding::Pcm};
// Generated files put their audio right after a 44-byte header, so captured reads are compared
// with the first kHeader + n bytes of the file.
constexpr uint64_t kHeader = 44;

// With the default kSlow format each millisecond is 16 bytes, so Tone(100) carries 1600 bytes of
// audio.
std::vector<uint8_t> Tone(uint32_t ms, const wavgen::Format& f = kSlow)
{
    return wavgen::Tone(f, 440, ms);
}

// Loads the whole buffer from offset 0. The default of at most 5 channels with take-over is what
// most tests need. The same call with a first argument of 0 is refused.
HSAMPLE Load(const std::vector<uint8_t>& file, uint32_t max = 5, uint32_t flags = kBassTakeOverOldest)
{
    return BASS_SampleLoad(1, file.data(), 0, static_cast<uint32_t>(file.size()), max, flags);
}

// A missing channel is recorded as a non-fatal failure, and a default ChannelState is returned so
// the test can go on and report its other mismatches.
bs::ChannelState Ch(uint32_t h)
{
    auto st = bs::Channel(h);
    EXPECT_TRUE(st) << "no channel " << h;
    return st.value_or(bs::ChannelState{});
}

// An in-memory file served to the stream through the procedures below, with pos as its read
// cursor.
struct MemFile {
    std::vector<uint8_t> bytes;
    uint64_t pos = 0;
    int64_t fail_at = -1;    // a read that would pass this position fails
    bool fail_short = false; // ... by delivering less instead of an error
    // This is captured when the MemFile is constructed. A read from any other thread sets
    // read_elsewhere, which is how a test tells the header read made inside Open from reads made
    // during playback.
    std::thread::id creator = std::this_thread::get_id();
    std::atomic<bool> read_elsewhere{false};
    std::atomic<int> reads{0}, seeks{0}, closes{0};
    // The test sets freed after StreamFree has returned. From then on, late_calls counts every
    // close, read or seek that still arrives.
    std::atomic<bool> freed{false};
    std::atomic<int> late_calls{0};
    // With gate set, a read on the stream thread holds until release is set.
    std::atomic<bool> gate{false}, release{false}, in_read{false}, closed_during_read{false};

    // Close, read and seek call this first; the length procedure does not.
    void Enter()
    {
        if (freed)
            ++late_calls;
    }
};

// in_read is set only while a gated read is held. A close that sees it set has happened in the
// middle of that read.
void FileClose(void* user)
{
    auto* f = static_cast<MemFile*>(user);
    f->Enter();
    if (f->in_read)
        f->closed_during_read = true;
    ++f->closes;
}

uint64_t FileLength(void* user)
{
    return static_cast<MemFile*>(user)->bytes.size();
}

// Serves up to length bytes from pos. With fail_at = 1044 and pos 44, a read that would go past
// byte 1044 either returns kBassReadError or is cut to 1000 bytes, depending on fail_short.
uint32_t FileRead(void* buffer, uint32_t length, void* user)
{
    auto* f = static_cast<MemFile*>(user);
    f->Enter();
    ++f->reads;
    if (std::this_thread::get_id() != f->creator) {
        f->read_elsewhere = true;
        if (f->gate) {
            f->in_read = true;
            while (!f->release)
                std::this_thread::yield();
        }
    }
    // pos never exceeds the size: seeks past the end are refused, and reads advance pos by no more
    // than what remains.
    uint64_t n = std::min<uint64_t>(length, f->bytes.size() - f->pos);
    if (f->fail_at >= 0 && f->pos + n > static_cast<uint64_t>(f->fail_at)) {
        if (!f->fail_short)
            return kBassReadError;
        // Delivers only the bytes before fail_at. For example, pos 44 and fail_at 1044 give n =
        // 1000.
        n = static_cast<uint64_t>(f->fail_at) - f->pos;
    }
    std::memcpy(buffer, f->bytes.data() + f->pos, n);
    f->pos += n;
    f->in_read = false;
    return static_cast<uint32_t>(n);
}

// Seeking to exactly the file's size is allowed. An offset beyond it fails with 0 and leaves pos
// unchanged.
BassBool FileSeek(uint64_t offset, void* user)
{
    auto* f = static_cast<MemFile*>(user);
    f->Enter();
    ++f->seeks;
    if (offset > f->bytes.size())
        return 0;
    f->pos = offset;
    return 1;
}

// The aggregate is initialised by position, so this order must follow BassFileProcs's member
// order.
constexpr BassFileProcs kProcs{FileClose, FileLength, FileRead, FileSeek};

// The MemFile becomes the user pointer, so it must outlive the stream; its procedures may run
// until BASS_StreamFree returns. A first argument of 1 instead of kBassFileNoBuffer is refused.
HSTREAM Open(MemFile& f)
{
    return BASS_StreamCreateFileUser(kBassFileNoBuffer, 0, &kProcs, &f);
}

// n must not exceed v.size().
std::vector<uint8_t> Prefix(const std::vector<uint8_t>& v, uint64_t n)
{
    return {v.begin(), v.begin() + static_cast<long>(n)};
}

class BassTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Resetting before BASS_Init clears anything left by an earlier test. The ASSERT stops the
        // test if the device fails to start.
        bs::Reset();
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    }
    // Freeing the device closes what a failed test left open, while its
    // files still exist.
    void TearDown() override { bs::Reset(); }

    // A file that lives until the test has ended.
    MemFile& NewFile(std::vector<uint8_t> bytes);

  private:
    // Held through unique_ptr, so references returned by NewFile stay valid when the vector grows.
    std::vector<std::unique_ptr<MemFile>> files_;
};

} // namespace

TEST_F(BassTest, CallsNeedTheDevice)
{
    // While the device is up, a second BASS_Init fails. After BASS_Free, a second free fails, and
    // loading or creating a stream returns handle 0. Initialising again makes loading work.
    const auto file = Tone(10);
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr)); // already running
    ASSERT_TRUE(BASS_Free());
    EXPECT_FALSE(BASS_Free());
    EXPECT_FALSE(bs::Initialised());
    EXPECT_EQ(Load(file), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(1, file.data(), 0, file.size(), 0), 0u);
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_NE(Load(file), 0u);
}

TEST_F(BassTest, SampleCopiesItsAudioAndReportsItsDefaults)
{
    auto file = std::make_unique<std::vector<uint8_t>>(Tone(100));
    const HSAMPLE s = Load(*file, 5, kBassTakeOverOldest);
    ASSERT_NE(s, 0u);
    file.reset(); // the sample holds its own copy

    BassSampleInfo info;
    ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
    EXPECT_EQ(info.freq, 8000u);
    EXPECT_EQ(info.volume, 1.0f);
    EXPECT_EQ(info.pan, 0.0f);
    EXPECT_EQ(info.flags, kBassTakeOverOldest);
    // 100 ms at 16 bytes per millisecond gives 1600 bytes.
    EXPECT_EQ(info.length, 1600u);
    EXPECT_EQ(info.max, 5u);
    EXPECT_EQ(info.bits, 16u);
    EXPECT_EQ(info.chans, 1u);

    const HCHANNEL ch = BASS_SampleGetChannel(s, 0);
    ASSERT_TRUE(BASS_ChannelPlay(ch, 1));
    bs::Advance(50);
    // 50 ms at 16 bytes per millisecond gives 800 bytes.
    EXPECT_EQ(Ch(ch).position, 800u);
    EXPECT_EQ(Ch(ch).sample, s);
    EXPECT_EQ(Ch(ch).kind, bs::ChannelKind::Sample);
}

TEST_F(BassTest, SampleLoadRefusesWhatItCannotPlay)
{
    const auto good = Tone(10);
    std::vector<uint8_t> garbage(200, 0x5A);
    // 30 bytes is shorter than the 44-byte header.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + 30);
    EXPECT_EQ(Load(garbage), 0u);
    EXPECT_EQ(Load(cut), 0u);
    EXPECT_EQ(Load(good, 0), 0u); // no channel allowed
    // Together with the next test this fixes the allowed channel count at 1 to 65535.
    EXPECT_EQ(Load(good, 65536), 0u);
    EXPECT_EQ(BASS_SampleLoad(0, good.data(), 0, static_cast<uint32_t>(good.size()), 5, 0), 0u);
    EXPECT_EQ(BASS_SampleLoad(1, nullptr, 0, 100, 5, 0), 0u);
    EXPECT_EQ(BASS_SampleLoad(1, good.data(), 0, 0, 5, 0), 0u);
    EXPECT_TRUE(bs::Samples().empty());
}

TEST_F(BassTest, SampleLoadTakesOneTo65535Channels)
{
    const auto good = Tone(10);
    for (uint32_t max : {1u, 65535u}) {
        const HSAMPLE s = Load(good, max);
        EXPECT_NE(s, 0u) << max;
        EXPECT_TRUE(BASS_SampleFree(s)) << max;
    }
}

TEST_F(BassTest, NewChannelsTakeTheSampleDefaultsOfTheMoment)
{
    const HSAMPLE s = Load(Tone(1000));
    const HCHANNEL first = BASS_SampleGetChannel(s, 0);
    ASSERT_TRUE(BASS_ChannelPlay(first, 1));

    BassSampleInfo info;
    ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
    info.volume = 0.3f;
    info.pan = -0.2f;
    info.freq = 16000;
    ASSERT_TRUE(BASS_SampleSetInfo(s, &info));
    EXPECT_EQ(Ch(first).volume, 1.0f); // a channel keeps what it was given

    const HCHANNEL second = BASS_SampleGetChannel(s, 0);
    ASSERT_NE(second, first);
    EXPECT_EQ(Ch(second).volume, 0.3f);
    EXPECT_EQ(Ch(second).pan, -0.2f);
    EXPECT_EQ(Ch(second).frequency, 16000.0f);

    // Each entry holds one bad value: a NaN volume, a pan beyond 1, a zero frequency or a negative
    // volume. Each must fail and leave the values set earlier in place.
    for (auto bad : {BassSampleInfo{16000, NAN, 0}, BassSampleInfo{16000, 1, 1.5f}, BassSampleInfo{0, 1, 0},
                     BassSampleInfo{16000, -0.1f, 0}}) {
        EXPECT_FALSE(BASS_SampleSetInfo(s, &bad));
    }
    ASSERT_TRUE(BASS_SampleGetInfo(s, &info));
    EXPECT_EQ(info.volume, 0.3f);
    EXPECT_EQ(info.pan, -0.2f);
}

TEST_F(BassTest, ABusySampleHandsOverItsLongestPlayingChannel)
{
    // Five channels start 10 ms apart, at t = 0, 10, 20, 30 and 40, leaving the clock at 50.
    const HSAMPLE s = Load(Tone(10000), 5, kBassTakeOverOldest);
    std::vector<HCHANNEL> chans;
    for (int i = 0; i < 5; ++i) {
        const HCHANNEL h = BASS_SampleGetChannel(s, 0);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, 1));
        chans.push_back(h);
        bs::Advance(10);
    }
    EXPECT_EQ(bs::Sample(s)->channels, chans);

    // All five channels are busy, so the one started at t = 0 is stopped, rewound and handed out
    // again. Playing it again counts a second start, at t = 50, and chans[1] becomes the oldest.
    const HCHANNEL sixth = BASS_SampleGetChannel(s, 0);
    EXPECT_EQ(sixth, chans[0]); // playing since t=0
    EXPECT_EQ(Ch(sixth).active, kBassStopped);
    EXPECT_EQ(Ch(sixth).position, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(sixth, 1));
    EXPECT_EQ(Ch(sixth).starts, 2u);
    EXPECT_EQ(Ch(sixth).started_at, 50u);
    EXPECT_EQ(bs::Sample(s)->channels.size(), 5u);
    EXPECT_EQ(BASS_SampleGetChannel(s, 0), chans[1]);
}

TEST_F(BassTest, WithoutTakeOverABusySampleGivesNoChannel)
{
    // At most 2 channels and no take-over. The 100 ms tone started at t = 0 ends at t = 100.
    const HSAMPLE s = Load(Tone(100), 2, 0);
    const HCHANNEL a = BASS_SampleGetChannel(s, 0);
    ASSERT_TRUE(BASS_ChannelPlay(a, 1));
    bs::Advance(50);
    const HCHANNEL b = BASS_SampleGetChannel(s, 0);
    ASSERT_TRUE(BASS_ChannelPlay(b, 1));
    EXPECT_EQ(BASS_SampleGetChannel(s, 0), 0u);

    bs::Advance(50);                            // a reaches its end
    EXPECT_EQ(BASS_SampleGetChannel(s, 1), 0u); // only new ones: none left
    EXPECT_EQ(BASS_SampleGetChannel(s, 0), a);  // a stopped channel is used again
}

TEST_F(BassTest, PlayingChannelsMoveWithTheClockAndOneShotsStopAtTheirEnd)
{
    const HSAMPLE s = Load(Tone(1000));
    const HCHANNEL ch = BASS_SampleGetChannel(s, 0);
    // A channel that has not been played does not move while the clock runs.
    bs::Advance(100);
    EXPECT_EQ(Ch(ch).position, 0u); // not started yet
    ASSERT_TRUE(BASS_ChannelPlay(ch, 0));
    bs::Advance(400);
    // 400 ms at 16 bytes per millisecond gives 6400 bytes. After 599 ms more the tone is 1 ms
    // short of its 16000 bytes.
    EXPECT_EQ(Ch(ch).position, 6400u);
    bs::Advance(599);
    EXPECT_EQ(BASS_ChannelIsActive(ch), kBassPlaying);
    bs::Advance(1);
    EXPECT_EQ(BASS_ChannelIsActive(ch), kBassStopped);
    EXPECT_TRUE(Ch(ch).ended);
    EXPECT_EQ(Ch(ch).position, 16000u);

    // Played again it starts over; at twice the rate it lasts half as long.
    ASSERT_TRUE(BASS_ChannelPlay(ch, 0));
    EXPECT_EQ(Ch(ch).position, 0u);
    EXPECT_EQ(Ch(ch).starts, 2u);
    // At 16000 Hz the channel covers 32 bytes per millisecond, so 16000 bytes take 500 ms. The
    // clock ends at 100 + 400 + 600 + 500 = 1600.
    ASSERT_TRUE(BASS_ChannelSetAttribute(ch, kBassAttribFrequency, 16000));
    bs::Advance(499);
    EXPECT_EQ(BASS_ChannelIsActive(ch), kBassPlaying);
    bs::Advance(1);
    EXPECT_EQ(BASS_ChannelIsActive(ch), kBassStopped);
    EXPECT_EQ(bs::Now(), 1600u);
}

TEST_F(BassTest, PausedChannelsHoldTheirPlace)
{
    const auto file = Tone(1000);
    const HSTREAM h = BASS_StreamCreateFile(1, file.data(), 0, file.size(), 0);
    // Pausing a channel that is not playing fails.
    EXPECT_FALSE(BASS_ChannelPause(h)); // not playing
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    bs::Advance(100);
    ASSERT_TRUE(BASS_ChannelPause(h));
    EXPECT_EQ(BASS_ChannelIsActive(h), kBassPaused);
    bs::Advance(100);
    // 100 ms played gives 1600 bytes. The 100 ms spent paused add nothing.
    EXPECT_EQ(Ch(h).position, 1600u);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0)); // resumes
    bs::Advance(100);
    EXPECT_EQ(Ch(h).position, 3200u);
    // Resuming from a pause counts as a play but not as a start. 12345 is a handle that was never
    // issued, and it reads as stopped.
    EXPECT_EQ(Ch(h).starts, 1u);
    EXPECT_EQ(Ch(h).plays, 2u);
    EXPECT_EQ(BASS_ChannelIsActive(12345), kBassStopped);
}

TEST_F(BassTest, MemoryStreamsPlayInPlaceAndLoopWhenAsked)
{
    const auto wav = Tone(100); // 1600 bytes of audio
    // The WAV sits at offset 10 behind 0xEE filler bytes, so the stream must honour the given
    // offset.
    std::vector<uint8_t> buffer(10 + wav.size(), 0xEE);
    std::copy(wav.begin(), wav.end(), buffer.begin() + 10);
    const HSTREAM loop = BASS_StreamCreateFile(1, buffer.data(), 10, wav.size(), kBassLoop);
    ASSERT_NE(loop, 0u);
    EXPECT_EQ(Ch(loop).kind, bs::ChannelKind::MemoryStream);
    EXPECT_EQ(Ch(loop).length, 1600u);
    EXPECT_TRUE(Ch(loop).loop);
    ASSERT_TRUE(BASS_ChannelPlay(loop, 0));
    bs::Advance(250);
    EXPECT_EQ(BASS_ChannelIsActive(loop), kBassPlaying);
    // 250 ms at 16 bytes per millisecond is 4000 bytes. With looping, 4000 mod 1600 leaves the
    // channel at 800 and still playing.
    EXPECT_EQ(Ch(loop).position, 800u);

    // At offset 0 the stream would meet the 0xEE filler instead of a RIFF header.
    EXPECT_EQ(BASS_StreamCreateFile(1, buffer.data(), 0, buffer.size(), 0), 0u); // not WAV at offset 0
    // A file name with a first argument of 0 is refused.
    EXPECT_EQ(BASS_StreamCreateFile(0, "file.wav", 0, 0, 0), 0u);
    const HSAMPLE s = Load(wav);
    // A channel made from a sample is not a stream, so BASS_StreamFree refuses it.
    EXPECT_FALSE(BASS_StreamFree(BASS_SampleGetChannel(s, 0))); // not a stream
    EXPECT_TRUE(BASS_StreamFree(loop));
    EXPECT_FALSE(BASS_StreamFree(loop));
    EXPECT_FALSE(bs::Channel(loop));
}

TEST_F(BassTest, AttributesAreCheckedAndSlideOnTheClock)
{
    const auto file = Tone(3000);
    const HSTREAM h = BASS_StreamCreateFile(1, file.data(), 0, file.size(), 0);
    const struct {
        uint32_t attrib;
        float value;
        bool ok;
    } cases[] = {
        {kBassAttribVolume, 0.5f, true},
        {kBassAttribVolume, 0.0f, true},
        {kBassAttribVolume, -0.1f, false},
        {kBassAttribVolume, NAN, false},
        {kBassAttribPan, -0.25f, true},
        {kBassAttribPan, 1.5f, false},
        {kBassAttribPan, INFINITY, false},
        {kBassAttribFrequency, 22050, true},
        {kBassAttribFrequency, -1, false},
        {4, 1.0f, false},
        // Each range at its edges, on both sides.
        {kBassAttribPan, 1.0f, true},
        {kBassAttribPan, 1.0001f, false},
        {kBassAttribPan, -1.0f, true},
        {kBassAttribPan, -1.0001f, false},
        {kBassAttribFrequency, 1, true},
        {kBassAttribFrequency, 0.5f, false},
        {kBassAttribFrequency, 1000000, true},
        {kBassAttribFrequency, 1000001, false},
    };
    // Each case checks the return value. A refused value must leave the attribute as it was.
    // Attribute 4 has no field of its own to compare, so only its return is checked.
    for (const auto& c : cases) {
        const auto before = Ch(h);
        EXPECT_EQ(BASS_ChannelSetAttribute(h, c.attrib, c.value), c.ok) << c.attrib << " " << c.value;
        const auto after = Ch(h);
        const float got = c.attrib == kBassAttribVolume ? after.volume
                          : c.attrib == kBassAttribPan  ? after.pan
                                                        : after.frequency;
        const float was = c.attrib == kBassAttribVolume ? before.volume
                          : c.attrib == kBassAttribPan  ? before.pan
                                                        : before.frequency;
        if (c.ok) {
            EXPECT_EQ(got, c.value);
        } else if (c.attrib <= 3) {
            EXPECT_EQ(got, was);
        }
    }
    // A frequency of 0 selects the rate of the WAV itself, 8000 Hz.
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, kBassAttribFrequency, 0)); // the audio's own rate
    EXPECT_EQ(Ch(h).frequency, 8000.0f);

    ASSERT_TRUE(BASS_ChannelSetAttribute(h, kBassAttribVolume, 1));
    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, kBassAttribVolume, 0, 100));
    bs::Advance(25); // slides move while the channel is stopped too
    // After 25 ms of a 100 ms slide from 1 to 0, the volume is 0.75 and 75 ms remain.
    EXPECT_FLOAT_EQ(Ch(h).volume, 0.75f);
    EXPECT_TRUE(Ch(h).volume_slide.active);
    EXPECT_EQ(Ch(h).volume_slide.remaining_ms, 75u);
    bs::Advance(100);
    EXPECT_EQ(Ch(h).volume, 0.0f);
    EXPECT_FALSE(Ch(h).volume_slide.active);

    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, kBassAttribPan, 0.5f, 100));
    // Setting the attribute directly ends the slide in progress, so the pan stays at -0.5.
    ASSERT_TRUE(BASS_ChannelSetAttribute(h, kBassAttribPan, -0.5f)); // ends the slide
    bs::Advance(100);
    EXPECT_EQ(Ch(h).pan, -0.5f);
    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, kBassAttribPan, 0.25f, 0)); // at once
    EXPECT_EQ(Ch(h).pan, 0.25f);
    // A slide to a value outside the range is refused.
    EXPECT_FALSE(BASS_ChannelSlideAttribute(h, kBassAttribPan, 2, 10));

    // A rising frequency plays at its mean rate: 1 s from 8000 to 16000 Hz is 12000 frames.
    ASSERT_TRUE(BASS_ChannelPlay(h, 1));
    ASSERT_TRUE(BASS_ChannelSlideAttribute(h, kBassAttribFrequency, 16000, 1000));
    bs::Advance(1000);
    // The frequency rises from 8000 to 16000 Hz over 1 s, a mean of 12000 frames, which at 2 bytes
    // a frame is 24000 bytes. The next 500 ms at 16000 Hz add 8000 frames, giving 40000 bytes.
    EXPECT_EQ(Ch(h).position, 24000u);
    bs::Advance(500);
    EXPECT_EQ(Ch(h).position, 40000u);
}

TEST_F(BassTest, LogsCallsAndFailsThemOnRequest)
{
    const auto file = Tone(10);
    bs::ClearLog();
    // FailNext makes the next call of that name fail. Each call is logged as
    // name(arguments)=result, and the forced failure shows as =0.
    bs::FailNext("BASS_SampleLoad");
    EXPECT_EQ(Load(file, 5, 0), 0u);
    const HSAMPLE s = Load(file, 5, 0);
    ASSERT_NE(s, 0u);
    const std::string len = std::to_string(file.size());
    EXPECT_EQ(bs::Log(), (std::vector<std::string>{"BASS_SampleLoad(" + len + ",5,0)=0",
                                                   "BASS_SampleLoad(" + len + ",5,0)=" + std::to_string(s)}));
    // A count of 2 fails the next two calls; the third succeeds.
    bs::FailNext("BASS_ChannelPlay", 2);
    const HCHANNEL ch = BASS_SampleGetChannel(s, 0);
    EXPECT_FALSE(BASS_ChannelPlay(ch, 1));
    EXPECT_FALSE(BASS_ChannelPlay(ch, 1));
    EXPECT_TRUE(BASS_ChannelPlay(ch, 1));
}

TEST_F(BassTest, StoppingAndFreeingASampleEndsItsChannels)
{
    const HSAMPLE s = Load(Tone(1000));
    const HCHANNEL a = BASS_SampleGetChannel(s, 0);
    const HCHANNEL b = BASS_SampleGetChannel(s, 0);
    ASSERT_TRUE(BASS_ChannelPlay(a, 1));
    ASSERT_TRUE(BASS_ChannelPlay(b, 1));
    // Stopping the sample stops each of its channels. Freeing it then removes its channels too, so
    // their handles no longer work.
    ASSERT_TRUE(BASS_SampleStop(s));
    EXPECT_EQ(BASS_ChannelIsActive(a), kBassStopped);
    EXPECT_EQ(BASS_ChannelIsActive(b), kBassStopped);
    ASSERT_TRUE(BASS_SampleFree(s));
    EXPECT_FALSE(bs::Channel(a));
    EXPECT_FALSE(bs::Sample(s));
    EXPECT_FALSE(BASS_SampleFree(s));
    EXPECT_FALSE(BASS_ChannelPlay(a, 1));
}

// The file lives in files_ until the fixture is destroyed, so any stream opened on it can keep
// reading through the end of the test.
MemFile& BassTest::NewFile(std::vector<uint8_t> bytes)
{
    files_.push_back(std::make_unique<MemFile>());
    files_.back()->bytes = std::move(bytes);
    return *files_.back();
}

// --- streams read through file procedures ----------------------------------

TEST_F(BassTest, FileStreamsReadThroughTheirProceduresAtTheByteRate)
{
    MemFile& f = NewFile(Tone(1000));
    bs::CaptureReads(true);
    const HSTREAM h = Open(f);
    ASSERT_NE(h, 0u);
    // Opening reads exactly the 44 header bytes, on the thread that called Open.
    EXPECT_EQ(bs::CapturedReads(h), Prefix(f.bytes, kHeader)); // the header, read here
    EXPECT_FALSE(f.read_elsewhere);
    EXPECT_EQ(Ch(h).length, 16000u);

    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    bs::Advance(250);
    EXPECT_EQ(Ch(h).position, 4000u);
    // 250 ms of playback reads 4000 bytes of audio after the header, on a thread other than the
    // one that created the file.
    EXPECT_EQ(bs::CapturedReads(h), Prefix(f.bytes, kHeader + 4000));
    EXPECT_TRUE(f.read_elsewhere);

    ASSERT_TRUE(BASS_ChannelPause(h));
    const int reads = f.reads;
    bs::Advance(500);
    // While the stream is paused, no read happens.
    EXPECT_EQ(f.reads, reads);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    bs::Advance(749);
    EXPECT_EQ(BASS_ChannelIsActive(h), kBassPlaying);
    // The three stretches of playback, 250 + 749 + 1 ms, add up to the 1000 ms tone. The whole
    // file is then read once in order, without a seek.
    bs::Advance(1);
    EXPECT_EQ(BASS_ChannelIsActive(h), kBassStopped);
    EXPECT_TRUE(Ch(h).ended);
    EXPECT_EQ(bs::CapturedReads(h), f.bytes);
    EXPECT_EQ(f.seeks, 0);

    // The file is closed only when the stream is freed, and only once.
    EXPECT_EQ(f.closes, 0);
    ASSERT_TRUE(BASS_StreamFree(h));
    EXPECT_EQ(f.closes, 1);
    EXPECT_EQ(bs::CapturedReads(h), f.bytes); // kept for the test after the stream is gone
}

TEST_F(BassTest, AFailedOrShortReadEndsTheStream)
{
    for (bool short_read : {false, true}) {
        MemFile& f = NewFile(Tone(1000));
        // The failure point is 1000 bytes into the audio.
        f.fail_at = static_cast<int64_t>(kHeader + 1000);
        f.fail_short = short_read;
        const HSTREAM h = Open(f);
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(BASS_ChannelPlay(h, 0));
        bs::Advance(250);
        EXPECT_EQ(BASS_ChannelIsActive(h), kBassStopped) << short_read;
        EXPECT_TRUE(Ch(h).ended);
        // With an error read the position stays at 0. With a short read the 1000 bytes delivered
        // count before the stream ends.
        EXPECT_EQ(Ch(h).position, short_read ? 1000u : 0u);
        ASSERT_TRUE(BASS_StreamFree(h));
    }
}

TEST_F(BassTest, PlayingAFileStreamAgainSeeksBackToItsAudio)
{
    MemFile& f = NewFile(Tone(100));
    bs::CaptureReads(true);
    const HSTREAM h = Open(f);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    bs::Advance(100);
    ASSERT_EQ(BASS_ChannelIsActive(h), kBassStopped);

    // Playing again after the end seeks once back to the audio, and 50 ms then read 800 bytes.
    ASSERT_TRUE(BASS_ChannelPlay(h, 0)); // after its end: from the start
    bs::Advance(50);
    EXPECT_EQ(f.seeks, 1);
    EXPECT_EQ(Ch(h).position, 800u);
    // Restarting while the stream is playing seeks again. The following 10 ms read 160 bytes.
    ASSERT_TRUE(BASS_ChannelPlay(h, 1)); // restart midway
    bs::Advance(10);
    EXPECT_EQ(f.seeks, 2);
    EXPECT_EQ(Ch(h).position, 160u);
    EXPECT_EQ(Ch(h).starts, 3u);

    // The expected captured reads are the whole file, then the first 800 audio bytes again, then
    // the first 160 again.
    auto expected = f.bytes;
    expected.insert(expected.end(), f.bytes.begin() + kHeader, f.bytes.begin() + kHeader + 800);
    expected.insert(expected.end(), f.bytes.begin() + kHeader, f.bytes.begin() + kHeader + 160);
    EXPECT_EQ(bs::CapturedReads(h), expected);
}

TEST_F(BassTest, FileStreamCreationRefusesBadFilesAndProcedures)
{
    // 500 bytes of 0x11 are not a WAV, and an empty file has no header.
    MemFile& f = NewFile(std::vector<uint8_t>(500, 0x11));
    EXPECT_EQ(Open(f), 0u);
    MemFile& empty = NewFile({});
    EXPECT_EQ(Open(empty), 0u);
    MemFile& good = NewFile(Tone(10));
    BassFileProcs no_read = kProcs;
    no_read.read = nullptr;
    EXPECT_EQ(BASS_StreamCreateFileUser(kBassFileNoBuffer, 0, &no_read, &good), 0u);
    EXPECT_EQ(BASS_StreamCreateFileUser(1, 0, &kProcs, &good), 0u);
    // A forced failure happens before any read. A refused creation never closes the caller's file.
    bs::FailNext("BASS_StreamCreateFileUser");
    EXPECT_EQ(Open(good), 0u);
    EXPECT_EQ(good.reads, 0);
    EXPECT_EQ(f.closes + empty.closes + good.closes, 0); // the caller still owns its file
    EXPECT_NE(Open(good), 0u);
}

TEST_F(BassTest, FreeingTheDeviceClosesEveryFileStream)
{
    MemFile& a = NewFile(Tone(500));
    MemFile& b = NewFile(Tone(500));
    const HSTREAM ha = Open(a);
    const HSTREAM hb = Open(b);
    ASSERT_TRUE(BASS_ChannelPlay(ha, 0));
    // AdvanceNoWait returns while reading may still go on. BASS_Free must still close each of the
    // two streams exactly once.
    bs::AdvanceNoWait(100);
    ASSERT_TRUE(BASS_Free());
    EXPECT_EQ(a.closes, 1);
    EXPECT_EQ(b.closes, 1);
    EXPECT_FALSE(bs::Channel(ha));
    EXPECT_FALSE(bs::Channel(hb));
    // The handle is gone, so BASS_StreamFree fails and does not close the file a second time.
    EXPECT_FALSE(BASS_StreamFree(ha));
    EXPECT_EQ(a.closes, 1);
}

TEST_F(BassTest, NoProcedureRunsAfterStreamFreeReturns)
{
    // 44100 frames per second, 2 channels of 2 bytes each, gives 176400 bytes a second for 2000
    // ms.
    const auto audio = Tone(2000, {44100, 2, 16, wavgen::Encoding::Pcm}); // 176400 bytes a second
    for (int round = 0; round < 100; ++round) {
        auto f = std::make_unique<MemFile>();
        f->bytes = audio;
        const HSTREAM h = Open(*f);
        ASSERT_NE(h, 0u);
        // Rounds alternate the restart argument and advance from 0 to 900 ms without waiting. The
        // free therefore meets reading in many different states.
        ASSERT_TRUE(BASS_ChannelPlay(h, round % 2));
        bs::AdvanceNoWait(static_cast<uint32_t>(round % 7) * 150); // reading goes on meanwhile
        ASSERT_TRUE(BASS_StreamFree(h));
        f->freed = true;
        EXPECT_EQ(f->closes, 1);
        bs::Advance(100);
        // Any procedure call after the free would be counted here. Right after this the MemFile is
        // destroyed.
        EXPECT_EQ(f->late_calls, 0);
        f.reset(); // the file goes away at once, as the race library's tracks do
    }
}

TEST_F(BassTest, StreamFreeWaitsForAReadInProgress)
{
    MemFile& f = NewFile(Tone(1000));
    f.gate = true;
    const HSTREAM h = Open(f);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    // The gated read now blocks on the stream thread. The loop waits until that read is surely in
    // progress.
    bs::AdvanceNoWait(100);
    while (!f.in_read)
        std::this_thread::yield();
    std::thread freeing([&] { EXPECT_TRUE(BASS_StreamFree(h)); });
    // A free that did not wait would close the file now, in the middle of the read.
    for (int i = 0; i < 50 && f.closes == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Polls for up to about 50 ms, leaving time for a close to happen if the free did not wait for
    // the read.
    EXPECT_EQ(f.closes, 0);
    f.release = true;
    freeing.join();
    // Once the read is released the free completes, with exactly one close and none while the read
    // was held.
    EXPECT_EQ(f.closes, 1);
    EXPECT_FALSE(f.closed_during_read);
}

TEST_F(BassTest, AClockOnAnotherThreadDrivesPlayback)
{
    MemFile& f = NewFile(Tone(1000));
    const HSTREAM h = Open(f);
    ASSERT_TRUE(BASS_ChannelPlay(h, 0));
    // Another thread advances the clock by 100 × 10 ms without waiting. Meanwhile the main thread
    // keeps setting the volume, so the two run against each other.
    std::thread clock([] {
        for (int i = 0; i < 100; ++i)
            bs::AdvanceNoWait(10);
    });
    while (BASS_ChannelIsActive(h) == kBassPlaying && bs::Now() < 1000)
        BASS_ChannelSetAttribute(h, kBassAttribVolume, 0.5f);
    clock.join();
    // After WaitIdle returns, the test expects the whole 1000 ms, 16000 bytes, to have been
    // played.
    bs::WaitIdle();
    EXPECT_EQ(BASS_ChannelIsActive(h), kBassStopped);
    EXPECT_EQ(Ch(h).position, 16000u);
    ASSERT_TRUE(BASS_StreamFree(h));
}
