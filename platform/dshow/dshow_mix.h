#pragma once
// The DirectShow stand-in's music and films' audio played through the mixer,
// when a recording is asked for: one mixer buffer and source per graph that
// rendered a file or opened a film with an audio stream, kept in step through
// the stand-in's mix hook. Nothing here mixes or decodes: the mixer (OpenAL
// Soft, libsndfile) does.
//
// How a graph's attributes reach its source:
//   the file (music)          decoded whole through libsndfile (WAV, FLAC,
//                             Ogg Vorbis, MP3) when the graph renders it
//   a film's audio stream     its PCM chunks in order, decoded through
//                             libsndfile at the stream's format
//   IBasicAudio volume,       gain = 10^(volume / 2000), as the sound buffers';
//   hundredths of a decibel   a graph without IBasicAudio (a film opened
//                             without sound) is silent
//   Run / Pause / Stop        play from the graph's position / pause
//   put_CurrentPosition       the source's cursor (seconds x rate)
//   placement                 2D, ahead of the listener (both sides equal)
#include "dshow_standin.h"
#include "mixer.h"

#include <functional>
#include <string>
#include <unordered_map>

namespace dshow_mix {

class DshowMix final : public dshow_standin::MixHook {
  public:
    // Files that do not decode are told to refused(path, why) (music the
    // graph took but the decoder refuses plays as silence). Hooks itself into
    // the stand-in until it goes.
    DshowMix(mixer::Mixer& mixer, std::function<void(const std::string&, const std::string&)> refused);
    ~DshowMix() override;
    DshowMix(const DshowMix&) = delete;
    DshowMix& operator=(const DshowMix&) = delete;

    void Opened(const dshow_standin::MixView& view, const std::string& path,
                std::span<const uint8_t> filmAudio, const WAVEFORMATEX* filmFormat) override;
    void Changed(const dshow_standin::MixView& view) override;
    void Gone(const IGraphBuilder* graph) override;

    size_t Voices() const { return voices_.size(); }

  private:
    struct Voice {
        mixer::SourceId source = 0;
        mixer::BufferId buffer = 0;
        int rate = 0;
        bool running = false;
        uint32_t seeks = 0;
    };
    void Free(Voice& voice);

    mixer::Mixer& mixer_;
    std::function<void(const std::string&, const std::string&)> refused_;
    std::unordered_map<const IGraphBuilder*, Voice> voices_;
};

} // namespace dshow_mix
