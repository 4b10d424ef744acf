// Sound effects: the volume curve, wave files of every shape the reader
// meets, 3D buffers, lost buffers and the master volume.
#include "MediaFixture.h"

#include "PFileRefusals.h"
#include "PLauncherContext.h"

#include <algorithm>
#include <iterator>
#include <memory>

using namespace media_test;

namespace {

// Builds a sound for a file in Data\Sounds, using the process context for both of the parts the
// constructor takes.
std::unique_ptr<CNSound> Make(IDirectSound* device, const std::string& name, int mode = CNSound::kPlain)
{
    return std::make_unique<CNSound>(ProcessContext(), ProcessContext(), device, "Data\\Sounds\\" + name,
                                     mode);
}

// Returns no bytes when the sound has no recorded buffer, so a sound that never got a buffer
// compares as empty.
std::vector<uint8_t> BufferBytes(const CNSound& sound)
{
    auto state = dsound_standin::Buffer(sound.GetBuffer());
    return state ? state->bytes : std::vector<uint8_t>{};
}

} // namespace

TEST(VolumeCurve, AttenuationOfVolumes)
{
    // Only these four points of the curve are checked. The values between them are not pinned down
    // here.
    const std::pair<float, LONG> cases[] = {{1.0f, 0}, {0.5f, -437}, {0.25f, -2214}, {0.0f, -7000}};
    for (auto [v, expected] : cases)
        EXPECT_EQ(VolumeToAttenuation(v), expected) << v;
}

// One row of the wave table. The file is written as it stands, and mode is passed to Make
// unchanged.
struct WaveCase {
    const char* label;
    std::vector<uint8_t> file;
    int mode;
    bool ready;
    // A size is reported even when no buffer is made, as the 3D stereo and extensible rows show.
    DWORD size;                   // data size the reader reports
    std::vector<uint8_t> content; // the buffer's bytes when ready
};

class WaveTable : public MediaTest {};

