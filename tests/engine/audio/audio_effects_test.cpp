// Sound effects and the audio device, observed through the audio stand-in.
#include "audio_effects.h"
#include "audio_fixtures.h"
#include "bass_standin.h"
#include "music_player.h"
#include "race_world.h"

#include <algorithm>
#include <cmath>

namespace bs = bass_standin;
using namespace engine;
using namespace enginetest;

namespace {

class AudioEffects : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // Clearing the recorded log, channels and samples before anything runs lets each test
        // count only its own audio calls.
        bs::Reset();
        // The password must be set before packing, because packArchive packs with the engine's
        // current password.
        api::xorCryptPassword(e, "s3cret");
        packArchive(e, "game/sound.pak",
                    {{"e0.wav", toneWav(300, 100)},
                     {"e1.wav", toneWav(400, 100)},
                     {"e2.txt", bytesOf("not audio")},
                     {"e3.wav", toneWav(500, 2000)}});
        api::audioInit(e);
    }
    void TearDown() override
    {
        // audioFree runs first so the device is closed by the engine; the reset after it clears
        // whatever that call recorded.
        api::audioFree(e);
        bs::Reset();
    }

    // at() throws if the slots vector never grew to k, so a 0 returned here means the slot exists
    // but holds no loaded sample.
    HSAMPLE sample(std::size_t k) { return e.state<SoundEffects>().slots.at(k); }

    // The channel started last.
    bs::ChannelState newest()
    {
        // Channels are ordered by start_order, so a channel that was restarted counts as the
        // newest even though its handle is old.
        const auto all = bs::Channels();
        EXPECT_FALSE(all.empty());
        return *std::max_element(all.begin(), all.end(),
                                 [](const auto& a, const auto& b) { return a.start_order < b.start_order; });
    }

    std::size_t count(const std::string& call)
    {
        const auto log = bs::Log();
        // rfind(prefix, 0) == 0 is a starts-with test; the added "(" keeps one call name from
        // matching a longer name that begins with it.
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [&](const std::string& l) { return l.rfind(call + "(", 0) == 0; }));
    }

    // dir is declared before e, so the engine gets the folder's path when built and is destroyed
    // before the folder is removed.
    TempDir dir;
    Engine e{EngineOptions{dir.path()}};
};

} // namespace

TEST_F(AudioEffects, VolumeAndPanFollowTheDistanceAndSideOfTheSource)
{
    api::soundSetVolume(e, 0.8);
    addSoundEffect(e, 3);
    ASSERT_NE(sample(3), 0u);
    // The listener is at (1000, 500). Every expected volume fits sound volume × f × 100 / (100 +
    // distance): 100 away gives 0.8 × 100 / 200 = 0.4, and (940, 420) is 60 and 80 off, so 100
    // away, giving 0.8 × 0.5 × 0.5 = 0.2. Pan is negative for a source to the right, positive to
    // the left, and 0 straight above or below.
    const struct {
        double x, y, f;
        double volume, pan;
    } cases[] = {
        {1000, 500, 1, 0.8, 0},                  // at the listener
        {1100, 500, 1, 0.4, -0.2468173257},      // 100 to the right: half
        {1000, 800, 1, 0.2, 0},                  // 300 away: a quarter
        {1002, 500, 1, 0.8 * 100 / 102, -0.125}, // 2 to the right
        {998, 500, 1, 0.8 * 100 / 102, 0.125},   // 2 to the left
        {940, 420, 0.5, 0.2, 0.2446967991},      // 100 away to the left, at half strength
    };
    for (const auto& c : cases) {
        playSoundEffect(e, 3, c.x, c.y, c.f, 1000, 500);
        const auto ch = newest();
        // Each play starts the channel from position 0, whatever an earlier play of the same
        // sample reached.
        EXPECT_EQ(ch.active, kBassPlaying);
        EXPECT_EQ(ch.position, 0u);
        EXPECT_NEAR(ch.volume, c.volume, 1e-6) << c.x << "," << c.y;
        EXPECT_NEAR(ch.pan, c.pan, 1e-6) << c.x << "," << c.y;
        // The settings stay the sample's defaults until it is played again.
        BassSampleInfo info;
        ASSERT_TRUE(BASS_SampleGetInfo(sample(3), &info));
        EXPECT_EQ(info.volume, ch.volume);
        EXPECT_EQ(info.pan, ch.pan);
    }
}

