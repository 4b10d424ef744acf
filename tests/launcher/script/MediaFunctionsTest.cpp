/*
 * Tests the script functions that play music and set the music and sound volumes. SetUp resets
 * dsound_standin and dshow_standin, makes a sound device and a sound manager, hangs the manager
 * and a music player on the launcher context, and writes a small wave file into the music folder.
 * TearDown undoes these steps in reverse. Each test runs script text and checks the player's
 * graph, name and loop flag, and the volumes stored in the process settings.
 */
#include "NSound.h"
#include "PEngineSettings.h"
#include "PLauncherContext.h"
#include "PMusic.h"
#include "PSoundManager.h"
#include "ScriptTestUtil.h"
#include "dshow_standin.h"
#include "dsound_standin.h"

#include <cstring>

namespace {

// A short 8-bit mono PCM wave file.
std::string TinyWave()
{
    std::string w = "RIFF";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            w.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        w.push_back(static_cast<char>(v));
        w.push_back(static_cast<char>(v >> 8));
    };
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", 24 of the fmt chunk and
    // 8 of the data header make 36, plus the 100 samples.
    put32(36 + 100);
    w += "WAVEfmt ";
    put32(16);
    put16(1);    // PCM
    put16(1);    // mono
    put32(8000); // samples per second
    put32(8000); // bytes per second
    put16(1);    // block
    put16(8);    // bits
    w += "data";
    put32(100);
    // 0x80 is the midpoint of unsigned 8-bit PCM, so the samples are silence.
    w.append(100, '\x80');
    return w;
}

class MediaFunctions : public ScriptTest {
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        dsound_standin::Reset();
        dshow_standin::Reset();
        ASSERT_EQ(DirectSoundCreate(nullptr, &device, nullptr), DS_OK);
        manager = std::make_unique<CPSoundManager>(Context(), Context(), device);
        Context().sounds = manager.get();
        Context().music = &music;
        WriteFile("data/music/menu.wav", TinyWave());
    }
    void TearDown() override
    {
        // The music stops and leftover sounds go before the context drops its pointers and the
        // manager and device go.
        music.End();
        DeleteLeftoverSounds(Context());
        Context().music = nullptr;
        Context().sounds = nullptr;
        manager.reset();
        device->Release();
        // Volume settings live in the process context, so they are reset here to keep them from
        // reaching the next test.
        ProcessContext().settings = EngineSettings{};
        ScriptTest::TearDown();
    }
    IDirectSound* device = nullptr;
    std::unique_ptr<CPSoundManager> manager;
    CPMusic music{ProcessContext(), ProcessContext()};
};

TEST_F(MediaFunctions, PlayMusicLoopsTheFileAndTheVolumeReachesThePlayer)
{
    // The file on disk is lower case, so the lookup must ignore case while the player keeps the
    // name as passed.
    ASSERT_EQ(Run("PlayMusic('Menu.wav')"), "");
    ASSERT_NE(music.GetGraph(), nullptr);
    EXPECT_EQ(music.GetName(), "Menu.wav");
    EXPECT_TRUE(music.GetLoop());
    EXPECT_FALSE(music.IsRunning()); // the music task is not started here

    ASSERT_EQ(Run("SetMusicVolume(0.25)"), "");
    EXPECT_FLOAT_EQ(ProcessContext().settings.MusicVolume, 0.25f);
    EXPECT_EQ(dshow_standin::Graph(music.GetGraph())->volume, -2214);
    ASSERT_EQ(Run("SetSoundVolume(0.5)"), "");
    EXPECT_FLOAT_EQ(ProcessContext().settings.SoundVolume, 0.5f);
}

TEST_F(MediaFunctions, PlayMusicOfANameOutsideTheMusicFolderOrOfNoTextPlaysNothing)
{
    // A real file exists outside the folder, so an empty graph shows the path was refused, not
    // merely missing.
    WriteFile("secret.wav", TinyWave());
    for (const char* call : {"PlayMusic('..\\\\..\\\\secret.wav')", "PlayMusic('/etc/passwd')", "PlayMusic()",
                             "PlayMusic({})"}) {
        SCOPED_TRACE(call);
        ASSERT_EQ(Run(call), "");
        EXPECT_EQ(music.GetGraph(), nullptr);
    }
}

} // namespace