TEST_F(WaveTable, EveryShapeOfFile)
{
    const auto odd8 = Ramp(2205);
    const auto stereo16 = Ramp(400);
    const auto short8 = Ramp(60);
    std::vector<uint8_t> padded8 = short8;
    padded8.resize(100, 0x80);
    std::vector<uint8_t> padded16 = short8;
    padded16.resize(100, 0x00);
    // The file is 104 bytes: the 12-byte RIFF header, 24 bytes for fmt, an 8-byte data header and
    // 60 bytes of data. A claim of 416, four times that, is the largest accepted.
    std::vector<uint8_t> atCap = short8; // the file is 104 bytes
    atCap.resize(4 * 104, 0x00);
    // Seven bytes is an odd size, so Riff adds a pad byte that the reader must skip to find the
    // data chunk.
    const std::vector<uint8_t> list = {'I', 'N', 'F', 'O', 'a', 'b', 'c'}; // odd: one pad byte follows

    // The "short data" rows claim 100 bytes while only 60 are present. The reader reports 100, and
    // the missing 40 are filled with 0x80 for 8-bit audio (its silent value) and with 0 for
    // 16-bit.
    const std::vector<WaveCase> cases = {
        {"8-bit, odd size", Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 8)}, {"data", odd8}}), 0, true, 2205,
         odd8},
        {"16-bit stereo, plain", Riff("WAVE", {{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", stereo16}}), 0, true,
         400, stereo16},
        {"16-bit stereo, 3D",
         Riff("WAVE", {{"fmt ", Fmt(1, 2, 22050, 16)}, {"data", stereo16}}),
         1,
         false,
         400,
         {}},
        {"24-bit extensible",
         Riff("WAVE", {{"fmt ", Fmt(0xFFFE, 2, 44100, 24, 22, 22)}, {"data", Ramp(60)}}),
         0,
         false,
         60,
         {}},
        {"float",
         Riff("WAVE", {{"fmt ", Fmt(3, 1, 44100, 32, 0)}, {"fact", Ramp(4)}, {"data", Ramp(40)}}),
         0,
         false,
         40,
         {}},
        {"LIST before data",
         Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"LIST", list}, {"data", stereo16}}), 1, true, 400,
         stereo16},
        {"no fmt", Riff("WAVE", {{"data", stereo16}}), 0, false, 0, {}},
        {"fmt of 14 bytes",
         Riff("WAVE", {{"fmt ", std::vector<uint8_t>(14, 1)}, {"data", stereo16}}),
         0,
         false,
         0,
         {}},
        {"RIFF type AVI",
         Riff("AVI ", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", stereo16}}),
         0,
         false,
         0,
         {}},
        {"cbSize past the fmt chunk",
         Riff("WAVE", {{"fmt ", Fmt(2, 1, 22050, 16, 50, 0)}, {"data", stereo16}}),
         0,
         false,
         0,
         {}},
        {"short data, 8-bit", Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 8)}, {"data", short8, 100}}), 0, true,
         100, padded8},
        {"short data, 16-bit", Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", short8, 100}}), 1, true,
         100, padded16},
        {"data claim out of proportion to the file",
         Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", short8, 0x10000000}}),
         0,
         false,
         0,
         {}},
        {"data claim at the cap, four times the file",
         Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", short8, 4 * 104}}), 0, true, 4 * 104, atCap},
        {"data claim just past the cap",
         Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", short8, 4 * 104 + 2}}),
         0,
         false,
         0,
         {}},
    };
    // Each row uses its own file name. Its sound is destroyed at the end of the iteration, so the
    // live list holds at most the current sound.
    for (size_t i = 0; i < cases.size(); ++i) {
        const WaveCase& c = cases[i];
        SCOPED_TRACE(c.label);
        const std::string name = "case" + std::to_string(i) + ".wav";
        Write("data/sounds/" + name, c.file);
        auto sound = Make(device_, name, c.mode);
        EXPECT_EQ(sound->IsReady(), c.ready);
        EXPECT_EQ(sound->GetDataSize(), c.size);
        EXPECT_EQ(sound->GetBuffer() != nullptr, c.ready);
        if (c.ready) {
            EXPECT_EQ(BufferBytes(*sound), c.content);
        }
        // Only a ready sound is listed, and only while it lives.
        EXPECT_EQ(
            std::count(ProcessContext().liveSounds.begin(), ProcessContext().liveSounds.end(), sound.get()),
            c.ready ? 1 : 0);
        // A sound that fails to load must not stay listed.
        EXPECT_EQ(ProcessContext().liveSounds.size(), c.ready ? 1u : 0u);
    }
    EXPECT_TRUE(ProcessContext().liveSounds.empty());
}

// The same CPWaveFile is used again after a failed open, to show that the failure leaves it
// usable.
TEST_F(WaveTable, FmtExtraBytesStayInsideTheChunk)
{
    // cbSize 50 in an 18-byte fmt chunk: the open fails rather than reading
    // the "data" chunk as format bytes.
    Write("data/sounds/big_cb.wav",
          Riff("WAVE", {{"fmt ", Fmt(2, 1, 22050, 4, 50, 0)}, {"data", Ramp(200)}}));
    CPWaveFile wave;
    EXPECT_TRUE(
        FAILED(wave.Open(ProcessContext().files, "Data\\Sounds\\big_cb.wav", nullptr, CPWaveFile::kRead)));
    EXPECT_FALSE(wave.IsOpen());
    EXPECT_EQ(wave.GetFormat(), nullptr);

    Write("data/sounds/adpcm.wav", Riff("WAVE", {{"fmt ", Fmt(2, 1, 22050, 4, 2, 2)}, {"data", Ramp(200)}}));
    ASSERT_EQ(wave.Open(ProcessContext().files, "Data\\Sounds\\adpcm.wav", nullptr, CPWaveFile::kRead), S_OK);
    EXPECT_EQ(wave.GetFormat()->cbSize, 2);
    // The size is the 200 bytes of the data chunk, not counting the 2 extra format bytes.
    EXPECT_EQ(wave.GetSize(), 200u);
}

