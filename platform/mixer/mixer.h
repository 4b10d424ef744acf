#pragma once
// The mix behind the audio stand-ins, when a recording is asked for.
//
// OpenAL Soft's loopback device (ALC_SOFT_loopback) renders 44,100 Hz stereo
// float frames into memory: no sound card, no backend probed (OpenAL Soft is
// told to use its null backend only, see Mixer::Open), no wall clock. The
// caller renders so many frames per frame of its game (Render), so the mix
// keeps step with the game whatever the machine's speed. Decoding goes
// through libsndfile; nothing here mixes, resamples or decodes by hand.
//
// How the stand-ins' attributes map onto a source (the stand-ins apply these;
// the conversions below are the one place they are written):
//   volume in hundredths of a decibel (v <= 0)  gain = 10^(v / 2000)   GainFromHundredthsDb
//   a 0..1 volume (BASS)                        gain = volume (linear)
//   pan -1 (left) .. 1 (right)                  a listener-relative source at
//                                               (pan, 0, -sqrt(1 - pan^2)), unit
//                                               distance, no roll-off          PanPosition
//   pan in hundredths of a decibel (DirectSound, -10000 left .. 10000 right)
//                                               the quieter side's attenuation
//                                               as a 0..1 pan, then as above   PanFromHundredthsDb
//   frequency in Hz                             pitch = frequency / buffer's rate
//                                               (0 = the buffer's own rate: pitch 1)
//   looping                                     AL_LOOPING (buffers); a stream
//                                               loops by the caller queueing its
//                                               start again
//   play cursor                                 AL_SAMPLE_OFFSET, in frames of the
//                                               buffer (Cursor/SetCursor)
//   3D position, velocity                       AL_POSITION, AL_VELOCITY in the
//                                               listener's world; OpenAL's axes are
//                                               right-handed (x right, y up, -z
//                                               ahead): a left-handed caller (z
//                                               ahead) negates z (LeftHanded)
//   minimum and maximum distance                AL_REFERENCE_DISTANCE and
//                                               AL_MAX_DISTANCE under the inverse
//                                               clamped model with roll-off 1:
//                                               gain = min / clamp(d, min, max)
//   cone: inside and outside angles (degrees),  AL_CONE_INNER_ANGLE,
//   outside volume, orientation                 AL_CONE_OUTER_ANGLE,
//                                               AL_CONE_OUTER_GAIN (as a gain),
//                                               AL_DIRECTION
//   mode: world / head-relative / no 3D         AL_SOURCE_RELATIVE false / true /
//                                               true at the origin
//   listener (camera): position, velocity,      AL_POSITION, AL_VELOCITY,
//   ahead and up vectors                        AL_ORIENTATION, per frame
//
// Sources and buffers are numbered by the mixer (0 is none). A Mixer is used
// from one thread at a time.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mixer {

constexpr int kRate = 44100;
constexpr int kChannels = 2;

// --- decoding (libsndfile) ---------------------------------------------------

// Interleaved float frames.
struct Pcm {
    int channels = 0;
    int rate = 0;
    std::vector<float> samples;
    size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// The formats a sound file may hold; anything else is refused.
constexpr int kMaxChannels = 8;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 192000;

// Decodes a whole file held in memory (WAV in any sample format, FLAC, Ogg
// Vorbis, whatever libsndfile reads) through its virtual I/O. Refuses, with
// the reason in *why: what libsndfile cannot read, channels outside 1..8,
// rates outside 1,000..192,000 Hz, no frames, and a file whose frames stop
// short of what its header declares.
std::optional<Pcm> DecodeMemory(std::span<const uint8_t> bytes, std::string* why);
// The same from a file: refuses what is not a regular file (a folder, a FIFO)
// without opening it.
std::optional<Pcm> DecodeFile(const std::string& path, std::string* why);

// Raw PCM of a layout known from elsewhere (a header read by the caller).
enum class RawEncoding { Unsigned8, Signed16, Signed24, Signed32, Float32 };
struct RawLayout {
    RawEncoding encoding = RawEncoding::Signed16;
    int channels = 0;
    int rate = 0;
};
// Decodes whole frames of little-endian raw PCM (a trailing part frame is
// dropped) through libsndfile.
std::optional<Pcm> DecodeRaw(std::span<const uint8_t> bytes, const RawLayout& layout, std::string* why);

// A file read piece by piece through procedures (for example an archive
// entry deciphered as it is read): libsndfile's virtual I/O over them.
struct FileProcs {
    std::function<int64_t()> length;
    std::function<int64_t(void* dst, int64_t n)> read; // bytes read, 0 at the end, < 0 on error
    std::function<bool(int64_t offset)> seek;          // from the file's start
};
class Decoder {
  public:
    static std::unique_ptr<Decoder> Open(FileProcs procs, std::string* why);
    ~Decoder();
    int Channels() const;
    int Rate() const;
    int64_t Frames() const; // as the header declares
    // Up to `frames` frames into dst (frames x channels floats); fewer at the end.
    size_t Read(float* dst, size_t frames);
    bool Rewind();

    struct Impl;