TEST_F(AudioEffects, SoundPlayIsHeardAtTheListenerAtTheSoundVolume)
{
    // With no position given, soundPlay is heard at the listener, so pan is 0 and volume is the
    // plain sound volume.
    api::soundAdd(e, 3);
    api::soundPlay(e, 3);
    EXPECT_EQ(newest().volume, 0.0f); // silent until the host sets a volume
    EXPECT_EQ(newest().active, kBassPlaying);
    api::soundSetVolume(e, 0.6);
    // The fractional index 3.7 selects effect 3, so it is truncated, not rounded.
    api::soundPlay(e, 3.7); // effect 3
    EXPECT_EQ(newest().volume, 0.6f);
    EXPECT_EQ(newest().pan, 0.0f);
}

TEST_F(AudioEffects, ASixthPlayTakesOverTheLongestPlayingChannel)
{
    api::soundSetVolume(e, 1);
    api::soundAdd(e, 3);
    // The channels start at times 0, 10, 20, 30 and 40. The sixth play, at time 50, restarts the
    // first and oldest channel (starts becomes 2) instead of opening a sixth, and the sample still
    // lists the same five handles.
    std::vector<HCHANNEL> first_five;
    for (int i = 0; i < 5; ++i) {
        api::soundPlay(e, 3);
        first_five.push_back(newest().handle);
        bs::Advance(10);
    }
    api::soundPlay(e, 3);
    const auto sixth = newest();
    EXPECT_EQ(sixth.handle, first_five[0]);
    EXPECT_EQ(sixth.started_at, 50u);
    EXPECT_EQ(sixth.starts, 2u);
    EXPECT_EQ(bs::Sample(sample(3))->channels, first_five);
}

TEST_F(AudioEffects, LoadingIsOnDemandAndOnce)
{
    api::soundAdd(e, 3);
    const HSAMPLE loaded = sample(3);
    ASSERT_NE(loaded, 0u);
    // Adding effect 3 grows the slots to index + 1, leaving slots 0 to 2 empty.
    EXPECT_EQ(e.state<SoundEffects>().slots.size(), 4u);
    fs::remove(dir.path() / "game/sound.pak");
    api::soundAdd(e, 3); // already there: the archive is not read again
    EXPECT_EQ(sample(3), loaded);
    EXPECT_EQ(count("BASS_SampleLoad"), 1u);

    // Effect 1 was never loaded while the archive existed, so with the archive gone it has nothing
    // to load from.
    api::soundAdd(e, 1); // the archive is gone: the slot stays empty
    EXPECT_EQ(sample(1), 0u);
}

TEST_F(AudioEffects, EffectsThatCannotBeLoadedOrDoNotExistPlayNothing)
{
    api::soundAdd(e, 2); // not audio
    api::soundAdd(e, 9); // no such entry
    EXPECT_EQ(sample(2), 0u);
    // Slots grow to 10 to cover index 9 even though neither load succeeded.
    EXPECT_EQ(e.state<SoundEffects>().slots.size(), 10u);
    // Negative, NaN, infinite, huge and 65535 indices are all ignored without growing the slots.
    for (double bad : {-1.0, double(NAN), double(INFINITY), 1e12, 65535.0})
        api::soundAdd(e, bad);
    EXPECT_EQ(e.state<SoundEffects>().slots.size(), 10u);

    bs::ClearLog();
    for (double k : {2.0, 9.0, 10.0, 500.0, -1.0, double(NAN)})
        api::soundPlay(e, k);
    // Playing a slot that is empty or out of range makes no audio call at all.
    EXPECT_TRUE(bs::Log().empty());
    EXPECT_TRUE(bs::Channels().empty());
}