// The fmt chunk at the edges of its sizes: 16 bytes for PCM (whatever its
// tag, fewer are refused), 18 and the extra bytes it gives for other tags.
TEST_F(WaveTable, FmtChunkSizesAtTheirEdges)
{
    const char* const kShort = "no fmt chunk of at least 16 bytes";
    const char* const kExtra = "format extra bytes past the fmt chunk";
    // Cutting the body before Riff writes it makes the fmt chunk's written size match the shorter
    // body.
    auto cut = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(size);
        return bytes;
    };
    // Where the reader stopped: the fmt chunk's body starts at byte 20.
    const struct {
        const char* label;
        std::vector<uint8_t> fmt;
        const char* why; // null: opens
        // "where" is a byte offset in the file. The fmt body begins at 20, its 16 common bytes end
        // at 36 (where cbSize would be read), and an 18-byte body's extra bytes begin at 38.
        const char* where;
    } cases[] = {
        {"PCM, 14 bytes", cut(Fmt(1, 1, 22050, 16), 14), kShort, "byte 20"},
        {"PCM, 15 bytes", cut(Fmt(1, 1, 22050, 16), 15), kShort, "byte 20"},
        {"PCM, 16 bytes", Fmt(1, 1, 22050, 16), nullptr, ""},
        {"ADPCM, 14 bytes", cut(Fmt(2, 1, 22050, 4), 14), kShort, "byte 20"},
        {"ADPCM, 17 bytes", cut(Fmt(2, 1, 22050, 4, 0), 17), kExtra, "byte 36"},
        {"ADPCM, 18 bytes, no extra", Fmt(2, 1, 22050, 4, 0), nullptr, ""},
        {"ADPCM, 2 extra bytes of 2", Fmt(2, 1, 22050, 4, 2, 2), nullptr, ""},
        {"ADPCM, 3 extra bytes of 2", Fmt(2, 1, 22050, 4, 3, 2), kExtra, "byte 38"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.label);
        ClearFileRefusals(ProcessContext().files);
        const std::string name = "fmt" + std::to_string(i) + ".wav";
        Write("data/sounds/" + name, Riff("WAVE", {{"fmt ", c.fmt}, {"data", Ramp(40)}}));
        CPWaveFile wave;
        const HRESULT opened =
            wave.Open(ProcessContext().files, "Data\\Sounds\\" + name, nullptr, CPWaveFile::kRead);
        // A file opens only when no reason is expected.
        EXPECT_EQ(opened == S_OK, c.why == nullptr);
        if (c.why) {
            EXPECT_EQ(wave.GetFormat(), nullptr);
            ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
            EXPECT_EQ(FileRefusals(ProcessContext().files)[0].reason, c.why);
            EXPECT_EQ(FileRefusals(ProcessContext().files)[0].where, c.where);
        } else {
            ASSERT_NE(wave.GetFormat(), nullptr);
            // Only the low byte of the tag is compared, which is enough for tags 1 and 2.
            EXPECT_EQ(wave.GetFormat()->wFormatTag, c.fmt[0]);
            EXPECT_EQ(wave.GetSize(), 40u);
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
        }
    }
    ClearFileRefusals(ProcessContext().files);
}

