// Tests that listen: the engine's sounds, music and films played through the
// stand-ins into the mixer (OpenAL Soft's loopback device), rendered in game
// frames and measured in the samples: the volume curve, pan, frequency,
// looping and the play cursor, stop, 3D placement and the listener, and the
// music's and films' volumes.
#include "MediaFixture.h"
#include "PAVIPlayer.h"
#include "PLauncherContext.h"
#include "PMusic.h"
#include "PSoundListener.h"
#include "PSoundManager.h"
#include "dshow_mix.h"
#include "dsound_mix.h"
#include "mixer.h"
#include "wavgen.h"

#include <cmath>
#include <tuple>

using namespace media_test;

namespace {

constexpr int kRate = mixer::kRate;
constexpr size_t kFramesPerGameFrame = kRate / 60;

// A texture in memory for the film players.
class NullTexture : public VideoTexture {
  public:
    NullTexture(uint32_t w, uint32_t h, VideoFormat f) : w_(w), h_(h), f_(f), bytes_(size_t{w} * h * 4) {}
    HRESULT LockRect(VideoTarget* t) override
    {
        *t = {bytes_.data(), size_t{w_} * 4, f_, w_, h_};
        return S_OK;
    }
    HRESULT UnlockRect() override { return S_OK; }

  private:
    uint32_t w_, h_;
    VideoFormat f_;
    std::vector<uint8_t> bytes_;
};

class ListenTest : public MediaTest {
  protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        std::string why;
        mixer_ = mixer::Mixer::Open(&why);
        ASSERT_TRUE(mixer_) << why;
        sounds_ = std::make_unique<dsound_mix::DsoundMix>(*mixer_);
        media_ = std::make_unique<dshow_mix::DshowMix>(*mixer_, nullptr);
        manager_ = std::make_unique<CPSoundManager>(ProcessContext(), ProcessContext(), device_);
        // Both volumes at full unless a test says otherwise.
        manager_->SetSoundVolume(1.0f);
        ProcessContext().settings.MusicVolume = 1.0f;
    }
    void TearDown() override
    {
        manager_.reset();
        media_.reset();
        sounds_.reset();
        mixer_.reset();
        MediaTest::TearDown();
    }

    // A mono 16-bit tone of hz at 44,100 Hz in data/sounds/<name>.
    void Tone(const std::string& name, double hz, uint32_t ms)
    {
        Write("data/sounds/" + name, wavgen::Tone({kRate, 1, 16, wavgen::Encoding::Pcm}, hz, ms, 0.5));
    }
    std::unique_ptr<CNSound> Sound(const std::string& name, int mode = CNSound::kPlain)
    {
        auto sound = std::make_unique<CNSound>(ProcessContext(), ProcessContext(), device_,
                                               "Data\\Sounds\\" + name, mode);
        EXPECT_TRUE(sound->IsReady()) << name;
        return sound;
    }

    // Renders ms of sound in game frames, the stand-ins' clocks moving on as
    // the runner moves them; the samples rendered.
    std::vector<float> Listen(uint32_t ms)
    {
        std::vector<float> out;
        const int64_t frames = ms * 60 / 1000;
        for (int64_t f = 0; f < frames; ++f) {
            const auto clock = [](int64_t n) { return static_cast<uint32_t>(n * 1000 / 60); };
            const uint32_t step = clock(frame_ + 1) - clock(frame_);
            ++frame_;
            dsound_standin::Advance(step);
            dshow_standin::Advance(step);
            const auto mix = mixer_->Render(kFramesPerGameFrame);
            out.insert(out.end(), mix.begin(), mix.end());
        }
        return out;
    }
    static double Rms(const std::vector<float>& s, int channel, double fromSeconds = 0, double seconds = 10)
    {
        return mixer::Rms(s, 2, channel, static_cast<size_t>(fromSeconds * kRate),
                          static_cast<size_t>(seconds * kRate));
    }
    static double Both(const std::vector<float>& s, double fromSeconds = 0, double seconds = 10)
    {
        return (Rms(s, 0, fromSeconds, seconds) + Rms(s, 1, fromSeconds, seconds)) / 2;
    }

