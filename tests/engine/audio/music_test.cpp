// Music: the index, the playlist, the steps of the player and the streams read
// straight out of the archive, observed through the audio stand-in.
#include "audio_effects.h"
#include "audio_fixtures.h"
#include "bass_standin.h"
#include "music_index.h"
#include "music_player.h"
#include "pak_archive.h"

#include <atomic>
#include <thread>

namespace bs = bass_standin;
using namespace engine;
using namespace enginetest;

namespace {

// There are two tracks in category 0 (Ann, Cy), which the menu loads, and two in category 1 (Bob,
// Dee). Each is 500 ms, that is 8000 bytes of audio at 16 bytes a millisecond.
const std::vector<MusicFixtureTrack> kFourTracks = {
    {0, "Ann", "Morning", toneWav(220, 500)},
    {1, "Bob", "Race One", toneWav(330, 500)},
    {0, "Cy", "Evening", toneWav(440, 500)},
    {1, "Dee", "Race Two", toneWav(550, 500)},
};

// Seven bytes: neither the 44-byte header nor the stand-in's reads line up
// with the password.
constexpr const char* kPassword = "pw7abcd";

class Music : public ::testing::Test {
  protected:
    // No archive is packed here; each test packs its own music with kPassword or its own password.
    void SetUp() override
    {
        bs::Reset();
        api::xorCryptPassword(e, kPassword);
        api::audioInit(e);
    }
    void TearDown() override
    {
        api::audioFree(e);
        bs::Reset();
    }

    MusicPlayer& player() { return e.state<MusicPlayer>(); }
    HSTREAM stream(int i) { return player().playlist.at(static_cast<std::size_t>(i))->stream; }
    // A stream with no recorded channel gives a default ChannelState rather than failing.
    bs::ChannelState channel(int i) { return bs::Channel(stream(i)).value_or(bs::ChannelState{}); }

    TempDir dir;
    Engine e{EngineOptions{dir.path()}};
};

} // namespace

TEST(MusicIndex, ReadsEveryTrackOrNothing)
{
    const auto bytes = musicIndexOf({{0, "Ann", "Morning", {}}, {1, "", "Race", {}}, {7, "Cy", "", {}}});
    const auto tracks = parseMusicIndex(bytes);
    ASSERT_TRUE(tracks);
    ASSERT_EQ(tracks->size(), 3u);
    EXPECT_EQ((*tracks)[0].category, 0);
    EXPECT_EQ((*tracks)[0].interpreter, "Ann");
    EXPECT_EQ((*tracks)[0].title, "Morning");
    EXPECT_EQ((*tracks)[1].interpreter, "");
    EXPECT_EQ((*tracks)[1].title, "Race");
    EXPECT_EQ((*tracks)[2].category, 7);
    EXPECT_EQ((*tracks)[2].title, "");

    // Every prefix shorter than the whole index, including the empty one, is refused, so a
    // cut-short index yields no tracks at all.
    for (std::size_t n = 0; n < bytes.size(); ++n)
        EXPECT_FALSE(parseMusicIndex({bytes.data(), n})) << n;
    auto longer = bytes;
    longer.push_back(0xFF);
    // Bytes after the last track are ignored.
    EXPECT_TRUE(parseMusicIndex(longer));
    EXPECT_EQ(parseMusicIndex(hexBytes("0000"))->size(), 0u);
}

TEST_F(Music, LoadingAppendsTheTracksOfACategoryInIndexOrder)
{
    packMusic(e, kFourTracks);
    const auto before = listTree(dir.path());
    // The menu takes only category 0, in index order: Ann, then Cy.
    EXPECT_EQ(api::musicLoadMenu(e), 2);
    EXPECT_EQ(appendMusic(e, 1), 2); // a race appends without clearing
    std::vector<std::string> titles;
    for (const auto& t : player().playlist)
        titles.push_back(t->interpreter + ": " + t->title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Ann: Morning", "Cy: Evening", "Bob: Race One", "Dee: Race Two"}));
    EXPECT_EQ(listTree(dir.path()), before); // the index is never written out
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(channel(i).kind, bs::ChannelKind::FileStream);
        // Each stream is opened from the archive but not started; 8000 is 500 ms × 16 bytes.
        EXPECT_EQ(channel(i).length, 8000u);
        EXPECT_EQ(channel(i).active, kBassStopped);
    }
}

