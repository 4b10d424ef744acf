// The mix on OpenAL Soft's loopback device.
#include "mixer.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>

namespace mixer {

// Converts hundredths of a decibel to a linear gain, with boosts capped at 0 dB: -600 (-6 dB)
// gives 10^(-0.3), about 0.501, and any positive input gives 1.
double GainFromHundredthsDb(double hundredths)
{
    return std::pow(10.0, std::min(hundredths, 0.0) / 2000.0);
}

Vec3 PanPosition(double pan)
{
    const double p = std::clamp(pan, -1.0, 1.0);
    // Places the pan on the unit circle ahead of the listener (-z ahead): pan 0 gives (0, 0, -1),
    // pan 1 gives (1, 0, 0), pan -0.6 gives (-0.6, 0, -0.8).
    return {static_cast<float>(p), 0.0f, static_cast<float>(-std::sqrt(1.0 - p * p))};
}

double PanFromHundredthsDb(double hundredths)
{
    const double h = std::clamp(hundredths, -10000.0, 10000.0);
    // Only the quieter side's attenuation sets the pan. h = -1000 gives quieter = 10^(-0.5), about
    // 0.316, so the pan is -0.684; h = 0 gives 0; ±10000 gives about ±1.
    const double quieter = GainFromHundredthsDb(-std::abs(h));
    return h < 0 ? -(1.0 - quieter) : 1.0 - quieter;
}

namespace {

// QueuedFrames and the pre-roll test in Feed count every queued buffer as one piece of this size.
constexpr size_t kStreamPiece = 1024; // frames per queued buffer of a stream

// pending holds interleaved samples, always a multiple of channels. free_buffers holds OpenAL
// buffers already unqueued and waiting for reuse; they belong to the stream and are deleted with
// its source.
struct Stream {
    int channels = 0;
    int rate = 0;
    std::deque<float> pending; // frames not yet in an OpenAL buffer
    bool ended = false;
    bool wanted = false; // the caller asked it to play
    size_t preroll = 0;  // frames queued before it (re)starts
    std::vector<ALuint> free_buffers;
};

// al is the OpenAL source name. buffer is the mixer's id of the static buffer bound to it (0 for
// none). stream is set only by AddStream, and such a source never takes a static buffer.
struct Source {
    ALuint al = 0;
    BufferId buffer = 0;
    std::unique_ptr<Stream> stream;
    uint64_t cursor = 0; // where a stopped source starts at its next Play
    // The last gain, pitch and 2D pan given (NaN: none, or changed since by
    // another setter): the stand-ins hand the same values over every step,
    // and each OpenAL call costs a property update.
    float gain = std::numeric_limits<float>::quiet_NaN();
    float pitch = std::numeric_limits<float>::quiet_NaN();
    double pan = std::numeric_limits<double>::quiet_NaN();
};

} // namespace

// buffers maps the mixer's ids to OpenAL buffer names. Buffers and sources draw from the one
// next_id counter, so no id names both. out holds the last Render's frames, and rendered totals
// all frames rendered.
struct Mixer::Impl {
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    std::map<BufferId, ALuint> buffers;
    std::map<SourceId, Source> sources;
    uint32_t next_id = 1;
    std::vector<float> out;
    uint64_t rendered = 0;

