// The sound manager and its cache: named sounds, loading, 3D placement, the
// two volume settings and the start-up list of sounds.
#include "MediaFixture.h"
#include "PLauncherContext.h"
#include "PMusic.h"
#include "PSoundManager.h"

using namespace media_test;

namespace {

// Every test here starts with the demo sounds written and a manager published in the context as
// its sounds. TearDown undoes this in reverse order.
class ManagerTest : public MediaTest {
  protected:
    void SetUp() override
    {
        // The base SetUp must run first because it makes the game folder and the device that the
        // manager is built with.
        MediaTest::SetUp();
        WriteDemo(gamedata::Sounds());
        manager_ = std::make_unique<CPSoundManager>(state_->Context(), state_->Context(), device_);
        // Publishing the manager in the context lets code that reaches sounds through the context
        // find this instance.
        state_->Context().sounds = manager_.get();
    }
    void TearDown() override
    {
        // The context pointers are cleared before the manager and any local music die, so the
        // context never holds a freed object.
        state_->Context().sounds = nullptr;
        state_->Context().music = nullptr;
        manager_.reset();
        // Deleting a sound takes it out of this list, as SoundTest shows when liveSounds shrinks
        // after a reset. So the pointers are first copied into a vector, and no list iterator is
        // used while entries are erased.
        const std::list<CNSound*>& live = state_->Context().liveSounds;
        for (CNSound* s : std::vector<CNSound*>(live.begin(), live.end()))
            delete s; // Release never deletes: the test frees what it made
        MediaTest::TearDown();
    }

    // Reads the 3D parameters recorded for the sound's buffer. The reference must hold a CNSound
    // with a buffer.
    static DS3DBUFFER Params(const CPObjectRef& sound)
    {
        return dsound_standin::Buffer(sound.GetAs<CNSound>()->GetBuffer())->params;
    }

    std::unique_ptr<CPSoundManager> manager_;
};

} // namespace

TEST_F(ManagerTest, GetSoundOfAnUnknownNameIsEmptyAndEntersNothing)
{
    for (int i = 0; i < 3; ++i) {
        // The loop asks for horn0, horn1 and horn0 again, so repeated misses for the same name
        // still add no named entry.
        EXPECT_FALSE(manager_->GetSound("horn" + std::to_string(i % 2)).IsValid());
        EXPECT_EQ(manager_->GetNamedCount(), 0u);
    }
}

TEST_F(ManagerTest, UnlistedLoadsMakeAFreshSoundEachTime)
{
    // Two loads of a file that was never listed give two separate sounds, each with the default
    // distances of 1 and 1000, and neither enters the cache.
    CPObjectRef a = manager_->LoadSound("shot.wav", CNSound::k3D, false);
    CPObjectRef b = manager_->LoadSound("shot.wav", CNSound::k3D, false);
    ASSERT_TRUE(a.IsValid());
    ASSERT_TRUE(b.IsValid());
    EXPECT_NE(a.Get(), b.Get());
    for (const CPObjectRef* s : {&a, &b}) {
        EXPECT_FLOAT_EQ(Params(*s).flMinDistance, 1.0f);
        EXPECT_FLOAT_EQ(Params(*s).flMaxDistance, 1000.0f);
    }
    EXPECT_EQ(manager_->GetCache().GetEntryCount(), 0u);
    // A name with no file behind it gives an empty reference instead of a silent sound.
    EXPECT_FALSE(manager_->LoadSound("missing.wav", CNSound::kPlain, false).IsValid());
}

TEST_F(ManagerTest, ListedSoundsAreOneBufferHoweverOftenLoaded)
{
    const ListedSound list[] = {
        {"engine.wav", CNSound::k3D}, {"click.wav", CNSound::kPlain}, {"gone.wav", 0}};
    // Of the three entries only two are filed.
    EXPECT_EQ(manager_->FileListedSounds(list), 2u);
    // The buffer count is taken after listing, so the loads below can be shown to create no
    // further buffer.
    const size_t buffers = dsound_standin::Buffers().size();

    CPObjectRef engine = manager_->LoadSound("engine.wav", CNSound::k3D, false);
    // Loading, looking up by name and searching the cache all return the one listed object.
    EXPECT_EQ(engine.Get(), manager_->LoadSound("engine.wav", CNSound::k3D, false).Get());
    EXPECT_EQ(engine.Get(), manager_->GetSound("engine.wav").Get());
    EXPECT_EQ(engine.Get(), manager_->GetCache().Find("engine.wav").Get());
    EXPECT_FALSE(manager_->GetCache().Find("Engine.wav").IsValid()); // names are exact
    EXPECT_EQ(dsound_standin::Buffers().size(), buffers);
    EXPECT_FLOAT_EQ(Params(engine).flMaxDistance, 1000.0f);

    // reload makes a new sound all the same
    EXPECT_NE(engine.Get(), manager_->LoadSound("engine.wav", CNSound::k3D, true).Get());
}

