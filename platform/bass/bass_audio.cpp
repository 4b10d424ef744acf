/*
 * Emulates the BASS audio calls in memory, with no sound device. Every call takes the single mutex
 * in g_state, may be made to fail through the failure plan, changes the channel and sample maps
 * and adds one line to the call log. Time moves only when Advance is called: it steps each
 * channel's slides and play position. Samples and memory streams consume their own bytes, while
 * file streams only build up a demand that a worker thread meets by calling the caller's read and
 * seek procedures with the lock dropped. WaitIdle blocks until those reads are done. While
 * StartMix has a recording running, new audio is registered with it and Advance moves in
 * kMixStepMs steps, rendering after each.
 */
#include "bass_audio.h"

#include "bass_mix.h"
#include "bass_standin.h"
#include "wav_reader.h"

#include "call_log.h"
#include "failure_plan.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace bass_standin {
namespace {

// Capacity handed to the call log when the state is built.
constexpr size_t kLogLimit = 65536;
// Largest single read the worker asks for, and the size of its one buffer; the decoder's read
// procedure is capped to it too.
constexpr uint32_t kReadChunk = 16384;
// Upper bound for the max channel count accepted by BASS_SampleLoad.
constexpr uint32_t kMaxSampleChannels = 65535;
// Highest frequency accepted, by the attribute setters and by BASS_SampleSetInfo alike.
constexpr float kMaxFrequency = 1000000.0f;

// Attribute slots: kBassAttribFrequency, kBassAttribVolume, kBassAttribPan.
enum Attr { kFreq = 0, kVol = 1, kPan = 2, kAttrCount = 3 };

// An attribute moving linearly toward target over the next remaining milliseconds of simulated
// time; an inactive slide leaves the attribute where it is.
struct Slide {
    bool active = false;
    float target = 0;
    uint32_t remaining = 0;
};

// One playing channel of any kind. A sample channel points into its Samp's copied audio, a memory
// stream points into the caller's buffer, and a file stream holds no audio but has its bytes read
// by the worker. All fields are guarded by State::mu.
struct Chan {
    uint32_t handle = 0;
    ChannelKind kind = ChannelKind::Sample;
    HSAMPLE sample = 0;
    WavFormat format;
    const uint8_t* data = nullptr; // audio of samples and memory streams
    uint64_t length = 0;           // bytes of audio
    bool loop = false;
    // One of kBassStopped, kBassPlaying or kBassPaused; only kBassPlaying moves the position.
    uint32_t active = kBassStopped;
    // Set only when play ran off the end (or a file read failed); the next BASS_ChannelPlay then
    // starts from byte zero even without restart.
    bool ended = false;
    // Byte offset into the audio; for a file stream it is relative to data_offset, and it is the
    // count of bytes the worker has read so far.
    uint64_t position = 0;
    double frame_frac = 0; // part of a frame due but not yet played
    float attrib[kAttrCount] = {};
    Slide slide[kAttrCount];
    // plays counts every successful BASS_ChannelPlay; starts counts only those that begin at
    // position zero.
    uint32_t plays = 0;
    uint32_t starts = 0;
    // Simulated time and global sequence number of the last start; BASS_SampleGetChannel takes
    // over the channel with the lowest start_order.
    uint64_t started_at = 0;
    uint64_t start_order = 0;
    uint64_t checksum = 0; // see Touch

    // File streams: the worker reads `demand` bytes through the procedures.
    BassFileProcs procs{};
    void* user = nullptr;
    uint64_t data_offset = 0;
    // Bytes played on the clock but not yet read through the procedures; Play adds to it and
    // ServeOne pays it off.
    uint64_t demand = 0;
    // Set by a restart or a looping end: the worker's next job for this stream is a seek back to
    // the start of its audio.
    bool seek_pending = false;
    bool busy = false;    // a procedure is running on the worker
    bool freeing = false; // StreamFree waits; no new procedure may start
    uint64_t epoch = 0;   // bumped by a restart; a read of an older epoch is dropped
    // A file stream of compressed audio (or anything not WAV) decoded through
    // the procedures by libsndfile: it delivers float frames.
    std::unique_ptr<mixer::Decoder> decoder;
};

struct Samp {
    HSAMPLE handle = 0;
    WavFormat format;
    std::vector<uint8_t> audio;
    BassSampleInfo info;
    std::vector<HCHANNEL> channels;
};

// Everything the emulation holds, guarded by mu except the worker thread object while it is being
// joined.
struct State {
    std::mutex mu;
    std::condition_variable work_cv; // the worker waits here
    std::condition_variable done_cv; // StreamFree and WaitIdle wait here
    bool initialised = false;
    bool stopping = false;
    std::thread worker;
    // One counter for samples and channels alike, so a handle names at most one of the two maps;
    // BASS_Reset does not rewind it.
    uint32_t next_handle = 1;
    // Handle served last by the worker, so that NextWork goes round the file streams in turn
    // instead of always serving the lowest handle.
    uint32_t last_served = 0;
    // Simulated milliseconds, moved only by AdvanceNoWait.
    uint64_t now = 0;
    uint64_t start_seq = 0;
    std::map<uint32_t, std::unique_ptr<Chan>> channels;
    std::map<uint32_t, std::unique_ptr<Samp>> samples;
    CallLog log{kLogLimit};
    FailurePlan failures;
    bool capture = false;
    // Bytes each file stream delivered while capture was on, header reads included, kept until
    // Reset.
    std::map<uint32_t, std::vector<uint8_t>> captured;
    std::unique_ptr<BassMix> mix; // while a recording is asked for

