#pragma once
// The DirectShow stand-in's music and films' audio played through the mixer,
// when a recording is asked for: one mixer buffer and source per graph that
// rendered a file or opened a film with an audio stream, kept in step through
// the stand-in's mix hook. Nothing here mixes or decodes: the mixer (OpenAL
// Soft, libsndfile) does.
//
// How a graph's attributes reach its source:
//   the file (music)          decoded whole through libsndfile (WAV, FLAC,
//                             Ogg Vorbis, MP3) the first time a graph renders
//                             it; the buffer is kept for the next graph that
//                             renders the same file unchanged (the latest
//                             kKeptMusicFiles files)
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
#include <vector>

namespace dshow_mix {

class DshowMix final : public dshow_standin::MixHook {
  public:
    // Files that do not decode are told to refused(path, why) (music the
    // graph took but the decoder refuses plays as silence). Hooks itself into
    // the machine of the stand-in current on its thread until it goes.
    DshowMix(mixer::Mixer& mixer, std::function<void(const std::string&, const std::string&)> refused);
    ~DshowMix() override;
    DshowMix(const DshowMix&) = delete;
    DshowMix& operator=(const DshowMix&) = delete;

    void Opened(const dshow_standin::MixView& view, const std::string& path,
                std::span<const uint8_t> filmAudio, const WAVEFORMATEX* filmFormat) override;
    void Changed(const dshow_standin::MixView& view) override;
    void Gone(const IGraphBuilder* graph) override;

    size_t Voices() const { return voices_.size(); }
    // Music files decoded so far (tests: a file played again is not).
    size_t Decodes() const { return decodes_; }

    static constexpr size_t kKeptMusicFiles = 4;

  private:
    struct Voice {
        mixer::SourceId source = 0;
        mixer::BufferId buffer = 0;
        int rate = 0;
        bool running = false;
        uint32_t seeks = 0;
        bool keptBuffer = false; // the buffer belongs to kept_
    };
    // A music file's decoded buffer, and what the file was when decoded.
    struct Kept {
        std::string path;
        int64_t size = 0, modified = 0;
        mixer::BufferId buffer = 0;
        int rate = 0;
    };
    void Free(Voice& voice);
    // The file's buffer, decoded now or kept from before; null when it does
    // not decode.
    const Kept* Music(const std::string& path);
    // Frees a buffer leaving kept_, or leaves it to the voices playing it.
    void ForgetBuffer(mixer::BufferId buffer);

    dshow_standin::Machine machine_;
    mixer::Mixer& mixer_;
    std::function<void(const std::string&, const std::string&)> refused_;
    std::unordered_map<const IGraphBuilder*, Voice> voices_;
    std::vector<Kept> kept_; // the latest used last
    size_t decodes_ = 0;
};

} // namespace dshow_mix