TEST_F(WaveTable, ReadClampsToTheChunkAndRefusesBadArguments)
{
    // A "cue " chunk follows the 10 data bytes, so a read that runs past the data would pick up
    // its bytes.
    Write("data/sounds/tail.wav",
          Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 8)}, {"data", Ramp(10)}, {"cue ", Ramp(8, 0xEE)}}));
    CPWaveFile wave;
    BYTE out[64] = {};
    DWORD read = 0;
    // Reading before Open is refused with CO_E_NOTINITIALIZED, and null pointers with
    // E_INVALIDARG.
    EXPECT_EQ(wave.Read(out, 4, &read), CO_E_NOTINITIALIZED);
    ASSERT_EQ(wave.Open(ProcessContext().files, "Data\\Sounds\\tail.wav", nullptr, CPWaveFile::kRead), S_OK);
    EXPECT_EQ(wave.Read(nullptr, 4, &read), E_INVALIDARG);
    EXPECT_EQ(wave.Read(out, 4, nullptr), E_INVALIDARG);
    ASSERT_EQ(wave.Read(out, 4, &read), S_OK);
    EXPECT_EQ(read, 4u);
    // After 4 bytes have been read only 6 remain, so a request for 60 gets 6.
    ASSERT_EQ(wave.Read(out + 4, 60, &read), S_OK);
    EXPECT_EQ(read, 6u); // the "cue " chunk after the data is not wave data
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), Ramp(10));
    // ResetFile returns to the start of the data, so a request for 64 again yields all 10 bytes.
    ASSERT_EQ(wave.ResetFile(), S_OK);
    ASSERT_EQ(wave.Read(out, 64, &read), S_OK);
    EXPECT_EQ(read, 10u);
}

// No file is written, so both sounds come from resources. The type is accepted as either "WAVE" or
// "WAV".
TEST_F(WaveTable, ResourcesAreTheFallbackForMissingFiles)
{
    const auto data = Ramp(32);
    const auto wave = Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", data}});
    dsound_standin::AddResource("Data\\Sounds\\boot.wav", "WAVE", wave);
    dsound_standin::AddResource("Data\\Sounds\\beep.wav", "WAV", wave);
    for (const char* name : {"boot.wav", "beep.wav"}) {
        auto sound = Make(device_, name);
        EXPECT_TRUE(sound->IsReady()) << name;
        EXPECT_EQ(BufferBytes(*sound), data) << name;
    }
}

// A missing file yields a sound that has no buffer. Play returns 0, and the volume and pitch calls
// do nothing.
TEST_F(WaveTable, MissingFileGivesASilentSoundThatIgnoresEverything)
{
    auto sound = Make(device_, "nothing.wav");
    EXPECT_FALSE(sound->IsReady());
    EXPECT_EQ(sound->GetBuffer(), nullptr);
    EXPECT_EQ(sound->Play(0, 0), 0);
    EXPECT_FALSE(sound->IsPlaying());
    sound->SetVolume(1.0f);
    sound->SetFrequencyScale(2.0f);
    EXPECT_TRUE(ProcessContext().liveSounds.empty());
    // The failed load leaves exactly one report, with E_INVALIDARG.
    ASSERT_EQ(ProcessContext().errorReports.size(), 1u);
    EXPECT_EQ(
        ProcessContext().errorReports[0].rfind("DXError if Sound\\NSound on line 46\nE_INVALIDARG\n", 0), 0u)
        << ProcessContext().errorReports[0];
}

// The demo sounds are written for every test in this group.
class SoundTest : public MediaTest {
  protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        WriteDemo(gamedata::Sounds());
    }
};

TEST_F(SoundTest, NewSoundsPlayAtTheMasterVolumeAndLaterOwnVolumesAreKept)
{
    auto a = Make(device_, "pickup.wav");
    auto b = Make(device_, "hit1.wav", CNSound::k3D);
    auto volume = [](const CNSound& s) { return dsound_standin::Buffer(s.GetBuffer())->volume; };
    // A master volume of 0 maps to -7000 on the curve.
    EXPECT_EQ(volume(*a), -7000); // the master volume is 0 until first set
    EXPECT_EQ(volume(*b), -7000);

    // Setting the master volume reaches every live sound: 0.25 gives -2214.
    SetMasterSoundVolume(ProcessContext(), 0.25f);
    EXPECT_EQ(volume(*a), -2214);
    EXPECT_EQ(volume(*b), -2214);
    a->SetVolume(1.0f);
    // A sound's own volume replaces the master volume instead of being multiplied by it.
    EXPECT_EQ(volume(*a), 0); // not 0.25 x 1.0
    EXPECT_EQ(volume(*b), -2214);

    // A sound made after the master volume was set starts at that volume.
    auto c = Make(device_, "click.wav");
    EXPECT_EQ(volume(*c), -2214);
    EXPECT_EQ(ProcessContext().liveSounds.size(), 3u);
    c.reset();
    EXPECT_EQ(ProcessContext().liveSounds.size(), 2u);
}