    // A device left open: its stream thread ends before the code it runs goes
    // away (the program ends, or the library holding the stand-in is unloaded).
    ~State()
    {
        {
            // The flag is set under the lock so the worker cannot miss it between checking it and
            // waiting on work_cv.
            std::lock_guard<std::mutex> lk(mu);
            stopping = true;
        }
        work_cv.notify_all();
        if (worker.joinable())
            worker.join();
    }
};

// Built when the program or library is loaded, before any object that uses
// it, so that such objects (the race library's own, as the process ends) are
// gone before it is and may still free their streams.
State g_state;

State& St()
{
    return g_state;
}

// --- log and failures ------------------------------------------------------

void AppendArg(std::string& out, double v)
{
    // Formats with %g, so a volume of 0.5 logs as 0.5 and 44100.0 as 44100.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    out += buf;
}
void AppendArg(std::string& out, float v)
{
    AppendArg(out, static_cast<double>(v));
}
void AppendArg(std::string& out, int v)
{
    out += std::to_string(v);
}
void AppendArg(std::string& out, uint32_t v)
{
    out += std::to_string(v);
}
void AppendArg(std::string& out, uint64_t v)
{
    out += std::to_string(v);
}

// Builds one log line as the function name, its arguments separated by commas and the result; for
// example Record(s, "BASS_Init", 1, -1, 44100u, 0u) adds "BASS_Init(-1,44100,0)=1". The fold
// expression puts a comma before every argument but the first.
template <class... Args> void Record(State& s, const char* fn, uint32_t result, Args... args)
{
    std::string line = fn;
    line += '(';
    bool first = true;
    ((line += first ? "" : ",", first = false, AppendArg(line, args)), ...);
    line += ")=";
    line += std::to_string(result);
    s.log.Add(std::move(line));
}

bool ShouldFail(State& s, std::string_view fn)
{
    return s.failures.ShouldFail(fn);
}

// Zero is what every creating call returns on failure, so after the counter wraps it skips zero
// and restarts at one.
uint32_t NewHandle(State& s)
{
    if (s.next_handle == 0)
        s.next_handle = 1;
    return s.next_handle++;
}

// Returns null for an unknown handle; the map keeps ownership, so the pointer lasts only until
// that entry is erased.
Chan* FindChan(State& s, uint32_t h)
{
    auto it = s.channels.find(h);
    return it == s.channels.end() ? nullptr : it->second.get();
}

Samp* FindSamp(State& s, uint32_t h)
{
    auto it = s.samples.find(h);
    return it == s.samples.end() ? nullptr : it->second.get();
}

// --- attribute values ------------------------------------------------------

bool ValidAttr(uint32_t attrib, float value)
{
    // Non-finite values are always refused. Frequency takes zero (meaning the audio's own rate,
    // see Resolve) or 1 Hz to kMaxFrequency, volume any value from zero up, pan -1 to 1; any other
    // attribute is refused.
    if (!std::isfinite(value))
        return false;
    switch (attrib) {
    case kBassAttribFrequency:
        return value == 0 || (value >= 1 && value <= kMaxFrequency);
    case kBassAttribVolume:
        return value >= 0;
    case kBassAttribPan:
        return value >= -1 && value <= 1;
    default:
        return false;
    }
}

float Resolve(const Chan& c, uint32_t attrib, float value)
{
    // Turns a frequency of zero into the channel's own sample rate, so setting 0 on a 22050 Hz
    // sound stores 22050; other values pass through.
    return attrib == kBassAttribFrequency && value == 0 ? static_cast<float>(c.format.rate) : value;
}

// --- playback --------------------------------------------------------------

void Stop(Chan& c, bool at_end)
{
    // The position is kept, so a channel stopped without reaching its end resumes from there;
    // dropping demand keeps the worker from reading further for it.
    c.active = kBassStopped;
    c.frame_frac = 0;
    c.demand = 0;
    if (at_end)
        c.ended = true;
}

// Reads the first and last byte of a played stretch, so that audio memory
// freed too early is caught by the address sanitizer.
void Touch(Chan& c, uint64_t from, uint64_t n)
{
    // The checksum itself is never read back; only the two memory reads matter.
    if (n == 0)
        return;
    c.checksum += c.data[from % c.length];
    c.checksum += c.data[(from + n - 1) % c.length];
}

// Plays `bytes` of a sample channel or memory stream.
void Consume(Chan& c, uint64_t bytes)
{
    // A sound with no audio ends as soon as it plays a single byte.
    if (c.length == 0) {
        Stop(c, true);
        return;
    }
    if (c.loop) {
        Touch(c, c.position, std::min(bytes, c.length));
        // Wraps within the audio even when more than one full length is due: with length 1000,
        // position 900 and 2250 bytes due, the position becomes (900 + 250) % 1000 = 150.
        c.position = (c.position + bytes % c.length) % c.length;
        return;
    }
    // Without looping the position stops at the end; for example 300 bytes due at position 900 of
    // 1000 plays 100 and stops the channel as ended.
    const uint64_t n = std::min(bytes, c.length - c.position);
    Touch(c, c.position, n);
    c.position += n;
    if (c.position == c.length)
        Stop(c, true);
}

// Only whole frames are played and the remainder carries to the next call: 22050 Hz for 1 ms is
// 22.05 frames, so 22 frames (times block_align bytes) play now and 0.05 waits in frame_frac. File
// streams only add the bytes to demand for the worker.
void Play(Chan& c, double frames)
{
    const double acc = c.frame_frac + frames;
    const double whole = std::floor(acc);
    c.frame_frac = acc - whole;
    const uint64_t bytes = static_cast<uint64_t>(whole) * c.format.block_align;
    if (bytes == 0)
        return;
    if (c.kind == ChannelKind::FileStream)
        c.demand += bytes;
    else
        Consume(c, bytes);
}

// Slides move in every state; the position moves while playing, at the mean
// frequency of each stretch (exact for a linear slide).
void AdvanceChannel(Chan& c, uint64_t ms)
{
    // Splits the time into stretches that end where a slide ends, so a slide lands exactly on its
    // target. For example, a volume slide with 30 ms left and 50 ms to advance runs a 30 ms
    // stretch, setting the target, then a 20 ms one.
    while (ms > 0) {
        uint64_t seg = ms;
        for (const Slide& sl : c.slide)
            if (sl.active)
                seg = std::min<uint64_t>(seg, sl.remaining);
        const double f0 = c.attrib[kFreq];
        for (int a = 0; a < kAttrCount; ++a) {
            Slide& sl = c.slide[a];
            if (!sl.active)
                continue;
            if (sl.remaining == seg) {
                c.attrib[a] = sl.target;
                sl.active = false;
                sl.remaining = 0;
            } else {
                // Moves the seg/remaining share of what is left: from 1.0 toward 0.0 with 40 ms
                // left, a 10 ms stretch gives 0.75.
                const double step =
                    (static_cast<double>(sl.target) - c.attrib[a]) * static_cast<double>(seg) / sl.remaining;
                c.attrib[a] = static_cast<float>(c.attrib[a] + step);
                sl.remaining -= static_cast<uint32_t>(seg);
            }
        }
        const double f1 = c.attrib[kFreq];
        if (c.active == kBassPlaying)
            Play(c, (f0 + f1) / 2 * static_cast<double>(seg) / 1000.0);
        ms -= seg;
    }
}

// A channel handed out by BASS_SampleGetChannel starts from the sample's current info, so
// BASS_SampleSetInfo affects only channels taken after it; the play counters and start_order are
// kept.
void ResetToDefaults(Chan& c, const Samp& s)
{
    c.active = kBassStopped;
    c.ended = false;
    c.position = 0;
    c.frame_frac = 0;
    c.attrib[kFreq] = static_cast<float>(s.info.freq);
    c.attrib[kVol] = s.info.volume;
    c.attrib[kPan] = s.info.pan;
    for (Slide& sl : c.slide)
        sl = Slide{};
    c.loop = (s.info.flags & kBassLoop) != 0;
}

// --- the stream thread -----------------------------------------------------

bool HasWork(const Chan& c)
{
    // Only file streams have worker jobs, and none while a procedure already runs or a free is
    // waiting. A pending seek is always work; a read is work only while bytes are owed and the
    // stream has not ended.
    return c.kind == ChannelKind::FileStream && !c.freeing && !c.busy &&
           (c.seek_pending || (c.demand > 0 && !c.ended));
}

bool AnyWork(State& s)
{
    // A busy stream counts as work too, so WaitIdle also waits for a procedure already running
    // without the lock.
    for (auto& [h, c] : s.channels)
        if (c->busy || HasWork(*c))
            return true;
    return false;
}

Chan* NextWork(State& s)
{
    // Starts just after the last served handle and wraps, checking each channel once: with handles
    // 3, 5 and 9 and 5 served last, it tries 9, then 3, then 5.
    auto it = s.channels.upper_bound(s.last_served);
    for (size_t i = 0; i < s.channels.size(); ++i, ++it) {
        if (it == s.channels.end())
            it = s.channels.begin();
        if (HasWork(*it->second)) {
            s.last_served = it->first;
            return it->second.get();
        }
    }
    return nullptr;
}

void ReachedEnd(Chan& c)
{
    // A looping stream with audio goes back to its start through a pending seek and keeps its
    // remaining demand, so reading continues from the start; otherwise it stops as ended.
    if (c.loop && c.length > 0) {
        c.position = 0;
        c.seek_pending = true;
    } else {
        Stop(c, true);
    }
}

// Up to n bytes of c's audio: read through the procedures, or whole frames
// its decoder gives (n is a whole number of its frames but for the last).
uint32_t ReadSome(Chan& c, const BassFileProcs& procs, void* user, uint8_t* dst, uint32_t n)
{
    // n / frame drops a partial frame, and the decoder writes floats straight into the byte
    // buffer; the result is in bytes, e.g. 100 stereo frames give 800.
    if (!c.decoder)
        return procs.read(dst, n, user);
    const uint32_t frame = c.format.block_align;
    const size_t frames = c.decoder->Read(reinterpret_cast<float*>(dst), n / frame);
    return static_cast<uint32_t>(frames * frame);
}

// One seek or one read for c. The lock is dropped while the procedure runs;
// c stays alive because StreamFree and Free wait for busy to clear.
void ServeOne(State& s, Chan& c, std::unique_lock<std::mutex>& lk, std::vector<uint8_t>& buffer)
{
    // The procedures, user pointer and epoch are copied while the lock is held, since the lock is
    // released around the procedure call.
    const BassFileProcs procs = c.procs;
    void* const user = c.user;
    const uint64_t epoch = c.epoch;
    c.busy = true;
    if (c.seek_pending) {
        c.seek_pending = false;
        const uint64_t target = c.data_offset + c.position;
        mixer::Decoder* const decoder = c.decoder.get();
        lk.unlock();
        const bool ok =
            decoder != nullptr ? c.position == 0 && decoder->Rewind() : procs.seek(target, user) != 0;
        lk.lock();
        c.busy = false;
        // A failed seek ends the stream unless a restart came meanwhile; that restart has already
        // asked for a new seek of its own.
        if (!ok && epoch == c.epoch)
            Stop(c, true);
        return;
    }
    // At most what is owed, what is left of the audio and one chunk; decoded streams round down to
    // whole frames. Zero therefore means the audio is used up (or less than one decoded frame is
    // left).
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>({c.demand, c.length - c.position, kReadChunk}));
    if (c.decoder)
        n -= n % c.format.block_align;
    if (n == 0) {
        c.busy = false;
        ReachedEnd(c);
        return;
    }
    lk.unlock();
    const uint32_t got = ReadSome(c, procs, user, buffer.data(), n);
    lk.lock();
    c.busy = false;
    if (epoch != c.epoch)
        return; // restarted meanwhile: these bytes belong to the old playback
    // A read error, or a count larger than what was asked for, ends the stream.
    if (got == kBassReadError || got > n) {
        Stop(c, true);
        return;
    }
    // Decoded bytes reach the mix as floats, got / 4 of them; raw reads reach it as bytes. Both
    // carry the epoch they were read under.
    if (s.mix && c.decoder)
        s.mix->FileFrames(c.handle, epoch,
                          {reinterpret_cast<const float*>(buffer.data()), got / sizeof(float)});
    else if (s.mix)
        s.mix->FileBytes(c.handle, epoch, {buffer.data(), got});
    if (s.capture)
        s.captured[c.handle].insert(s.captured[c.handle].end(), buffer.begin(), buffer.begin() + got);
    c.position += got;
    // Clamped so that demand never goes below zero.
    c.demand -= std::min<uint64_t>(got, c.demand);
    // A short read means the file gave out early and the stream stops; a read that reaches the
    // exact end either loops or stops through ReachedEnd.
    if (got < n)
        Stop(c, true);
    else if (c.position == c.length)
        ReachedEnd(c);
}