    void Bind() const
    {
        // Every AL call acts on the current context, so each entry point binds this mixer's
        // context first; the check skips the switch when it is already current.
        if (alcGetCurrentContext() != context)
            alcMakeContextCurrent(context);
    }
    Source* Find(SourceId s)
    {
        // Lookups also bind the context, so callers of Find need no separate Bind.
        Bind();
        auto it = sources.find(s);
        return it == sources.end() ? nullptr : &it->second;
    }
    // Reuses the non-const lookup; it changes only which context is current, not the Impl.
    const Source* Find(SourceId s) const { return const_cast<Impl*>(this)->Find(s); }
    void Feed(Source& src);
};

namespace {

// Float frames of 1, 2, 4, 6, 7 or 8 channels (the layouts OpenAL Soft
// knows: mono, stereo, quad, 5.1, 6.1, 7.1); 0 for any other count.
ALenum FormatOf(int channels)
{
    // 0 serves as the refusal, and AddBuffer and AddStream test for it.
    switch (channels) {
    case 1:
        return AL_FORMAT_MONO_FLOAT32;
    case 2:
        return AL_FORMAT_STEREO_FLOAT32;
    case 4:
        return AL_FORMAT_QUAD32;
    case 6:
        return AL_FORMAT_51CHN32;
    case 7:
        return AL_FORMAT_61CHN32;
    case 8:
        return AL_FORMAT_71CHN32;
    default:
        return 0;
    }
}

bool Refuse(std::string* why, const char* text)
{
    // Open discards the false and returns null itself.
    if (why != nullptr)
        *why = text;
    return false;
}

// The loopback device needs no backend: OpenAL Soft is kept from probing any
// (PulseAudio, ALSA, ...) by naming only its null backend before its first
// call, so that a machine without a sound card or sound server behaves as
// every other.
void KeepOffTheHardware()
{
    // The static initializer runs once per process, on the first Open and before that Open's first
    // alc call. Overwrite 1 replaces any ALSOFT_DRIVERS already set.
    static const bool once = [] {
        setenv("ALSOFT_DRIVERS", "null", 1);
        return true;
    }();
    (void)once;
}

// Shared by every Mixer in the process: the count of devices opened, and a one-shot failure flag.
std::atomic<uint64_t> g_opened{0};
std::atomic<bool> g_fail_next{false};

} // namespace

uint64_t Mixer::Opened()
{
    return g_opened;
}

void Mixer::FailNextOpen()
{
    g_fail_next = true;
}

Mixer::Mixer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<Mixer> Mixer::Open(std::string* why)
{
    KeepOffTheHardware();
    // exchange clears the flag, so only the next Open fails. The null device asks whether the
    // loopback extension exists at all.
    if (g_fail_next.exchange(false) || alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback") != ALC_TRUE) {
        Refuse(why, "OpenAL has no loopback device (ALC_SOFT_loopback)");
        return nullptr;
    }
    // Extension entry points are fetched by name. A null open leaves device null, which leads to
    // the refusal below.
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(
        alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto impl = std::make_unique<Impl>();
    impl->render =
        reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    impl->device = open != nullptr ? open(nullptr) : nullptr;
    if (impl->device == nullptr || impl->render == nullptr) {
        Refuse(why, "OpenAL cannot open its loopback device");
        return nullptr;
    }
    // Context attributes: stereo float at kRate with no HRTF and no output limiter; the list ends
    // with 0.
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            ALC_FLOAT_SOFT,
                            ALC_FREQUENCY,
                            kRate,
                            ALC_HRTF_SOFT,
                            ALC_FALSE,
                            ALC_OUTPUT_LIMITER_SOFT,
                            ALC_FALSE,
                            0};
    impl->context = alcCreateContext(impl->device, attrs);
    if (impl->context == nullptr) {
        // Closed here because no Mixer will own the device.
        alcCloseDevice(impl->device);
        Refuse(why, "OpenAL refuses a 44,100 Hz stereo float loopback mix");
        return nullptr;
    }
    impl->Bind();
    // Set once per context; the roll-off from SetMode and the limits from SetDistances act within
    // this model.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    // Counted only once the context exists.
    ++g_opened;
    return std::unique_ptr<Mixer>(new Mixer(std::move(impl)));
}

Mixer::~Mixer()
{
    // Each source is stopped and detached from its buffer before it is deleted, so the static
    // buffers deleted afterwards are held by no source. The context stops being current before it
    // is destroyed, and the device is closed last.
    impl_->Bind();
    for (auto& [id, src] : impl_->sources) {
        alSourceStop(src.al);
        alSourcei(src.al, AL_BUFFER, 0);
        alDeleteSources(1, &src.al);
        if (src.stream)
            alDeleteBuffers(static_cast<ALsizei>(src.stream->free_buffers.size()),
                            src.stream->free_buffers.data());
    }
    for (auto& [id, b] : impl_->buffers)
        alDeleteBuffers(1, &b);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(impl_->context);
    alcCloseDevice(impl_->device);
}

BufferId Mixer::AddBuffer(const Pcm& pcm)
{
    impl_->Bind();
    // Unsupported channel counts, non-positive rates and empty data are refused with 0, the "none"
    // id.
    if (FormatOf(pcm.channels) == 0 || pcm.rate <= 0 || pcm.Frames() == 0)
        return 0;
    ALuint b = 0;
    // Clears any earlier error so the check after alBufferData sees only these calls.
    alGetError();
    alGenBuffers(1, &b);
    // The size is frames * channels * sizeof(float) bytes.
    alBufferData(b, FormatOf(pcm.channels), pcm.samples.data(),
                 static_cast<ALsizei>(pcm.Frames() * static_cast<size_t>(pcm.channels) * sizeof(float)),
                 pcm.rate);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &b);
        return 0;
    }
    // Ids start at 1 and only increase, so a freed id is not handed out again until the 32-bit
    // counter wraps.
    const BufferId id = impl_->next_id++;
    impl_->buffers[id] = b;
    return id;
}

