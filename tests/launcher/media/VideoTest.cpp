// The film players: texture sizes and formats, the frame copy, sound on and
// off, the end of a film, and players whose Play failed.
#include "MediaFixture.h"
#include "PAVIPlayer.h"
#include "PLauncherContext.h"

#include <cstring>

using namespace media_test;

namespace {

// A texture in memory, as the renderer's device would lock it.
class MemoryTexture : public VideoTexture {
  public:
    // The pitch is the row size plus 16 bytes; for example, a 512-wide X8R8G8B8 texture has
    // 2064-byte rows. The 0xCD fill marks every byte the copy never wrote.
    MemoryTexture(uint32_t w, uint32_t h, VideoFormat f) : w_(w), h_(h), f_(f)
    {
        pitch_ = size_t{w} * (f == VideoFormat::X8R8G8B8 ? 4 : 2) + 16; // rows wider than the pixels
        bytes_.assign(pitch_ * h, 0xCD);
    }
    // Locking hands out the whole buffer with its pitch, format and size; unlocking has nothing to
    // do.
    HRESULT LockRect(VideoTarget* t) override
    {
        *t = {bytes_.data(), pitch_, f_, w_, h_};
        return S_OK;
    }
    HRESULT UnlockRect() override { return S_OK; }

    // This reads a pixel in the same layout as the device test: a 16-bit value low byte first, or
    // 32 bits with the top byte masked off.
    uint32_t Pixel(uint32_t x, uint32_t y) const
    {
        const uint8_t* p = bytes_.data() + pitch_ * y;
        if (f_ == VideoFormat::R5G6B5)
            return static_cast<uint32_t>(p[2 * x] | (p[2 * x + 1] << 8));
        uint32_t v;
        std::memcpy(&v, p + 4 * x, 4);
        return v & 0xFFFFFF;
    }
    // These fields are public so the tests can look at raw bytes outside the film.
    uint32_t w_, h_;
    VideoFormat f_;
    size_t pitch_;
    std::vector<uint8_t> bytes_;
};

// This keeps the top 5, 6 and 5 bits of red, green and blue; for example, 0x00FF0000 gives 0xF800
// and 0x000000FF gives 0x001F.
uint32_t To565(uint32_t rgb)
{
    return (((rgb >> 16 & 0xFF) >> 3) << 11) | (((rgb >> 8 & 0xFF) >> 2) << 5) | ((rgb & 0xFF) >> 3);
}

// This fixture writes the films and supplies hooks whose maker builds MemoryTextures and counts
// how many it made.
class VideoTest : public MediaTest {
  protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        WriteDemo(gamedata::Films());
        // made_ is reset in every SetUp, so each test counts only its own texture creations.
        made_ = 0;
        textures_.maker = [this](uint32_t w, uint32_t h, VideoFormat f, std::unique_ptr<VideoTexture>* out) {
            ++made_;
            *out = std::make_unique<MemoryTexture>(w, h, f);
            return S_OK;
        };
    }
    // The cast holds only for players made with this fixture's maker or another maker that builds
    // MemoryTextures.
    static const MemoryTexture& Texture(const CPAVIPlayer& p)
    {
        return *static_cast<MemoryTexture*>(p.GetTexture());
    }

    VideoTextureHooks textures_;
    int made_ = 0;
};

} // namespace

// The result is the smallest power of two strictly greater than n and never below 2: 0 gives 2,
// 256 gives 512 and 320 gives 512.
TEST(NextPowerOfTwo, StrictlyAboveAndAtLeastTwo)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 2},     {1, 2},     {2, 4},     {3, 4},
                                                   {240, 256}, {256, 512}, {320, 512}, {512, 1024}};
    for (auto [n, expected] : cases)
        EXPECT_EQ(NextPowerOfTwo(n), expected) << n;
}

// A player makes and files its texture through the hooks it was made with
// (two games' players each on their own device and texture manager); made
// with none, it plays into no texture.
TEST_F(VideoTest, APlayerMakesAndFilesItsTextureThroughItsOwnHooks)
{
    std::vector<std::string> filed;
    // other starts as a copy of textures_ and then gets its own maker and filer, so the hooks of
    // mine are left as they were.
    VideoTextureHooks other = textures_;
    int otherMade = 0;
    other.maker = [&](uint32_t w, uint32_t h, VideoFormat f, std::unique_ptr<VideoTexture>* out) {
        ++otherMade;
        *out = std::make_unique<MemoryTexture>(w, h, f);
        return S_OK;
    };
    // Each filing is logged with " in" when a texture is given and " out" when the texture is
    // null.
    other.filer = [&](const std::string& entry, VideoTexture* texture) {
        filed.push_back(entry + (texture ? " in" : " out"));
    };
    {
        CPAVIPlayer mine(ProcessContext(), ProcessContext(), textures_);
        CPAVIPlayer1 theirs(ProcessContext(), ProcessContext(), other);
        // A player made without hooks plays with no texture and calls neither maker.
        CPAVIPlayer none(ProcessContext(), ProcessContext());
        ASSERT_EQ(mine.Play("intro.avi", false), S_OK);
        ASSERT_EQ(theirs.Play("intro.avi"), S_OK);
        ASSERT_EQ(none.Play("intro.avi", false), S_OK);
        EXPECT_EQ(none.GetTexture(), nullptr);
        // Each maker ran once, and only for the player holding it.
        EXPECT_EQ(made_, 1);
        EXPECT_EQ(otherMade, 1);
    }
    // Only other has a filer, so the only entries are those of CPAVIPlayer1: "video1" is filed at
    // Play and unfiled when theirs is destroyed.
    EXPECT_EQ(filed, (std::vector<std::string>{"video1 in", "video1 out"}));
}

