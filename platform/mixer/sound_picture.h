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
#include <utility>
#include <vector>

namespace mixer {

struct SoundPictureSize {
    int spectrumRows = 300; // rows of the spectrogram
    int loudnessRows = 100; // rows of the loudness strip
};

// Built as the sound is made: one column for every framesPerColumn stereo
// frames, from the latest 4096 frames, so a long recording is never held
// whole.
class SoundPicture {
  public:
    SoundPicture(int rate, size_t framesPerColumn, SoundPictureSize size = {});
    ~SoundPicture();
    SoundPicture(const SoundPicture&) = delete;
    SoundPicture& operator=(const SoundPicture&) = delete;
    // Interleaved stereo frames, in order.
    void Add(std::span<const float> stereo);
    // A mark where the sound added so far ends.
    void Mark();
    size_t Columns() const { return loudness_.size(); }
    // Writes the picture whole (WriteWholeFile in crt_files.h). False, with
    // *why, without a column or when the file cannot be written.
    bool Write(const std::string& path, std::string* why) const;

  private:
    void AddColumn();
    void Keep(std::span<const float> stereo); // into the ring
    struct Transform;                         // one FFTW plan for every column

    int rate_;
    size_t framesPerColumn_;
    SoundPictureSize size_;
    std::vector<float> ring_;                      // the latest frames of the window, a ring
    size_t ringAt_ = 0;                            // its oldest frame, where the next goes
    size_t ringFrames_ = 0;                        // frames in it, at most the window
    size_t sinceColumn_ = 0;                       // frames since the last column
    double squares_ = 0;                           // their squares, both channels
    std::vector<float> levels_;                    // spectrumRows a column, 0..1
    std::vector<double> loudness_;                 // a column's RMS
    std::vector<double> marks_;                    // in columns
    std::vector<std::pair<size_t, size_t>> bands_; // each row's first and last bin
    std::unique_ptr<Transform> transform_;
};

} // namespace mixer