TEST_F(ManagerTest, NamesLeavingTheSoundFolderLoadNothing)
{
    Write("data/secret.wav", Riff("WAVE", {{"fmt ", Fmt(1, 1, 22050, 16)}, {"data", Ramp(40)}}));
    for (const char* name : {"..\\secret.wav", "../secret.wav", "\\data\\secret.wav", "c:secret.wav", ""})
        EXPECT_FALSE(manager_->LoadSound(name, CNSound::kPlain, false).IsValid()) << name;
    EXPECT_TRUE(dsound_standin::Buffers().empty());
}

TEST_F(ManagerTest, PositionsReachOnly3DSoundsAndTheReferenceIsReleased)
{
    CPObjectRef loud = manager_->LoadSound("explosion.wav", CNSound::k3D, false);
    CPObjectRef flat = manager_->LoadSound("pickup.wav", CNSound::kPlain, false);
    auto* s3d = loud.GetAs<CNSound>();
    auto* plain = flat.GetAs<CNSound>();

    // The extra reference is taken so that AddRefsSinceRelease can show the manager releases the
    // reference it was handed.
    s3d->AddRef();
    manager_->SetSoundPosition(s3d, {1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(s3d->AddRefsSinceRelease(), 0);
    const DS3DBUFFER p = Params(loud);
    EXPECT_FLOAT_EQ(p.vPosition.y, 2.0f);
    EXPECT_FLOAT_EQ(p.vVelocity.z, 6.0f);
    // Setting the position and velocity replaces only those fields of the 3D parameters.
    EXPECT_FLOAT_EQ(p.flMaxDistance, 1000.0f); // the other parameters stay

    // The log is cleared so the count below sees only calls made for the plain sound.
    dsound_standin::ClearLog();
    plain->AddRef();
    manager_->SetSoundPosition(plain, {1, 2, 3}, {4, 5, 6});
    manager_->SetSoundDistances(plain, 5, 50);
    EXPECT_EQ(plain->AddRefsSinceRelease(), 0);
    // A plain sound has no 3D buffer, so neither the position call nor the distance call writes
    // any parameters, yet its reference is still released.
    EXPECT_EQ(dsound_standin::CountLog("SetAllParameters"), 0u);

    // The distances change only the minimum and maximum, and the position set earlier (x = 1)
    // survives.
    manager_->SetSoundDistances(s3d, 5, 50);
    EXPECT_FLOAT_EQ(Params(loud).flMinDistance, 5.0f);
    EXPECT_FLOAT_EQ(Params(loud).vPosition.x, 1.0f);
}

TEST_F(ManagerTest, VolumeSettingsReachSoundsAndMusic)
{
    CPObjectRef sound = manager_->LoadSound("click.wav", CNSound::kPlain, false);
    // SetSoundVolume stores the value in the settings and applies it to sounds already loaded.
    manager_->SetSoundVolume(0.75f); // not the setting's default
    EXPECT_FLOAT_EQ(ProcessContext().settings.SoundVolume, 0.75f);
    EXPECT_EQ(dsound_standin::Buffer(sound.GetAs<CNSound>()->GetBuffer())->volume, -27);

    WriteDemo(gamedata::Music());
    CPMusic music(ProcessContext(), ProcessContext());
    // The music is published because TearDown clears this pointer before the local player is
    // destroyed.
    state_->Context().music = &music;
    ASSERT_GE(music.Play("menu.wav", true), 0);
    ASSERT_TRUE(music.GetGraph());
    manager_->SetMusicVolume(0.25f, &music);
    EXPECT_FLOAT_EQ(ProcessContext().settings.MusicVolume, 0.25f);
    // The music volume of 0.25 gives -2214, the same point the VolumeCurve test checks.
    EXPECT_EQ(dshow_standin::Graph(music.GetGraph())->volume, -2214);
}
