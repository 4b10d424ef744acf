#pragma once
// What the stand-in plays, mixed when a recording is asked for (see mixer.h
// for the device and the attribute mapping):
//   sample and memory stream   the WAV decoded whole by libsndfile into a
//                              buffer; each channel a source over it, looping
//                              as the channel loops, its cursor set from the
//                              channel's position whenever it (re)starts
//   file stream                a streamed source fed with the bytes the stream
//                              thread reads through the procedures, decoded by
//                              libsndfile (raw PCM of the header's layout, or
//                              frames the stream's own decoder gave)
//   volume 0..1                gain, as it is
//   pan -1..1                  a listener-relative position (mixer::PanPosition)
//   frequency (Hz)             pitch = frequency / the audio's own rate
//   playing / paused / stopped play / pause / stop, in step with the clock
// Attributes and states are handed over every mix step (kMixStepMs of the
// virtual clock), so a 40 ms slide reaches the mix in eight steps.
#include "mixer.h"
#include "wav_reader.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace bass_standin {

constexpr uint32_t kMixStepMs = 5;

// A channel as the mix sees it at a step.
struct MixView {
    uint32_t handle = 0;
    uint32_t sample = 0; // the sample it was taken from; 0 for streams
    bool file_stream = false;
    bool playing = false;
    bool paused = false;
    bool ended = false;
    bool loop = false;
    uint64_t position = 0; // bytes
    uint32_t block_align = 1;
    float frequency = 0;
    uint32_t rate = 0;
    float volume = 0;
    float pan = 0;
    uint64_t start_order = 0;
    uint64_t epoch = 0;
};

class BassMix {
  public:
    // path "" mixes without a file; keep holds the whole mix in memory.
    static std::unique_ptr<BassMix> Start(const std::string& path, bool keep, uint64_t now_ms,
                                          std::string* why);

    // A sample's or memory stream's whole file, decoded by libsndfile; false
    // (named once) when it refuses it, and then it stays silent. With `raw`
    // the bytes are the audio alone, of that layout.
    bool AddSampleAudio(uint32_t sample, std::span<const uint8_t> bytes, const WavFormat* raw = nullptr);
    bool AddStreamAudio(uint32_t stream, std::span<const uint8_t> bytes, const WavFormat* raw = nullptr);
    void FreeSampleAudio(uint32_t sample);
    // A file stream: raw PCM of `format` follows through FileBytes, or
    // decoded float frames through FileFrames.
    void AddFileStream(uint32_t stream, const WavFormat& format);
    void AddDecodedStream(uint32_t stream, int channels, int rate);
    void FileBytes(uint32_t stream, uint64_t epoch, std::span<const uint8_t> bytes);
    void FileFrames(uint32_t stream, uint64_t epoch, std::span<const float> frames);

    // Hands the channels' states over and renders the mix up to `now_ms`.
    void Step(const std::vector<MixView>& channels, uint64_t now_ms);

    std::vector<float> Kept() const;
    uint64_t Frames() const;
    bool Finish(std::string* why); // closes the file

  private:
    struct Voice {
        mixer::SourceId source = 0;
        bool stream = false;
        uint64_t start_order = 0;
        uint64_t epoch = 0;
        bool playing = false;
        bool paused = false;
        bool end_sent = false;
        float gain = -1, pan = -2, frequency = -1; // as last handed over
        int loop = -1;
        WavFormat format;           // file streams of raw PCM
        std::vector<uint8_t> carry; // a part frame read, for the next bytes
    };
    BassMix() = default;
    void Create(const MixView& v);
    void Apply(const MixView& v, Voice& voice);
    void Restart(uint32_t stream, uint64_t epoch, Voice& voice);

    std::unique_ptr<mixer::Mixer> mix_;
    std::unique_ptr<mixer::WavWriter> file_;
    bool keep_ = false;
    std::vector<float> kept_;
    std::map<uint32_t, mixer::BufferId> sample_audio_, stream_audio_;
    mixer::BufferId AddAudio(const std::string& what, std::span<const uint8_t> bytes, const WavFormat* raw);
    std::map<uint32_t, Voice> voices_;
    bool write_failed_ = false;
    uint64_t start_ms_ = 0;
};

// Names a refused sound once (on stderr, and in Refusals()).
void RefuseSound(const std::string& what, const std::string& why);
std::vector<std::string> Refusals();
void ClearRefusals();

} // namespace bass_standin