    std::unique_ptr<mixer::Mixer> mixer_;
    std::unique_ptr<dsound_mix::DsoundMix> sounds_;
    std::unique_ptr<dshow_mix::DshowMix> media_;
    std::unique_ptr<CPSoundManager> manager_;
    int64_t frame_ = 0;
};

} // namespace

// The volume curve trunc((1 - v)^4 x -7000): v = 1 plays at full level,
// 0.5 at -437 hundredths of a decibel (a gain of 0.605), 0 at -7000
// (0.0003, silence for a listener).
TEST_F(ListenTest, TheVolumeCurveSetsTheLevel)
{
    Tone("tone.wav", 440, 500);
    double full = 0;
    const std::pair<float, double> cases[] = {{1.0f, 1.0}, {0.5f, 0.605}, {0.0f, 0.000316}};
    for (const auto& [v, gain] : cases) {
        SCOPED_TRACE(v);
        auto sound = Sound("tone.wav");
        sound->SetVolume(v);
        sound->Play(0, DSBPLAY_LOOPING);
        const double level = Both(Listen(200), 0.05);
        sound.reset();
        if (v == 1.0f) {
            full = level;
            EXPECT_GT(full, 0.1);
        } else {
            EXPECT_NEAR(level / full, gain, gain * 0.05 + 1e-5);
        }
    }
}

// A plain buffer panned fully to one side is heard on that side alone.
TEST_F(ListenTest, PanPutsTheSoundOnOneSide)
{
    WAVEFORMATEX f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = kRate;
    f.wBitsPerSample = 16;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = kRate * 2;
    DSBUFFERDESC desc;
    desc.dwSize = kDsBufferDescSize;
    desc.dwFlags = DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = kRate * 2 / 2;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* buffer = nullptr;
    ASSERT_EQ(device_->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    void* area = nullptr;
    DWORD size = 0;
    ASSERT_EQ(buffer->Lock(0, desc.dwBufferBytes, &area, &size, nullptr, nullptr, 0), DS_OK);
    auto* samples = static_cast<int16_t*>(area);
    for (DWORD i = 0; i < size / 2; ++i)
        samples[i] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * 441.0 * i / kRate));
    buffer->Unlock(area, size, nullptr, 0);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    for (const auto& [pan, loud] : {std::pair{DSBPAN_LEFT, 0}, std::pair{DSBPAN_RIGHT, 1}}) {
        SCOPED_TRACE(pan);
        ASSERT_EQ(buffer->SetPan(pan), DS_OK);
        const auto s = Listen(200);
        EXPECT_GT(Rms(s, loud, 0.05), 0.1);
        EXPECT_LT(Rms(s, 1 - loud, 0.05), Rms(s, loud, 0.05) * 0.05);
    }
    buffer->SetPan(DSBPAN_CENTER);
    const auto s = Listen(200);
    EXPECT_NEAR(Rms(s, 0, 0.05), Rms(s, 1, 0.05), Rms(s, 0, 0.05) * 0.05);
    buffer->Release();
}

// The frequency attribute moves the pitch: the frequency doubled plays the
// tone an octave up.
TEST_F(ListenTest, FrequencyDoubledPlaysAnOctaveUp)
{
    Tone("tone.wav", 440, 500);
    auto sound = Sound("tone.wav");
    sound->Play(0, DSBPLAY_LOOPING);
    for (const auto& [scale, hz] : {std::pair{1.0f, 440.0}, std::pair{2.0f, 880.0}, std::pair{0.5f, 220.0}}) {
        SCOPED_TRACE(scale);
        sound->SetFrequencyScale(scale);
        const auto s = Listen(200);
        EXPECT_NEAR(mixer::DominantFrequency(s, 2, 0, kRate / 20, 4096, kRate), hz, 3.0);
    }
}