// The lock is held throughout except while waiting and inside ServeOne's procedure calls. After
// each job done_cv is woken, so that StreamFree and WaitIdle check again; a spurious wake-up only
// makes the loop look for work once more.
void WorkerLoop()
{
    State& s = St();
    std::vector<uint8_t> buffer(kReadChunk);
    std::unique_lock<std::mutex> lk(s.mu);
    while (!s.stopping) {
        Chan* c = NextWork(s);
        if (c == nullptr) {
            s.work_cv.wait(lk);
            continue;
        }
        ServeOne(s, *c, lk, buffer);
        s.done_cv.notify_all();
    }
}

// Reads a file stream's header through its procedures on the calling thread.
class ProcSource final : public WavSource {
  public:
    // Used only for the header walk, on the caller's thread, before the stream is registered;
    // every byte read is kept for capture.
    ProcSource(const BassFileProcs& procs, void* user) : procs_(procs), user_(user) {}
    bool Read(uint8_t* dst, size_t n) override
    {
        // A read counts only if it returns exactly n bytes; anything less fails the header walk.
        const uint32_t got = procs_.read(dst, static_cast<uint32_t>(n), user_);
        if (got != n)
            return false;
        bytes.insert(bytes.end(), dst, dst + n);
        pos_ += n;
        return true;
    }
    bool Skip(uint64_t n) override
    {
        // Skips by seeking to an absolute offset counted from zero: the bytes read or skipped so
        // far plus n.
        if (procs_.seek(pos_ + n, user_) == 0)
            return false;
        pos_ += n;
        return true;
    }
    std::vector<uint8_t> bytes; // everything read, in order

