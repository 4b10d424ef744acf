// The demo game's sound effects and music: made here sample by sample,
// written through libsndfile (16-bit WAV, one track as Ogg Vorbis; the 8-bit
// click through our WAV writer, which libsndfile's encoder set has no kind
// for in the mixer).
#include "gamedata.h"

#include "mixer.h"
#include "wavgen.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace gamedata {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 22050;

// A seeded generator of -1..1, the same sequence on every machine.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed) {}
    double Next()
    {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<double>(state_ >> 8) / 8388608.0 - 1.0;
    }

  private:
    uint32_t state_;
};

// One channel of `seconds` made by f(t, i); scaled so its peak is `peak`.
mixer::Pcm Mono(double seconds, double peak, const std::function<double(double, size_t)>& f)
{
    mixer::Pcm pcm;
    pcm.channels = 1;
    pcm.rate = kRate;
    const size_t n = static_cast<size_t>(seconds * kRate);
    pcm.samples.resize(n);
    double top = 0;
    for (size_t i = 0; i < n; ++i) {
        pcm.samples[i] = static_cast<float>(f(static_cast<double>(i) / kRate, i));
        top = std::max(top, std::abs(static_cast<double>(pcm.samples[i])));
    }
    if (top > 0)
        for (float& s : pcm.samples)
            s = static_cast<float>(s * peak / top);
    return pcm;
}

// The mono sound on both channels.
mixer::Pcm Stereo(const mixer::Pcm& mono)
{
    mixer::Pcm pcm;
    pcm.channels = 2;
    pcm.rate = mono.rate;
    for (float s : mono.samples) {
        pcm.samples.push_back(s);
        pcm.samples.push_back(s);
    }
    return pcm;
}

std::vector<uint8_t> Encode(const mixer::Pcm& pcm, mixer::FileKind kind)
{
    std::string why;
    auto bytes = mixer::EncodeMemory(pcm, kind, &why);
    if (!bytes)
        throw std::runtime_error("gamedata: cannot encode a sound: " + why);
    return *bytes;
}

// A one-pole low-pass filter's step.
double LowPass(double& state, double in, double a)
{
    state += a * (in - state);
    return state;
}

// The car's engine, one second that loops seamlessly: a fundamental of 80 Hz
// with its harmonics (a buzz the frequency attribute moves up and down)
// throbbing at the firing rate of 40 Hz. Every partial has whole cycles in
// the second.
mixer::Pcm Engine()
{
    return Mono(1.0, 0.95, [](double t, size_t) {
        double s = 0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin(2 * kPi * 80.0 * k * t + 0.7 * k) / k;
        return s * (0.75 + 0.25 * std::cos(2 * kPi * 40.0 * t));
    });
}

// Tyres skidding: a squeal near 900 Hz wavering 7 times a second over hiss.
mixer::Pcm Skid()
{
    Noise noise(11);
    double hiss = 0;
    double phase = 0;
    return Mono(0.6, 0.9, [&](double t, size_t) {
        const double hz = 900.0 + 40.0 * std::sin(2 * kPi * 7.0 * t);
        phase += 2 * kPi * hz / kRate;
        const double envelope = std::min(1.0, t / 0.02) * std::min(1.0, (0.6 - t) / 0.15);
        return envelope * (0.6 * std::sin(phase) + 0.4 * LowPass(hiss, noise.Next(), 0.3));
    });
}

// A gunshot: a crack of noise dying in 40 ms over a thump at 120 Hz.
mixer::Pcm Shot()
{
    Noise noise(3);
    return Mono(0.3, 0.9, [&](double t, size_t) {
        return std::exp(-t / 0.04) * noise.Next() + 0.8 * std::exp(-t / 0.07) * std::sin(2 * kPi * 120.0 * t);
    });
}

// An explosion: a deep roar of filtered noise over a 45 Hz rumble, dying
// over a second and a half.
mixer::Pcm Explosion()
{
    Noise noise(4);
    double roar = 0;
    return Mono(1.5, 0.9, [&](double t, size_t) {
        const double attack = std::min(1.0, t / 0.01);
        return attack * std::exp(-t / 0.4) *
               (LowPass(roar, noise.Next(), 0.08) * 3.0 + 0.5 * std::sin(2 * kPi * 45.0 * t));
    });
}

