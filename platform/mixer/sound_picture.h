#pragma once
// A picture of a recording, for a person to look at beside the sound: its
// spectrogram (40 Hz at the bottom to 11 kHz at the top on a logarithmic
// scale, the louder the brighter) over a strip of its loudness (the two
// channels' RMS in decibels, -60 dB at the bottom to 0 dB at the top), time
// running left to right, with a white line at each mark (for example the
// start of each lap of a race). Measured through FFTW (mixer.h), written as a
// PNG through stb's image writer.
#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace mixer {

struct SoundPictureSize {
    int spectrumRows = 300; // rows of the spectrogram
    int loudnessRows = 100; // rows of the loudness strip
};

// Built as the sound is made: one column for every framesPerColumn stereo
// frames, from the latest 4096 frames, so a long recording is never held
// whole. Make builds it in this process; a program that links none of FFTW
// has the mixer's module make it (mixer_open.h).
class SoundPicture {
  public:
    static std::unique_ptr<SoundPicture> Make(int rate, size_t framesPerColumn, SoundPictureSize size = {});
    virtual ~SoundPicture() = default;
    SoundPicture(const SoundPicture&) = delete;
    SoundPicture& operator=(const SoundPicture&) = delete;
    // Interleaved stereo frames, in order.
    virtual void Add(std::span<const float> stereo) = 0;
    // A mark where the sound added so far ends.
    virtual void Mark() = 0;
    virtual size_t Columns() const = 0;
    // Writes the picture whole (WriteWholeFile in crt_files.h). False, with
    // *why, without a column or when the file cannot be written.
    virtual bool Write(const std::string& path, std::string* why) const = 0;

  protected:
    SoundPicture() = default;
};

} // namespace mixer
