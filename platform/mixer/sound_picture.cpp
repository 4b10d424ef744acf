/*
 * Turns an interleaved stereo stream into a PNG of a spectrogram over a loudness strip without
 * keeping the stream. Add cuts samples at column boundaries, sums their squares and hands them to
 * Keep, which holds the latest 4096 frames in a ring. Each finished column runs AddColumn, which
 * transforms the Hann-windowed ring and appends one 0..1 level per row and one RMS value. Write
 * paints levels, loudness bars and Mark's column indices, then encodes through stb.
 */
#include "sound_picture.h"

#include "crt_files.h"
#include "mixer.h"

#include <fftw3.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace mixer {

namespace {

constexpr double kLowHz = 40.0;
constexpr double kHighHz = 11000.0;
// Frames per transform and the ring's length: below 4096 frames per column, consecutive columns
// share frames; above it, a column sees only its last 4096.
constexpr size_t kWindow = 4096;

struct Rgb {
    uint8_t r, g, b;
};

// Dark blue through red to yellow as v goes from 0 to 1.
Rgb Heat(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    const auto c = [](double x) { return static_cast<uint8_t>(std::clamp(x, 0.0, 1.0) * 255.0 + 0.5); };
    // Red rises over v 0.2..0.53 and green over 0.5..0.83, while blue peaks at v 0.4 and fades out
    // near 1, so v 0 gives (0, 0, 64) and v 1 gives (255, 255, 0).
    return {c(v * 3.0 - 0.6), c(v * 3.0 - 1.5), c(0.25 + v * 1.5 - std::max(0.0, v * 3.0 - 1.2))};
}

} // namespace

// The window's Hann weights and a plan made once: a long recording draws
// thousands of columns.
struct SoundPicture::Transform {
    // A real-to-complex transform of 4096 samples yields 2049 complex bins, hence the output size;
    // FFTW_ESTIMATE plans without trial runs over the buffers.
    Transform() : in(fftw_alloc_real(kWindow)), out(fftw_alloc_complex(kWindow / 2 + 1)), hann(kWindow)
    {
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(kWindow), in, out, FFTW_ESTIMATE);
        for (size_t i = 0; i < kWindow; ++i)
            hann[i] =
                0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(kWindow - 1));
    }
    ~Transform()
    {
        fftw_destroy_plan(plan);
        fftw_free(in);
        fftw_free(out);
    }
    // Squared magnitudes of the stereo window's mean, bin k at k x rate /
    // kWindow Hz, bins 0..last; the window's frames stand in a ring whose
    // oldest is frame `oldest`.
    std::vector<double> Power(const std::vector<float>& ring, size_t oldest, size_t last)
    {
        for (size_t i = 0; i < kWindow; ++i) {
            const size_t f = (oldest + i) % kWindow;
            in[i] = (static_cast<double>(ring[2 * f]) + ring[2 * f + 1]) / 2 * hann[i];
        }
        fftw_execute(plan);
        // Only bins up to last are squared, capped at 2048, the highest a 4096-sample real
        // transform has; at 48000 Hz last is 939, so 940 values.
        std::vector<double> m(std::min(last, kWindow / 2) + 1);
        for (size_t k = 0; k < m.size(); ++k)
            m[k] = out[k][0] * out[k][0] + out[k][1] * out[k][1];
        return m;
    }

    double* in;
    fftw_complex* out;
    fftw_plan plan;
    std::vector<double> hann;
};

// framesPerColumn is raised to at least 1, since with 0 Add would take no frames each round and
// never end; the ring holds two floats per frame.
SoundPicture::SoundPicture(int rate, size_t framesPerColumn, SoundPictureSize size)
    : rate_(rate), framesPerColumn_(std::max<size_t>(1, framesPerColumn)), size_(size), ring_(2 * kWindow),
      transform_(std::make_unique<Transform>())
{
}

SoundPicture::~SoundPicture() = default;

void SoundPicture::Add(std::span<const float> stereo)
{
    stereo = stereo.first(stereo.size() / 2 * 2);
    while (!stereo.empty()) {
        // Up to the next column's end.
        const size_t frames = std::min(stereo.size() / 2, framesPerColumn_ - sinceColumn_);
        const auto part = stereo.first(frames * 2);
        for (const float v : part)
            squares_ += static_cast<double>(v) * v;
        Keep(part);
        sinceColumn_ += frames;
        stereo = stereo.subspan(frames * 2);
        if (sinceColumn_ == framesPerColumn_)
            AddColumn();
    }
}

void SoundPicture::Keep(std::span<const float> stereo)
{
    if (stereo.size() > 2 * kWindow)
        stereo = stereo.last(2 * kWindow);
    const size_t frames = stereo.size() / 2;
    // Frames up to the ring's end go first, the rest wrap to the start: ringAt_ 4000 with 200
    // frames writes 96 at the end and 104 from 0, leaving ringAt_ 104.
    const size_t first = std::min(frames, kWindow - ringAt_);
    std::copy_n(stereo.begin(), 2 * first, ring_.begin() + static_cast<ptrdiff_t>(2 * ringAt_));
    std::copy(stereo.begin() + static_cast<ptrdiff_t>(2 * first), stereo.end(), ring_.begin());
    ringAt_ = (ringAt_ + frames) % kWindow;
    ringFrames_ = std::min(kWindow, ringFrames_ + frames);
}