// A sound lives in the media parts it is made with, whichever state is
// current: it joins their list and plays at their volume and pitch alone.
TEST_F(SoundTest, ASoundJoinsTheMediaItIsMadeWith)
{
    // These separate media parts have their own volume of 0.25 and pitch of 2, while the process
    // context's parts are set to 1 and 1.
    MediaParts other;
    other.masterVolume = 0.25f;
    other.pitchFactor = 2.0f;
    SetMasterSoundVolume(ProcessContext(), 1.0f);
    ProcessContext().pitchFactor = 1.0f;
    auto sound = std::make_unique<CNSound>(ProcessContext(), other, device_, "Data\\Sounds\\pickup.wav",
                                           CNSound::kPlain);
    ASSERT_TRUE(sound->IsReady());
    auto buffer = [&] { return *dsound_standin::Buffer(sound->GetBuffer()); };
    EXPECT_EQ(buffer().volume, -2214);
    EXPECT_EQ(other.liveSounds, std::list<CNSound*>{sound.get()});
    EXPECT_TRUE(ProcessContext().liveSounds.empty());

    sound->Play(0, 0);
    // At a pitch of 2 the buffer plays at twice the sound's own frequency.
    EXPECT_EQ(buffer().frequency, sound->GetFrequency() * 2);
    // A change to the process master volume leaves the sound alone, while a change to its own
    // parts' volume moves it from -2214 to -437.
    SetMasterSoundVolume(ProcessContext(), 0.5f);
    EXPECT_EQ(buffer().volume, -2214);
    SetMasterSoundVolume(other, 0.5f);
    EXPECT_EQ(buffer().volume, -437);
    // Destroying the sound takes it out of the list of the parts it was made with.
    sound.reset();
    EXPECT_TRUE(other.liveSounds.empty());
}

TEST_F(SoundTest, ThreeDAlgorithmFollowsTheQualitySetting)
{
    struct Case {
        int mode;
        int32_t quality;
        GUID algorithm;
        DWORD flags;
    };
    // A quality of 8 chooses the light HRTF and 16 the full one. A plain sound gets GUID_NULL and
    // no 3D buffer.
    const Case cases[] = {
        {CNSound::k3D, 8, DS3DALG_HRTF_LIGHT, 0xB0},
        {CNSound::k3D, 16, DS3DALG_HRTF_FULL, 0xB0},
        {CNSound::kPlain, 16, GUID_NULL, 0xA0},
    };
    // New buffers start head-relative here: a 3D sound sets its own mode.
    dsound_standin::SetInitial3DMode(DS3DMODE_HEADRELATIVE);
    for (const Case& c : cases) {
        ProcessContext().settings.Sound3DQuality = c.quality;
        auto sound = Make(device_, "engine.wav", c.mode);
        auto state = dsound_standin::Buffer(sound->GetBuffer());
        ASSERT_TRUE(state);
        EXPECT_TRUE(state->algorithm == c.algorithm) << c.quality;
        EXPECT_EQ(state->flags, c.flags);
        EXPECT_EQ(sound->Get3DBuffer() != nullptr, c.mode == CNSound::k3D);
        if (c.mode == CNSound::k3D) {
            // The sound must set normal mode itself, since the buffer starts head-relative.
            EXPECT_EQ(state->params.dwMode, DS3DMODE_NORMAL);
        }
    }
}

