// Films put together chunk by chunk with the one field that matters changed:
// the picture's width at its bound, an empty first frame, a second video
// stream, and empty frames decoded as repeats of the frame before them.
#include "avi_bytes.h"
#include "avi_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using dshow_standin::DecodeAviFrame;
using dshow_standin::ParseAvi;

namespace avi_refusal {

using namespace avi_bytes;

Bytes VideoStream(int32_t width, int32_t height, size_t bitmapSize = 40)
{
    Bytes header(56, 0);
    std::memcpy(header.data(), "vids", 4);
    Bytes bitmap;
    Put32(bitmap, 40);
    Put32(bitmap, static_cast<uint32_t>(width));
    Put32(bitmap, static_cast<uint32_t>(height));
    Put16(bitmap, 1);
    Put16(bitmap, 32);
    Put32(bitmap, 0);
    bitmap.resize(bitmapSize, 0);
    return List("LIST", "strl", {Chunk("strh", header), Chunk("strf", bitmap)});
}

// A 32-bit film without sound: each frame chunk given by its size (its bytes
// all `fill`), the main header naming `width` x `height`, and one more video
// stream of `secondWidth` when that is not 0.
struct FilmPlan {
    int32_t width = 2;
    int32_t height = 2;
    std::vector<std::pair<size_t, uint8_t>> frames; // size, fill
    int32_t secondWidth = 0;
    size_t bitmapSize = 40; // of the first video stream's bitmap header
};

Bytes Film(const FilmPlan& plan)
{
    Bytes avih(56, 0);
    auto set = [&avih](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            avih[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    set(0, 40000);
    set(16, static_cast<uint32_t>(plan.frames.size()));
    set(24, plan.secondWidth ? 2 : 1);
    set(32, static_cast<uint32_t>(plan.width));
    set(36, static_cast<uint32_t>(plan.height));
    std::vector<Bytes> head = {Chunk("avih", avih), VideoStream(plan.width, plan.height, plan.bitmapSize)};
    if (plan.secondWidth)
        head.push_back(VideoStream(plan.secondWidth, plan.height));
    std::vector<Bytes> movie;
    for (const auto& [size, fill] : plan.frames)
        movie.push_back(Chunk("00db", Bytes(size, fill)));
    return List("RIFF", "AVI ", {List("LIST", "hdrl", head), List("LIST", "movi", movie)});
}

size_t FrameBytes(int32_t width, int32_t height)
{
    return static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
}

TEST(AviRefusal, WidthFirstFrameAndVideoStreamsAtTheirBounds)
{
    const size_t two = FrameBytes(2, 2);
    const struct {
        const char* label;
        FilmPlan plan;
        bool taken;
    } cases[] = {
        {"width 1", {1, 2, {{FrameBytes(1, 2), 1}}}, true},
        {"width 0", {0, 2, {{0, 1}}}, false},
        {"width -1", {-1, 2, {{0, 1}}}, false},
        {"an empty second frame", {2, 2, {{two, 1}, {0, 0}}}, true},
        {"an empty first frame", {2, 2, {{0, 0}, {two, 1}}}, false},
        {"an empty only frame", {2, 2, {{0, 0}}}, false},
        {"a second video stream", {2, 2, {{two, 1}}, 2}, false},
        {"a second, wider video stream", {2, 2, {{two, 1}}, 3}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto film = ParseAvi(Film(c.plan));
        ASSERT_EQ(film.has_value(), c.taken);
        if (film) {
            EXPECT_EQ(film->width, static_cast<uint32_t>(c.plan.width));
            EXPECT_EQ(film->frames.size(), c.plan.frames.size());
        }
    }
}

// The bitmap header of the video stream takes its 40 bytes at least (more
// are passed over); a shorter one is refused, even one long enough to hold
// every field read.
TEST(AviRefusal, TheBitmapHeaderNeedsAll40Bytes)
{
    for (const size_t size : {16u, 20u, 39u, 40u, 41u, 44u}) {
        SCOPED_TRACE(size);
        FilmPlan plan;
        plan.frames = {{FrameBytes(2, 2), 1}};
        plan.bitmapSize = size;
        const auto film = ParseAvi(Film(plan));
        EXPECT_EQ(film.has_value(), size >= 40);
    }
}

// An empty frame shows the last frame with a picture before it, whatever
// its place; a frame with a picture of its own shows that one.
TEST(AviRefusal, EmptyFramesRepeatTheFrameBeforeThem)
{
    const size_t size = FrameBytes(2, 2);
    const Bytes bytes = Film({2, 2, {{size, 0x11}, {0, 0}, {0, 0}, {size, 0x44}, {0, 0}}});
    const auto film = ParseAvi(bytes);
    ASSERT_TRUE(film);
    ASSERT_EQ(film->frames.size(), 5u);
    const struct {
        size_t index;
        uint8_t shown;
    } cases[] = {{0, 0x11}, {1, 0x11}, {2, 0x11}, {3, 0x44}, {4, 0x44}, {9, 0x44}};
    for (const auto& c : cases) {
        SCOPED_TRACE("frame " + std::to_string(c.index));
        Bytes out(size, 0xEE);
        DecodeAviFrame(bytes, *film, c.index, out.data(), 2 * 4);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], i % 4 == 3 ? 0 : c.shown) << "byte " << i;
    }
}

} // namespace avi_refusal