void Mixer::FreeBuffer(BufferId b)
{
    impl_->Bind();
    auto it = impl_->buffers.find(b);
    if (it == impl_->buffers.end())
        return;
    // Each source bound to this buffer is stopped and detached before the buffer is deleted; those
    // sources remain, silent until SetBuffer.
    for (auto& [id, src] : impl_->sources)
        if (src.buffer == b) {
            alSourceStop(src.al);
            alSourcei(src.al, AL_BUFFER, 0);
            src.buffer = 0;
        }
    alDeleteBuffers(1, &it->second);
    impl_->buffers.erase(it);
}

SourceId Mixer::AddSource()
{
    impl_->Bind();
    Source src;
    // Clears earlier errors so only alGenSources is checked.
    alGetError();
    alGenSources(1, &src.al);
    if (alGetError() != AL_NO_ERROR)
        return 0;
    // Raises the cap so that gains above 1 from SetGain take effect.
    alSourcef(src.al, AL_MAX_GAIN, 16.0f);
    const SourceId id = impl_->next_id++;
    impl_->sources[id] = std::move(src);
    return id;
}

void Mixer::FreeSource(SourceId s)
{
    Source* src = impl_->Find(s);
    if (src == nullptr)
        return;
    // As in the destructor: stop and detach, then delete the source and the stream's spare
    // buffers.
    alSourceStop(src->al);
    alSourcei(src->al, AL_BUFFER, 0);
    alDeleteSources(1, &src->al);
    if (src->stream)
        alDeleteBuffers(static_cast<ALsizei>(src->stream->free_buffers.size()),
                        src->stream->free_buffers.data());
    impl_->sources.erase(s);
}

void Mixer::SetBuffer(SourceId s, BufferId b)
{
    Source* src = impl_->Find(s);
    auto it = impl_->buffers.find(b);
    // Streams never take a static buffer, and unknown ids leave the source as it was.
    if (src == nullptr || src->stream || it == impl_->buffers.end())
        return;
    // The source is stopped before its buffer is replaced; it starts again only on Play.
    alSourceStop(src->al);
    alSourcei(src->al, AL_BUFFER, static_cast<ALint>(it->second));
    src->buffer = b;
}

// --- streams -----------------------------------------------------------------------

