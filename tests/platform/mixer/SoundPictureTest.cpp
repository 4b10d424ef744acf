// The picture of a recording, read back: a tone is a bright row at its
// pitch, silence is dark, the loudness strip follows the level, a mark is a
// white line, and each column stands for its share of the frames.
#include "mixer.h"
#include "sound_picture.h"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
    int Sum() const { return r + g + b; }
};

TEST(SoundPicture, ToneSilenceLoudnessAndMarksAreWhereTheyWere)
{
    constexpr int kRate = 44100;
    // One second of a full-scale 1 kHz tone, then one second of silence.
    std::vector<float> tone(2 * kRate), silence(2 * kRate, 0.0f);
    for (int i = 0; i < kRate; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<float>(std::sin(2 * M_PI * 1000.0 * i / kRate));
    mixer::SoundPictureSize size;
    size.spectrumRows = 100;
    size.loudnessRows = 50;
    const auto made = mixer::SoundPicture::Make(kRate, kRate / 10, size);
    mixer::SoundPicture& picture = *made;
    // Added in pieces that do not fall on the columns' edges.
    for (size_t at = 0; at < tone.size(); at += 2 * 1234)
        picture.Add(std::span<const float>(tone).subspan(at, std::min<size_t>(2 * 1234, tone.size() - at)));
    picture.Mark();
    picture.Add(silence);
    ASSERT_EQ(picture.Columns(), 20u);

    const std::string path = (std::filesystem::temp_directory_path() / "pd-sound-picture.png").string();
    std::string why;
    ASSERT_TRUE(picture.Write(path, &why)) << why;
    int w = 0, h = 0, n = 0;
    unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr);
    std::filesystem::remove(path);
    ASSERT_EQ(w, 20);
    ASSERT_EQ(h, 100 + 4 + 50);
    const auto at = [&](int x, int y) {
        const unsigned char* p =
            pixels + 3 * (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x));
        return Rgb{p[0], p[1], p[2]};
    };
    // 1 kHz on a scale from 40 Hz (bottom) to 11 kHz (top).
    const int row = static_cast<int>(std::lround(100 * (1 - std::log(1000.0 / 40) / std::log(11000.0 / 40))));
    const auto brightest = [&](int x) {
        return std::max({at(x, row - 1).Sum(), at(x, row).Sum(), at(x, row + 1).Sum()});
    };
    for (int x : {5, 8}) {
        EXPECT_GT(brightest(x), 450) << "the tone (yellow at full scale), column " << x;
        EXPECT_LT(at(x, 5).Sum(), 200) << "far above it, column " << x;
        EXPECT_LT(at(x, 95).Sum(), 200) << "far below it, column " << x;
        EXPECT_GT(at(x, h - 45).g, 150) << "loud, column " << x;
    }
    for (int x : {15, 18}) {
        EXPECT_LT(brightest(x), 200) << "silence, column " << x;
        EXPECT_LT(at(x, h - 1).g, 100) << "no loudness, column " << x;
    }
    for (int y : {0, row, h - 1})
        EXPECT_EQ(at(10, y).Sum(), 3 * 255) << "the mark, row " << y;
    stbi_image_free(pixels);

    EXPECT_FALSE(mixer::SoundPicture::Make(kRate, 100)->Write(path, &why));
}

} // namespace