// A one-shot buffer ends at its length; a looping one wraps to its start;
// a stopped one is silent at once and Play goes on from where it stopped.
TEST_F(ListenTest, OneShotsEndLoopsWrapAndStopSilences)
{
    Tone("short.wav", 440, 300);
    auto once = Sound("short.wav");
    once->Play(0, 0);
    auto s = Listen(600);
    EXPECT_GT(Both(s, 0.0, 0.28), 0.1);
    EXPECT_LT(Both(s, 0.31, 0.25), 1e-4);
    EXPECT_FALSE(once->IsPlaying());
    once.reset();

    auto loop = Sound("short.wav");
    loop->Play(0, DSBPLAY_LOOPING);
    s = Listen(900);
    EXPECT_GT(Both(s, 0.31, 0.25), 0.1);
    EXPECT_GT(Both(s, 0.62, 0.25), 0.1);

    loop->Stop();
    s = Listen(200);
    EXPECT_LT(Both(s, 0.02), 1e-4);
    loop->Play(0, DSBPLAY_LOOPING);
    s = Listen(200);
    EXPECT_GT(Both(s, 0.02), 0.1);
}

// A 3D sound to the listener's left is louder on the left; it falls off with
// distance as its minimum and maximum distances say (full inside the
// minimum, then minimum / distance, no further past the maximum); turning
// the listener (following the camera) turns it to the other side.
TEST_F(ListenTest, ThreeDSoundsArePlacedAroundTheListener)
{
    Tone("tone.wav", 440, 500);
    auto sound = Sound("tone.wav", CNSound::k3D);
    // The camera of the engine's world (left-handed, z up), looking along +x:
    // its right is up x ahead = +y, as on the screen, so -y is its left.
    CPSoundListener listener(device_);
    ASSERT_TRUE(listener.IsReady());
    CPPerspectiveCamera camera{ProcessContext()};
    camera.eye = {0, 0, 0};
    camera.target = {1, 0, 0};
    camera.up = {0, 0, 1};
    listener.Follow(&camera, 1.0f / 60);

    sound->AddRef();
    manager_->SetSoundPosition(sound.get(), {0, -4, 0}, {0, 0, 0});
    sound->Play(0, DSBPLAY_LOOPING);
    auto s = Listen(200);
    EXPECT_GT(Rms(s, 0, 0.05), Rms(s, 1, 0.05) * 2) << "the left louder than the right";

    camera.target = {-1, 0, 0}; // turned round: the sound is on the right now
    listener.Follow(&camera, 1.0f / 60);
    s = Listen(200);
    EXPECT_GT(Rms(s, 1, 0.05), Rms(s, 0, 0.05) * 2) << "the right louder than the left";

    // Ahead of the listener at distances inside, between and past 2 .. 8.
    camera.target = {1, 0, 0};
    listener.Follow(&camera, 1.0f / 60);
    sound->AddRef();
    manager_->SetSoundDistances(sound.get(), 2.0f, 8.0f);
    std::vector<double> levels;
    for (float d : {1.0f, 2.0f, 4.0f, 8.0f, 16.0f}) {
        sound->AddRef();
        manager_->SetSoundPosition(sound.get(), {d, 0, 0}, {0, 0, 0});
        levels.push_back(Both(Listen(150), 0.05));
    }
    EXPECT_NEAR(levels[1] / levels[0], 1.0, 0.05);
    EXPECT_NEAR(levels[2] / levels[1], 0.5, 0.05);
    EXPECT_NEAR(levels[3] / levels[1], 0.25, 0.03);
    EXPECT_NEAR(levels[4] / levels[3], 1.0, 0.05);
}

