// Films the game's generator does not make but the reader takes: 8-bit sound,
// and frames and sound grouped in "rec " lists inside the movie list. The
// films are put together here, chunk by chunk.
#include "avi_bytes.h"
#include "avi_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using dshow_standin::ParseAvi;

namespace {

using namespace avi_bytes;

constexpr uint32_t kWidth = 2, kHeight = 2, kFrames = 2;
constexpr size_t kFrameSize = 8 * kHeight; // rows of 6 bytes padded to 8

// A 2 x 2 24-bit film of two frames with 8-bit mono sound; `grouped` puts
// each frame and its sound in a "rec " list.
Bytes Film(bool grouped, uint16_t soundBits = 8)
{
    Bytes avih(56, 0);
    auto set = [](Bytes& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    set(avih, 0, 40000);
    set(avih, 16, kFrames);
    set(avih, 24, 2);
    set(avih, 32, kWidth);
    set(avih, 36, kHeight);

    Bytes videoHeader(56, 0);
    std::memcpy(videoHeader.data(), "vids", 4);
    Bytes bitmap;
    Put32(bitmap, 40);
    Put32(bitmap, kWidth);
    Put32(bitmap, kHeight);
    Put16(bitmap, 1);
    Put16(bitmap, 24);
    Put32(bitmap, 0);
    bitmap.resize(40, 0);

    Bytes audioHeader(56, 0);
    std::memcpy(audioHeader.data(), "auds", 4);
    Bytes wave;
    Put16(wave, 1); // PCM
    Put16(wave, 1); // mono
    Put32(wave, 8000);
    Put32(wave, 8000 * soundBits / 8);
    Put16(wave, static_cast<uint16_t>(soundBits / 8));
    Put16(wave, soundBits);

    const Bytes hdrl =
        List("LIST", "hdrl",
             {Chunk("avih", avih), List("LIST", "strl", {Chunk("strh", videoHeader), Chunk("strf", bitmap)}),
              List("LIST", "strl", {Chunk("strh", audioHeader), Chunk("strf", wave)})});
    std::vector<Bytes> movie;
    for (uint32_t f = 0; f < kFrames; ++f) {
        const Bytes frame = Chunk("00db", Bytes(kFrameSize, static_cast<uint8_t>(f + 1)));
        const Bytes sound = Chunk("01wb", Bytes(3, 0x80)); // three 8-bit samples
        if (grouped) {
            movie.push_back(List("LIST", "rec ", {frame, sound}));
        } else {
            movie.push_back(frame);
            movie.push_back(sound);
        }
    }
    return List("RIFF", "AVI ", {hdrl, List("LIST", "movi", movie)});
}

TEST(AviLayout, EightBitSoundAndFramesInRecordLists)
{
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "in rec lists" : "flat");
        const Bytes bytes = Film(grouped);
        const auto film = ParseAvi(bytes);
        ASSERT_TRUE(film);
        EXPECT_TRUE(film->hasAudio);
        EXPECT_EQ(static_cast<int>(film->audioFormat.wBitsPerSample), 8); // a packed field: read by value
        EXPECT_EQ(film->audioBytes, 3u * kFrames);
        ASSERT_EQ(film->frames.size(), kFrames);
        for (uint32_t f = 0; f < kFrames; ++f) {
            EXPECT_EQ(film->frames[f].size, kFrameSize);
            EXPECT_EQ(bytes[film->frames[f].offset], f + 1) << "frame " << f << " is its own chunk's data";
        }
    }
    // Three 16-bit samples would split one: refused.
    EXPECT_FALSE(ParseAvi(Film(true, 16)));
}

} // namespace
