#include "dshow_mix.h"

namespace dshow_mix {

DshowMix::DshowMix(mixer::Mixer& mixer, std::function<void(const std::string&, const std::string&)> refused)
    : mixer_(mixer), refused_(std::move(refused))
{
    dshow_standin::SetMixHook(this);
}

DshowMix::~DshowMix()
{
    dshow_standin::SetMixHook(nullptr);
    for (auto& [graph, voice] : voices_)
        Free(voice);
}

void DshowMix::Free(Voice& voice)
{
    if (voice.source)
        mixer_.FreeSource(voice.source);
    if (voice.buffer)
        mixer_.FreeBuffer(voice.buffer);
    voice = {};
}

void DshowMix::Opened(const dshow_standin::MixView& view, const std::string& path,
                      std::span<const uint8_t> filmAudio, const WAVEFORMATEX* filmFormat)
{
    Voice& voice = voices_[view.graph];
    Free(voice);
    std::string why;
    std::optional<mixer::Pcm> pcm;
    if (!view.film) {
        pcm = mixer::DecodeFile(path, &why);
        if (!pcm && refused_)
            refused_(path, why);
    } else if (filmFormat) {
        mixer::RawLayout layout;
        layout.encoding =
            filmFormat->wBitsPerSample == 8 ? mixer::RawEncoding::Unsigned8 : mixer::RawEncoding::Signed16;
        layout.channels = filmFormat->nChannels;
        layout.rate = static_cast<int>(filmFormat->nSamplesPerSec);
        pcm = mixer::DecodeRaw(filmAudio, layout, &why);
    }
    if (!pcm)
        return;
    voice.buffer = mixer_.AddBuffer(*pcm);
    voice.source = mixer_.AddSource();
    voice.rate = pcm->rate;
    mixer_.SetBuffer(voice.source, voice.buffer);
    mixer_.SetPan(voice.source, 0.0);
}

void DshowMix::Changed(const dshow_standin::MixView& view)
{
    const auto it = voices_.find(view.graph);
    if (it == voices_.end() || !it->second.source)
        return;
    Voice& voice = it->second;
    const mixer::SourceId s = voice.source;
    mixer_.SetGain(s, view.hasAudio ? mixer::GainFromHundredthsDb(view.volume) : 0.0);
    const uint64_t frame = view.positionUs * static_cast<uint64_t>(voice.rate) / 1000000;
    if (!view.running) {
        if (voice.running)
            mixer_.Pause(s);
    } else if ((!voice.running || view.seeks != voice.seeks) && view.positionUs < view.durationUs) {
        mixer_.SetCursor(s, frame);
        mixer_.Play(s);
    }
    voice.running = view.running;
    voice.seeks = view.seeks;
}

void DshowMix::Gone(const IGraphBuilder* graph)
{
    const auto it = voices_.find(graph);
    if (it == voices_.end())
        return;
    Free(it->second);
    voices_.erase(it);
}

} // namespace dshow_mix
