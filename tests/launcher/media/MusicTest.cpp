// The music player: the graph's life from Play to End, its volume, the end of
// the file and the failures it reports.
#include "MediaFixture.h"
#include "PFileRefusals.h"
#include "PLauncherContext.h"
#include "PMusic.h"

using namespace media_test;

namespace {

// Each test writes the demo music and films and builds a fresh player, which reads the music
// volume setting when it is made.
class MusicTest : public MediaTest {
  protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // The films are written so that the name leading into the video folder refers to a real
        // file and fails only because it leaves the music folder.
        WriteDemo(gamedata::Music());
        WriteDemo(gamedata::Films());
        player_ =
            std::make_unique<CPMusic>(ProcessContext(), ProcessContext()); // takes the music volume setting
    }
    // Copies the recorded graph state. It dereferences the graph, so it must be called only while
    // Play has left one in place.
    dshow_standin::GraphState Graph() { return *dshow_standin::Graph(player_->GetGraph()); }

    std::unique_ptr<CPMusic> player_;
};

} // namespace

TEST_F(MusicTest, PlayRunsTheFileAtTheVolumeOfTheCurve)
{
    EXPECT_GE(player_->Play("menu.wav", false), 0);
    EXPECT_EQ(player_->IsPlaying(), 1);
    EXPECT_EQ(player_->GetName(), "menu.wav");
    ASSERT_NE(player_->GetGraph(), nullptr);
    EXPECT_TRUE(Graph().running);
    EXPECT_EQ(Graph().volume, -437); // the music volume setting starts at 0.5
    EXPECT_EQ(Graph().durationUs, 3000000u);
    // The name given to Play is resolved under the game folder's data/music.
    EXPECT_TRUE(Graph().file.ends_with("data/music/menu.wav"));
    player_->SetVolume(1.0f);
    // A volume of 1.0 maps to an attenuation of 0.
    EXPECT_EQ(Graph().volume, 0);
}

TEST_F(MusicTest, TheEndLoopsOrStops)
{
    // Both passes use one player, so the second Play replaces the graph of the first.
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        ASSERT_GE(player_->Play("menu.wav", loop), 0);
        // Advance counts in milliseconds. At 2000 ms the position is 2,000,000 µs, still inside
        // the 3,000,000 µs file. After another 1500 ms (3.5 s in all) the end has passed, so
        // Update either rewinds to 0 and keeps running, or stops at 3,000,000.
        dshow_standin::Advance(2000);
        player_->Update();
        EXPECT_TRUE(Graph().running);
        EXPECT_EQ(Graph().positionUs, 2000000u);
        dshow_standin::Advance(1500);
        player_->Update();
        EXPECT_EQ(Graph().running, loop);
        EXPECT_EQ(Graph().positionUs, loop ? 0u : 3000000u);
    }
}

TEST_F(MusicTest, FailuresReportAndGiveZero)
{
    Write("data/music/notes.txt", {'h', 'i'});
    Write("data/music/film.avi", gamedata::MakeAvi({16, 16, 24, 1, 100000, true}));
    struct Case {
        const char* label;
        const char* name;
        const char* failing; // a stand-in call told to fail, or null
    };
    // Every case ends the same way: Play gives 0, nothing plays and exactly one report names
    // PMusic.
    const Case cases[] = {
        {"missing file", "nothing.wav", nullptr},
        {"not a WAV file", "notes.txt", nullptr},
        {"a film is not music", "film.avi", nullptr},
        {"a name outside the folder", "..\\video\\intro.avi", nullptr},
        {"graph not created", "menu.wav", "CoCreateInstance"},
        {"no control", "menu.wav", "QueryInterface"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reports are cleared for each case so that the size check counts only this case's
        // failure.
        ProcessContext().errorReports.clear();
        // FailNext makes the named call fail on its next use, which lets a good file fail partway
        // through graph setup.
        if (c.failing)
            dshow_standin::FailNext(c.failing);
        EXPECT_EQ(player_->Play(c.name, true), 0);
        EXPECT_EQ(player_->IsPlaying(), 0);
        ASSERT_EQ(ProcessContext().errorReports.size(), 1u);
        EXPECT_EQ(ProcessContext().errorReports[0].rfind("DXError if Sound\\PMusic on line ", 0), 0u);
        player_->Update(); // nothing to poll, nothing breaks
    }
}

TEST_F(MusicTest, EndStopsAndReleasesTheGraph)
{
    ASSERT_GE(player_->Play("race.ogg", true), 0);
    EXPECT_EQ(player_->IsPlaying(), 1);
    // Starting a second file releases the first graph, so only one graph remains.
    ASSERT_GE(player_->Play("menu.wav", true), 0); // the first graph is gone
    EXPECT_EQ(dshow_standin::Graphs().size(), 1u);
    // End stops playback, drops the graph and marks the player dead, leaving no graph behind.
    player_->End();
    EXPECT_TRUE(player_->IsDead());
    EXPECT_EQ(player_->GetGraph(), nullptr);
    EXPECT_TRUE(dshow_standin::Graphs().empty());
}

// Music in any form the decoder reads plays (Ogg Vorbis, float WAV, up to 8
// channels, up to 192,000 Hz); a file it refuses is named once, however often
// it is played, and plays nothing.
TEST_F(MusicTest, WhatTheDecoderRefusesIsNamedOnce)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool plays;
    };
    // PCM (tag 1) gets the 16-byte fmt body. Other tags get 18 bytes with a cbSize of 0. The data
    // holds 64 frames plus 64 bytes, so a zero-channel file still has 64 bytes of data.
    const auto wave = [](uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
        return Riff("WAVE", {{"fmt ", Fmt(tag, channels, rate, bits, tag == 1 ? -1 : 0)},
                             {"data", std::vector<uint8_t>(size_t{channels} * bits / 8 * 64 + 64, 0)}});
    };
    const Case cases[] = {
        {"eight.wav", wave(1, 8, 22050, 16), true},
        {"nine.wav", wave(1, 9, 22050, 16), false},
        {"none.wav", wave(1, 0, 22050, 16), false},
        {"zero.wav", wave(1, 1, 0, 16), false},
        {"top.wav", wave(1, 1, 192000, 16), true},
        {"mhz.wav", wave(1, 1, 10000000, 16), false},
        {"float.wav", wave(3, 1, 22050, 32), true},
        {"unknown.wav", wave(0x1234, 1, 22050, 16), false},
        {"empty.wav", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusals are cleared for each case so the count below belongs to this file alone.
        ClearFileRefusals(ProcessContext().files);
        Write(std::string("data/music/") + c.name, c.bytes);
        // Each file is played twice, and a refused file must still appear only once.
        for (int play = 0; play < 2; ++play) {
            player_->Play(c.name, false);
            EXPECT_EQ(player_->IsPlaying(), c.plays ? 1 : 0);
        }
        ASSERT_EQ(FileRefusals(ProcessContext().files).size(), c.plays ? 0u : 1u);
        if (!c.plays) {
            // The refusal names the path in the game's own form, with capitals and backslashes.
            EXPECT_EQ(FileRefusals(ProcessContext().files)[0].path, std::string("Data\\Music\\") + c.name);
        }
    }
    // The process-wide refusals are left empty for the tests that follow.
    ClearFileRefusals(ProcessContext().files);
}