TEST_F(SoundTest, PlayAppliesThePitchAndAOneShotEnds)
{
    auto sound = Make(device_, "hit1.wav", CNSound::k3D);
    // The sound's own rate is 22050 Hz. A pitch factor of 1.5 makes it play at 22050 × 1.5 = 33075
    // Hz, and the priority is passed on unchanged.
    EXPECT_EQ(sound->GetFrequency(), 22050u);
    ProcessContext().pitchFactor = 1.5f;
    EXPECT_EQ(sound->Play(3, 0), DS_OK);
    EXPECT_TRUE(sound->IsPlaying());
    auto state = dsound_standin::Buffer(sound->GetBuffer());
    EXPECT_EQ(state->frequency, 33075u);
    EXPECT_EQ(state->priority, 3u);

    dsound_standin::Advance(1000); // 150 ms of sound at 1.5 times its rate
    // A one-shot has ended after 1000 ms, while a looping play is still going after the same time.
    EXPECT_FALSE(sound->IsPlaying());

    EXPECT_EQ(sound->Play(0, DSBPLAY_LOOPING), DS_OK);
    dsound_standin::Advance(1000);
    EXPECT_TRUE(sound->IsPlaying());
    sound->Stop();
    EXPECT_FALSE(sound->IsPlaying());

    // The scale applies to the sound's own rate without the 1.5 pitch factor: 22050 × 0.5 = 11025.
    sound->SetFrequencyScale(0.5f);
    EXPECT_EQ(dsound_standin::Buffer(sound->GetBuffer())->frequency, 11025u);
    // A scale of 100 would ask for 2,205,000 Hz. The call fails, is reported once and leaves 11025
    // in place.
    sound->SetFrequencyScale(100.0f); // beyond the device's range: reported, left as it was
    EXPECT_EQ(dsound_standin::Buffer(sound->GetBuffer())->frequency, 11025u);
    EXPECT_EQ(ProcessContext().errorReports.size(), 1u);

    // When setting the frequency fails, Play returns 0 without starting and files a second report.
    dsound_standin::FailNext("SetFrequency");
    EXPECT_EQ(sound->Play(0, 0), 0);
    EXPECT_FALSE(sound->IsPlaying());
    ASSERT_EQ(ProcessContext().errorReports.size(), 2u);
    EXPECT_EQ(ProcessContext().errorReports[1].rfind("DXError if Sound\\NSound on line 167\n", 0), 0u);
}

TEST_F(SoundTest, ALostBufferIsRefilledAndRewoundOnPlay)
{
    auto sound = Make(device_, "engine.wav", CNSound::k3D);
    const auto original = BufferBytes(*sound);
    // The play position is moved off zero before the buffer is lost, so the rewind to 0 can be
    // seen.
    sound->GetBuffer()->SetCurrentPosition(1000);
    dsound_standin::LoseBuffer(sound->GetBuffer());
    // Losing the buffer changes its bytes, so equality after Play proves the buffer was refilled.
    EXPECT_NE(BufferBytes(*sound), original);

    EXPECT_EQ(sound->Play(0, 0), DS_OK);
    auto state = dsound_standin::Buffer(sound->GetBuffer());
    EXPECT_FALSE(state->lost);
    EXPECT_TRUE(state->playing);
    EXPECT_EQ(state->position, 0u);
    EXPECT_EQ(state->bytes, original);
}

// Passing true keeps the buffer lost through every restore attempt.
TEST_F(SoundTest, ABufferThatStaysLostPlaysNothingAfterABoundedRestore)
{
    auto sound = Make(device_, "shot.wav");
    dsound_standin::LoseBuffer(sound->GetBuffer(), true);
    bool restored = true;
    EXPECT_EQ(sound->RestoreBuffer(sound->GetBuffer(), &restored), 0);
    EXPECT_FALSE(restored);
    // The restore is tried exactly kRestoreAttempts times and then given up.
    EXPECT_EQ(dsound_standin::Buffer(sound->GetBuffer())->restores, unsigned(CNSound::kRestoreAttempts));

    // Play reports the buffer as lost and does not start.
    EXPECT_EQ(sound->Play(0, 0), DSERR_BUFFERLOST);
    EXPECT_FALSE(sound->IsPlaying());
}