TEST_F(VideoTest, TexturesArePowersOfTwoKeptWhileSizeAndDepthStay)
{
    CPAVIPlayer player(ProcessContext(), ProcessContext(), textures_);
    ASSERT_EQ(player.Play("intro.avi", false), S_OK);
    EXPECT_EQ(player.GetTextureWidth(), 512u);
    EXPECT_EQ(player.GetTextureHeight(), 256u);
    EXPECT_EQ(player.GetTextureFormat(), VideoFormat::R5G6B5); // the screen depth starts at 16
    // The film's 320 x 240 area is the source rect at the texture's top left.
    EXPECT_EQ(player.GetSourceRect(), (RECT{0, 0, 320, 240}));
    const VideoTexture* first = player.GetTexture();

    // The same size and depth keep the texture, so the maker is not called again.
    ASSERT_EQ(player.Play("intro.avi", true), S_OK);
    EXPECT_EQ(player.GetTexture(), first);
    EXPECT_EQ(made_, 1);

    // A new depth forces a new texture, in the matching format.
    ProcessContext().settings.ColourDepth = 32;
    ASSERT_EQ(player.Play("intro.avi", false), S_OK);
    EXPECT_EQ(made_, 2);
    EXPECT_EQ(player.GetTextureFormat(), VideoFormat::X8R8G8B8);

    // A film of another size makes a third texture.
    ASSERT_EQ(player.Play("logo.avi", false), S_OK);
    EXPECT_EQ(made_, 3);
    EXPECT_EQ(player.GetTextureWidth(), 512u);
    EXPECT_EQ(player.GetTextureHeight(), 512u);
}

TEST_F(VideoTest, OneUpdatePutsTheFirstFrameAtTheTopLeftInEitherFormat)
{
    for (int32_t depth : {32, 16}) {
        for (const char* film : {"intro.avi", "logo.avi"}) {
            SCOPED_TRACE(std::string(film) + " at depth " + std::to_string(depth));
            ProcessContext().settings.ColourDepth = depth;
            CPAVIPlayer player(ProcessContext(), ProcessContext(), textures_);
            ASSERT_EQ(player.Play(film, true), S_OK);
            player.Update();
            const MemoryTexture& t = Texture(player);
            // The source rect's right and bottom are the film's width and height.
            const auto w = static_cast<uint32_t>(player.GetSourceRect().right);
            const auto h = static_cast<uint32_t>(player.GetSourceRect().bottom);
            for (auto [x, y] :
                 {std::pair{0u, 0u}, {w - 1, 0u}, {0u, h - 1}, {w - 1, h - 1}, {w / 2, h / 3}}) {
                const uint32_t rgb = gamedata::FilmPixel(x, y, 0);
                EXPECT_EQ(t.Pixel(x, y), depth == 32 ? rgb : To565(rgb)) << x << "," << y;
            }
            // Outside the film the texture is untouched.
            EXPECT_EQ(t.bytes_[t.pitch_ * 0 + (depth == 32 ? 4 : 2) * w], 0xCD);
            // The first byte of row h, the row just below the film, also keeps the 0xCD fill.
            EXPECT_EQ(t.bytes_[t.pitch_ * h], 0xCD);
        }
    }
}

TEST_F(VideoTest, FramesFollowTheClockAndTheEndLoopsOrEnds)
{
    ProcessContext().settings.ColourDepth = 32;
    for (bool loop : {true, false}) {
        SCOPED_TRACE(loop);
        CPAVIPlayer player(ProcessContext(), ProcessContext(), textures_);
        // At 125 ms a frame, one pass of the four frames lasts 500 ms.
        ASSERT_EQ(player.Play("logo.avi", true), S_OK); // 4 frames of 125 ms
        player.SetLoop(loop);
        player.Update();
        // At 260 ms the frame is 260 / 125, rounded down, which is 2.
        dshow_standin::Advance(260);
        player.Update();
        EXPECT_EQ(Texture(player).Pixel(5, 5), gamedata::FilmPixel(5, 5, 2));
        // At 560 ms the 500 ms pass is over: a looping player wraps to 60 ms, which is frame 0,
        // and a player that does not loop dies.
        dshow_standin::Advance(300);
        player.Update();
        EXPECT_EQ(player.IsDead(), !loop);
        if (loop) {
            EXPECT_EQ(Texture(player).Pixel(5, 5), gamedata::FilmPixel(5, 5, 0));
        }
    }
}