  private:
    BassFileProcs procs_;
    void* user_;
    uint64_t pos_ = 0;
};

// Why a file the header walk refused is no sound to play, as libsndfile
// sees it.
std::string WhyNotWav(std::span<const uint8_t> file)
{
    // When DecodeMemory reports success, its text is replaced with the WAV shapes the header walk
    // accepts, since these calls play only WAV; otherwise whatever DecodeMemory wrote into why is
    // returned.
    std::string why;
    if (mixer::DecodeMemory(file, &why))
        why = "not a WAV file of 1 to 8 channels of integer or float samples at 1 Hz to 1 MHz";
    return why;
}

// A decoder reading through a stream's procedures from the file's start.
std::unique_ptr<mixer::Decoder> OpenDecoder(const BassFileProcs& p, void* user, std::string* why)
{
    // The offset is shared between the read and seek procedures as a counter of where the file
    // stands.
    auto pos = std::make_shared<uint64_t>(0);
    mixer::FileProcs procs{[p, user] { return static_cast<int64_t>(p.length(user)); },
                           [p, user, pos](void* dst, int64_t n) -> int64_t {
                               const uint32_t got =
                                   p.read(dst, static_cast<uint32_t>(std::min<int64_t>(n, kReadChunk)), user);
                               if (got == kBassReadError || got > n)
                                   return -1;
                               *pos += got;
                               return got;
                           },
                           [p, user, pos](int64_t to) {
                               if (p.seek(static_cast<uint64_t>(to), user) == 0)
                                   return false;
                               *pos = static_cast<uint64_t>(to);
                               return true;
                           }};
    // The header walk has already moved the file, so decoding needs the file to seek back to byte
    // zero first; if it cannot, no decoder is opened.
    if (p.seek(0, user) == 0) {
        *why = "its file cannot be read again from the start";
        return nullptr;
    }
    return mixer::Decoder::Open(std::move(procs), why);
}

// A decoded stream's audio as the record counts it: 32-bit float frames.
WavLayout DecodedLayout(const mixer::Decoder& d)
{
    WavLayout l;
    l.format.encoding = WavEncoding::Float;
    l.format.channels = static_cast<uint16_t>(d.Channels());
    l.format.rate = static_cast<uint32_t>(d.Rate());
    l.format.bits = 32;
    l.format.block_align = static_cast<uint16_t>(d.Channels() * 4);
    // An unknown or negative frame count gives a length of zero. A stereo stream of 1000 frames
    // has block_align 8 and a length of 8000 bytes.
    l.data_size = static_cast<uint64_t>(std::max<int64_t>(d.Frames(), 0)) * l.format.block_align;
    return l;
}

// Copies a channel for the test queries while the lock is held, so callers never touch a live
// Chan.
ChannelState Snapshot(const Chan& c)
{
    ChannelState st;
    st.handle = c.handle;
    st.kind = c.kind;
    st.sample = c.sample;
    st.active = c.active;
    st.frequency = c.attrib[kFreq];
    st.volume = c.attrib[kVol];
    st.pan = c.attrib[kPan];
    SlideState* slides[kAttrCount] = {&st.frequency_slide, &st.volume_slide, &st.pan_slide};
    for (int a = 0; a < kAttrCount; ++a)
        *slides[a] = SlideState{c.slide[a].active, c.slide[a].target, c.slide[a].remaining};
    st.loop = c.loop;
    st.ended = c.ended;
    st.position = c.position;
    st.length = c.length;
    st.plays = c.plays;
    st.starts = c.starts;
    st.started_at = c.started_at;
    st.start_order = c.start_order;
    return st;
}