SourceId Mixer::AddStream(int channels, int rate, size_t preroll)
{
    // Made through AddSource, so a stream shares its id space and its gain cap; its OpenAL buffers
    // are filled later, in Feed.
    if (FormatOf(channels) == 0 || rate <= 0)
        return 0;
    const SourceId id = AddSource();
    if (id == 0)
        return 0;
    auto st = std::make_unique<Stream>();
    st->channels = channels;
    st->rate = rate;
    st->preroll = preroll;
    impl_->sources[id].stream = std::move(st);
    return id;
}

void Mixer::QueueFrames(SourceId s, std::span<const float> interleaved)
{
    Source* src = impl_->Find(s);
    if (src == nullptr || !src->stream || src->stream->ended)
        return;
    Stream& st = *src->stream;
    // Only whole frames are kept: 5 stereo samples queue 4, and the odd sample is dropped rather
    // than carried into the next call. Nothing reaches OpenAL until the next Feed (in Play or
    // Render), and frames after EndStream are ignored until ClearStream.
    const size_t whole =
        interleaved.size() / static_cast<size_t>(st.channels) * static_cast<size_t>(st.channels);
    st.pending.insert(st.pending.end(), interleaved.begin(),
                      interleaved.begin() + static_cast<ptrdiff_t>(whole));
}

void Mixer::EndStream(SourceId s)
{
    Source* src = impl_->Find(s);
    if (src != nullptr && src->stream)
        src->stream->ended = true;
}

void Mixer::ClearStream(SourceId s)
{
    Source* src = impl_->Find(s);
    if (src == nullptr || !src->stream)
        return;
    Stream& st = *src->stream;
    // Stopping marks every queued buffer as processed, so all of them unqueue back to
    // free_buffers, and the rewind returns the source to its initial state. wanted is kept, so a
    // wanted stream starts again once Feed finds frames and the pre-roll met.
    alSourceStop(src->al);
    ALint queued = 0;
    alGetSourcei(src->al, AL_BUFFERS_QUEUED, &queued);
    std::vector<ALuint> back(static_cast<size_t>(queued));
    if (queued > 0)
        alSourceUnqueueBuffers(src->al, queued, back.data());
    st.free_buffers.insert(st.free_buffers.end(), back.begin(), back.end());
    alSourceRewind(src->al);
    st.pending.clear();
    st.ended = false;
}