// The nitro: a whoosh of noise whose filter opens up.
mixer::Pcm Nitro()
{
    Noise noise(5);
    double air = 0;
    return Mono(0.8, 0.6, [&](double t, size_t) {
        const double envelope = std::sin(kPi * t / 0.8);
        return envelope * LowPass(air, noise.Next(), 0.02 + 0.3 * t);
    });
}

// A metal clang: inharmonic partials dying at their own rates.
mixer::Pcm Clang(double base, uint32_t seed)
{
    Noise noise(seed);
    return Mono(0.4, 0.7, [&, base](double t, size_t) {
        return std::exp(-t / 0.08) * std::sin(2 * kPi * base * t) +
               0.6 * std::exp(-t / 0.05) * std::sin(2 * kPi * base * 2.76 * t) +
               0.4 * std::exp(-t / 0.03) * std::sin(2 * kPi * base * 5.4 * t) +
               0.3 * std::exp(-t / 0.01) * noise.Next();
    });
}

// A bell of two partials: the checkpoint and lap chime.
mixer::Pcm Chime(double hz, double seconds)
{
    return Mono(seconds, 0.6, [hz](double t, size_t) {
        return std::min(1.0, t / 0.005) * std::exp(-t / 0.25) *
               (std::sin(2 * kPi * hz * t) + 0.5 * std::sin(2 * kPi * hz * 1.5 * t));
    });
}

// A rising arpeggio of three notes.
mixer::Pcm Pickup()
{
    return Mono(0.3, 0.5, [](double t, size_t) {
        const double hz = t < 0.1 ? 660.0 : t < 0.2 ? 880.0 : 1320.0;
        const double local = std::fmod(t, 0.1);
        return std::exp(-local / 0.06) * std::sin(2 * kPi * hz * t);
    });
}

// ---- Music -------------------------------------------------------------------

// A note: semitones from A 440 (none for a rest) and its length in beats.
struct Note {
    int semitones;
    double beats;
};
constexpr int kRest = 1000;

double Hz(int semitones)
{
    return 440.0 * std::pow(2.0, semitones / 12.0);
}

// Adds a voice to the track: each note a plucked tone of a few harmonics.
void AddVoice(std::vector<double>& track, const std::vector<Note>& notes, double secondsPerBeat, double level,
              int harmonics)
{
    double at = 0;
    size_t n = 0;
    while (true) {
        const Note& note = notes[n++ % notes.size()];
        const size_t from = static_cast<size_t>(at * kRate);
        if (from >= track.size())
            break;
        const double length = note.beats * secondsPerBeat;
        const size_t to = std::min(track.size(), static_cast<size_t>((at + length) * kRate));
        if (note.semitones != kRest) {
            const double hz = Hz(note.semitones);
            for (size_t i = from; i < to; ++i) {
                const double t = static_cast<double>(i - from) / kRate;
                const double envelope = std::min(1.0, t / 0.01) * std::exp(-t / (0.6 * length + 0.05)) *
                                        std::min(1.0, (length - t) / 0.02);
                double s = 0;
                for (int k = 1; k <= harmonics; ++k)
                    s += std::sin(2 * kPi * hz * k * t) / (k * k);
                track[i] += level * envelope * s;
            }
        }
        at += length;
    }
}

// Soft noise hits on the beats, louder on the first of each bar.
void AddDrums(std::vector<double>& track, double secondsPerBeat)
{
    Noise noise(9);
    double soft = 0;
    for (size_t beat = 0;; ++beat) {
        const size_t from = static_cast<size_t>(static_cast<double>(beat) * secondsPerBeat * kRate);
        if (from >= track.size())
            break;
        const double level = beat % 4 == 0 ? 0.35 : 0.15;
        for (size_t i = from; i < std::min(track.size(), from + kRate / 8); ++i) {
            const double t = static_cast<double>(i - from) / kRate;
            track[i] += level * std::exp(-t / 0.03) * LowPass(soft, noise.Next(), 0.4);
        }
    }
}

