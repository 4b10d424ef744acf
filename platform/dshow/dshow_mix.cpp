#include "dshow_mix.h"

#include <sys/stat.h>

#include <algorithm>

namespace dshow_mix {

DshowMix::DshowMix(mixer::Mixer& mixer, std::function<void(const std::string&, const std::string&)> refused)
    : machine_(dshow_standin::Machine::Current()), mixer_(mixer), refused_(std::move(refused))
{
    machine_.SetMixHook(this);
}

// The hook is removed first so that no call arrives while voices and kept buffers are being freed.
DshowMix::~DshowMix()
{
    machine_.SetMixHook(nullptr);
    for (auto& [graph, voice] : voices_)
        Free(voice);
    for (const Kept& k : kept_)
        mixer_.FreeBuffer(k.buffer);
}

// Resets the voice to all zeros, so Changed sees no source afterwards and the map entry can be
// reused.
void DshowMix::Free(Voice& voice)
{
    if (voice.source)
        mixer_.FreeSource(voice.source);
    // A buffer no longer kept goes with the last voice playing it.
    const auto sharing = [&](const auto& entry) {
        return &entry.second != &voice && entry.second.buffer == voice.buffer;
    };
    if (voice.buffer && !voice.keptBuffer && std::none_of(voices_.begin(), voices_.end(), sharing))
        mixer_.FreeBuffer(voice.buffer);
    voice = {};
}

const DshowMix::Kept* DshowMix::Music(const std::string& path)
{
    struct stat st {};
    const bool known = ::stat(path.c_str(), &st) == 0;
    const int64_t size = known ? st.st_size : -1;
    // The time is in nanoseconds. A file that cannot be stat'ed gets -1 and never matches a kept
    // entry, so it is decoded again each time.
    const int64_t modified = known ? st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec : -1;
    const auto same = [&](const Kept& k) { return k.path == path; };
    // The matching entry is removed and put back at the end, which makes it the latest used. If
    // the file changed, its old buffer is forgotten and the file is decoded again.
    if (const auto it = std::find_if(kept_.begin(), kept_.end(), same); it != kept_.end()) {
        const Kept k = *it;
        kept_.erase(it);
        if (k.size == size && k.modified == modified && known) {
            kept_.push_back(k);
            return &kept_.back();
        }
        ForgetBuffer(k.buffer);
    }
    std::string why;
    const auto pcm = mixer::DecodeFile(path, &why);
    // Failed decodes are counted too.
    ++decodes_;
    if (!pcm) {
        if (refused_)
            refused_(path, why);
        return nullptr;
    }
    const mixer::BufferId buffer = mixer_.AddBuffer(*pcm);
    if (!buffer)
        return nullptr;
    // When the cache is full the oldest entry goes: with four files kept, a fifth drops the first.
    if (kept_.size() == kKeptMusicFiles) {
        ForgetBuffer(kept_.front().buffer);
        kept_.erase(kept_.begin());
    }
    kept_.push_back({path, size, modified, buffer, pcm->rate});
    return &kept_.back();
}

void DshowMix::ForgetBuffer(mixer::BufferId buffer)
{
    // Graphs still playing it keep it; the last of their voices frees it.
    bool playing = false;
    for (auto& [graph, voice] : voices_)
        if (voice.buffer == buffer) {
            voice.keptBuffer = false;
            playing = true;
        }
    if (!playing)
        mixer_.FreeBuffer(buffer);
}

void DshowMix::Opened(const dshow_standin::MixView& view, const std::string& path,
                      std::span<const uint8_t> filmAudio, const WAVEFORMATEX* filmFormat)
{
    // operator[] creates a voice for a new graph. Free clears any earlier one if the same graph
    // opens again.
    Voice& voice = voices_[view.graph];
    Free(voice);
    if (!view.film) {
        if (const Kept* music = Music(path)) {
            voice.buffer = music->buffer;
            voice.keptBuffer = true;
            voice.rate = music->rate;
            voice.source = mixer_.AddSource();
            mixer_.SetBuffer(voice.source, voice.buffer);
            mixer_.SetPan(voice.source, 0.0);
        }
        return;
    }
    std::string why;
    std::optional<mixer::Pcm> pcm;
    // Films without an audio format stay silent. Eight-bit samples are read as unsigned and any
    // other width as signed 16-bit.
    if (filmFormat) {
        mixer::RawLayout layout;
        layout.encoding =
            filmFormat->wBitsPerSample == 8 ? mixer::RawEncoding::Unsigned8 : mixer::RawEncoding::Signed16;
        layout.channels = filmFormat->nChannels;
        layout.rate = static_cast<int>(filmFormat->nSamplesPerSec);
        pcm = mixer::DecodeRaw(filmAudio, layout, &why);
    }
    if (!pcm)
        return;
    // Film buffers are not kept, so Free releases them with the voice.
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
    // For example, 1,500,000 microseconds at 44100 Hz gives frame 66150.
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
