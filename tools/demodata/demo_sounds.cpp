#include "demo_sounds.h"

#include "mixer.h"
#include "wavgen.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>

namespace demodata {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 22050;
constexpr wavgen::Format kSoundFormat{kRate, 1, 16, wavgen::Encoding::Pcm};

using Samples = std::vector<float>;

Samples Silence(double seconds)
{
    return Samples(static_cast<size_t>(seconds * kRate), 0.0f);
}

double Time(size_t i)
{
    return static_cast<double>(i) / kRate;
}

// A small seeded generator of white noise in -1..1.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1) {}
    double Next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t state_;
};

// Scales the samples so that their peak is `peak`.
Samples Normalised(Samples s, double peak)
{
    float most = 0;
    for (float v : s)
        most = std::max(most, std::abs(v));
    if (most > 0)
        for (float& v : s)
            v = static_cast<float>(v * peak / most);
    return s;
}

std::vector<uint8_t> Wav(const Samples& s)
{
    return wavgen::Encode(kSoundFormat, s);
}

// A sound `seconds` long of sample(t) for each sample's time t, scaled to
// the peak, as a WAV.
template <typename Sample> std::vector<uint8_t> Synthesised(double seconds, double peak, Sample sample)
{
    Samples s = Silence(seconds);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(sample(Time(i)));
    return Wav(Normalised(std::move(s), peak));
}

// An engine loop half a second long: a fundamental f0 (an even number of Hz,
// so that every partial closes the loop) with ten harmonics falling off, a
// firing pulse at half the fundamental, and a little roughness.
std::vector<uint8_t> Engine(double f0, uint32_t seed)
{
    Noise noise(seed);
    double rough = 0;
    return Synthesised(0.5, 0.5, [&](double t) {
        double v = 0;
        for (int k = 1; k <= 10; ++k)
            v += std::sin(2 * kPi * k * f0 * t + k * 0.7) / std::pow(k, 0.8);
        const double pulse = 0.75 + 0.25 * std::cos(2 * kPi * f0 / 2 * t);
        rough = 0.9 * rough + 0.1 * noise.Next();
        return v * pulse + 0.8 * rough;
    });
}

// Tyres squealing: a wavering high tone over hissing noise, a loop.
std::vector<uint8_t> Skid()
{
    Noise noise(11);
    double hiss = 0, phase = 0;
    return Synthesised(0.5, 0.45, [&](double t) {
        const double hz = 1400 + 120 * std::sin(2 * kPi * 4 * t) + 60 * std::sin(2 * kPi * 10 * t);
        phase += 2 * kPi * hz / kRate;
        hiss = 0.6 * hiss + 0.4 * noise.Next();
        return 0.6 * std::sin(phase) + 0.25 * std::sin(2 * phase) + 0.7 * hiss;
    });
}

// A starting pistol: a crack of noise dying in tens of milliseconds over a
// low thump.
std::vector<uint8_t> Shot()
{
    Noise noise(5);
    return Synthesised(0.4, 0.9, [&](double t) {
        return noise.Next() * std::exp(-t / 0.025) + 0.8 * std::sin(2 * kPi * 70 * t) * std::exp(-t / 0.07);
    });
}

// An explosion: a rumble of darkened noise swelling in 15 ms and dying over a
// second and a half, with a low boom under it.
std::vector<uint8_t> Explosion()
{
    Noise noise(6);
    double low = 0, lower = 0;
    return Synthesised(1.6, 0.9, [&](double t) {
        low = 0.92 * low + 0.08 * noise.Next();
        lower = 0.97 * lower + 0.03 * noise.Next();
        const double envelope = std::min(1.0, t / 0.015) * std::exp(-t / 0.45);
        return envelope * (3 * low + 6 * lower + 0.5 * std::sin(2 * kPi * 38 * t));
    });
}