// A lost buffer is asked to restore once per attempt, and the first success
// ends the loop; a device that refuses every attempt leaves it lost.
TEST_F(SoundTest, ALostBufferIsRestoredByTheFirstAttemptThatSucceeds)
{
    const struct {
        int refusals;
        bool restored;
        unsigned calls;
    } cases[] = {
        {0, true, 1},
        {1, true, 2},
        {CNSound::kRestoreAttempts - 1, true, CNSound::kRestoreAttempts},
        {CNSound::kRestoreAttempts, false, CNSound::kRestoreAttempts},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusals);
        auto sound = Make(device_, "shot.wav");
        dsound_standin::LoseBuffer(sound->GetBuffer());
        dsound_standin::FailNext("Restore", c.refusals);
        // The flag starts at the opposite of the expected value, so the check shows RestoreBuffer
        // wrote it.
        bool restored = !c.restored;
        EXPECT_EQ(sound->RestoreBuffer(sound->GetBuffer(), &restored), 0);
        EXPECT_EQ(restored, c.restored);
        EXPECT_EQ(dsound_standin::Buffer(sound->GetBuffer())->restores, c.calls);
        EXPECT_EQ(dsound_standin::Buffer(sound->GetBuffer())->lost, !c.restored);
        // Any armed Restore failures are cleared, so nothing left over reaches the next case.
        dsound_standin::FailNext("Restore", 0);
    }
}

TEST_F(SoundTest, RestoreAnswersForBuffersThatAreNotLost)
{
    auto sound = Make(device_, "shot.wav");
    bool restored = true;
    // A buffer that is not lost gives 1 with restored set to false. A null buffer gives 0, and so
    // does a lost buffer that comes back, with restored set to true.
    EXPECT_EQ(sound->RestoreBuffer(sound->GetBuffer(), &restored), 1);
    EXPECT_FALSE(restored);
    EXPECT_EQ(sound->RestoreBuffer(nullptr, &restored), 0);
    dsound_standin::LoseBuffer(sound->GetBuffer());
    EXPECT_EQ(sound->RestoreBuffer(sound->GetBuffer(), &restored), 0);
    EXPECT_TRUE(restored);
}

TEST_F(SoundTest, FillRepeatsTheWaveOnRequest)
{
    // A buffer larger than what the file holds: with repeat the wave is read
    // again into the rest.
    const auto data = Ramp(30);
    // Only 30 data bytes are present while 90 are claimed, so the buffer is 90 bytes. With repeat
    // on, it holds the 30 bytes three times.
    Write("data/sounds/short.wav", Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 8)}, {"data", data, 90}}));
    auto sound = Make(device_, "short.wav");
    ASSERT_TRUE(sound->IsReady());
    ASSERT_EQ(sound->FillBuffer(sound->GetBuffer(), true), DS_OK);
    std::vector<uint8_t> expected;
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(BufferBytes(*sound), expected);

    // The buffer's frequency that cannot be read after the fill is reported
    // with its line.
    const size_t reports = ProcessContext().errorReports.size();
    // Failing to read the frequency back makes the fill return DSERR_GENERIC and adds one report.
    dsound_standin::FailNext("GetFrequency");
    EXPECT_EQ(sound->FillBuffer(sound->GetBuffer(), true), DSERR_GENERIC);
    ASSERT_EQ(ProcessContext().errorReports.size(), reports + 1);
    EXPECT_EQ(ProcessContext().errorReports.back().rfind("DXError if Sound\\NSound on line 110\n", 0), 0u)
        << ProcessContext().errorReports.back();
}