SampleState Snapshot(const Samp& s)
{
    return SampleState{s.handle, s.info, s.channels};
}

} // namespace

// --- test interface --------------------------------------------------------

void AdvanceNoWait(uint32_t ms)
{
    // Moves the clock and every channel under the lock, then wakes the worker to serve the reads
    // the new demand asks for, without waiting for them.
    State& s = St();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        s.now += ms;
        for (auto& [h, c] : s.channels)
            AdvanceChannel(*c, ms);
    }
    s.work_cv.notify_all();
}

void WaitIdle()
{
    State& s = St();
    std::unique_lock<std::mutex> lk(s.mu);
    // Returns at once when the device is not initialised, since no worker runs then.
    s.done_cv.wait(lk, [&] { return !s.initialised || !AnyWork(s); });
}

namespace {

std::vector<MixView> MixViews(State& s)
{
    std::vector<MixView> views;
    views.reserve(s.channels.size());
    for (auto& [h, c] : s.channels) {
        MixView v;
        v.handle = h;
        v.sample = c->sample;
        v.file_stream = c->kind == ChannelKind::FileStream;
        v.playing = c->active == kBassPlaying;
        v.paused = c->active == kBassPaused;
        v.ended = c->ended;
        v.loop = c->loop;
        v.position = c->position;
        v.block_align = c->format.block_align;
        v.frequency = c->attrib[kFreq];
        v.rate = c->format.rate;
        v.volume = c->attrib[kVol];
        v.pan = c->attrib[kPan];
        v.start_order = c->start_order;
        v.epoch = c->epoch;
        views.push_back(v);
    }
    return views;
}

// Renders what is due at the clock's time.
void MixStep()
{
    // Hands the mix a view of every channel and the current time; nothing happens when no
    // recording runs.
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.mix)
        s.mix->Step(MixViews(s), s.now);
}

bool MixOn()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.mix != nullptr;
}

} // namespace

void Advance(uint32_t ms)
{
    // Without a recording the whole interval moves at once and the call returns after the worker
    // has served every read it caused.
    if (!MixOn()) {
        AdvanceNoWait(ms);
        WaitIdle();
        return;
    }
    // While mixing, in steps: each step's states and attributes reach the mix.
    MixStep(); // what changed since the last step, before time moves on
    // The interval is cut into chunks of kMixStepMs, the remainder last; the reads of each chunk
    // finish before it is rendered.
    while (ms > 0) {
        const uint32_t step = std::min(ms, kMixStepMs);
        AdvanceNoWait(step);
        WaitIdle();
        MixStep();
        ms -= step;
    }
}

// Allows only one recording at a time. Existing samples and streams are registered at once, each
// the way its kind is registered when it is created.
bool StartMix(const std::string& wav_path, bool keep, std::string* why)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.mix) {
        if (why != nullptr)
            *why = "a recording is running already";
        return false;
    }
    s.mix = BassMix::Start(wav_path, keep, s.now, why);
    if (!s.mix)
        return false;
    // What exists already joins the mix as it would have at its creation.
    for (auto& [h, p] : s.samples)
        s.mix->AddSampleAudio(h, p->audio, &p->format);
    for (auto& [h, c] : s.channels) {
        if (c->kind == ChannelKind::MemoryStream)
            s.mix->AddStreamAudio(h, {c->data, static_cast<size_t>(c->length)}, &c->format);
        else if (c->kind == ChannelKind::FileStream && c->decoder)
            s.mix->AddDecodedStream(h, c->format.channels, static_cast<int>(c->format.rate));
        else if (c->kind == ChannelKind::FileStream)
            s.mix->AddFileStream(h, c->format);
    }
    return true;
}

bool Mixing()
{
    return MixOn();
}

std::vector<float> MixedAudio()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.mix ? s.mix->Kept() : std::vector<float>{};
}

uint64_t MixedFrames()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.mix ? s.mix->Frames() : 0;
}

// The recording is taken out under the lock and finished without it; with no recording running
// this returns false and leaves why as it is.
bool EndMix(std::string* why)
{
    State& s = St();
    std::unique_ptr<BassMix> mix;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        mix = std::move(s.mix);
    }
    return mix ? mix->Finish(why) : false;
}

std::vector<std::string> RefusedSounds()
{
    return Refusals();
}

uint64_t Now()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.now;
}

bool Initialised()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.initialised;
}

std::optional<ChannelState> Channel(uint32_t handle)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const Chan* c = FindChan(s, handle);
    if (c == nullptr)
        return std::nullopt;
    return Snapshot(*c);
}

std::vector<ChannelState> Channels()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    std::vector<ChannelState> out;
    for (auto& [h, c] : s.channels)
        out.push_back(Snapshot(*c));
    return out;
}

std::optional<SampleState> Sample(HSAMPLE handle)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const Samp* p = FindSamp(s, handle);
    if (p == nullptr)
        return std::nullopt;
    return Snapshot(*p);
}

std::vector<SampleState> Samples()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    std::vector<SampleState> out;
    for (auto& [h, p] : s.samples)
        out.push_back(Snapshot(*p));
    return out;
}

std::vector<std::string> Log()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    return s.log.Lines();
}

void ClearLog()
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.log.Clear();
}

void FailNext(std::string_view function, int times)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.failures.FailNext(function, times);
}

void CaptureReads(bool on)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.capture = on;
}

std::vector<uint8_t> CapturedReads(HSTREAM stream)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    auto it = s.captured.find(stream);
    return it == s.captured.end() ? std::vector<uint8_t>{} : it->second;
}

// The recording ends first, so that BASS_Free reports no freed samples to it; then the device is
// freed, which stops the worker and closes the file streams. The handle counter keeps running.
void Reset()
{
    EndMix(nullptr);
    ClearRefusals();
    BASS_Free();
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    s.log.Clear();
    s.failures.Clear();
    s.capture = false;
    s.captured.clear();
    s.now = 0;
    s.start_seq = 0;
}

} // namespace bass_standin