// A note of partials (frequency ratios and amplitudes), decaying.
Samples Note(double hz, double seconds, std::initializer_list<std::pair<double, double>> partials,
             double decay)
{
    Samples s = Silence(seconds);
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = Time(i);
        double v = 0;
        for (const auto& [ratio, amp] : partials)
            v += amp * std::sin(2 * kPi * hz * ratio * t);
        s[i] = static_cast<float>(v * std::min(1.0, t / 0.005) * std::exp(-t / decay) *
                                  std::min(1.0, (seconds - t) / 0.01));
    }
    return s;
}

std::vector<uint8_t> Cue(double hz, double seconds, double decay)
{
    return Wav(Normalised(Note(hz, seconds, {{1, 1}, {2, 0.3}, {3, 0.15}}, decay), 0.6));
}

// A bell for a lap: inharmonic partials ringing for most of a second.
std::vector<uint8_t> Bell()
{
    return Wav(Normalised(Note(660, 1.0, {{1, 1}, {2.76, 0.5}, {5.4, 0.25}, {8.9, 0.1}}, 0.35), 0.6));
}

// A fanfare: a rising arpeggio of bright notes, the last one held.
std::vector<uint8_t> Fanfare(std::initializer_list<double> notes)
{
    Samples s;
    size_t n = 0;
    for (const double hz : notes) {
        const bool last = ++n == notes.size();
        const Samples note =
            Note(hz, last ? 0.6 : 0.15, {{1, 1}, {3, 0.33}, {5, 0.2}, {7, 0.14}}, last ? 0.3 : 0.2);
        s.insert(s.end(), note.begin(), note.end());
    }
    return Wav(Normalised(std::move(s), 0.6));
}

// --- music -----------------------------------------------------------------------------

struct Tune {
    uint8_t category; // 0 menus, 1 races
    std::string interpreter;
    std::string title;
    double bpm;
    std::vector<int> melody; // semitones from A3 (220 Hz), one an eighth note; -99 a rest
    std::vector<int> bass;   // a bar's root, semitones from A2
    mixer::FileKind kind;
    const char* extension;
};

constexpr int kRest = -99;

// A melody of organ-like eighth notes over a plucked bass on each beat and a
// ticking hat between the beats, as long as asked.
mixer::Pcm Compose(const Tune& tune, uint32_t ms)
{
    const double eighth = 30.0 / tune.bpm;
    const size_t step = static_cast<size_t>(eighth * kRate);
    // The tune repeats after both its melody and its bass line came round
    // (the bass has a bar of eight eighths a root): made once, then repeated.
    const size_t eighths = std::lcm(tune.melody.size(), tune.bass.size() * 8);
    const size_t whole = static_cast<size_t>(static_cast<double>(ms) / 1000 * kRate);
    const size_t frames = std::min(whole, eighths * step + step * 2);
    mixer::Pcm pcm{1, kRate, Samples(frames, 0.0f)};
    Noise noise(7);
    auto add = [&](size_t at, const Samples& s, double gain) {
        for (size_t i = 0; i < s.size() && at + i < frames; ++i)
            pcm.samples[at + i] += static_cast<float>(gain * s[i]);
    };
    for (size_t k = 0; k * step < frames; ++k) {
        const int m = tune.melody[k % tune.melody.size()];
        if (m != kRest)
            add(k * step,
                Note(220 * std::pow(2.0, m / 12.0), eighth * 0.95, {{1, 1}, {2, 0.5}, {3, 0.3}, {4, 0.1}},
                     0.4),
                0.22);
        if (k % 2 == 0) {
            const int root = tune.bass[(k / 8) % tune.bass.size()];
            add(k * step, Note(110 * std::pow(2.0, root / 12.0), eighth * 1.9, {{1, 1}, {2, 0.4}}, 0.25),
                0.25);
        } else {
            Samples hat(static_cast<size_t>(0.04 * kRate));
            for (size_t i = 0; i < hat.size(); ++i)
                hat[i] = static_cast<float>(noise.Next() * std::exp(-Time(i) / 0.01));
            add(k * step, hat, 0.06);
        }
    }
    // Each note rings on into the next period: from the second on, the
    // period is the same; copied out to the whole length.
    const size_t period = eighths * step;
    pcm.samples.resize(whole);
    for (size_t i = frames; i < whole; ++i)
        pcm.samples[i] = pcm.samples[i - period];
    return pcm;
}

} // namespace