TEST_F(Music, AppendingStopsAtTheFirstTrackThatCannotBeOpened)
{
    auto tracks = kFourTracks;
    tracks.push_back({0, "Eve", "Late", toneWav(660, 100)});
    // Eve is also category 0 but comes after the broken Cy entry, so loading stops before her and
    // only Ann loads.
    tracks[2].audio = bytesOf("not audio at all"); // the second menu track
    packMusic(e, tracks);
    EXPECT_EQ(api::musicLoadMenu(e), 1);
    ASSERT_EQ(player().playlist.size(), 1u);
    EXPECT_EQ(player().playlist[0]->title, "Morning");

    // An index naming more tracks than the archive holds.
    Engine other{EngineOptions{dir.path()}};
    api::xorCryptPassword(other, kPassword);
    packArchive(other, "game/music.pak",
                {{"music.idx", musicIndexOf(kFourTracks)},
                 {"a.wav", kFourTracks[0].audio},
                 {"b.wav", kFourTracks[1].audio}});
    // The archive holds audio after the index only for the first two index entries. Ann's audio is
    // there, but the second menu track (Cy, third in the index) has no entry, so one track loads.
    EXPECT_EQ(api::musicLoadMenu(other), 1);

    // A damaged index, or no archive at all.
    packArchive(other, "game/music.pak",
                {{"music.idx", hexBytes("0002 00 0003 41")}, {"a.wav", kFourTracks[0].audio}});
    EXPECT_EQ(api::musicLoadMenu(other), 0);
    fs::remove(dir.path() / "game/music.pak");
    EXPECT_EQ(api::musicLoadMenu(other), 0);
    // The failed loads added nothing, and the playlist from the earlier successful load keeps its
    // one track.
    EXPECT_EQ(other.state<MusicPlayer>().playlist.size(), 1u);
}

TEST_F(Music, AnIndexPastTheReadCapIsRefusedUnread)
{
    // The index followed by zeros: taken up to the cap, refused one byte past.
    for (const uint64_t extra : {0, 1}) {
        SCOPED_TRACE(extra);
        auto index = musicIndexOf(kFourTracks);
        // resize pads the index with zeros, which the parser ignores as trailing bytes. At exactly
        // kMaxWholeReadBytes it loads as before (one track); one byte more and nothing loads.
        index.resize(static_cast<std::size_t>(kMaxWholeReadBytes + extra));
        Engine other{EngineOptions{dir.path()}};
        api::xorCryptPassword(other, kPassword);
        packArchive(other, "game/music.pak",
                    {{"music.idx", index}, {"a.wav", kFourTracks[0].audio}, {"b.wav", kFourTracks[1].audio}});
        EXPECT_EQ(api::musicLoadMenu(other), extra == 0 ? 1 : 0);
    }
}

TEST_F(Music, TextsAreEmptyWithoutACurrentTrack)
{
    EXPECT_EQ(api::musicGetInterpreter(e), "");
    EXPECT_EQ(api::musicGetTitle(e), "");
    packMusic(e, kFourTracks);
    api::musicLoadMenu(e);
    // current stays unset until the first step.
    EXPECT_EQ(api::musicGetTitle(e), ""); // loaded, but no step yet
    api::musicStep(e);
    const auto& current = *player().playlist.at(static_cast<std::size_t>(player().current));
    EXPECT_EQ(api::musicGetInterpreter(e), current.interpreter);
    EXPECT_EQ(api::musicGetTitle(e), current.title);
    api::musicClear(e);
    EXPECT_EQ(api::musicGetInterpreter(e), "");
    EXPECT_EQ(api::musicGetTitle(e), "");

    // A fresh library instance has nothing loaded: both texts are empty and a step starts nothing.
    EngineLibrary lib; // and across the library's boundary
    EXPECT_EQ(lib.text("musicGetInterpreter"), "");
    EXPECT_EQ(lib.text("musicGetTitle"), "");
    EXPECT_EQ(lib.number("musicStep"), 0);
}