using namespace bass_standin;

// --- device ----------------------------------------------------------------

BassBool BASS_Init(int device, uint32_t freq, uint32_t flags, void* window, const void* clsid)
{
    // Fails when a failure is planned, the device is already initialised, device is below -1 or
    // freq is zero; success starts the stream worker.
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const bool ok = !ShouldFail(s, "BASS_Init") && !s.initialised && device >= -1 && freq > 0;
    if (ok) {
        s.initialised = true;
        s.stopping = false;
        s.worker = std::thread(WorkerLoop);
    }
    Record(s, "BASS_Init", ok, device, freq, flags);
    return ok;
}

BassBool BASS_Free()
{
    // The worker is moved out and joined without the lock, since it needs the lock to see the stop
    // flag and leave its loop.
    State& s = St();
    std::thread worker;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        if (ShouldFail(s, "BASS_Free") || !s.initialised) {
            Record(s, "BASS_Free", 0);
            return 0;
        }
        s.stopping = true;
        worker = std::move(s.worker);
    }
    s.work_cv.notify_all();
    if (worker.joinable())
        worker.join();
    // Close procedures are collected under the lock but called after it is released, so a close
    // procedure may call back into these functions.
    std::vector<std::pair<BassFileCloseProc*, void*>> closes;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        for (auto& [h, c] : s.channels)
            if (c->kind == ChannelKind::FileStream && c->procs.close != nullptr)
                closes.emplace_back(c->procs.close, c->user);
        s.channels.clear();
        if (s.mix)
            for (auto& [h, p] : s.samples)
                s.mix->FreeSampleAudio(h);
        s.samples.clear();
        s.initialised = false;
        s.stopping = false;
        Record(s, "BASS_Free", 1);
    }
    // Wakes any BASS_StreamFree waiting on a channel, which then finds it gone and returns 0.
    s.done_cv.notify_all();
    for (auto& [close, user] : closes)
        close(user);
    return 1;
}

// --- samples ---------------------------------------------------------------

HSAMPLE BASS_SampleLoad(BassBool mem, const void* file, uint64_t offset, uint32_t length, uint32_t max,
                        uint32_t flags)
{
    // Only sounds in memory are loaded, and max must be 1 to kMaxSampleChannels. The audio is
    // copied out of the caller's buffer, starting offset bytes in; only the loop and take-over
    // flags are kept.
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    HSAMPLE h = 0;
    if (!ShouldFail(s, "BASS_SampleLoad") && s.initialised && mem && file != nullptr && length > 0 &&
        max >= 1 && max <= kMaxSampleChannels) {
        const auto* bytes = static_cast<const uint8_t*>(file) + offset;
        const auto layout = ParseWav({bytes, length});
        if (layout) {
            auto p = std::make_unique<Samp>();
            p->handle = h = NewHandle(s);
            p->format = layout->format;
            p->audio.assign(bytes + layout->data_offset, bytes + layout->data_offset + layout->data_size);
            p->info.freq = layout->format.rate;
            p->info.flags = flags & (kBassLoop | kBassTakeOverOldest);
            p->info.length = static_cast<uint32_t>(layout->data_size);
            p->info.max = max;
            p->info.bits = layout->format.bits;
            p->info.chans = layout->format.channels;
            s.samples[h] = std::move(p);
            if (s.mix)
                s.mix->AddSampleAudio(h, {bytes, length});
        } else {
            // Bytes that are not a WAV the parser reads are recorded as refused, with libsndfile's
            // view of why, and give handle 0.
            RefuseSound("sample of " + std::to_string(length) + " bytes", WhyNotWav({bytes, length}));
        }
    }
    Record(s, "BASS_SampleLoad", h, length, max, flags);
    return h;
}

BassBool BASS_SampleFree(HSAMPLE sample)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    // Freeing a sample also discards every channel taken from it.
    Samp* p = ShouldFail(s, "BASS_SampleFree") ? nullptr : FindSamp(s, sample);
    if (p != nullptr) {
        for (HCHANNEL ch : p->channels)
            s.channels.erase(ch);
        s.samples.erase(sample);
        if (s.mix)
            s.mix->FreeSampleAudio(sample);
    }
    Record(s, "BASS_SampleFree", p != nullptr, sample);
    return p != nullptr;
}

BassBool BASS_SampleGetInfo(HSAMPLE sample, BassSampleInfo* info)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const Samp* p = ShouldFail(s, "BASS_SampleGetInfo") || info == nullptr ? nullptr : FindSamp(s, sample);
    if (p != nullptr)
        *info = p->info;
    Record(s, "BASS_SampleGetInfo", p != nullptr, sample);
    return p != nullptr;
}

BassBool BASS_SampleSetInfo(HSAMPLE sample, const BassSampleInfo* info)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Samp* p = ShouldFail(s, "BASS_SampleSetInfo") || info == nullptr ? nullptr : FindSamp(s, sample);
    // Unlike BASS_ChannelSetAttribute, a frequency of zero is refused here; volume and pan follow
    // the attribute rules.
    const bool ok = p != nullptr && info->freq >= 1 && info->freq <= kMaxFrequency &&
                    ValidAttr(kBassAttribVolume, info->volume) && ValidAttr(kBassAttribPan, info->pan);
    if (ok) {
        p->info.freq = info->freq;
        p->info.volume = info->volume;
        p->info.pan = info->pan;
        p->info.flags = info->flags & (kBassLoop | kBassTakeOverOldest);
    }
    if (info != nullptr)
        Record(s, "BASS_SampleSetInfo", ok, sample, info->freq, info->volume, info->pan);
    else
        Record(s, "BASS_SampleSetInfo", ok, sample);
    return ok;
}

