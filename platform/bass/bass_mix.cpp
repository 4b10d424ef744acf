/*
 * Turns the channel states handed over at each step into calls on a mixer, then renders the mix up
 * to the virtual clock into an optional WAV file and an optional in-memory copy. Audio for samples
 * and memory streams is decoded whole into mixer buffers, keyed by sample or stream handle. File
 * streams become queued stream sources that FileBytes or FileFrames feed. Step creates a Voice for
 * each new channel handle, passes on only what changed, frees voices whose channels are gone, and
 * renders the frames due since Start. Sounds that cannot be mixed are reported once each through a
 * shared, mutex-guarded refusal list.
 */
#include "bass_mix.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace bass_standin {
namespace {

// A file stream's frames are queued this far ahead of what plays: the stream
// thread delivers exactly what the clock played, and the mix never runs dry.
constexpr size_t kStreamPreroll = 4096;

// Refusal record shared by every mix: keys rejects a repeated line, and lines keeps the order in
// which refusals were first seen.
struct Named {
    std::mutex mu;
    std::set<std::string> keys;
    std::vector<std::string> lines;
};

Named& NamedRefusals()
{
    // A function-local static, so it is built on first use and shared by every thread that refuses
    // a sound.
    static Named named;
    return named;
}

// Float is accepted only at 32 bits and integer PCM only at 8, 16, 24 or 32 bits; any other width
// yields nullopt, which every caller treats as a refusal.
std::optional<mixer::RawEncoding> RawOf(const WavFormat& f)
{
    if (f.encoding == WavEncoding::Float)
        return f.bits == 32 ? std::optional(mixer::RawEncoding::Float32) : std::nullopt;
    switch (f.bits) {
    case 8:
        return mixer::RawEncoding::Unsigned8;
    case 16:
        return mixer::RawEncoding::Signed16;
    case 24:
        return mixer::RawEncoding::Signed24;
    case 32:
        return mixer::RawEncoding::Signed32;
    default:
        return std::nullopt;
    }
}

} // namespace

void RefuseSound(const std::string& what, const std::string& why)
{
    Named& n = NamedRefusals();
    std::lock_guard<std::mutex> lk(n.mu);
    const std::string line = what + ": " + why;
    // The same what-and-why pair seen again is dropped, so each refusal is printed and listed once
    // until ClearRefusals.
    if (!n.keys.insert(line).second)
        return;
    n.lines.push_back(line);
    std::fprintf(stderr, "refused sound %s\n", line.c_str());
}

std::vector<std::string> Refusals()
{
    Named& n = NamedRefusals();
    std::lock_guard<std::mutex> lk(n.mu);
    return n.lines;
}

void ClearRefusals()
{
    Named& n = NamedRefusals();
    std::lock_guard<std::mutex> lk(n.mu);
    n.keys.clear();
    n.lines.clear();
}

// The file is opened before the mixer, so a path that cannot be written fails without opening the
// mixer; either failure returns nullptr with why filled in by the part that failed.
std::unique_ptr<BassMix> BassMix::Start(const std::string& path, bool keep, uint64_t now_ms, std::string* why)
{
    std::unique_ptr<BassMix> m(new BassMix);
    // Step counts due frames from this time, so at now_ms itself nothing is due yet.
    m->start_ms_ = now_ms;
    if (!path.empty()) {
        m->file_ = mixer::WavWriter::Open(path, mixer::kChannels, mixer::kRate, why);
        if (!m->file_)
            return nullptr;
    }
    m->mix_ = mixer::Mixer::Open(why);
    if (!m->mix_)
        return nullptr;
    m->keep_ = keep;
    return m;
}

mixer::BufferId BassMix::AddAudio(const std::string& what, std::span<const uint8_t> bytes,
                                  const WavFormat* raw)
{
    // This default reason stands when raw names an encoding RawOf rejects, since neither decoder
    // then runs.
    std::string why = "its samples do not mix";
    std::optional<mixer::Pcm> pcm;
    if (raw == nullptr)
        pcm = mixer::DecodeMemory(bytes, &why);
    else if (const auto encoding = RawOf(*raw))
        pcm = mixer::DecodeRaw(bytes, {*encoding, raw->channels, static_cast<int>(raw->rate)}, &why);
    // Buffer id 0 marks a refusal: either decoding failed, or the mixer declined the decoded
    // audio, which the second reason names by its channel count.
    const mixer::BufferId b = pcm ? mix_->AddBuffer(*pcm) : 0;
    if (b == 0)
        RefuseSound(what + " of " + std::to_string(bytes.size()) + " bytes",
                    pcm ? std::to_string(pcm->channels) + " channels do not mix" : why);
    return b;
}

