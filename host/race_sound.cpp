#include "race_sound.h"

#include "mixer.h"
#include "raster_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace fs = std::filesystem;

namespace {

constexpr double kFramesPerSecond = 30;
// The library's demo sound effects the host plays.
constexpr double kCountdownBeep = 7, kGo = 8, kStartShot = 5, kLapBell = 9, kFinish = 11, kFireworks = 6;
constexpr int kCountdownRacing = 30; // the countdown's value when the cars may go
constexpr double kMusicVolume = 0.2;

} // namespace

bool startRaceSound(EngineApi& engine, RaceSound& sound)
{
    if (engine.number("audioStandInRecord", sound.wav.c_str()) != 1) {
        std::fprintf(stderr, "race: cannot record %s: %s\n", sound.wav.c_str(),
                     engine.text("audioStandInRecordWhy").c_str());
        return false;
    }
    return true;
}

void raceSoundFrame(EngineApi& engine, RaceSound& sound, bool newLap, bool followedFinished)
{
    ++sound.frames;
    const double t = static_cast<double>(sound.frames) / kFramesPerSecond;
    if (sound.frames == 1)
        engine.number("musicSetVolume", kMusicVolume);
    engine.number("musicStep");
    const double count = engine.number("getCountDown");
    if (count != sound.lastCount && static_cast<int>(count) % kCountdownRacing == 0 && count > 0) {
        if (count > kCountdownRacing) {
            engine.number("soundPlay", kCountdownBeep);
        } else {
            engine.number("soundPlay", kStartShot);
            engine.number("soundPlay", kGo);
            sound.marks.emplace_back(t, "start");
        }
    }
    sound.lastCount = count;
    if (newLap && !followedFinished) {
        engine.number("soundPlay", kLapBell);
        sound.marks.emplace_back(t, "lap");
    }
    if (followedFinished && !sound.finished) {
        sound.finished = true;
        engine.number("soundPlay", kFinish);
        engine.number("soundPlay", kFireworks);
        sound.marks.emplace_back(t, "finish");
    }
    // The frame's share of whole milliseconds: 33, 33, 34, ...
    const auto ms = [](long f) {
        return static_cast<long>(std::floor(static_cast<double>(f) * 1000 / kFramesPerSecond));
    };
    engine.number("audioStandInAdvance", static_cast<double>(ms(sound.frames) - ms(sound.frames - 1)));
}

fs::path soundPicturePath(const fs::path& wav)
{
    fs::path png = wav;
    png.replace_extension();
    png += "-sound.png";
    return png;
}

bool endRaceSound(EngineApi& engine, const RaceSound& sound)
{
    const double frames = engine.number("audioStandInRecordEnd");
    if (frames < 0) {
        std::fprintf(stderr, "race: cannot write %s: %s\n", sound.wav.c_str(),
                     engine.text("audioStandInRecordWhy").c_str());
        return false;
    }
    std::printf("sound: %s (%.1f s at %d Hz, stereo)\n", sound.wav.c_str(), frames / mixer::kRate,
                mixer::kRate);
    const fs::path png = soundPicturePath(sound.wav);
    std::string why;
    if (!drawSoundPicture(sound.wav, png, sound.marks, &why)) {
        std::fprintf(stderr, "race: cannot draw %s: %s\n", png.c_str(), why.c_str());
        return false;
    }
    std::printf("sound picture: %s\n", png.c_str());
    return true;
}

// --- the picture -----------------------------------------------------------------------

namespace {

constexpr int kWidth = 1200, kLoudHeight = 120, kGap = 6, kSpecHeight = 360;
constexpr double kLowHz = 40, kHighHz = 11000, kFloorDb = -90, kSpecTopDb = -5, kLoudFloorDb = -60;
constexpr size_t kWindow = 4096;

struct Rgb {
    uint8_t r, g, b;
};

// Dark blue through purple and orange to pale yellow, for 0..1.
Rgb Heat(double v)
{
    static constexpr Rgb kStops[] = {
        {0, 0, 12}, {60, 10, 110}, {180, 40, 90}, {245, 130, 20}, {255, 250, 200}};
    const double x = std::clamp(v, 0.0, 1.0) * 4;
    const int i = std::min(3, static_cast<int>(x));
    const double f = x - i;
    auto mix = [&](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * f); };
    return {mix(kStops[i].r, kStops[i + 1].r), mix(kStops[i].g, kStops[i + 1].g),
            mix(kStops[i].b, kStops[i + 1].b)};
}

