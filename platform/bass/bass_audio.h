#pragma once
// The audio library calls the race library makes: device set-up, samples,
// streams from memory and from file procedures, and channels with their
// frequency, volume and pan. Handles are nonzero 32-bit values; 0 and FALSE
// report failure. This is a headless stand-in: playback moves on a virtual
// clock (see bass_standin.h) and nothing reaches an audio device.
#include <cstdint>

using HSAMPLE = uint32_t;
using HCHANNEL = uint32_t;
using HSTREAM = uint32_t;
using BassBool = int;

// Channel attributes.
constexpr uint32_t kBassAttribFrequency = 1; // Hz; 0 sets the audio's own rate
constexpr uint32_t kBassAttribVolume = 2;    // 0 silent .. 1 full
constexpr uint32_t kBassAttribPan = 3;       // -1 left .. 1 right

// Sample and stream flags.
constexpr uint32_t kBassLoop = 4;
// SampleLoad: when every channel of the sample is busy, take over the one
// that has been playing longest.
constexpr uint32_t kBassTakeOverOldest = 0x20000;

// StreamCreateFileUser: the stream reads through the procedures as it plays.
constexpr uint32_t kBassFileNoBuffer = 0;

// ChannelIsActive answers.
constexpr uint32_t kBassStopped = 0;
constexpr uint32_t kBassPlaying = 1;
constexpr uint32_t kBassPaused = 3;

// The answer of a read procedure that failed.
constexpr uint32_t kBassReadError = 0xFFFFFFFFu;

// A sample's defaults, given to each channel taken from it.
struct BassSampleInfo {
    uint32_t freq = 0;   // default rate (Hz)
    float volume = 1;    // default volume
    float pan = 0;       // default pan
    uint32_t flags = 0;  // kBassLoop, kBassTakeOverOldest
    uint32_t length = 0; // bytes of audio
    uint32_t max = 0;    // most channels at once
    uint32_t bits = 0;   // bits per sample of the audio
    uint32_t chans = 0;  // channels of the audio
};

// File procedures of a user stream. They run on the stand-in's stream thread
// (the header is read on the creating thread); none runs once StreamFree has
// returned, and close runs exactly once, from StreamFree or Free.
using BassFileCloseProc = void(void* user);
using BassFileLengthProc = uint64_t(void* user);
using BassFileReadProc = uint32_t(void* buffer, uint32_t length, void* user);
using BassFileSeekProc = BassBool(uint64_t offset, void* user);
struct BassFileProcs {
    BassFileCloseProc* close;
    BassFileLengthProc* length;
    BassFileReadProc* read;
    BassFileSeekProc* seek;
};

BassBool BASS_Init(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid);
BassBool BASS_Free();

// Loads a WAV file from memory (mem TRUE); the bytes are copied.
HSAMPLE BASS_SampleLoad(BassBool mem, const void* file, uint64_t offset, uint32_t length, uint32_t max,
                        uint32_t flags);
BassBool BASS_SampleFree(HSAMPLE sample);
BassBool BASS_SampleGetInfo(HSAMPLE sample, BassSampleInfo* info);
// Changes the defaults (rate, volume, pan, flags) for channels taken later.
BassBool BASS_SampleSetInfo(HSAMPLE sample, const BassSampleInfo* info);
HCHANNEL BASS_SampleGetChannel(HSAMPLE sample, BassBool only_new);
BassBool BASS_SampleStop(HSAMPLE sample);

// A stream over a WAV file in memory (mem TRUE). The bytes are not copied:
// they must stay valid until BASS_StreamFree.
HSTREAM BASS_StreamCreateFile(BassBool mem, const void* file, uint64_t offset, uint64_t length,
                              uint32_t flags);
// A stream over a WAV file read through procs.
HSTREAM BASS_StreamCreateFileUser(uint32_t system, uint32_t flags, const BassFileProcs* procs, void* user);
BassBool BASS_StreamFree(HSTREAM stream);

BassBool BASS_ChannelPlay(uint32_t handle, BassBool restart);
BassBool BASS_ChannelPause(uint32_t handle);
uint32_t BASS_ChannelIsActive(uint32_t handle);
BassBool BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value);
// Moves the attribute linearly to value over time_ms of playback time.
BassBool BASS_ChannelSlideAttribute(uint32_t handle, uint32_t attrib, float value, uint32_t time_ms);