bool BassMix::AddSampleAudio(uint32_t sample, std::span<const uint8_t> bytes, const WavFormat* raw)
{
    const mixer::BufferId b = AddAudio("sample", bytes, raw);
    // Only accepted audio gets an entry, so channels of a refused sample get no source in Create
    // and stay silent.
    if (b != 0)
        sample_audio_[sample] = b;
    return b != 0;
}

bool BassMix::AddStreamAudio(uint32_t stream, std::span<const uint8_t> bytes, const WavFormat* raw)
{
    const mixer::BufferId b = AddAudio("stream", bytes, raw);
    if (b != 0)
        stream_audio_[stream] = b;
    return b != 0;
}

void BassMix::FreeSampleAudio(uint32_t sample)
{
    auto it = sample_audio_.find(sample);
    if (it == sample_audio_.end())
        return;
    mix_->FreeBuffer(it->second);
    sample_audio_.erase(it);
}

// The format is checked here so FileBytes can dereference RawOf(v.format) untested. The voice is
// made now, so Step finds it already present and never calls Create for it.
void BassMix::AddFileStream(uint32_t stream, const WavFormat& format)
{
    if (!RawOf(format)) {
        RefuseSound("file stream " + std::to_string(stream), "its samples do not mix");
        return;
    }
    const mixer::SourceId s = mix_->AddStream(format.channels, static_cast<int>(format.rate), kStreamPreroll);
    if (s == 0) {
        RefuseSound("file stream " + std::to_string(stream),
                    std::to_string(format.channels) + " channels do not mix");
        return;
    }
    Voice v;
    v.source = s;
    v.stream = true;
    v.format = format;
    voices_[stream] = std::move(v);
}

// Decoded frames arrive as interleaved 32-bit floats, described as a float layout of 4 bytes per
// sample; stereo gives block_align 8.
void BassMix::AddDecodedStream(uint32_t stream, int channels, int rate)
{
    WavFormat f;
    f.encoding = WavEncoding::Float;
    f.channels = static_cast<uint16_t>(channels);
    f.rate = static_cast<uint32_t>(rate);
    f.bits = 32;
    f.block_align = static_cast<uint16_t>(channels * 4);
    AddFileStream(stream, f);
}

// A new epoch means the stream was restarted or sought. Frames queued for the old position are
// dropped, any partial frame is discarded, and the end may be signalled again.
void BassMix::Restart(uint32_t stream, uint64_t epoch, Voice& voice)
{
    if (epoch == voice.epoch)
        return;
    mix_->ClearStream(voice.source);
    voice.epoch = epoch;
    voice.carry.clear();
    voice.end_sent = false;
    (void)stream;
}

void BassMix::FileBytes(uint32_t stream, uint64_t epoch, std::span<const uint8_t> bytes)
{
    auto it = voices_.find(stream);
    if (it == voices_.end())
        return;
    Voice& v = it->second;
    Restart(stream, epoch, v);
    v.carry.insert(v.carry.end(), bytes.begin(), bytes.end());
    // Only whole frames are decoded. With 1001 bytes of 16-bit stereo (block_align 4), 1000 bytes
    // decode as 250 frames and 1 byte waits in carry.
    const size_t whole = v.carry.size() / v.format.block_align * v.format.block_align;
    if (whole == 0)
        return;
    std::string why;
    const auto pcm =
        mixer::DecodeRaw(std::span(v.carry).first(whole),
                         {*RawOf(v.format), v.format.channels, static_cast<int>(v.format.rate)}, &why);
    if (pcm)
        mix_->QueueFrames(v.source, pcm->samples);
    // The decoded bytes are removed even when decoding failed, so that chunk is dropped, not
    // retried.
    v.carry.erase(v.carry.begin(), v.carry.begin() + static_cast<ptrdiff_t>(whole));
}

void BassMix::FileFrames(uint32_t stream, uint64_t epoch, std::span<const float> frames)
{
    auto it = voices_.find(stream);
    if (it == voices_.end())
        return;
    Restart(stream, epoch, it->second);
    mix_->QueueFrames(it->second.source, frames);
}

void BassMix::Create(const MixView& v)
{
    // A channel taken from a sample uses that sample's buffer; a memory stream looks up its own
    // handle. A handle without accepted audio gets a voice with source 0, which Apply skips.
    const auto& audio = v.sample != 0 ? sample_audio_ : stream_audio_;
    const auto found = audio.find(v.sample != 0 ? v.sample : v.handle);
    Voice voice;
    if (found != audio.end()) {
        voice.source = mix_->AddSource();
        mix_->SetBuffer(voice.source, found->second);
    }
    // Zero differs from any nonzero start order, so the first Apply of a started channel positions
    // it.
    voice.start_order = 0;
    voices_[v.handle] = std::move(voice);
}

