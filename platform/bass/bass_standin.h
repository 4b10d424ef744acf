#pragma once
// What tests see of the audio stand-in: its virtual clock, every channel and
// sample with its state and attributes, a log of the calls it was asked, and
// failures it can be told to report.
#include "bass_audio.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bass_standin {

enum class ChannelKind { Sample, MemoryStream, FileStream };

struct SlideState {
    bool active = false;
    float target = 0;
    uint32_t remaining_ms = 0;
};

struct ChannelState {
    uint32_t handle = 0;
    ChannelKind kind = ChannelKind::Sample;
    HSAMPLE sample = 0; // the sample a channel was taken from; 0 for streams
    uint32_t active = kBassStopped;
    float frequency = 0;
    float volume = 0;
    float pan = 0;
    SlideState frequency_slide, volume_slide, pan_slide;
    bool loop = false;
    bool ended = false;       // played to its end, or its file failed
    uint64_t position = 0;    // bytes of audio played (file streams: read)
    uint64_t length = 0;      // bytes of audio
    uint32_t plays = 0;       // successful ChannelPlay calls
    uint32_t starts = 0;      // playbacks begun at the start of the audio
    uint64_t started_at = 0;  // virtual time of the latest start
    uint64_t start_order = 0; // order of the latest start among all channels
};

struct SampleState {
    HSAMPLE handle = 0;
    BassSampleInfo info;
    std::vector<HCHANNEL> channels;
};

// Moves the virtual clock on by ms: slides progress, playing channels move on
// at their frequency and one-shot channels stop at their end. File streams
// read what became due on the stream thread; Advance returns once they have.
void Advance(uint32_t ms);
// The same without waiting for the stream thread.
void AdvanceNoWait(uint32_t ms);
// Waits until the stream thread has nothing left to read or seek.
void WaitIdle();
uint64_t Now();

bool Initialised();
std::optional<ChannelState> Channel(uint32_t handle);
std::vector<ChannelState> Channels(); // ascending handle
std::optional<SampleState> Sample(HSAMPLE handle);
std::vector<SampleState> Samples(); // ascending handle

// One line per call: "Name(arg,arg,...)=result".
std::vector<std::string> Log();
void ClearLog();

// The next `times` calls of the named function fail.
void FailNext(std::string_view function, int times = 1);

// While on, every byte a file stream's read procedure delivers is kept.
void CaptureReads(bool on);
std::vector<uint8_t> CapturedReads(HSTREAM stream);

// Frees everything (file streams are closed), ends a recording, clears the
// log, the failures, the capture switch, the refusals and sets the clock back
// to 0.
void Reset();

// Recording: from StartMix on, what plays is mixed (see bass_mix.h) into a
// 44,100 Hz stereo 16-bit WAV file at wav_path ("" for none), and with keep
// also held in memory. While recording, Advance renders the mix in steps of
// 5 ms of the clock (AdvanceNoWait renders nothing: the next Advance renders
// what is due). False, with the reason, when OpenAL or the file cannot be
// opened. A run that never starts one never touches OpenAL.
bool StartMix(const std::string& wav_path, bool keep, std::string* why);
bool Mixing();
std::vector<float> MixedAudio(); // interleaved stereo, with keep
uint64_t MixedFrames();
// Closes the file; false when nothing was recording or writing failed.
bool EndMix(std::string* why);

// Sounds refused (each named once on stderr as "refused sound WHAT: WHY").
std::vector<std::string> RefusedSounds();

} // namespace bass_standin