// Through the exports, as a host plays music; the library is unloaded with a
// track still playing and no audioFree.
TEST_F(Music, TheLibraryPlaysMusicAndUnloadsWhilePlaying)
{
    packMusic(e, kFourTracks);
    const fs::path was = fs::current_path();
    // The library resolves its archive against the current folder; the old one is restored after
    // the block, and EXPECTs do not abort before that.
    fs::current_path(dir.path()); // the library reads "game/music.pak" from the current folder
    {
        EngineLibrary lib;
        lib.number("xorCryptPassword", kPassword);
        lib.number("audioInit");
        EXPECT_EQ(lib.number("musicLoadMenu"), 2);
        lib.number("musicSetVolume", 0.5);
        EXPECT_EQ(lib.number("musicStep"), 1);
        const std::string title = lib.text("musicGetTitle");
        EXPECT_TRUE(title == "Morning" || title == "Evening") << title;
        EXPECT_EQ(lib.text("musicGetInterpreter"), title == "Morning" ? "Ann" : "Cy");
    }
    fs::current_path(was);
}

TEST_F(Music, StepsPlayARandomTrackThenADifferentRandomOneWhenItEnds)
{
    packMusic(e, kFourTracks);
    api::musicLoadMenu(e);
    appendMusic(e, 1);
    e.random.Seed(4242);
    CrtRandom expected(4242);
    // This mirrors the engine's pick of a different track among four. It draws 0 to 2 and shifts
    // any draw at or above current up by one: with current 1, the draws 0, 1 and 2 become 0, 2 and
    // 3.
    auto other_than = [&](int current) {
        const int r = expected.Next() % 3;
        return r < current ? r : r + 1;
    };

    // The first step picks a track that has not started, so it moves on at once.
    const int picked = expected.Next() % 4;
    EXPECT_EQ(api::musicStep(e), 1);
    int current = other_than(picked);
    ASSERT_EQ(player().current, current);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(channel(i).active, i == current ? kBassPlaying : kBassStopped) << i;
    // Music volume starts at 1 when nothing has set it.
    EXPECT_EQ(channel(current).volume, 1.0f);

    bs::Advance(300);
    // A step while the track is still playing returns 0 and keeps the same track.
    EXPECT_EQ(api::musicStep(e), 0);
    EXPECT_EQ(player().current, current);

    for (int round = 0; round < 5; ++round) {
        // 300 + 500 passes the 500 ms length on the first round; later rounds advance exactly the
        // track length.
        bs::Advance(500); // the track ends
        EXPECT_EQ(channel(current).active, kBassStopped);
        EXPECT_EQ(api::musicStep(e), 1);
        const int next = other_than(current);
        EXPECT_NE(next, current);
        ASSERT_EQ(player().current, next);
        EXPECT_EQ(channel(next).active, kBassPlaying);
        current = next;
    }
}

TEST_F(Music, ASingleTrackStartsAgainEachTimeItEnds)
{
    // With only one track there is no other to pick, so each step after the end restarts track 0
    // and its start count rises by one.
    packMusic(e, {{0, "Ann", "Morning", toneWav(220, 200)}});
    api::musicLoadMenu(e);
    for (int round = 1; round <= 3; ++round) {
        EXPECT_EQ(api::musicStep(e), 1);
        EXPECT_EQ(player().current, 0);
        EXPECT_EQ(channel(0).active, kBassPlaying);
        EXPECT_EQ(channel(0).starts, static_cast<uint32_t>(round));
        bs::Advance(200);
    }
}