void BassMix::Apply(const MixView& v, Voice& voice)
{
    if (voice.source == 0)
        return;
    const mixer::SourceId s = voice.source;
    // Only what changed since the last step is handed over.
    if (v.volume != voice.gain)
        mix_->SetGain(s, voice.gain = v.volume);
    if (v.pan != voice.pan)
        mix_->SetPan(s, voice.pan = v.pan);
    // Pitch is the playing frequency over the audio's own rate: 22050 Hz on 44100 Hz audio plays
    // at 0.5.
    if (v.rate > 0 && v.frequency > 0 && v.frequency != voice.frequency)
        mix_->SetPitch(s, (voice.frequency = v.frequency) / static_cast<double>(v.rate));
    // Streams are never set to loop; loop is an int so that its initial -1 forces the first
    // hand-over.
    if (!voice.stream && static_cast<int>(v.loop) != voice.loop)
        mix_->SetLooping(s, (voice.loop = v.loop) != 0);
    if (voice.stream && v.ended && !voice.end_sent) {
        mix_->EndStream(s);
        voice.end_sent = true;
    }
    if (v.start_order != voice.start_order) {
        // Started (again) since the last step: from the channel's position.
        voice.start_order = v.start_order;
        if (!voice.stream) {
            mix_->Stop(s);
            // Position is in bytes, and dividing by block_align gives the frame cursor: byte 4000
            // of 16-bit stereo is frame 1000. max keeps a zero block_align from dividing by zero.
            mix_->SetCursor(s, v.position / std::max<uint32_t>(v.block_align, 1));
        }
        // Clearing both makes the play or pause below be sent again after the restart.
        voice.playing = voice.paused = false;
    }
    if (v.playing && !voice.playing)
        mix_->Play(s);
    else if (v.paused && !voice.paused)
        mix_->Pause(s);
    else if (!v.playing && !v.paused && (voice.playing || voice.paused) && !(voice.stream && v.ended))
        mix_->Stop(s); // a stream that reached its end plays out what it has queued
    voice.playing = v.playing;
    voice.paused = v.paused;
}

void BassMix::Step(const std::vector<MixView>& channels, uint64_t now_ms)
{
    // Handles seen this step; every voice not among them is freed below.
    std::set<uint32_t> alive;
    for (const MixView& v : channels) {
        alive.insert(v.handle);
        if (!voices_.contains(v.handle))
            Create(v);
        Apply(v, voices_[v.handle]);
    }
    // A vanished voice loses its source, and a memory stream also loses its decoded buffer. Sample
    // buffers stay, since other channels of the sample may still use them.
    for (auto it = voices_.begin(); it != voices_.end();) {
        if (alive.contains(it->first)) {
            ++it;
            continue;
        }
        mix_->FreeSource(it->second.source);
        if (auto a = stream_audio_.find(it->first); a != stream_audio_.end()) {
            mix_->FreeBuffer(a->second);
            stream_audio_.erase(a);
        }
        it = voices_.erase(it);
    }
    // Frames due since Start; a clock before start_ms_ counts as zero. At 44100 Hz, 5 ms past
    // start gives 220 frames, because integer division drops the half frame.
    const uint64_t due = (now_ms - std::min(now_ms, start_ms_)) * mixer::kRate / 1000;
    // Only the frames beyond those already rendered are rendered, so a second step at the same
    // time renders nothing.
    if (due <= mix_->FramesRendered())
        return;
    const auto out = mix_->Render(static_cast<size_t>(due - mix_->FramesRendered()));
    // A failed write is only remembered for Finish; rendering and keeping go on.
    if (file_ && !file_->Write(out))
        write_failed_ = true;
    if (keep_)
        kept_.insert(kept_.end(), out.begin(), out.end());
}

std::vector<float> BassMix::Kept() const
{
    return kept_;
}

uint64_t BassMix::Frames() const
{
    return mix_->FramesRendered();
}

bool BassMix::Finish(std::string* why)
{
    std::string closing;
    // With no file there is nothing to close, and that counts as closed.
    const bool closed = file_ == nullptr || file_->Close(&closing);
    file_.reset();
    if ((write_failed_ || !closed) && why != nullptr)
        *why = write_failed_ ? "the recording could not be written" : closing;
    return !write_failed_ && closed;
}

} // namespace bass_standin