void SoundPicture::AddColumn()
{
    const size_t rows = static_cast<size_t>(std::max(size_.spectrumRows, 0));
    if (bands_.empty()) {
        // Each row's bins, the same for every column.
        const double perBin = static_cast<double>(rate_) / static_cast<double>(kWindow);
        for (size_t r = 0; r < rows; ++r) {
            // Row 0 is the top, its upper edge 11000 Hz, the last row's lower edge 40 Hz; each row
            // spans the same frequency ratio, about 1.019 with 300 rows.
            const double top = kLowHz * std::pow(kHighHz / kLowHz, 1.0 - static_cast<double>(r) / rows);
            const double bottom =
                kLowHz * std::pow(kHighHz / kLowHz, 1.0 - static_cast<double>(r + 1) / rows);
            // A row takes bins from its bottom edge's bin to one past its top edge's, capped at
            // 2048, with from never above to; rows narrower than a bin share bins.
            const size_t to = std::min(kWindow / 2, static_cast<size_t>(top / perBin) + 1);
            bands_.push_back({std::min(to, static_cast<size_t>(bottom / perBin)), to});
        }
    }
    // A full-scale sine under the Hann window peaks at a quarter of the window.
    const double fullScale = static_cast<double>(kWindow) / 4.0;
    const bool full = ringFrames_ == kWindow;
    // Bins up to the top row's last (the first row is the top).
    const size_t last = bands_.empty() ? 0 : bands_.front().second;
    // Until the ring is full, power stays empty and the full test in the loop keeps it from being
    // read, so p stays 0 and the level 0.
    const std::vector<double> power = full ? transform_->Power(ring_, ringAt_, last) : std::vector<double>();
    for (const auto& [from, to] : bands_) {
        double p = 0;
        for (size_t k = from; full && k <= to; ++k)
            p = std::max(p, power[k]);
        // A full-scale sine lands at 0 dB; the 1e-18 floor (-180 dB) keeps log10 off 0, and the
        // next line maps -90..0 dB onto 0..1, so -45 dB gives 0.5.
        const double db = 10.0 * std::log10(std::max(p / (fullScale * fullScale), 1e-18));
        levels_.push_back(static_cast<float>(std::clamp((db + 90.0) / 90.0, 0.0, 1.0)));
    }
    loudness_.push_back(std::sqrt(squares_ / (2.0 * static_cast<double>(sinceColumn_))));
    squares_ = 0;
    sinceColumn_ = 0;
}

void SoundPicture::Mark()
{
    marks_.push_back(static_cast<double>(loudness_.size()));
}

bool SoundPicture::Write(const std::string& path, std::string* why) const
{
    const int w = static_cast<int>(loudness_.size());
    const int rows = size_.spectrumRows;
    if (w == 0 || rows <= 0 || size_.loudnessRows <= 0) {
        *why = "no sound to draw";
        return false;
    }
    const int gap = 4;
    const int h = rows + gap + size_.loudnessRows;
    std::vector<Rgb> rgb(static_cast<size_t>(w) * static_cast<size_t>(h), Rgb{20, 20, 20});
    const auto at = [&](int x, int y) -> Rgb& {
        return rgb[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
    };
    // Heat is evaluated 256 times into a table instead of once per pixel; a level indexes it after
    // scaling by 255 and rounding.
    std::vector<Rgb> heat(256);
    for (size_t i = 0; i < heat.size(); ++i)
        heat[i] = Heat(static_cast<double>(i) / 255.0);
    for (int x = 0; x < w; ++x) {
        for (int r = 0; r < rows; ++r)
            at(x, r) = heat[static_cast<size_t>(
                levels_[static_cast<size_t>(x) * static_cast<size_t>(rows) + static_cast<size_t>(r)] *
                    255.0f +
                0.5f)];
        const double db = 20.0 * std::log10(std::max(loudness_[static_cast<size_t>(x)], 1e-9));
        // -60..0 dB fills 0..loudnessRows from the bottom: an RMS of 0.1 is -20 dB, two thirds of
        // 100 rows, rounded to 67.
        const int filled =
            static_cast<int>(std::clamp((db + 60.0) / 60.0, 0.0, 1.0) * size_.loudnessRows + 0.5);
        for (int r = 0; r < filled; ++r)
            at(x, h - 1 - r) = {90, 200, 120};
    }
    for (double mark : marks_) {
        const int x = static_cast<int>(mark);
        if (x < 0 || x >= w)
            continue;
        for (int y = 0; y < h; ++y)
            at(x, y) = {255, 255, 255};
    }
    std::string png;
    const auto append = [](void* to, void* data, int size) {
        static_cast<std::string*>(to)->append(static_cast<const char*>(data), static_cast<size_t>(size));
    };
    // A quick write (the picture is looked at, not stored): the least
    // compression, and every row filtered by its left neighbour instead of
    // the best of five filters tried.
    const int level = stbi_write_png_compression_level, filter = stbi_write_force_png_filter;
    stbi_write_png_compression_level = 5; // stb's least
    stbi_write_force_png_filter = 1;
    const bool encoded = stbi_write_png_to_func(append, &png, w, h, 3, rgb.data(), w * 3) != 0;
    stbi_write_png_compression_level = level;
    stbi_write_force_png_filter = filter;
    if (!encoded) {
        *why = "the picture could not be encoded";
        return false;
    }
    return WriteWholeFile(path, png.data(), png.size(), why);
}

} // namespace mixer
