#pragma once
// The DirectSound stand-in's buffers played through the mixer, when a
// recording is asked for: one mixer buffer and source per sound buffer,
// kept in step through the stand-in's mix hook. Nothing here mixes or
// decodes: the mixer (OpenAL Soft, libsndfile) does.
//
// How a buffer's attributes reach its source:
//   bytes (8-bit unsigned or 16-bit signed PCM, 1 or 2 channels, at the
//   format's rate)          decoded whole through libsndfile into the
//                           source's buffer at each Unlock
//   volume, hundredths of   gain = 10^(volume / 2000): 0 gives 1, -437 gives
//   a decibel (<= 0)        0.605, -7000 gives 0.0003, -10000 gives 0.00001
//   pan, -10000 .. 10000    the quieter side's attenuation as a pan of -1..1,
//   (plain buffers)         then a listener-relative source at
//                           (pan, 0, -sqrt(1 - pan^2)), unit distance, no
//                           roll-off; 0 is ahead (both sides equal)
//   frequency, Hz           pitch = frequency / the format's rate
//   Play flags              DSBPLAY_LOOPING loops the source's buffer
//   play cursor, bytes      the source's cursor in frames (bytes / block
//                           align), set at each Play of a stopped buffer and at
//                           each SetCurrentPosition; Stop pauses and keeps it,
//                           the end of a one-shot buffer stops at the start
//   3D buffers (mono):
//     position, velocity    the source's, in the listener's world, the
//                           engine's left-handed axes turned into OpenAL's
//                           right-handed ones by negating z: a reflection of
//                           the whole scene, the listener's with it, so what is
//                           on the listener's right stays on its right
//     minimum, maximum      reference and maximum distance of the inverse
//     distance              clamped model with roll-off 1: gain = min /
//                           clamp(d, min, max), as DirectSound's
//     cone                  inside and outside angles (degrees), the outside
//                           volume as a gain as above, the orientation as a
//                           direction (z negated)
//     mode                  DS3DMODE_NORMAL a world source,
//                           DS3DMODE_HEADRELATIVE a listener-relative one,
//                           DS3DMODE_DISABLE centred on the listener
//   listener                position, velocity, front and top (z negated);
//                           its distance, roll-off and Doppler factors are
//                           kept by the stand-in but not mixed (the engine
//                           leaves them at 1)
#include "dsound_standin.h"
#include "mixer.h"

#include <unordered_map>

namespace dsound_mix {

class DsoundMix final : public dsound_standin::MixHook {
  public:
    // Hooks itself into the machine of the stand-in current on its thread
    // (the buffers live already are told at once) until it goes.
    explicit DsoundMix(mixer::Mixer& mixer);
    ~DsoundMix() override;
    DsoundMix(const DsoundMix&) = delete;
    DsoundMix& operator=(const DsoundMix&) = delete;

    void Filled(const dsound_standin::MixView& view, std::span<const uint8_t> bytes) override;
    void Changed(const dsound_standin::MixView& view) override;
    void Gone(const IDirectSoundBuffer* buffer) override;
    void ListenerChanged(const DS3DLISTENER& listener) override;

    // Sources made so far, for tests.
    size_t Voices() const { return voices_.size(); }

  private:
    struct Voice {
        mixer::SourceId source = 0;
        mixer::BufferId buffer = 0;
        bool playing = false;
        uint32_t seeks = 0;
    };

    dsound_standin::Machine machine_;
    mixer::Mixer& mixer_;
    std::unordered_map<const IDirectSoundBuffer*, Voice> voices_;
};

// The conversions of the table above, each in one place.
mixer::Vec3 ToMixer(const D3DVECTOR& v);
mixer::SourceMode ToMixerMode(DWORD ds3dMode);

} // namespace dsound_mix