void Put(raster::Picture& p, int x, int y, Rgb c)
{
    if (x < 0 || y < 0 || x >= p.width || y >= p.height)
        return;
    uint8_t* px = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
    px[0] = c.r;
    px[1] = c.g;
    px[2] = c.b;
    px[3] = 255;
}

// The loudness band: the mix's level per column in decibels, from -60 dB to
// full scale, as a filled curve; lines at -40 and -20 dB.
void DrawLoudness(raster::Picture& p, const mixer::Pcm& pcm, size_t hop)
{
    for (int x = 0; x < kWidth; ++x) {
        const size_t from = static_cast<size_t>(x) * hop;
        const double e =
            (mixer::Energy(pcm.samples, 2, 0, from, hop) + mixer::Energy(pcm.samples, 2, 1, from, hop)) / 2;
        const double db = e > 0 ? 10 * std::log10(e) : kLoudFloorDb;
        const int h =
            static_cast<int>(std::clamp((db - kLoudFloorDb) / -kLoudFloorDb, 0.0, 1.0) * kLoudHeight);
        for (int y = 0; y < kLoudHeight; ++y)
            Put(p, x, y, y >= kLoudHeight - h ? Rgb{90, 200, 120} : Rgb{20, 24, 28});
        for (const double line : {-40.0, -20.0})
            Put(p, x, kLoudHeight - static_cast<int>((line - kLoudFloorDb) / -kLoudFloorDb * kLoudHeight),
                {70, 70, 80});
    }
}

// The spectrogram: per column a Hann-windowed transform of kWindow frames
// around it, each row the strongest bin of its band of the logarithmic scale.
void DrawSpectrogram(raster::Picture& p, const mixer::Pcm& pcm, size_t hop)
{
    const int top = kLoudHeight + kGap;
    for (int x = 0; x < kWidth; ++x) {
        const size_t centre = static_cast<size_t>(x) * hop + hop / 2;
        const size_t from = centre > kWindow / 2 ? centre - kWindow / 2 : 0;
        const auto mag = mixer::Spectrum(pcm.samples, 2, from, kWindow);
        for (int row = 0; row < kSpecHeight; ++row) {
            auto hz = [&](double r) { return kLowHz * std::pow(kHighHz / kLowHz, r / kSpecHeight); };
            const double binHz = static_cast<double>(pcm.rate) / kWindow;
            const auto lo = static_cast<size_t>(hz(row) / binHz),
                       hi = static_cast<size_t>(hz(row + 1) / binHz);
            double m = 0;
            for (size_t k = lo; k <= std::max(lo, hi) && k < mag.size(); ++k)
                m = std::max(m, mag[k]);
            // A full-scale sine gives about kWindow / 4 under the Hann window.
            const double db = m > 0 ? 20 * std::log10(m / (kWindow / 4.0)) : kFloorDb;
            Put(p, x, top + kSpecHeight - 1 - row, Heat((db - kFloorDb) / (kSpecTopDb - kFloorDb)));
        }
    }
    // Faint lines at 100 Hz, 1 kHz and 10 kHz.
    for (const double line : {100.0, 1000.0, 10000.0}) {
        const int row = static_cast<int>(std::log(line / kLowHz) / std::log(kHighHz / kLowHz) * kSpecHeight);
        for (int x = 0; x < kWidth; x += 4)
            Put(p, x, top + kSpecHeight - 1 - row, {200, 200, 200});
    }
}

} // namespace

bool drawSoundPicture(const fs::path& wav, const fs::path& png,
                      const std::vector<std::pair<double, std::string>>& marks, std::string* why)
{
    const auto pcm = mixer::DecodeFile(wav.string(), why);
    if (!pcm)
        return false;
    if (pcm->channels != 2) {
        *why = "not a stereo recording";
        return false;
    }
    raster::Picture p;
    p.width = kWidth;
    p.height = kLoudHeight + kGap + kSpecHeight;
    p.rgba.assign(static_cast<size_t>(p.width) * p.height * 4, 255);
    const size_t hop = std::max<size_t>(1, pcm->Frames() / kWidth);
    DrawLoudness(p, *pcm, hop);
    DrawSpectrogram(p, *pcm, hop);
    // The marks: the start and the finish in full, each lap dashed.
    for (const auto& [seconds, what] : marks) {
        const int x = static_cast<int>(seconds * pcm->rate / static_cast<double>(hop));
        for (int y = 0; y < p.height; ++y)
            if (what != "lap" || (y / 6) % 2 == 0)
                Put(p, x, y, {255, 255, 255});
    }
    if (!raster::WritePng(png.string(), p)) {
        *why = "the PNG file cannot be written";
        return false;
    }
    return true;
}