  private:
    explicit Decoder(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Files libsndfile writes: the mix as 16-bit PCM WAV, music as FLAC or Ogg
// Vorbis. A file is written whole (WriteWholeFile in crt_files.h: a
// temporary file beside it renamed over it, a link followed, anything but a
// regular file refused); *why says what went wrong.
enum class FileKind { Wav16, Flac, OggVorbis };
bool WriteFile(const std::string& path, const Pcm& pcm, FileKind kind, std::string* why);
// The same into memory.
std::optional<std::vector<uint8_t>> EncodeMemory(const Pcm& pcm, FileKind kind, std::string* why);

// A 16-bit PCM WAV file written as the mix is rendered; samples past full
// scale are clipped. Its frames go to a temporary file beside the target,
// which Close renames over it (as WriteFile writes); without a Close, or
// when any write failed, the target stays as it was. Open refuses, with
// *why, a target that is not a regular file or in a folder that takes no
// new file.
class WavWriter {
  public:
    static std::unique_ptr<WavWriter> Open(const std::string& path, int channels, int rate, std::string* why);
    ~WavWriter();                                   // drops the file unless closed
    bool Write(std::span<const float> interleaved); // false once any write failed
    uint64_t FramesWritten() const;
    // Finishes the header and puts the file in place; false with *why.
    bool Close(std::string* why);

  private:
    struct Impl;
    explicit WavWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// --- the mix (OpenAL Soft loopback) -------------------------------------------

using BufferId = uint32_t;
using SourceId = uint32_t;

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
// A left-handed vector (x right, y up, z ahead) in OpenAL's axes.
constexpr Vec3 LeftHanded(Vec3 v)
{
    return {v.x, v.y, -v.z};
}

double GainFromHundredthsDb(double hundredths);
Vec3 PanPosition(double pan);
double PanFromHundredthsDb(double hundredths);

enum class SourceMode { World, HeadRelative, Disabled };

class Mixer {
  public:
    // Opens the loopback device at 44,100 Hz stereo float, without HRTF or
    // output limiter; nothing, with the reason in *why, when OpenAL cannot.
    static std::unique_ptr<Mixer> Open(std::string* why);
    // Devices opened by this process so far (tests: a run that asked for no
    // recording opened none).
    static uint64_t Opened();
    // The next Open fails as if OpenAL had no loopback device (tests).
    static void FailNextOpen();
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // A buffer of 1, 2, 4, 6, 7 or 8 channels (mono, stereo, quad, 5.1, 6.1,
    // 7.1; other counts are refused: 0). Only mono is placed by position;
    // stereo turns with the pan; the others play as they are.
    BufferId AddBuffer(const Pcm& pcm);
    void FreeBuffer(BufferId b); // sources playing it stop and lose it
    SourceId AddSource();        // silent until given a buffer and played
    void FreeSource(SourceId s);
    void SetBuffer(SourceId s, BufferId b); // stops the source

    // A streamed source: frames are queued as they become known; it plays what
    // is queued and, while starved, waits silent (it goes on by itself once
    // more frames come). End marks the last frames: it stops after them.
    // With a pre-roll it starts, and starts again after running dry, only once
    // that many frames are queued (or the stream ended): a stream fed exactly
    // as fast as it plays then never runs dry.
    SourceId AddStream(int channels, int rate, size_t preroll = 0);
    void QueueFrames(SourceId s, std::span<const float> interleaved);
    void EndStream(SourceId s);
    void ClearStream(SourceId s); // drops what is queued; open for frames again
    size_t QueuedFrames(SourceId s) const;

    void SetGain(SourceId s, double gain);
    void SetPitch(SourceId s, double pitch); // > 0; OpenAL Soft plays at most 255
    void SetPan(SourceId s, double pan);     // 2D: listener-relative, no roll-off
    void SetMode(SourceId s, SourceMode mode);
    void SetPosition(SourceId s, Vec3 p);
    void SetVelocity(SourceId s, Vec3 v);
    void SetDistances(SourceId s, double min, double max);
    void SetCone(SourceId s, double inside_deg, double outside_deg, double outside_gain, Vec3 direction);
    void SetLooping(SourceId s, bool loop);

    void Play(SourceId s); // resumes a paused source, else starts at the cursor
    void Pause(SourceId s);
    void Stop(SourceId s); // the cursor goes back to the start
    bool Playing(SourceId s) const;
    uint64_t Cursor(SourceId s) const; // frames of its buffer
    void SetCursor(SourceId s, uint64_t frame);

    void SetListener(Vec3 position, Vec3 velocity, Vec3 ahead, Vec3 up);
    void SetListenerGain(double gain);

    // Renders `frames` frames of the mix: interleaved stereo, valid until the
    // next call.
    std::span<const float> Render(size_t frames);
    uint64_t FramesRendered() const;

    struct Impl;

  private:
    explicit Mixer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// --- measuring, for tests and pictures ----------------------------------------

// Over frames [from, from + count) of one channel of interleaved audio (cut to
// what is there): the mean of the squares, and its root.
double Energy(std::span<const float> interleaved, int channels, int channel, size_t from, size_t count);
double Rms(std::span<const float> interleaved, int channels, int channel, size_t from, size_t count);
// The strongest frequency (Hz) of one channel over the window (Hann window,
// FFTW, the peak refined between bins); 0 for silence.
double DominantFrequency(std::span<const float> interleaved, int channels, int channel, size_t from,
                         size_t count, int rate);
// Magnitudes of the window's spectrum (count / 2 + 1 bins, bin k at k x rate /
// count Hz), Hann-windowed, of the channels' mean.
std::vector<double> Spectrum(std::span<const float> interleaved, int channels, size_t from, size_t count);

} // namespace mixer
