#pragma once
// A picture of a recording, for a person to look at beside the sound: its
// spectrogram (40 Hz at the bottom to 11 kHz at the top on a logarithmic
// scale, the louder the brighter) over a strip of its loudness (the two
// channels' RMS in decibels, -60 dB at the bottom to 0 dB at the top), time
// running left to right, with a vertical line at each mark (for example the
// start of each lap of a race). Measured through FFTW (mixer.h), written as a
// PNG through stb's image writer.
#include <span>
#include <string>

namespace mixer {

struct SoundPictureSize {
    int width = 1200;       // columns, each an equal share of the time
    int spectrumRows = 300; // rows of the spectrogram
    int loudnessRows = 100; // rows of the loudness strip
};

// stereo: interleaved 2-channel frames at rate. False, with *why, when the
// recording is empty or the file cannot be written.
bool WriteSoundPicture(const std::string& path, std::span<const float> stereo, int rate,
                       std::span<const double> markSeconds, std::string* why, SoundPictureSize size = {});

} // namespace mixer