// Music plays at the music volume, a film's sound at the sound volume, each
// whatever the other setting is.
TEST_F(ListenTest, MusicFollowsTheMusicVolumeAndFilmsTheSoundVolume)
{
    Write("data/music/tune.wav", wavgen::Tone({kRate, 2, 16, wavgen::Encoding::Pcm}, 440, 3000, 0.5));
    CPMusic music(ProcessContext(), ProcessContext());
    ASSERT_GE(music.Play("tune.wav", true), 0);
    manager_->SetSoundVolume(0.0f);
    manager_->SetMusicVolume(1.0f, &music);
    const double full = Both(Listen(200), 0.05);
    EXPECT_GT(full, 0.1);
    manager_->SetSoundVolume(1.0f);
    manager_->SetMusicVolume(0.5f, &music);
    EXPECT_NEAR(Both(Listen(200), 0.05) / full, 0.605, 0.03);
    music.End();

    // The film's sound: a 440 Hz tone in the demo film.
    WriteDemo(gamedata::Films());
    VideoTextureHooks textures;
    textures.maker = [](uint32_t w, uint32_t h, VideoFormat f, std::unique_ptr<VideoTexture>* out) {
        *out = std::make_unique<NullTexture>(w, h, f);
        return S_OK;
    };
    double levels[2] = {};
    for (const float soundVolume : {1.0f, 0.5f}) {
        manager_->SetSoundVolume(soundVolume);
        manager_->SetMusicVolume(1.5f - soundVolume, &music);
        CPAVIPlayer film(ProcessContext(), ProcessContext(), textures);
        film.Play("intro.avi", false);
        film.Update(); // runs the stream
        levels[soundVolume == 1.0f ? 0 : 1] = Both(Listen(300), 0.05);
        film.End();
    }
    EXPECT_GT(levels[0], 0.05);
    EXPECT_NEAR(levels[1] / levels[0], 0.605, 0.03);
}

// A music file is decoded the first time it plays and kept for the next
// play while it stays the same file; a changed file is decoded anew, and only
// the latest few files are kept (one still playing keeps sounding).
TEST_F(ListenTest, AMusicFileIsDecodedOnceWhileItStaysTheSame)
{
    const auto tune = [&](const std::string& name, double hz, uint32_t ms) {
        Write("data/music/" + name, wavgen::Tone({kRate, 2, 16, wavgen::Encoding::Pcm}, hz, ms, 0.5));
    };
    const auto pitch = [&](CPMusic& music) {
        manager_->SetMusicVolume(1.0f, &music);
        const auto heard = Listen(200);
        return mixer::DominantFrequency(heard, 2, 0, kRate / 20, 4096, kRate);
    };
    // A file that does not decode is named with the reason, each time a
    // graph renders it, and plays as silence.
    std::vector<std::pair<std::string, std::string>> refused;
    media_.reset();
    media_ = std::make_unique<dshow_mix::DshowMix>(
        *mixer_, [&](const std::string& path, const std::string& why) { refused.emplace_back(path, why); });
    Write("data/music/noise.wav", wavgen::WithFields(1, 1, 44100, 16, 4000, 400)); // stops short
    {
        CPMusic noise(ProcessContext(), ProcessContext());
        noise.Play("noise.wav", false);
        noise.End();
    }
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].first.find("noise.wav"), std::string::npos) << refused[0].first;
    EXPECT_FALSE(refused[0].second.empty());
    EXPECT_EQ(media_->Decodes(), 1u);

    tune("tune.wav", 440, 1000);
    for (int round = 0; round < 2; ++round) {
        CPMusic music(ProcessContext(), ProcessContext());
        ASSERT_GE(music.Play("tune.wav", true), 0);
        EXPECT_NEAR(pitch(music), 440, 5) << round;
        music.End();
    }
    EXPECT_EQ(media_->Decodes(), 2u);

    tune("tune.wav", 660, 1200);
    CPMusic playing(ProcessContext(), ProcessContext());
    ASSERT_GE(playing.Play("tune.wav", true), 0);
    EXPECT_NEAR(pitch(playing), 660, 5);
    EXPECT_EQ(media_->Decodes(), 3u);

    constexpr size_t kKept = dshow_mix::DshowMix::kKeptMusicFiles;
    size_t others = 0;
    const auto playOthers = [&](size_t n) {
        for (size_t k = 0; k < n; ++k, ++others) {
            tune("other" + std::to_string(others) + ".wav", 220, 300);
            CPMusic other(ProcessContext(), ProcessContext());
            ASSERT_GE(other.Play("other" + std::to_string(others) + ".wav", false), 0);
            other.End();
        }
    };
    // After one other file less than are kept it is kept still...
    playOthers(kKept - 1);
    {
        CPMusic again(ProcessContext(), ProcessContext());
        ASSERT_GE(again.Play("tune.wav", true), 0);
        again.End();
    }
    EXPECT_EQ(media_->Decodes(), 3u + others);
    // ...and as many as are kept push it out, while it plays on.
    playOthers(kKept);
    EXPECT_EQ(media_->Decodes(), 3u + others);
    EXPECT_NEAR(pitch(playing), 660, 5);
    playing.End();
    CPMusic again(ProcessContext(), ProcessContext());
    ASSERT_GE(again.Play("tune.wav", true), 0);
    EXPECT_NEAR(pitch(again), 660, 5);
    EXPECT_EQ(media_->Decodes(), 4u + others);
    again.End();
}