TEST_F(Music, VolumeZeroPausesTheTrackAndAVolumeResumesIt)
{
    packMusic(e, kFourTracks);
    api::musicLoadMenu(e);
    api::musicStep(e);
    const int current = player().current;
    api::musicSetVolume(e, 0.4);
    EXPECT_EQ(channel(current).volume, 1.0f); // applied at the next step
    EXPECT_EQ(api::musicStep(e), 0);
    EXPECT_EQ(channel(current).volume, 0.4f);

    bs::Advance(100);
    // Volume 0 pauses the track at its position, and advance goes false, so the paused track is
    // not taken as ended and replaced.
    api::musicSetVolume(e, 0);
    EXPECT_EQ(api::musicStep(e), 0);
    EXPECT_EQ(channel(current).active, kBassPaused);
    EXPECT_FALSE(player().advance);
    const uint64_t held = channel(current).position;
    bs::Advance(1000);
    EXPECT_EQ(api::musicStep(e), 0);
    EXPECT_EQ(channel(current).active, kBassPaused);
    EXPECT_EQ(channel(current).position, held);

    api::musicSetVolume(e, 0.7);
    EXPECT_EQ(api::musicStep(e), 0); // the same track goes on
    EXPECT_EQ(player().current, current);
    EXPECT_EQ(channel(current).active, kBassPlaying);
    EXPECT_EQ(channel(current).starts, 1u);
    EXPECT_EQ(channel(current).volume, 0.7f);
    EXPECT_TRUE(player().advance);
    bs::Advance(100);
    // 1600 is 100 ms × 16 bytes: the position resumes from where it was held, with no restart.
    EXPECT_EQ(channel(current).position, held + 1600);
}

TEST_F(Music, StreamsReadThePlainAudioOfTheirEntry)
{
    // Three seconds: the stream reads in several blocks.
    const auto audio = toneWav(440, 3000);
    for (const char* password : {kPassword, ""}) {
        // Each password gets a fresh folder and engine, so the archive is packed with that
        // password.
        TempDir d;
        Engine m{EngineOptions{d.path()}};
        api::xorCryptPassword(m, password);
        packMusic(m, {{0, "Ann", "Long", audio}});
        // Capture is on before loading, so everything the stream reads through its file procedures
        // is recorded.
        bs::CaptureReads(true);
        ASSERT_EQ(api::musicLoadMenu(m), 1);
        // A track keeps the password it was added with.
        api::xorCryptPassword(m, "changed while playing");
        api::musicStep(m);
        // 3000 ms plays the whole tone, so the captured reads cover the entire entry.
        bs::Advance(3000);
        const HSTREAM h = m.state<MusicPlayer>().playlist[0]->stream;
        EXPECT_TRUE(bs::Channel(h)->ended);
        EXPECT_EQ(bs::CapturedReads(h), audio) << "password \"" << password << "\"";
        api::musicClear(m);
    }
}

