#include "sound_picture.h"

#include "mixer.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace mixer {

namespace {

constexpr double kLowHz = 40.0;
constexpr double kHighHz = 11000.0;
constexpr size_t kWindow = 4096;

struct Rgb {
    uint8_t r, g, b;
};

// Dark blue through red to yellow and white as v goes from 0 to 1.
Rgb Heat(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    const auto c = [](double x) { return static_cast<uint8_t>(std::clamp(x, 0.0, 1.0) * 255.0 + 0.5); };
    return {c(v * 3.0 - 0.6), c(v * 3.0 - 1.5), c(0.25 + v * 1.5 - std::max(0.0, v * 3.0 - 1.2))};
}

// The spectrogram's column: row r (0 at the top) from the strongest bin in
// its band, in decibels mapped onto 0..1 (-90 dB to 0 dB of full scale).
void SpectrumColumn(std::vector<Rgb>& rgb, int width, int x, int rows, const std::vector<double>& bins,
                    int rate)
{
    const double perBin = static_cast<double>(rate) / static_cast<double>(kWindow);
    const double fullScale = static_cast<double>(kWindow) / 4.0; // a full-scale sine under the Hann window
    for (int r = 0; r < rows; ++r) {
        const double top = kLowHz * std::pow(kHighHz / kLowHz, 1.0 - static_cast<double>(r) / rows);
        const double bottom = kLowHz * std::pow(kHighHz / kLowHz, 1.0 - static_cast<double>(r + 1) / rows);
        const size_t from = static_cast<size_t>(bottom / perBin);
        const size_t to = std::min(bins.size() - 1, static_cast<size_t>(top / perBin) + 1);
        double m = 0;
        for (size_t k = from; k <= to && k < bins.size(); ++k)
            m = std::max(m, bins[k]);
        const double db = 20.0 * std::log10(std::max(m / fullScale, 1e-9));
        rgb[static_cast<size_t>(r) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
            Heat((db + 90.0) / 90.0);
    }
}

} // namespace

bool WriteSoundPicture(const std::string& path, std::span<const float> stereo, int rate,
                       std::span<const double> markSeconds, std::string* why, SoundPictureSize size)
{
    const size_t frames = stereo.size() / 2;
    if (frames == 0 || rate <= 0 || size.width <= 0 || size.spectrumRows <= 0 || size.loudnessRows <= 0) {
        *why = "no sound to draw";
        return false;
    }
    const int w = size.width;
    const int gap = 4;
    const int h = size.spectrumRows + gap + size.loudnessRows;
    std::vector<Rgb> rgb(static_cast<size_t>(w) * static_cast<size_t>(h), Rgb{20, 20, 20});
    const double perColumn = static_cast<double>(frames) / w;
    for (int x = 0; x < w; ++x) {
        const size_t at = static_cast<size_t>(x * perColumn);
        const size_t from = at > kWindow / 2 ? at - kWindow / 2 : 0;
        if (from + kWindow <= frames)
            SpectrumColumn(rgb, w, x, size.spectrumRows, Spectrum(stereo, 2, from, kWindow), rate);
        const size_t span = std::max<size_t>(1, static_cast<size_t>(perColumn));
        const double rms = std::sqrt((Energy(stereo, 2, 0, at, span) + Energy(stereo, 2, 1, at, span)) / 2.0);
        const double level = std::clamp((20.0 * std::log10(std::max(rms, 1e-9)) + 60.0) / 60.0, 0.0, 1.0);
        const int filled = static_cast<int>(level * size.loudnessRows + 0.5);
        for (int r = 0; r < filled; ++r)
            rgb[static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w) + static_cast<size_t>(x)] = {90, 200,
                                                                                                     120};
    }
    const double seconds = static_cast<double>(frames) / rate;
    for (double mark : markSeconds) {
        const int x = static_cast<int>(mark / seconds * w);
        if (x < 0 || x >= w)
            continue;
        for (int y = 0; y < h; ++y)
            rgb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = {255, 255, 255};
    }
    if (!stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3)) {
        *why = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace mixer