// The listener stands at the camera's eye facing its target, its top the
// camera's up made square to the facing; a camera whose eye is its target
// keeps the facing it had.
TEST_F(ListenTest, TheListenerStandsWhereTheCameraIs)
{
    CPSoundListener listener(device_);
    ASSERT_TRUE(listener.IsReady());
    CPPerspectiveCamera camera{ProcessContext()};
    camera.eye = {1, 2, 3};
    camera.target = {1, 2 + 4, 3 + 4};
    camera.up = {0, 0, 1};
    listener.Follow(&camera, 1.0f / 60);
    DS3DLISTENER l = dsound_standin::Listener();
    EXPECT_EQ(std::make_tuple(l.vPosition.x, l.vPosition.y, l.vPosition.z),
              std::make_tuple(1.0f, 2.0f, 3.0f));
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(l.vOrientFront.y, h, 1e-5);
    EXPECT_NEAR(l.vOrientFront.z, h, 1e-5);
    EXPECT_NEAR(l.vOrientTop.y, -h, 1e-5);
    EXPECT_NEAR(l.vOrientTop.z, h, 1e-5);

    camera.eye = {1, 2, 4}; // moved up by 1 in a frame, looking at itself
    camera.target = camera.eye;
    listener.Follow(&camera, 1.0f / 60);
    l = dsound_standin::Listener();
    EXPECT_NEAR(l.vOrientFront.y, h, 1e-5);
    EXPECT_NEAR(l.vOrientFront.z, h, 1e-5);
    EXPECT_NEAR(l.vVelocity.z, 60.0f, 1e-3);
}

// An 8-bit sound (unsigned samples) plays as its 16-bit twin: the same pitch
// at the same level.
TEST_F(ListenTest, AnEightBitSoundPlaysAsItsSixteenBitTwin)
{
    Tone("tone16.wav", 440, 500);
    Write("data/sounds/tone8.wav", wavgen::Tone({kRate, 1, 8, wavgen::Encoding::Pcm}, 440, 500, 0.5));
    double level[2] = {};
    for (int k = 0; k < 2; ++k) {
        auto sound = Sound(k == 0 ? "tone16.wav" : "tone8.wav");
        sound->Play(0, DSBPLAY_LOOPING);
        const auto s = Listen(200);
        level[k] = Both(s, 0.05);
        EXPECT_NEAR(mixer::DominantFrequency(s, 2, 0, kRate / 20, 4096, kRate), 440.0, 3.0) << k;
    }
    EXPECT_GT(level[0], 0.1);
    EXPECT_NEAR(level[1] / level[0], 1.0, 0.05);
}