size_t Mixer::QueuedFrames(SourceId s) const
{
    const Source* src = impl_->Find(s);
    if (src == nullptr || !src->stream)
        return 0;
    ALint queued = 0, processed = 0;
    alGetSourcei(src->al, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(src->al, AL_BUFFERS_PROCESSED, &processed);
    // Pending frames plus the queued buffers not yet played, each counted as a full piece.
    // Example: 300 pending stereo samples (150 frames), 3 buffers queued and 1 processed give 150
    // + 2048.
    return src->stream->pending.size() / static_cast<size_t>(src->stream->channels) +
           static_cast<size_t>(queued - processed) * kStreamPiece;
}

// Moves whole pieces of pending frames (the last, once the stream ended, as it
// is) into OpenAL buffers, and restarts a wanted stream that ran dry.
void Mixer::Impl::Feed(Source& src)
{
    Stream& st = *src.stream;
    ALint processed = 0;
    // Played buffers are collected first, so the loop below reuses them before making new ones.
    alGetSourcei(src.al, AL_BUFFERS_PROCESSED, &processed);
    if (processed > 0) {
        std::vector<ALuint> done(static_cast<size_t>(processed));
        alSourceUnqueueBuffers(src.al, processed, done.data());
        st.free_buffers.insert(st.free_buffers.end(), done.begin(), done.end());
    }
    // A stopped source counts every buffer queued on it as played: back to
    // its initial state, it keeps what comes until it plays.
    ALint stopped = 0;
    alGetSourcei(src.al, AL_SOURCE_STATE, &stopped);
    if (stopped == AL_STOPPED)
        alSourceRewind(src.al);
    const size_t piece = kStreamPiece * static_cast<size_t>(st.channels);
    std::vector<float> data;
    // A short last piece goes out only once the stream has ended; until then, frames short of a
    // full piece wait in pending. Example: 2500 pending frames, not ended, queue two pieces and
    // leave 452.
    while (st.pending.size() >= piece || (st.ended && !st.pending.empty())) {
        const size_t n = std::min(piece, st.pending.size());
        data.assign(st.pending.begin(), st.pending.begin() + static_cast<ptrdiff_t>(n));
        st.pending.erase(st.pending.begin(), st.pending.begin() + static_cast<ptrdiff_t>(n));
        ALuint b = 0;
        if (st.free_buffers.empty()) {
            // The buffer pool grows only when no played buffer is free.
            alGenBuffers(1, &b);
        } else {
            b = st.free_buffers.back();
            st.free_buffers.pop_back();
        }
        // The byte size comes from n samples; data is refilled for the next piece.
        alBufferData(b, FormatOf(st.channels), data.data(), static_cast<ALsizei>(n * sizeof(float)), st.rate);
        alSourceQueueBuffers(src.al, 1, &b);
    }
    ALint state = 0, queued = 0;
    alGetSourcei(src.al, AL_SOURCE_STATE, &state);
    alGetSourcei(src.al, AL_BUFFERS_QUEUED, &queued);
    const size_t ready = static_cast<size_t>(queued) * kStreamPiece;
    // A wanted stream that is stopped or initial starts once something is queued and either the
    // pre-roll is met or the stream has ended. A paused one is left to Play. Example: a pre-roll
    // of 3000 needs 3 pieces (3072 frames) queued.
    if (st.wanted && state != AL_PLAYING && state != AL_PAUSED && queued > 0 &&
        (st.ended || ready >= st.preroll))
        alSourcePlay(src.al);
}

// --- attributes --------------------------------------------------------------------

void Mixer::SetGain(SourceId s, double gain)
{
    Source* src = impl_->Find(s);
    // Negative gains become 0. The cached NaN equals no value, so the first call always sets
    // AL_GAIN.
    const auto g = static_cast<float>(std::max(gain, 0.0));
    if (src != nullptr && !(src->gain == g)) {
        alSourcef(src->al, AL_GAIN, g);
        src->gain = g;
    }
}

void Mixer::SetPitch(SourceId s, double pitch)
{
    Source* src = impl_->Find(s);
    const auto p = static_cast<float>(pitch);
    // Non-positive pitches are ignored, and the last pitch stays.
    if (src != nullptr && pitch > 0 && !(src->pitch == p)) {
        alSourcef(src->al, AL_PITCH, p);
        src->pitch = p;
    }
}

void Mixer::SetPan(SourceId s, double pan)
{
    Source* src = impl_->Find(s);
    // A repeated pan returns early; the NaN set by SetMode and SetPosition forces the next SetPan
    // through.
    if (src == nullptr || src->pan == pan)
        return;
    src->pan = pan;
    const Vec3 p = PanPosition(pan);
    // A listener-relative source at unit distance with roll-off 0: distance never attenuates it,
    // and only its direction places it.
    alSourcei(src->al, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(src->al, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(src->al, AL_POSITION, p.x, p.y, p.z);
    // Stereo frames are not placed by position: their channels turn instead.
    const float half = static_cast<float>(M_PI / 6);
    // Both channel angles turn by up to π/2 from the pair {π/6, -π/6}: pan 1 gives {-π/3, -2π/3},
    // and pan -1 gives {2π/3, π/3}.
    const float turn = static_cast<float>(std::clamp(pan, -1.0, 1.0) * M_PI / 2);
    const float angles[2] = {std::clamp(half - turn, -static_cast<float>(M_PI), static_cast<float>(M_PI)),
                             std::clamp(-half - turn, -static_cast<float>(M_PI), static_cast<float>(M_PI))};
    alSourcefv(src->al, AL_STEREO_ANGLES, angles);
}

void Mixer::SetMode(SourceId s, SourceMode mode)
{
    Source* src = impl_->Find(s);
    if (src == nullptr)
        return;
    // The mode changes what the position means, so the cached pan is dropped and the next SetPan
    // sets every property again.
    src->pan = std::numeric_limits<double>::quiet_NaN();
    // Disabled makes the source listener-relative at the origin with no roll-off, so it plays
    // without 3D placement. World and head-relative restore roll-off 1.
    alSourcef(src->al, AL_ROLLOFF_FACTOR, mode == SourceMode::Disabled ? 0.0f : 1.0f);
    alSourcei(src->al, AL_SOURCE_RELATIVE, mode == SourceMode::World ? AL_FALSE : AL_TRUE);
    if (mode == SourceMode::Disabled)
        alSource3f(src->al, AL_POSITION, 0, 0, 0);
}

void Mixer::SetPosition(SourceId s, Vec3 p)
{
    if (Source* src = impl_->Find(s)) {
        alSource3f(src->al, AL_POSITION, p.x, p.y, p.z);
        src->pan = std::numeric_limits<double>::quiet_NaN();
    }
}

void Mixer::SetVelocity(SourceId s, Vec3 v)
{
    if (Source* src = impl_->Find(s))
        alSource3f(src->al, AL_VELOCITY, v.x, v.y, v.z);
}

void Mixer::SetDistances(SourceId s, double min, double max)
{
    Source* src = impl_->Find(s);
    // min must be positive and max at least min; NaN fails both tests, so a bad pair leaves the
    // distances as they were.
    if (src == nullptr || !(min > 0) || !(max >= min))
        return;
    alSourcef(src->al, AL_REFERENCE_DISTANCE, static_cast<float>(min));
    alSourcef(src->al, AL_MAX_DISTANCE, static_cast<float>(max));
}

void Mixer::SetCone(SourceId s, double inside_deg, double outside_deg, double outside_gain, Vec3 direction)
{
    Source* src = impl_->Find(s);
    if (src == nullptr)
        return;
    // Angles are clamped to 0..360 degrees and the outside gain to 0..1.
    alSourcef(src->al, AL_CONE_INNER_ANGLE, static_cast<float>(std::clamp(inside_deg, 0.0, 360.0)));
    alSourcef(src->al, AL_CONE_OUTER_ANGLE, static_cast<float>(std::clamp(outside_deg, 0.0, 360.0)));
    alSourcef(src->al, AL_CONE_OUTER_GAIN, static_cast<float>(std::clamp(outside_gain, 0.0, 1.0)));
    alSource3f(src->al, AL_DIRECTION, direction.x, direction.y, direction.z);
}

void Mixer::SetLooping(SourceId s, bool loop)
{
    // Only sources with static buffers take AL_LOOPING.
    if (Source* src = impl_->Find(s); src != nullptr && !src->stream)
        alSourcei(src->al, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
}

// --- playback ----------------------------------------------------------------------

void Mixer::Play(SourceId s)
{
    Source* src = impl_->Find(s);
    if (src == nullptr)
        return;
    // Play marks the stream wanted and feeds it at once, so it may start in this call if the
    // pre-roll is met. A paused stream resumes whatever the pre-roll.
    if (src->stream) {
        src->stream->wanted = true;
        impl_->Feed(*src);
        ALint state = 0;
        alGetSourcei(src->al, AL_SOURCE_STATE, &state);
        if (state == AL_PAUSED)
            alSourcePlay(src->al);
        return;
    }
    // A source without a buffer does not play. The cached cursor goes back to 0; while the source
    // plays, Cursor reads OpenAL's offset instead.
    if (src->buffer != 0)
        alSourcePlay(src->al);
    src->cursor = 0;
}

void Mixer::Pause(SourceId s)
{
    if (Source* src = impl_->Find(s)) {
        // Clearing wanted keeps Feed from restarting the stream.
        if (src->stream)
            src->stream->wanted = false;
        alSourcePause(src->al);
    }
}

void Mixer::Stop(SourceId s)
{
    Source* src = impl_->Find(s);
    if (src == nullptr)
        return;
    if (src->stream)
        src->stream->wanted = false;
    alSourceStop(src->al);
    // Rewinding puts a static source back in its initial state at offset 0. A stream is not
    // rewound here and keeps its queue; Feed rewinds it when it finds it stopped.
    if (!src->stream)
        alSourceRewind(src->al);
    src->cursor = 0;
}

bool Mixer::Playing(SourceId s) const
{
    const Source* src = impl_->Find(s);
    if (src == nullptr)
        return false;
    ALint state = 0;
    alGetSourcei(src->al, AL_SOURCE_STATE, &state);
    if (!src->stream)
        return state == AL_PLAYING;
    const Stream& st = *src->stream;
    // A wanted stream counts as playing while it waits for frames. It stops counting only once it
    // has ended, has nothing pending and OpenAL no longer plays it.
    return st.wanted && (state == AL_PLAYING || !st.ended || !st.pending.empty());
}

uint64_t Mixer::Cursor(SourceId s) const
{
    const Source* src = impl_->Find(s);
    if (src == nullptr)
        return 0;
    ALint state = 0, offset = 0;
    alGetSourcei(src->al, AL_SOURCE_STATE, &state);
    // Stopped or initial sources report the cached cursor (0 after Play or Stop, or what SetCursor
    // set). Playing or paused ones report OpenAL's offset.
    if (state != AL_PLAYING && state != AL_PAUSED)
        return src->cursor;
    alGetSourcei(src->al, AL_SAMPLE_OFFSET, &offset);
    return static_cast<uint64_t>(std::max(offset, 0));
}

void Mixer::SetCursor(SourceId s, uint64_t frame)
{
    Source* src = impl_->Find(s);
    if (src == nullptr || src->stream)
        return;
    // Capped at INT32_MAX because AL_SAMPLE_OFFSET takes an ALint.
    src->cursor = std::min<uint64_t>(frame, INT32_MAX);
    alSourcei(src->al, AL_SAMPLE_OFFSET, static_cast<ALint>(src->cursor));
}

void Mixer::SetListener(Vec3 position, Vec3 velocity, Vec3 ahead, Vec3 up)
{
    impl_->Bind();
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    const ALfloat orientation[6] = {ahead.x, ahead.y, ahead.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

void Mixer::SetListenerGain(double gain)
{
    impl_->Bind();
    alListenerf(AL_GAIN, static_cast<float>(std::max(gain, 0.0)));
}

std::span<const float> Mixer::Render(size_t frames)
{
    impl_->Bind();
    // Streams are fed before rendering, so frames queued since the last call play in this one and
    // starved wanted streams can restart.
    for (auto& [id, src] : impl_->sources)
        if (src.stream)
            impl_->Feed(src);
    // out is refilled with zeros every call, which invalidates the span from the previous call.
    impl_->out.assign(frames * kChannels, 0.0f);
    // The loopback device renders at most INT_MAX frames a call.
    size_t done = 0;
    while (done < frames) {
        // Renders in chunks of at most 2^20 frames, each written done * kChannels samples into
        // out.
        const size_t n = std::min<size_t>(frames - done, 1u << 20);
        impl_->render(impl_->device, impl_->out.data() + done * kChannels, static_cast<ALCsizei>(n));
        done += n;
    }
    // Adds the requested frame count, which the loop has fully rendered.
    impl_->rendered += frames;
    return impl_->out;
}

uint64_t Mixer::FramesRendered() const
{
    return impl_->rendered;
}

} // namespace mixer