TEST_F(Music, FileProceduresDecipherAtTheirPositionAndReportAShortRead)
{
    const auto audio = toneWav(440, 100);
    packMusic(e, {{0, "Ann", "Short", audio}});
    const std::string path = (dir.path() / "game/music.pak").string();

    MusicTrack t;
    t.archive = InputFile::open(path);
    ASSERT_TRUE(t.archive);
    // Entry 0 is the index, so entry 1 holds the only track's audio; the position starts at the
    // entry's first byte.
    const auto entry = locatePakEntry(*t.archive, 1);
    ASSERT_TRUE(entry);
    t.contentsStart = t.position = entry->contentOffset;
    t.contentsLength = entry->contentSize;
    t.cipher.setPassword(kPassword);
    const BassFileProcs& procs = musicFileProcs();
    // The length reported is the entry's content size, which equals the plain audio size.
    EXPECT_EQ(procs.length(&t), audio.size());

    std::vector<uint8_t> buf(audio.size() + 100);
    // Seeks are relative to the entry, so offset 1000 reads the deciphered audio bytes 1000 to
    // 1029.
    ASSERT_TRUE(procs.seek(1000, &t));
    ASSERT_EQ(procs.read(buf.data(), 30, &t), 30u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 30),
              std::vector<uint8_t>(audio.begin() + 1000, audio.begin() + 1030));
    // A read past the entry stops at its end.
    EXPECT_EQ(procs.read(buf.data(), static_cast<uint32_t>(buf.size()), &t), audio.size() - 1030);
    EXPECT_EQ(procs.read(buf.data(), 10, &t), 0u);
    // A seek far past the entry's end fails.
    EXPECT_FALSE(procs.seek(1u << 30, &t));

    // The archive loses its tail: the bytes are not all there.
    fs::resize_file(path, entry->contentOffset + 500);
    ASSERT_TRUE(procs.seek(480, &t));
    EXPECT_EQ(procs.read(buf.data(), 40, &t), kBassReadError);
    // close drops the archive handle, and later reads report an error.
    procs.close(&t);
    EXPECT_FALSE(t.archive);
    EXPECT_EQ(procs.read(buf.data(), 10, &t), kBassReadError);
}

TEST_F(Music, AStreamCutShortEndsAndTheNextStepMovesOn)
{
    packMusic(e, kFourTracks);
    api::musicLoadMenu(e);
    // A fixed seed makes the first pick repeatable.
    e.random.Seed(7);
    api::musicStep(e);
    const int current = player().current;
    const auto& track = *player().playlist[static_cast<std::size_t>(current)];
    // The archive is cut 1000 bytes into the playing track's entry, so its stream runs out of
    // bytes soon after starting.
    fs::resize_file(dir.path() / "game/music.pak", track.contentsStart + 1000);
    bs::Advance(100);
    EXPECT_EQ(channel(current).active, kBassStopped);
    EXPECT_TRUE(channel(current).ended);
    EXPECT_EQ(api::musicStep(e), 1);
    EXPECT_NE(player().current, current);
}

TEST_F(Music, ClearFreesEveryStreamAndKeepsTheVolume)
{
    packMusic(e, kFourTracks);
    api::musicLoadMenu(e);
    api::musicSetVolume(e, 0.3);
    api::musicStep(e);
    bs::Advance(100);
    bs::ClearLog();
    api::musicClear(e);
    // Only the two menu tracks were loaded, so there are two frees.
    EXPECT_EQ(bs::Log().size(), 2u); // one StreamFree per track
    EXPECT_TRUE(bs::Channels().empty());
    EXPECT_TRUE(player().playlist.empty());
    EXPECT_EQ(player().current, -1);
    EXPECT_TRUE(player().advance);
    EXPECT_EQ(player().volume, 0.3);
    // With an empty playlist a step starts nothing, while the kept archive can be loaded again.
    EXPECT_EQ(api::musicStep(e), 0);
    EXPECT_EQ(api::musicLoadMenu(e), 2);
}

// The stream thread reads while the host steps and clears, with the clock
// driven from a third thread.
TEST_F(Music, StepAndClearWhileTheStreamThreadReads)
{
    packMusic(e, kFourTracks);
    std::atomic<bool> done{false};
    // The clock thread advances time without waiting, so stream reads can overlap the host's steps
    // and clears.
    std::thread clock([&] {
        while (!done)
            bs::AdvanceNoWait(7);
    });
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(api::musicLoadMenu(e), 2);
        // round % 5 gives 0 to 4 steps before each clear; the third sets volume 0, so pauses are
        // cleared too.
        for (int i = 0; i < round % 5; ++i) {
            api::musicSetVolume(e, i == 2 ? 0.0 : 0.5);
            api::musicStep(e);
        }
        api::musicClear(e);
    }
    // The clock is stopped and joined before the last check, so no advance runs against the empty
    // channel list.
    done = true;
    clock.join();
    EXPECT_TRUE(bs::Channels().empty());
}