// A wave that reads well but whose format the device does not play is named
// once with its format, whatever the number of loads; the edges of what the
// device plays load without a word.
TEST_F(SoundTest, UnplayableFormatsAreNamedOnce)
{
    // One row of the format table.
    struct Case {
        const char* name;
        uint16_t tag, channels;
        uint32_t rate;
        uint16_t bits;
        int mode;
        const char* why; // empty: it plays, or it is refused without a word
        // data defaults to 64 bytes and plays to true. A row of 2 bytes is too short for a buffer.
        size_t data = 64;
        bool plays = true;
    };
    // The device range is 1 or 2 channels and 100 to 200000 Hz, both ends included. 99, 200001, 0
    // and 10000000 Hz are refused, and so are 24-bit samples, float and a 3D sound with two
    // channels. Each reason lists the format fields up to the one that failed.
    const Case cases[] = {
        {"mono.wav", 1, 1, 22050, 16, CNSound::kPlain, ""},
        {"stereo.wav", 1, 2, 22050, 16, CNSound::kPlain, ""},
        {"none.wav", 1, 0, 22050, 16, CNSound::kPlain,
         "a wave format the sound device does not play: 0 channels"},
        {"three.wav", 1, 3, 22050, 16, CNSound::kPlain,
         "a wave format the sound device does not play: 3 channels"},
        {"nine.wav", 1, 9, 22050, 16, CNSound::kPlain,
         "a wave format the sound device does not play: 9 channels"},
        {"slowest.wav", 1, 1, 100, 16, CNSound::kPlain, ""},
        {"fastest.wav", 1, 1, 200000, 16, CNSound::kPlain, ""},
        {"zero.wav", 1, 1, 0, 16, CNSound::kPlain,
         "a wave format the sound device does not play: 1 channels, 0 Hz"},
        {"slow.wav", 1, 1, 99, 16, CNSound::kPlain,
         "a wave format the sound device does not play: 1 channels, 99 Hz"},
        {"fast.wav", 1, 1, 200001, 16, CNSound::kPlain,
         "a wave format the sound device does not play: 1 channels, 200001 Hz"},
        {"mhz.wav", 1, 1, 10000000, 16, CNSound::kPlain,
         "a wave format the sound device does not play: 1 channels, 10000000 Hz"},
        {"deep.wav", 1, 1, 22050, 24, CNSound::kPlain,
         "a wave format the sound device does not play: 1 channels, 22050 Hz, 24 bits"},
        {"float.wav", 3, 1, 22050, 32, CNSound::kPlain,
         "a wave format the sound device does not play: 1 channels, 22050 Hz, 32 bits, format tag 3"},
        {"wide3d.wav", 1, 2, 22050, 16, CNSound::k3D, "a 3D sound that is not mono: 2 channels"},
        {"mono3d.wav", 1, 1, 22050, 16, CNSound::k3D, ""},
        // Too short for a buffer: not a matter of format.
        {"tiny.wav", 1, 1, 22050, 16, CNSound::kPlain, "", 2, false},
        {"tiny3d.wav", 1, 1, 22050, 16, CNSound::k3D, "", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearFileRefusals(ProcessContext().files);
        // PCM gets a 16-byte fmt body and other tags an 18-byte one with a cbSize of 0, so the fmt
        // chunk is always well formed and only the format values decide.
        Write(std::string("data/sounds/") + c.name,
              Riff("WAVE", {{"fmt ", Fmt(c.tag, c.channels, c.rate, c.bits, c.tag == 1 ? -1 : 0)},
                            {"data", std::vector<uint8_t>(c.data, 0)}}));
        // Two loads of the same file must still leave a single refusal.
        for (int load = 0; load < 2; ++load) {
            const CNSound sound(ProcessContext(), ProcessContext(), device_,
                                std::string("Data\\Sounds\\") + c.name, c.mode);
            // A sound is ready only when no reason is expected and its data is long enough for a
            // buffer.
            EXPECT_EQ(sound.IsReady(), *c.why == '\0' && c.plays);
        }
        if (*c.why == '\0') {
            EXPECT_TRUE(FileRefusals(ProcessContext().files).empty());
            continue;
        }
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), 1u);
        // Only the start of the reason is checked, so it may go on after the expected text.
        EXPECT_EQ(FileRefusals(ProcessContext().files)[0].reason.rfind(c.why, 0), 0u)
            << FileRefusals(ProcessContext().files)[0].reason;
    }
    // The process-wide refusals are left empty for later tests.
    ClearFileRefusals(ProcessContext().files);
}