std::vector<ArchiveEntry> soundEntries()
{
    std::vector<std::vector<uint8_t>> sounds = {
        Cue(1000, 0.1, 0.05),                      // 0: a click
        Skid(),                                    // 1: the skid loop
        Engine(48, 2),                             // 2..4: the engines
        Engine(64, 3),                             //
        Engine(40, 4),                             //
        Shot(),                                    // 5: the starting shot
        Explosion(),                               // 6: an explosion
        Cue(440, 0.25, 0.15),                      // 7: a countdown beep
        Cue(880, 0.5, 0.3),                        // 8: go
        Bell(),                                    // 9: a lap
        Cue(300, 0.1, 0.05),                       // 10: a tick
        Fanfare({523.25, 659.25, 783.99, 1046.5}), // 11: the finish
        Fanfare({659.25, 783.99, 987.77, 1318.5}), // 12: a record
    };
    std::vector<ArchiveEntry> entries;
    for (size_t k = 0; k < sounds.size(); ++k)
        entries.push_back({"sound" + std::to_string(k) + ".wav", std::move(sounds[k])});
    return entries;
}

std::vector<ArchiveEntry> musicEntries(uint32_t ms)
{
    const int R = kRest;
    const std::vector<Tune> tunes = {
        {0,
         "Demo Ensemble",
         "Waiting Room",
         100,
         {0, 4, 7, 12, 11, 7, 4, R, 2, 5, 9, 14, 12, 9, 5, R},
         {0, 5, 7, 0},
         mixer::FileKind::Wav16,
         "wav"},
        {0,
         "Demo Ensemble",
         "Garage Doors",
         90,
         {0, 3, 7, 10, 8, 7, 3, R, 5, 8, 12, 15, 14, 12, 7, R},
         {0, 8, 3, 7},
         mixer::FileKind::Wav16,
         "wav"},
        {1,
         "Demo Ensemble",
         "Full Throttle",
         150,
         {12, 12, 19, 12, 17, 16, 14, 12, 10, 10, 17, 10, 15, 14, 12, 10},
         {3, 3, 1, 1},
         mixer::FileKind::OggVorbis,
         "ogg"},
        {1,
         "Demo Ensemble",
         "Last Lap",
         160,
         {7, 9, 11, 12, 14, 12, 11, 9, 7, R, 7, 14, 19, 18, 16, 14},
         {-2, 3, -4, 1},
         mixer::FileKind::Flac,
         "flac"},
    };
    std::vector<uint8_t> index;
    auto be = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            index.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    be(static_cast<uint32_t>(tunes.size()), 2);
    for (const auto& t : tunes) {
        index.push_back(t.category);
        be(static_cast<uint32_t>(t.interpreter.size()), 2);
        index.insert(index.end(), t.interpreter.begin(), t.interpreter.end());
        be(static_cast<uint32_t>(t.title.size()), 2);
        index.insert(index.end(), t.title.begin(), t.title.end());
    }
    std::vector<ArchiveEntry> entries{{"music.idx", std::move(index)}};
    for (size_t i = 0; i < tunes.size(); ++i) {
        std::string why;
        auto bytes = mixer::EncodeMemory(Compose(tunes[i], ms), tunes[i].kind, &why);
        if (!bytes)
            throw std::runtime_error("cannot encode the music: " + why);
        entries.push_back({"music" + std::to_string(i) + "." + tunes[i].extension, std::move(*bytes)});
    }
    return entries;
}

} // namespace demodata