HCHANNEL BASS_SampleGetChannel(HSAMPLE sample, BassBool only_new)
{
    // Picks a channel in three tries: reuse a stopped channel (unless only_new), else create one
    // while fewer than info.max exist, else (unless only_new, and only with the take-over flag)
    // take the channel with the lowest start_order, even a playing one. With max 2, both playing
    // and start orders 4 and 7, the one at 4 is taken. Whatever is taken is reset to the sample's
    // defaults and stopped; 0 means none.
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Samp* p = ShouldFail(s, "BASS_SampleGetChannel") ? nullptr : FindSamp(s, sample);
    Chan* taken = nullptr;
    if (p != nullptr) {
        if (!only_new) {
            for (HCHANNEL h : p->channels) {
                Chan* c = FindChan(s, h);
                if (c->active == kBassStopped) {
                    taken = c;
                    break;
                }
            }
        }
        if (taken == nullptr && p->channels.size() < p->info.max) {
            auto c = std::make_unique<Chan>();
            c->handle = NewHandle(s);
            c->kind = ChannelKind::Sample;
            c->sample = sample;
            c->format = p->format;
            c->data = p->audio.data();
            c->length = p->audio.size();
            taken = c.get();
            p->channels.push_back(c->handle);
            s.channels[c->handle] = std::move(c);
        }
        if (taken == nullptr && !only_new && (p->info.flags & kBassTakeOverOldest) != 0) {
            for (HCHANNEL h : p->channels) {
                Chan* c = FindChan(s, h);
                if (taken == nullptr || c->start_order < taken->start_order)
                    taken = c;
            }
        }
        if (taken != nullptr)
            ResetToDefaults(*taken, *p);
    }
    const HCHANNEL h = taken != nullptr ? taken->handle : 0;
    Record(s, "BASS_SampleGetChannel", h, sample, only_new);
    return h;
}

BassBool BASS_SampleStop(HSAMPLE sample)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    // Stops all channels of the sample without marking them ended, so each resumes from its
    // position when played without restart.
    Samp* p = ShouldFail(s, "BASS_SampleStop") ? nullptr : FindSamp(s, sample);
    if (p != nullptr)
        for (HCHANNEL h : p->channels)
            Stop(*FindChan(s, h), false);
    Record(s, "BASS_SampleStop", p != nullptr, sample);
    return p != nullptr;
}

// --- streams ---------------------------------------------------------------

HSTREAM BASS_StreamCreateFile(BassBool mem, const void* file, uint64_t offset, uint64_t length,
                              uint32_t flags)
{
    // A memory stream is not copied: its audio stays in the caller's buffer, offset bytes in, and
    // is read from there on every Advance.
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    HSTREAM h = 0;
    if (!ShouldFail(s, "BASS_StreamCreateFile") && s.initialised && mem && file != nullptr && length > 0) {
        const auto* bytes = static_cast<const uint8_t*>(file) + offset;
        const auto layout = ParseWav({bytes, static_cast<size_t>(length)});
        if (layout) {
            auto c = std::make_unique<Chan>();
            c->handle = h = NewHandle(s);
            c->kind = ChannelKind::MemoryStream;
            c->format = layout->format;
            c->data = bytes + layout->data_offset;
            c->length = layout->data_size;
            c->loop = (flags & kBassLoop) != 0;
            // Starts at the audio's own rate, full volume and centred.
            c->attrib[kFreq] = static_cast<float>(layout->format.rate);
            c->attrib[kVol] = 1;
            c->attrib[kPan] = 0;
            s.channels[h] = std::move(c);
            if (s.mix)
                s.mix->AddStreamAudio(h, {bytes, static_cast<size_t>(length)});
        } else {
            RefuseSound("stream of " + std::to_string(length) + " bytes",
                        WhyNotWav({bytes, static_cast<size_t>(length)}));
        }
    }
    Record(s, "BASS_StreamCreateFile", h, length, flags);
    return h;
}

// Needs the length, read and seek procedures (close is optional) and accepts only the
// kBassFileNoBuffer system.
HSTREAM BASS_StreamCreateFileUser(uint32_t system, uint32_t flags, const BassFileProcs* procs, void* user)
{
    State& s = St();
    {
        std::lock_guard<std::mutex> lk(s.mu);
        if (ShouldFail(s, "BASS_StreamCreateFileUser") || !s.initialised || procs == nullptr ||
            procs->length == nullptr || procs->read == nullptr || procs->seek == nullptr ||
            system != kBassFileNoBuffer) {
            Record(s, "BASS_StreamCreateFileUser", 0, system, flags);
            return 0;
        }
    }
    // The header is read here, on the caller's thread, before the stream exists.
    const BassFileProcs p = *procs;
    const uint64_t total = p.length(user);
    ProcSource src(p, user);
    auto layout = total > 0 ? ReadWavHeader(src, total) : std::nullopt;
    // Not a WAV file the header walk reads: libsndfile may read it (FLAC, Ogg
    // Vorbis, ...), decoding through the same procedures.
    std::unique_ptr<mixer::Decoder> decoder;
    if (!layout && total > 0) {
        std::string why;
        decoder = OpenDecoder(p, user, &why);
        if (decoder)
            layout = DecodedLayout(*decoder);
        else
            RefuseSound("file stream of " + std::to_string(total) + " bytes", why);
    }

    std::lock_guard<std::mutex> lk(s.mu);
    HSTREAM h = 0;
    // A device freed while the header was being read leaves no stream, and 0 is returned.
    if (layout && s.initialised && !s.stopping) {
        auto c = std::make_unique<Chan>();
        c->handle = h = NewHandle(s);
        c->kind = ChannelKind::FileStream;
        c->format = layout->format;
        c->length = layout->data_size;
        c->decoder = std::move(decoder);
        c->loop = (flags & kBassLoop) != 0;
        c->attrib[kFreq] = static_cast<float>(layout->format.rate);
        c->attrib[kVol] = 1;
        c->attrib[kPan] = 0;
        c->procs = p;
        c->user = user;
        c->data_offset = layout->data_offset;
        // The header bytes read through the procedures open the capture, so the captured stream
        // holds the whole file in order.
        if (s.capture)
            s.captured[h] = std::move(src.bytes);
        if (s.mix && c->decoder)
            s.mix->AddDecodedStream(h, c->format.channels, static_cast<int>(c->format.rate));
        else if (s.mix)
            s.mix->AddFileStream(h, c->format);
        s.channels[h] = std::move(c);
    }
    Record(s, "BASS_StreamCreateFileUser", h, system, flags);
    return h;
}