// Music sits under the cars: the game plays the cars' sounds at 0.3 of the
// sound volume (-36 dB at the settings' 0.5) and music at the music volume
// (-4 dB), so the music is mastered quiet and the engine loud.
constexpr double kMusicPeak = 0.1;

mixer::Pcm Track(double seconds, const std::function<void(std::vector<double>&)>& compose)
{
    std::vector<double> track(static_cast<size_t>(seconds * kRate));
    compose(track);
    double top = 0;
    for (double s : track)
        top = std::max(top, std::abs(s));
    mixer::Pcm pcm;
    pcm.channels = 1;
    pcm.rate = kRate;
    for (double s : track)
        pcm.samples.push_back(static_cast<float>(top > 0 ? s * kMusicPeak / top : 0));
    return Stereo(pcm);
}

// The menu's theme: three seconds (a bar of twelve eighths in A minor) that
// loop.
mixer::Pcm MenuTheme()
{
    return Track(3.0, [](std::vector<double>& track) {
        const std::vector<Note> tune = {{0, 1}, {3, 1}, {7, 1}, {12, 1}, {10, 1}, {7, 1},
                                        {5, 1}, {3, 1}, {2, 1}, {3, 1},  {7, 1},  {0, 1}};
        AddVoice(track, tune, 0.25, 0.5, 4);
        AddVoice(track, {{-24, 6}, {-19, 6}}, 0.25, 0.5, 3);
    });
}

// The race's theme: sixteen seconds at 128 beats a minute, a driving bass,
// a tune over it and drums.
mixer::Pcm RaceTheme()
{
    return Track(16.0, [](std::vector<double>& track) {
        const double beat = 60.0 / 128.0;
        const std::vector<Note> tune = {{0, 1},   {3, 0.5},  {5, 0.5}, {7, 1},     {5, 1}, {3, 1},
                                        {0, 0.5}, {-2, 0.5}, {0, 2},   {kRest, 1}, {7, 1}, {10, 1},
                                        {12, 1},  {10, 0.5}, {7, 0.5}, {5, 2},     {3, 1}, {kRest, 1}};
        AddVoice(track, tune, beat, 0.45, 4);
        const std::vector<Note> bass = {{-24, 0.5}, {-24, 0.5}, {-12, 0.5}, {-24, 0.5},
                                        {-21, 0.5}, {-21, 0.5}, {-9, 0.5},  {-22, 0.5}};
        AddVoice(track, bass, beat, 0.5, 3);
        AddDrums(track, beat);
    });
}

std::vector<File> MakeSounds();
std::vector<File> MakeMusic();

} // namespace

// Both sets are made once a process: tests write them again and again.
std::vector<File> Sounds()
{
    static const std::vector<File> sounds = MakeSounds();
    return sounds;
}

std::vector<File> Music()
{
    static const std::vector<File> music = MakeMusic();
    return music;
}

namespace {

std::vector<File> MakeSounds()
{
    const auto wav = mixer::FileKind::Wav16;
    return {
        {"data/sounds/engine.wav", Encode(Engine(), wav)},
        {"data/sounds/main.wav", Encode(Engine(), wav)},
        {"data/sounds/vizg.wav", Encode(Skid(), wav)},
        {"data/sounds/nitro.wav", Encode(Nitro(), wav)},
        {"data/sounds/hit1.wav", Encode(Clang(523.0, 1), wav)},
        {"data/sounds/hit2.wav", Encode(Clang(392.0, 2), wav)},
        {"data/sounds/shot.wav", Encode(Shot(), wav)},
        {"data/sounds/explosion.wav", Encode(Explosion(), wav)},
        {"data/sounds/pickup.wav", Encode(Stereo(Pickup()), wav)},
        {"data/sounds/click.wav", wavgen::Tone({kRate, 1, 8, wavgen::Encoding::Pcm}, 1200, 40, 0.5)},
        {"data/sounds/checkpoint.wav", Encode(Stereo(Chime(1320.0, 0.6)), wav)},
    };
}

std::vector<File> MakeMusic()
{
    return {
        {"data/music/menu.wav", Encode(MenuTheme(), mixer::FileKind::Wav16)},
        {"data/music/race.ogg", Encode(RaceTheme(), mixer::FileKind::OggVorbis)},
    };
}

} // namespace

} // namespace gamedata