TEST_F(VideoTest, SoundOfTheFilmFollowsTheSoundVolume)
{
    CPAVIPlayer silent(ProcessContext(), ProcessContext(), textures_);
    ASSERT_EQ(silent.Play("intro.avi", true), S_OK);
    EXPECT_FALSE(silent.HasAudioStream());
    EXPECT_EQ(silent.GetAudio(), nullptr);

    ProcessContext().settings.SoundVolume = 1.0f;
    ProcessContext().settings.MusicVolume = 0.0f;
    CPAVIPlayer1 second(ProcessContext(), ProcessContext(), textures_);
    ASSERT_EQ(second.Play("logo.avi"), S_OK); // a film without audio still gets the interface
    EXPECT_TRUE(second.HasAudioStream());
    ASSERT_NE(second.GetAudio(), nullptr);
    // -1 is a sentinel, so the check fails if get_Volume writes nothing.
    LONG volume = -1;
    second.GetAudio()->get_Volume(&volume);
    // A sound volume of 1 gives an interface volume of 0.
    EXPECT_EQ(volume, 0);

    // loud is made before the volume changes, yet it gets the new volume, because the volume is
    // taken when Play runs.
    CPAVIPlayer loud(ProcessContext(), ProcessContext(), textures_);
    ProcessContext().settings.SoundVolume = 0.5f;
    ASSERT_EQ(loud.Play("intro.avi", false), S_OK);
    loud.GetAudio()->get_Volume(&volume);
    EXPECT_EQ(volume, -437);
}

TEST_F(VideoTest, APlayerWhosePlayFailedDoesNothing)
{
    // This file has a 12-byte RIFF header with an AVI form and nothing after it.
    Write("data/video/broken.avi", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
    struct Case {
        const char* label;
        const char* file;
        const char* failing;
        int times;
        HRESULT result;
        const char* source;
    };
    // Each case gives a file, a call made to fail and how many times, the HRESULT Play must
    // return, and text the first error report must contain.
    const Case cases[] = {
        {"missing", "none.avi", nullptr, 0, 0, "Render\\PAVIPlayer on"},
        {"not a film", "broken.avi", nullptr, 0, 0, "Render\\PAVIPlayer on"},
        {"outside the folder", "..\\video\\intro.avi", nullptr, 0, 0, "Render\\PAVIPlayer on"},
        {"no multimedia stream", "intro.avi", "CoCreateInstance", 2, E_FAIL,
         "Render\\PAVIPlayer on line 68\n"},
        {"stream not initialised", "intro.avi", "Initialize", 2, 0, "Render\\PAVIPlayer on line 72\n"},
        {"no sound stream", "intro.avi", "AddMediaStream", 2, 0, "Render\\PAVIPlayer on line 77\n"},
        {"no surface", "intro.avi", "CreateSurface", 1, 0, "Render\\PAVIPlayer on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ProcessContext().errorReports.clear();
        if (c.failing)
            dshow_standin::FailNext(c.failing, c.times); // twice: both set-ups of Play
        CPAVIPlayer player(ProcessContext(), ProcessContext(), textures_);
        // Every case but the CoCreateInstance one expects S_OK (0) from Play, even though Play
        // failed.
        EXPECT_EQ(player.Play(c.file, false), c.result);
        EXPECT_FALSE(ProcessContext().errorReports.empty());
        // The first failure is reported with its line, whatever follows it.
        EXPECT_NE(ProcessContext().errorReports.front().find(c.source), std::string::npos)
            << ProcessContext().errorReports.front();
        // The call log is cleared so that only calls made by the Updates below are counted.
        dshow_standin::ClearLog();
        player.Update();
        player.Update();
        // A failed player's Updates never set the stream's state.
        EXPECT_EQ(dshow_standin::CountLog("SetState"), 0u);
    }
}

TEST(VideoFrameCopy, ClipsToTheTarget)
{
    // The source holds red and green in the first row and blue and white in the second; each row
    // is 8 bytes.
    const uint32_t source[4] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF}; // 2 x 2
    // The buffer is 6 bytes: row 0 at bytes 0-1 and row 1 at bytes 4-5, with bytes 2-3 as the gap
    // that must keep 0xAB.
    std::vector<uint8_t> bytes(2 * 1 * 2 + 2, 0xAB); // a 1 x 2 R5G6B5 target with a 2-byte row gap
    const VideoTarget target{bytes.data(), 4, VideoFormat::R5G6B5, 1, 2};
    // The arguments are the source, its pitch of 8 bytes, and its width and height of 2 x 2.
    CopyVideoFrame(reinterpret_cast<const uint8_t*>(source), 8, 2, 2, target);
    // Red 0x00FF0000 packs to 0xF800.
    EXPECT_EQ(bytes[0] | (bytes[1] << 8), 0xF800);
    EXPECT_EQ(bytes[2], 0xAB); // beyond the target's width
    // The second row starts with blue, 0x001F; green and white fall outside the one-pixel target
    // width.
    EXPECT_EQ(bytes[4] | (bytes[5] << 8), 0x001F);
}