BassBool BASS_StreamFree(HSTREAM stream)
{
    State& s = St();
    std::unique_lock<std::mutex> lk(s.mu);
    // Sample channels cannot be freed here, and a second free of a stream that is already being
    // freed is refused.
    Chan* c = ShouldFail(s, "BASS_StreamFree") ? nullptr : FindChan(s, stream);
    if (c == nullptr || c->kind == ChannelKind::Sample || c->freeing) {
        Record(s, "BASS_StreamFree", 0, stream);
        return 0;
    }
    // From here the worker starts no new procedure for this stream; the wait lets one already
    // running finish without the lock.
    c->freeing = true;
    s.done_cv.wait(lk, [&] {
        const Chan* f = FindChan(s, stream);
        return f == nullptr || !f->busy;
    });
    auto it = s.channels.find(stream);
    if (it == s.channels.end()) { // the device was freed meanwhile, which closed it
        Record(s, "BASS_StreamFree", 0, stream);
        return 0;
    }
    // The channel is taken out of the map under the lock, but its close procedure runs after the
    // lock is released.
    const std::unique_ptr<Chan> gone = std::move(it->second);
    s.channels.erase(it);
    Record(s, "BASS_StreamFree", 1, stream);
    lk.unlock();
    s.done_cv.notify_all();
    if (gone->kind == ChannelKind::FileStream && gone->procs.close != nullptr)
        gone->procs.close(gone->user);
    return 1;
}

// --- channels --------------------------------------------------------------

BassBool BASS_ChannelPlay(uint32_t handle, BassBool restart)
{
    State& s = St();
    bool wake = false;
    BassBool ok = 0;
    {
        std::lock_guard<std::mutex> lk(s.mu);
        Chan* c = ShouldFail(s, "BASS_ChannelPlay") ? nullptr : FindChan(s, handle);
        if (c != nullptr && !c->freeing) {
            // A restart, or a channel that ran off its end, goes back to byte zero. A file stream
            // also drops what it owed, asks for a seek and bumps its epoch, so a read still in
            // flight is discarded.
            const bool from_start = restart || c->ended;
            if (from_start) {
                c->position = 0;
                c->frame_frac = 0;
                c->ended = false;
                if (c->kind == ChannelKind::FileStream) {
                    c->demand = 0;
                    c->seek_pending = true;
                    ++c->epoch;
                    wake = true;
                }
            }
            // A new start order and start time are given only for a real start, not on resuming
            // from pause or when already playing; starts counts only starts from byte zero.
            if (from_start || c->active == kBassStopped) {
                c->start_order = ++s.start_seq;
                c->started_at = s.now;
                if (c->position == 0)
                    ++c->starts;
            }
            c->active = kBassPlaying;
            ++c->plays;
            ok = 1;
        }
        Record(s, "BASS_ChannelPlay", ok, handle, restart);
    }
    // The worker is woken after the lock is released, and only when a seek was asked for.
    if (wake)
        s.work_cv.notify_all();
    return ok;
}

BassBool BASS_ChannelPause(uint32_t handle)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Chan* c = ShouldFail(s, "BASS_ChannelPause") ? nullptr : FindChan(s, handle);
    // Only a playing channel can be paused; pausing a stopped or paused one fails.
    const bool ok = c != nullptr && c->active == kBassPlaying;
    if (ok)
        c->active = kBassPaused;
    Record(s, "BASS_ChannelPause", ok, handle);
    return ok;
}

uint32_t BASS_ChannelIsActive(uint32_t handle)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    const Chan* c = FindChan(s, handle);
    // An unknown handle reads as stopped; this query cannot be made to fail.
    const uint32_t state = c != nullptr ? c->active : kBassStopped;
    Record(s, "BASS_ChannelIsActive", state, handle);
    return state;
}

BassBool BASS_ChannelSetAttribute(uint32_t handle, uint32_t attrib, float value)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Chan* c = ShouldFail(s, "BASS_ChannelSetAttribute") ? nullptr : FindChan(s, handle);
    const bool ok = c != nullptr && ValidAttr(attrib, value);
    if (ok) {
        // Setting an attribute cancels any slide running on that attribute.
        c->attrib[attrib - 1] = Resolve(*c, attrib, value);
        c->slide[attrib - 1] = Slide{};
    }
    Record(s, "BASS_ChannelSetAttribute", ok, handle, attrib, value);
    return ok;
}

BassBool BASS_ChannelSlideAttribute(uint32_t handle, uint32_t attrib, float value, uint32_t time_ms)
{
    State& s = St();
    std::lock_guard<std::mutex> lk(s.mu);
    Chan* c = ShouldFail(s, "BASS_ChannelSlideAttribute") ? nullptr : FindChan(s, handle);
    const bool ok = c != nullptr && ValidAttr(attrib, value);
    if (ok) {
        const float target = Resolve(*c, attrib, value);
        // A zero time sets the value at once; otherwise the new slide replaces any running on that
        // attribute and starts from the current value at the next Advance.
        if (time_ms == 0) {
            c->attrib[attrib - 1] = target;
            c->slide[attrib - 1] = Slide{};
        } else {
            c->slide[attrib - 1] = Slide{true, target, time_ms};
        }
    }
    Record(s, "BASS_ChannelSlideAttribute", ok, handle, attrib, value, time_ms);
    return ok;
}