TEST_F(AudioEffects, ClearStopsAndFreesEverySampleAndKeepsTheVolume)
{
    api::soundSetVolume(e, 0.5);
    api::soundAdd(e, 0);
    api::soundAdd(e, 3);
    api::soundPlay(e, 3);
    const HSAMPLE s0 = sample(0);
    const HSAMPLE s3 = sample(3);
    bs::ClearLog();
    api::soundClear(e);
    // Samples are released in slot order, each stopped before it is freed.
    EXPECT_EQ(bs::Log(), (std::vector<std::string>{
                             "BASS_SampleStop(" + std::to_string(s0) + ")=1",
                             "BASS_SampleFree(" + std::to_string(s0) + ")=1",
                             "BASS_SampleStop(" + std::to_string(s3) + ")=1",
                             "BASS_SampleFree(" + std::to_string(s3) + ")=1",
                         }));
    EXPECT_TRUE(e.state<SoundEffects>().slots.empty());
    EXPECT_TRUE(bs::Samples().empty());
    // The volume survives the clear, and soundAdd can load into the emptied slots again.
    EXPECT_EQ(soundVolume(e), 0.5);
    api::soundAdd(e, 3);
    EXPECT_NE(sample(3), 0u);
}

TEST_F(AudioEffects, FreeingTheAudioClearsMusicThenEffectsThenTheDevice)
{
    packMusic(e, {{0, "Ann", "Morning", toneWav(220, 200)}});
    ASSERT_EQ(api::musicLoadMenu(e), 1);
    api::soundAdd(e, 3);
    bs::ClearLog();
    api::audioFree(e);
    const auto log = bs::Log();
    // One music stream freed, one sample stopped and freed, then BASS_Free, in that order.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].rfind("BASS_StreamFree(", 0), 0u);
    EXPECT_EQ(log[1].rfind("BASS_SampleStop(", 0), 0u);
    EXPECT_EQ(log[2].rfind("BASS_SampleFree(", 0), 0u);
    EXPECT_EQ(log[3], "BASS_Free()=1");
    EXPECT_TRUE(e.state<MusicPlayer>().playlist.empty());
    EXPECT_FALSE(bs::Initialised());
}

TEST_F(AudioEffects, DestructClearsMusicAndEffects)
{
    packMusic(e, {{0, "Ann", "Morning", toneWav(220, 200)}});
    ASSERT_EQ(api::musicLoadMenu(e), 1);
    api::soundAdd(e, 3);
    // destruct releases music and effects but leaves the device initialised; TearDown's audioFree
    // still closes it.
    e.destruct();
    EXPECT_TRUE(e.state<MusicPlayer>().playlist.empty());
    EXPECT_TRUE(e.state<SoundEffects>().slots.empty());
    EXPECT_TRUE(bs::Channels().empty());
    EXPECT_TRUE(bs::Samples().empty());
    EXPECT_TRUE(bs::Initialised()); // the device stays
}

// A race's impacts play through the world's effect sink: the effects, heard
// from the race camera; a listener the world had before the effects were
// first used is kept.
TEST_F(AudioEffects, RaceImpactsAreHeardFromTheRaceCamera)
{
    api::soundSetVolume(e, 0.8);
    addSoundEffect(e, 3);
    RaceWorld& w = e.state<RaceWorld>();
    w.camera.x = 1000;
    w.camera.y = 500;
    // addSoundEffect is the effects' first use, and by then the world's playEffect has been set.
    ASSERT_TRUE(w.playEffect);
    w.playEffect(3, 1100, 500, 0.5);
    const auto ch = newest();
    EXPECT_EQ(ch.active, kBassPlaying);
    // This follows the same rule: 0.8 × 0.5 × 100 / (100 + 100) = 0.2.
    EXPECT_NEAR(ch.volume, 0.2, 1e-6); // 100 to the right at half strength
    EXPECT_NEAR(ch.pan, -0.2468173257, 1e-6);
}

TEST(RaceImpactSounds, AListenerInPlaceBeforeTheEffectsIsKept)
{
    // The hook is installed before soundSetVolume first touches the effects; the effects' setup
    // must leave it in place rather than replace it.
    Engine e;
    std::vector<uint32_t> heard;
    e.state<RaceWorld>().playEffect = [&heard](uint32_t effect, double, double, double) {
        heard.push_back(effect);
    };
    api::soundSetVolume(e, 1); // the effects' first use
    e.state<RaceWorld>().playEffect(4, 0, 0, 1);
    EXPECT_EQ(heard, std::vector<uint32_t>{4});
}
