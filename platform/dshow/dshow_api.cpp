/*
 * Implements the COM objects of a filter graph, a DirectDraw surface factory and an AVI multimedia
 * stream over a per-machine Impl, with no real playback. Every graph registers itself in
 * Impl::graphs, calls are recorded in Impl::log, named calls can be made to fail, and a mix hook,
 * when set, hears when graphs open, change and go away. Time moves only through Machine::Advance,
 * which pushes each running graph's position forward. Sample::Update then draws the AVI frame at
 * that position into a surface. CoCreateInstance makes a sound graph (RenderFile, with length read
 * from headers) or a multimedia stream (Initialize, AddMediaStream, OpenFile, then samples and
 * SetState).
 */
#include "dshow_api.h"

#include "avi_reader.h"
#include "call_log.h"
#include "crt_read.h"
#include "dshow_standin.h"
#include "failure_plan.h"
#include "mixer.h"
#include "ref_counted.h"
#include "sound_length.h"
#include "wav_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each id differs only by n, in its first field and in its last byte, so ids 1 to 15 below are all
// distinct.
constexpr GUID Id(uint32_t n)
{
    return GUID{0x5d160000u + n, 0x0003, 0x4003, {0x9e, 0x03, 0, 0, 0, 0, 0, static_cast<uint8_t>(n)}};
}

} // namespace

const CLSID CLSID_FilterGraph = Id(1);
const CLSID CLSID_AMMultiMediaStream = Id(2);
const IID IID_IGraphBuilder = Id(3);
const IID IID_IMediaControl = Id(4);
const IID IID_IMediaEvent = Id(5);
const IID IID_IMediaPosition = Id(6);
const IID IID_IBasicAudio = Id(7);
const IID IID_IAMMultiMediaStream = Id(8);
const IID IID_IMediaStream = Id(9);
const IID IID_IDirectDrawMediaStream = Id(10);
const IID IID_IDirectDrawStreamSample = Id(11);
const IID IID_IDirectDraw = Id(12);
const IID IID_IDirectDrawSurface = Id(13);
const GUID MSPID_PrimaryVideo = Id(14);
const GUID MSPID_PrimaryAudio = Id(15);

namespace {

// The most a film file holds: a RIFF header and its 32-bit length.
constexpr size_t kMaxFilmBytes = size_t{0xFFFFFFFF} + 8;

using dshow_standin::Machine;
using Impl = Machine::Impl;
using Slot = MachineSlot<Impl>;

class Graph;

} // namespace

// Objects hold the machine through shared_ptr. enable_shared_from_this lets the free creation
// functions hand out such holds from a reference.
struct dshow_standin::MachineImpl : std::enable_shared_from_this<MachineImpl> {
    uint64_t now = 0;
    // Raw pointers stay valid because a Graph adds itself here in its constructor and erases
    // itself in its destructor.
    std::vector<::Graph*> graphs;
    CallLog log{dshow_standin::kLogLimit};
    FailurePlan failures;
    dshow_standin::MixHook* mix = nullptr;

    // Records the call with its result and returns that result, so callers can log and return in
    // one step.
    HRESULT Logged(std::string call, HRESULT hr) { return LogResult(log, std::move(call), hr); }
};

// The handle's functions, where the machine is whole.
template class MachineHandle<dshow_standin::MachineImpl>;

namespace {

using InMachine = OnMachine<Impl>;

// Converts UTF-16 to UTF-8. Null gives an empty string, and a surrogate without its partner is
// encoded alone as three bytes.
std::string Narrow(LPCWSTR text)
{
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        char32_t c = *text;
        if (c >= 0xD800 && c <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
            // For example, 0xD83D then 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, which is
            // written as four bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// A readable regular file is there (the open never waits).
bool Exists(const std::string& path)
{
    int fd = -1;
    std::string why;
    // The descriptor is only a probe and is closed at once.
    if (OpenFileForReading(path, fd, why) != FileOpen::kOpened)
        return false;
    ::close(fd);
    return true;
}

// A file's bytes read where asked, for the WAV reader.
class FileSource final : public bass_standin::WavSource {
  public:
    // The fd is not closed here; the caller closes it. `at_` is the cursor for Read and Skip,
    // while ReadAt takes its own offset and changes no state.
    explicit FileSource(int fd) : fd_(fd) {}
    bool Read(uint8_t* dst, size_t n) override
    {
        // The cursor moves by n even on a short read, which returns false.
        const bool whole = ReadAt(dst, n, at_) == static_cast<int64_t>(n);
        at_ += n;
        return whole;
    }
    bool Skip(uint64_t n) override
    {
        // Skip checks no bounds. Reads past the end simply come back short.
        at_ += n;
        return true;
    }
    int64_t ReadAt(void* dst, size_t n, uint64_t at) const
    {
        size_t got = 0;
        // pread may return fewer bytes than asked, so it loops. It stops at end of file (0) or on
        // error and returns the bytes gathered so far.
        while (got < n) {
            const ssize_t r =
                ::pread(fd_, static_cast<uint8_t*>(dst) + got, n - got, static_cast<off_t>(at + got));
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        return static_cast<int64_t>(got);
    }

  private:
    int fd_;
    uint64_t at_ = 0;
};

// A length taken as libsndfile takes it: 1 to 8 channels at 1,000 to
// 192,000 Hz, and a count of frames past a day of sound is no header's
// honest claim. Microseconds; 0 for none.
uint64_t DurationUs(uint64_t frames, uint64_t rate, uint64_t channels)
{
    // The one-day bound also keeps frames * 1000000 within 64 bits at the highest rate. For
    // example, 88200 frames at 44100 Hz gives 2,000,000 microseconds.
    if (channels < 1 || channels > static_cast<uint64_t>(mixer::kMaxChannels) ||
        rate < static_cast<uint64_t>(mixer::kMinRate) || rate > static_cast<uint64_t>(mixer::kMaxRate) ||
        frames == 0 || frames / rate >= 86400)
        return 0;
    return std::max<uint64_t>(1, frames * 1000000 / rate);
}

// The same of a file only libsndfile reads (FLAC, MP3, WAV in other
// encodings), read from its header.
uint64_t DecodedDurationUs(const FileSource& file, int64_t size)
{
    // The read and seek lambdas each copy this shared_ptr, so they share one position. `file` is
    // captured by reference, which holds because the decoder is destroyed before this function
    // returns.
    auto at = std::make_shared<int64_t>(0);
    mixer::FileProcs procs;
    procs.length = [size] { return size; };
    procs.read = [&file, at](void* dst, int64_t n) -> int64_t {
        const int64_t got = file.ReadAt(dst, static_cast<size_t>(n), static_cast<uint64_t>(*at));
        *at += got;
        return got;
    };
    procs.seek = [at, size](int64_t offset) {
        // Seeking to exactly the end is allowed; any offset past it fails.
        if (offset < 0 || offset > size)
            return false;
        *at = offset;
        return true;
    };
    std::string why;
    const auto decoder = mixer::Decoder::Open(std::move(procs), &why);
    return decoder && decoder->Frames() > 0
               ? DurationUs(static_cast<uint64_t>(decoder->Frames()), static_cast<uint64_t>(decoder->Rate()),
                            static_cast<uint64_t>(decoder->Channels()))
               : 0;
}

// Microseconds of sound in a file libsndfile reads (WAV in any sample
// format, FLAC, Ogg Vorbis, MP3), as its header declares; 0 when it is
// anything else or holds no frame. WAV and Ogg Vorbis headers are read here
// (libsndfile is mapped only for the others); a WAV data chunk that claims
// more than the file holds plays what is there.
uint64_t SoundDurationUs(const std::string& path)
{
    int fd = -1;
    std::string why;
    if (OpenFileForReading(path, fd, why) != FileOpen::kOpened)
        return 0;
    struct stat st {};
    uint64_t duration = 0;
    // Two sources share the fd. `walk` carries its own cursor for the WAV header reader, and
    // `file` serves offset reads.
    const FileSource file(fd);
    if (::fstat(fd, &st) == 0) {
        const auto size = static_cast<uint64_t>(st.st_size);
        FileSource walk(fd);
        if (const auto wav = bass_standin::ReadWavHeader(walk, size)) {
            // Frames are data bytes over block size: 176400 bytes at 4 bytes per block gives 44100
            // frames.
            duration =
                DurationUs(wav->data_size / wav->format.block_align, wav->format.rate, wav->format.channels);
        } else {
            // Head and tail are each at most kOggPageMost bytes and cover the whole file when it
            // is shorter, so size - tail.size() cannot go below 0.
            std::vector<uint8_t> head(std::min<uint64_t>(size, dshow_standin::kOggPageMost));
            std::vector<uint8_t> tail(head.size());
            file.ReadAt(head.data(), head.size(), 0);
            file.ReadAt(tail.data(), tail.size(), size - tail.size());
            if (const auto ogg = dshow_standin::OggVorbisLength(head, tail))
                duration = DurationUs(ogg->frames, ogg->rate, ogg->channels);
        }
        // The decoder is tried whenever the WAV or Ogg Vorbis path gives no length.
        if (duration == 0)
            duration = DecodedDurationUs(file, static_cast<int64_t>(size));
    }
    ::close(fd);
    return duration;
}

// One object answers five interfaces. Graphs from CoCreateInstance play sound files (film_ false),
// and a MultiMediaStream makes a film graph. hasAudio_ starts true for sound graphs and false for
// film graphs until an audio stream is added.
class Graph final : public IGraphBuilder,
                    public IMediaControl,
                    public IMediaEvent,
                    public IMediaPosition,
                    public IBasicAudio,
                    public RefCounted<Graph>,
                    InMachine {
  public:
    Graph(std::shared_ptr<Impl> machine, bool film)
        : InMachine(std::move(machine)), film_(film), hasAudio_(!film)
    {
        // Registration lets Machine::Advance, the snapshots and a late mix hook reach this graph.
        M().graphs.push_back(this);
    }
    ~Graph()
    {
        std::erase(M().graphs, this);
        // The hook is told before the object goes, so it can drop anything tied to this pointer.
        if (M().mix)
            M().mix->Gone(this);
    }
    PD_REFCOUNTED

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IBasicAudio is offered only while hasAudio_ is set. A planned failure blanks an
        // interface that was found, and only failures are logged.
        if (riid == IID_IUnknown || riid == IID_IGraphBuilder)
            *object = static_cast<IGraphBuilder*>(this);
        else if (riid == IID_IMediaControl)
            *object = static_cast<IMediaControl*>(this);
        else if (riid == IID_IMediaEvent)
            *object = static_cast<IMediaEvent*>(this);
        else if (riid == IID_IMediaPosition)
            *object = static_cast<IMediaPosition*>(this);
        else if (riid == IID_IBasicAudio && hasAudio_)
            *object = static_cast<IBasicAudio*>(this);
        if (ShouldFail("QueryInterface"))
            *object = nullptr;
        if (!*object)
            return Logged("QueryInterface", E_NOINTERFACE);
        // Each pointer handed out carries its own reference.
        DoAddRef();
        return S_OK;
    }

    HRESULT RenderFile(LPCWSTR file, LPCWSTR) override
    {
        const std::string path = Narrow(file);
        const std::string call = "RenderFile(" + path + ")";
        if (ShouldFail("RenderFile"))
            return Logged(call, E_FAIL);
        // A sound graph renders once. Film graphs are opened through OpenFile and refuse
        // RenderFile.
        if (film_ || rendered_)
            return Logged(call, VFW_E_WRONG_STATE);
        if (!Exists(path))
            return Logged(call, VFW_E_NOT_FOUND);
        // A file that exists but yields no length is reported as an unsupported stream, not as
        // missing.
        const uint64_t duration = SoundDurationUs(path);
        if (duration == 0)
            return Logged(call, VFW_E_UNSUPPORTED_STREAM);
        Open(path, duration);
        return Logged(call, S_OK);
    }
    // Abort only logs.
    HRESULT Abort() override { return Logged("Abort", S_OK); }

    HRESULT Run() override
    {
        if (ShouldFail("Run"))
            return Logged("Run", E_FAIL);
        // Running needs an opened file. runs_ counts only runs that succeed.
        if (!rendered_)
            return Logged("Run", VFW_E_WRONG_STATE);
        running_ = true;
        ++runs_;
        TellChanged();
        return Logged("Run", S_OK);
    }
    // Pause neither fails nor needs an opened file; the mix hook is told only when one is open.
    HRESULT Pause() override
    {
        running_ = false;
        TellChanged();
        return Logged("Pause", S_OK);
    }
    HRESULT Stop() override
    {
        if (ShouldFail("Stop"))
            return Logged("Stop", E_FAIL);
        running_ = false;
        TellChanged();
        return Logged("Stop", S_OK);
    }

    HRESULT GetEvent(LONG* code, LONG_PTR* p1, LONG_PTR* p2, LONG) override
    {
        if (!code || !p1 || !p2)
            return E_POINTER;
        // EC_COMPLETE is reported once each time the end is reached; otherwise E_ABORT. The
        // timeout argument is ignored.
        if (!completePending_)
            return E_ABORT;
        completePending_ = false;
        *code = EC_COMPLETE;
        *p1 = *p2 = 0;
        return S_OK;
    }
    HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }

    HRESULT get_Duration(double* seconds) override
    {
        if (!seconds)
            return E_POINTER;
        *seconds = static_cast<double>(duration_) / 1e6;
        return S_OK;
    }
    HRESULT put_CurrentPosition(double seconds) override
    {
        const std::string call = "put_CurrentPosition(" + std::to_string(seconds) + ")";
        if (ShouldFail("put_CurrentPosition"))
            return Logged(call, E_FAIL);
        // The negated test also refuses NaN.
        if (!(seconds >= 0))
            return Logged(call, E_INVALIDARG);
        // Seconds are capped at 1e9 before conversion so the cast cannot overflow, then clamped to
        // the duration. A 7.5 s seek on a 5 s file lands at 5,000,000. Clearing the end flags lets
        // the end raise a new event, but only on a later Advance.
        position_ = std::min<uint64_t>(duration_, static_cast<uint64_t>(std::min(seconds, 1e9) * 1e6));
        completeSent_ = completePending_ = false;
        ++seeks_;
        TellChanged();
        return Logged(call, S_OK);
    }
    HRESULT get_CurrentPosition(double* seconds) override
    {
        if (!seconds)
            return E_POINTER;
        *seconds = static_cast<double>(position_) / 1e6;
        return S_OK;
    }

    HRESULT put_Volume(LONG volume) override
    {
        const std::string call = "put_Volume(" + std::to_string(volume) + ")";
        if (ShouldFail("put_Volume"))
            return Logged(call, E_FAIL);
        // Only -10000 through 0 is accepted; anything else leaves the volume unchanged.
        if (volume < -10000 || volume > 0)
            return Logged(call, E_INVALIDARG);
        volume_ = volume;
        TellChanged();
        return Logged(call, S_OK);
    }
    HRESULT get_Volume(LONG* volume) override
    {
        if (!volume)
            return E_POINTER;
        *volume = volume_;
        return S_OK;
    }

    // rendered_ enables Run and mix notifications. The position starts at 0 on every open.
    void Open(const std::string& path, uint64_t durationUs)
    {
        path_ = path;
        duration_ = durationUs;
        position_ = 0;
        rendered_ = true;
        TellOpened();
    }
    // A film's audio, kept for a mix (only while one listens).
    void KeepFilmAudio(std::vector<uint8_t> bytes, const WAVEFORMATEX& format)
    {
        filmAudio_ = std::move(bytes);
        filmFormat_ = format;
    }

    dshow_standin::MixView View() const
    {
        dshow_standin::MixView v;
        v.graph = this;
        v.film = film_;
        v.running = running_;
        v.hasAudio = hasAudio_;
        v.volume = volume_;
        v.positionUs = position_;
        v.durationUs = duration_;
        v.seeks = seeks_;
        return v;
    }
    // Film audio and its format are passed only for a film graph that kept audio. The hook hears
    // nothing from a graph that is not yet opened.
    void TellOpened() const
    {
        if (M().mix && rendered_)
            M().mix->Opened(View(), path_, filmAudio_, film_ && !filmAudio_.empty() ? &filmFormat_ : nullptr);
    }
    void TellChanged() const
    {
        if (M().mix && rendered_)
            M().mix->Changed(View());
    }
    void SetHasAudio(bool on) { hasAudio_ = on; }
    bool IsRunning() const { return running_; }
    uint64_t Position() const { return position_; }
    void CountUpdate() { ++updates_; }

    // Paused or unopened graphs do not move. For example, at a duration of 1,000,000 and a
    // position of 990,000, 16 ms gives 1,006,000, which clamps to 1,000,000 and makes one end
    // event pending. The mix hook is not told of this movement.
    void Advance(uint32_t ms)
    {
        if (!running_ || !rendered_)
            return;
        position_ = std::min<uint64_t>(duration_, position_ + uint64_t{ms} * 1000);
        if (position_ >= duration_ && !completeSent_)
            completeSent_ = completePending_ = true;
    }

    dshow_standin::GraphState Snapshot() const
    {
        dshow_standin::GraphState s;
        s.graph = this;
        s.file = path_;
        s.film = film_;
        s.rendered = rendered_;
        s.running = running_;
        s.hasAudio = hasAudio_;
        s.volume = volume_;
        s.positionUs = position_;
        s.durationUs = duration_;
        s.runs = runs_;
        s.updates = updates_;
        return s;
    }

  private:
    bool film_;
    bool hasAudio_;
    std::string path_;
    bool rendered_ = false;
    bool running_ = false;
    bool completePending_ = false;
    bool completeSent_ = false;
    uint64_t duration_ = 0;
    uint64_t position_ = 0;
    LONG volume_ = 0;
    uint32_t runs_ = 0;
    uint32_t updates_ = 0;
    uint32_t seeks_ = 0;
    std::vector<uint8_t> filmAudio_;
    WAVEFORMATEX filmFormat_;
};

// ---- DirectDraw --------------------------------------------------------------

class Surface final : public IDirectDrawSurface, public RefCounted<Surface>, InMachine {
  public:
    // A pixel buffer of width*height*4 bytes, zeroed by the vector; rows have no padding.
    Surface(std::shared_ptr<Impl> machine, DWORD width, DWORD height)
        : InMachine(std::move(machine)), width_(width), height_(height), bytes_(size_t{width} * height * 4)
    {
    }
    PD_REFCOUNTED

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDirectDrawSurface)
            return E_NOINTERFACE;
        *object = static_cast<IDirectDrawSurface*>(this);
        DoAddRef();
        return S_OK;
    }
    // Lock ignores the rectangle and flags and hands out the buffer directly. Unlock has nothing
    // to undo. The size check comes before any planned failure.
    HRESULT Lock(RECT*, DDSURFACEDESC* desc, DWORD, void*) override
    {
        if (!desc || desc->dwSize != kDdSurfaceDescSize)
            return Logged("Surface.Lock", DDERR_INVALIDPARAMS);
        if (ShouldFail("Surface.Lock"))
            return Logged("Surface.Lock", E_FAIL);
        Describe(*desc);
        desc->lpSurface = bytes_.data();
        return S_OK;
    }
    HRESULT Unlock(void*) override { return S_OK; }
    HRESULT GetSurfaceDesc(DDSURFACEDESC* desc) override
    {
        if (!desc || desc->dwSize != kDdSurfaceDescSize)
            return DDERR_INVALIDPARAMS;
        Describe(*desc);
        return S_OK;
    }

    DWORD Width() const { return width_; }
    DWORD Height() const { return height_; }
    uint8_t* Bits() { return bytes_.data(); }
    size_t Pitch() const { return size_t{width_} * 4; }

  private:
    // Always 32-bit RGB with red in the high byte, the same layout VideoStream::GetFormat reports
    // and DecodeAviFrame writes.
    void Describe(DDSURFACEDESC& d) const
    {
        d.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
        d.dwWidth = width_;
        d.dwHeight = height_;
        d.lPitch = static_cast<LONG>(width_ * 4);
        d.ddpfPixelFormat = {};
        d.ddpfPixelFormat.dwFlags = DDPF_RGB;
        d.ddpfPixelFormat.dwRGBBitCount = 32;
        d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        d.ddpfPixelFormat.dwGBitMask = 0x00FF00;
        d.ddpfPixelFormat.dwBBitMask = 0x0000FF;
        d.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    }

    DWORD width_;
    DWORD height_;
    std::vector<uint8_t> bytes_;
};

class DirectDraw final : public IDirectDraw, public RefCounted<DirectDraw>, InMachine {
  public:
    using InMachine::InMachine;
    PD_REFCOUNTED
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDirectDraw)
            return E_NOINTERFACE;
        *object = static_cast<IDirectDraw*>(this);
        DoAddRef();
        return S_OK;
    }
    HRESULT SetCooperativeLevel(HWND, DWORD flags) override
    {
        if (ShouldFail("SetCooperativeLevel"))
            return Logged("SetCooperativeLevel", E_FAIL);
        return Logged("SetCooperativeLevel(" + std::to_string(flags) + ")", S_OK);
    }
    HRESULT CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out, IUnknown*) override
    {
        // Sizes are capped at kAviMaxSide, the same limit films have, so a surface can hold any
        // accepted film.
        if (!out || !desc || desc->dwSize != kDdSurfaceDescSize || !(desc->dwFlags & DDSD_WIDTH) ||
            !(desc->dwFlags & DDSD_HEIGHT) || desc->dwWidth == 0 || desc->dwHeight == 0 ||
            desc->dwWidth > dshow_standin::kAviMaxSide || desc->dwHeight > dshow_standin::kAviMaxSide)
            return Logged("CreateSurface", DDERR_INVALIDPARAMS);
        *out = nullptr;
        // A pixel format is optional, but when one is given it must be 32 bits.
        if ((desc->dwFlags & DDSD_PIXELFORMAT) && desc->ddpfPixelFormat.dwRGBBitCount != 32)
            return Logged("CreateSurface", DDERR_INVALIDPARAMS);
        if (ShouldFail("CreateSurface"))
            return Logged("CreateSurface", E_FAIL);
        *out = new Surface(Held(), desc->dwWidth, desc->dwHeight);
        return Logged("CreateSurface(" + std::to_string(desc->dwWidth) + "x" +
                          std::to_string(desc->dwHeight) + ")",
                      S_OK);
    }
};

// ---- Multimedia stream -------------------------------------------------------

// What a multimedia stream, its video stream and its samples share.
struct Film {
    // Film shares itself among the stream, its video stream and each sample, so the graph stays
    // alive until the last of them goes.
    Graph* graph = nullptr; // held
    std::vector<uint8_t> bytes;
    dshow_standin::AviFilm avi;
    bool opened = false;
    ~Film()
    {
        if (graph)
            graph->Release();
    }
};

class Sample final : public IDirectDrawStreamSample, public RefCounted<Sample>, InMachine {
  public:
    Sample(std::shared_ptr<Impl> machine, std::shared_ptr<Film> film, Surface* surface, RECT rect)
        : InMachine(std::move(machine)), film_(std::move(film)), surface_(surface), rect_(rect)
    {
        // The sample holds the surface until it is destroyed.
        surface_->AddRef();
    }
    ~Sample() { surface_->Release(); }
    PD_REFCOUNTED

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IDirectDrawStreamSample)
            return E_NOINTERFACE;
        *object = static_cast<IDirectDrawStreamSample*>(this);
        DoAddRef();
        return S_OK;
    }
    // Update does not move time; only Machine::Advance does. At or past the film's length it
    // returns MS_S_ENDOFSTREAM and draws nothing.
    HRESULT Update(DWORD, void*, void*, uintptr_t) override
    {
        if (ShouldFail("Update"))
            return Logged("Update", E_FAIL);
        Graph& graph = *film_->graph;
        const auto& avi = film_->avi;
        if (graph.Position() >= avi.DurationUs())
            return MS_S_ENDOFSTREAM;
        // Because the position is below frames * usPerFrame, the index is always a valid frame. At
        // 33333 microseconds per frame, position 100,000 gives index 3.
        const size_t index = static_cast<size_t>(graph.Position() / avi.usPerFrame);
        // The frame is written at the sample rectangle's top-left, which CreateSample checked fits
        // inside the surface.
        uint8_t* out = surface_->Bits() + surface_->Pitch() * static_cast<size_t>(rect_.top) +
                       4 * static_cast<size_t>(rect_.left);
        dshow_standin::DecodeAviFrame(film_->bytes, avi, index, out, surface_->Pitch());
        graph.CountUpdate();
        return S_OK;
    }

  private:
    std::shared_ptr<Film> film_;
    Surface* surface_;
    RECT rect_;
};

class VideoStream final : public IDirectDrawMediaStream, public RefCounted<VideoStream>, InMachine {
  public:
    VideoStream(std::shared_ptr<Impl> machine, std::shared_ptr<Film> film)
        : InMachine(std::move(machine)), film_(std::move(film))
    {
    }
    PD_REFCOUNTED

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // Both stream interfaces are answered with the same pointer.
        if (riid != IID_IUnknown && riid != IID_IMediaStream && riid != IID_IDirectDrawMediaStream)
            return E_NOINTERFACE;
        if (ShouldFail("QueryInterface"))
            return Logged("QueryInterface", E_NOINTERFACE);
        *object = static_cast<IDirectDrawMediaStream*>(this);
        DoAddRef();
        return S_OK;
    }
    HRESULT GetFormat(DDSURFACEDESC* current, void**, DDSURFACEDESC*, DWORD*) override
    {
        if (!current || current->dwSize != kDdSurfaceDescSize)
            return Logged("GetFormat", DDERR_INVALIDPARAMS);
        if (ShouldFail("GetFormat"))
            return Logged("GetFormat", E_FAIL);
        // A format exists only after OpenFile succeeds.
        if (!film_->opened)
            return Logged("GetFormat", MS_E_NOSTREAM);
        current->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
        current->dwWidth = film_->avi.width;
        current->dwHeight = film_->avi.height;
        current->ddpfPixelFormat = {};
        current->ddpfPixelFormat.dwFlags = DDPF_RGB;
        current->ddpfPixelFormat.dwRGBBitCount = 32;
        current->ddpfPixelFormat.dwRBitMask = 0xFF0000;
        current->ddpfPixelFormat.dwGBitMask = 0x00FF00;
        current->ddpfPixelFormat.dwBBitMask = 0x0000FF;
        current->dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        return Logged("GetFormat", S_OK);
    }
    HRESULT CreateSample(IDirectDrawSurface* surface, const RECT* rect, DWORD,
                         IDirectDrawStreamSample** out) override
    {
        if (!out || !surface)
            return Logged("CreateSample", E_POINTER);
        *out = nullptr;
        if (ShouldFail("CreateSample"))
            return Logged("CreateSample", E_FAIL);
        if (!film_->opened)
            return Logged("CreateSample", MS_E_NOSTREAM);
        auto* s = static_cast<Surface*>(surface);
        RECT r{0, 0, static_cast<LONG>(s->Width()), static_cast<LONG>(s->Height())};
        if (rect)
            r = *rect;
        // The rectangle, by default the whole surface, must lie inside the surface and be at least
        // the film's size. A 640x480 film fits an 800x600 surface with no rectangle given.
        if (r.left < 0 || r.top < 0 || r.right - r.left < static_cast<LONG>(film_->avi.width) ||
            r.bottom - r.top < static_cast<LONG>(film_->avi.height) ||
            r.right > static_cast<LONG>(s->Width()) || r.bottom > static_cast<LONG>(s->Height()))
            return Logged("CreateSample", DDERR_INVALIDPARAMS);
        *out = new Sample(Held(), film_, s, r);
        return Logged("CreateSample", S_OK);
    }

  private:
    std::shared_ptr<Film> film_;
};

// Calls must come in order: Initialize, then AddMediaStream before OpenFile, then OpenFile, then
// GetMediaStream, CreateSample and SetState.
class MultiMediaStream final : public IAMMultiMediaStream, public RefCounted<MultiMediaStream>, InMachine {
  public:
    using InMachine::InMachine;
    ~MultiMediaStream()
    {
        // Drops the reference that AddMediaStream kept.
        if (video_)
            video_->Release();
    }
    PD_REFCOUNTED

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (riid != IID_IUnknown && riid != IID_IAMMultiMediaStream)
            return E_NOINTERFACE;
        *object = static_cast<IAMMultiMediaStream*>(this);
        DoAddRef();
        return S_OK;
    }
    HRESULT Initialize(DWORD type, DWORD, IGraphBuilder* graph) override
    {
        if (ShouldFail("Initialize"))
            return Logged("Initialize", E_FAIL);
        // Only read streams are accepted, an outside graph is refused, and Initialize works once.
        if (type != STREAMTYPE_READ || graph || film_)
            return Logged("Initialize", E_INVALIDARG);
        film_ = std::make_shared<Film>();
        // Film holds the graph's first reference and releases it when the last holder of the Film
        // goes.
        film_->graph = new Graph(Held(), true);
        return Logged("Initialize", S_OK);
    }
    HRESULT AddMediaStream(IUnknown* object, const GUID* purpose, DWORD flags, IMediaStream** out) override
    {
        // Only the audio purpose counts as audio. Any other purpose is logged as "video" and then
        // checked below.
        const bool audio = purpose && *purpose == MSPID_PrimaryAudio;
        const std::string call = std::string("AddMediaStream(") + (audio ? "audio" : "video") + ")";
        if (out)
            *out = nullptr;
        if (ShouldFail("AddMediaStream"))
            return Logged(call, E_FAIL);
        if (!film_ || film_->opened)
            return Logged(call, MS_E_NOTINIT);
        if (audio) {
            // An audio stream needs the default renderer flag. It turns on IBasicAudio for the
            // film graph.
            if (!(flags & AMMSF_ADDDEFAULTRENDERER))
                return Logged(call, E_INVALIDARG);
            audio_ = true;
            film_->graph->SetHasAudio(true);
            return Logged(call, S_OK);
        }
        // One video stream at most. It must name the video purpose and pass an object, though the
        // object is not used.
        if (!purpose || *purpose != MSPID_PrimaryVideo || !object || video_)
            return Logged(call, E_INVALIDARG);
        // video_ keeps one reference, and `out`, when given, gets another.
        video_ = new VideoStream(Held(), film_);
        if (out) {
            video_->AddRef();
            *out = video_;
        }
        return Logged(call, S_OK);
    }
    HRESULT OpenFile(LPCWSTR file, DWORD) override
    {
        const std::string path = Narrow(file);
        const std::string call = "OpenFile(" + path + ")";
        if (ShouldFail("OpenFile"))
            return Logged(call, E_FAIL);
        if (!film_ || film_->opened)
            return Logged(call, MS_E_NOTINIT);
        // Read whole through the door of the game's files: only a readable
        // regular file, never waiting to open it, and no more memory than the
        // bytes read (a RIFF file describes at most 4 GiB).
        std::vector<uint8_t> bytes;
        std::string why;
        // A missing file and a refused one map to different results. Only an opened file goes on
        // to parsing.
        switch (ReadWholeFile(path, kMaxFilmBytes, bytes, why)) {
        case FileOpen::kMissing:
            return Logged(call, VFW_E_NOT_FOUND);
        case FileOpen::kRefused:
            return Logged(call, VFW_E_UNSUPPORTED_STREAM);
        case FileOpen::kOpened:
            break;
        }
        auto avi = dshow_standin::ParseAvi(bytes);
        if (!avi)
            return Logged(call, VFW_E_UNSUPPORTED_STREAM);
        film_->bytes = std::move(bytes);
        film_->avi = *avi;
        film_->opened = true;
        // Audio bytes are gathered only when a mix hook is set at open time, an audio stream was
        // added and the file has audio. Their chunks are joined in file order.
        if (M().mix && audio_ && avi->hasAudio) {
            std::vector<uint8_t> sound;
            sound.reserve(static_cast<size_t>(avi->audioBytes));
            for (const auto& c : avi->audio)
                sound.insert(sound.end(), film_->bytes.begin() + static_cast<ptrdiff_t>(c.offset),
                             film_->bytes.begin() + static_cast<ptrdiff_t>(c.offset + c.size));
            film_->graph->KeepFilmAudio(std::move(sound), avi->audioFormat);
        }
        // The graph's length is frames times microseconds per frame.
        film_->graph->Open(path, avi->DurationUs());
        return Logged(call, S_OK);
    }
    HRESULT GetMediaStream(REFGUID purpose, IMediaStream** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (ShouldFail("GetMediaStream"))
            return Logged("GetMediaStream", E_FAIL);
        // Only the video purpose is answered, and only after AddMediaStream made the stream.
        if (purpose != MSPID_PrimaryVideo || !video_)
            return Logged("GetMediaStream", MS_E_NOSTREAM);
        video_->AddRef();
        *out = video_;
        return Logged("GetMediaStream", S_OK);
    }
    HRESULT GetFilterGraph(IGraphBuilder** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (ShouldFail("GetFilterGraph"))
            return Logged("GetFilterGraph", E_FAIL);
        if (!film_)
            return Logged("GetFilterGraph", MS_E_NOTINIT);
        film_->graph->AddRef();
        *out = film_->graph;
        return Logged("GetFilterGraph", S_OK);
    }
    HRESULT SetState(DWORD state) override
    {
        const std::string call = "SetState(" + std::to_string(state) + ")";
        if (ShouldFail("SetState"))
            return Logged(call, E_FAIL);
        if (!film_ || !film_->opened)
            return Logged(call, MS_E_NOTINIT);
        // Any state other than run stops the graph. Run and Stop log themselves as well, so one
        // SetState leaves two entries.
        return Logged(call, state == STREAMSTATE_RUN ? film_->graph->Run() : film_->graph->Stop());
    }

  private:
    std::shared_ptr<Film> film_;
    VideoStream* video_ = nullptr;
    bool audio_ = false;
};

} // namespace

HRESULT DirectDrawCreate(GUID*, IDirectDraw** out, IUnknown* outer)
{
    // Works on whichever machine Slot::Current gives.
    Impl& machine = Slot::Current();
    if (!out || outer)
        return machine.Logged("DirectDrawCreate", DDERR_INVALIDPARAMS);
    *out = nullptr;
    if (machine.failures.ShouldFail("DirectDrawCreate"))
        return machine.Logged("DirectDrawCreate", E_FAIL);
    *out = new DirectDraw(machine.shared_from_this());
    return machine.Logged("DirectDrawCreate", S_OK);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    Impl& machine = Slot::Current();
    const bool graph = clsid == CLSID_FilterGraph;
    const std::string call =
        std::string("CoCreateInstance(") + (graph ? "FilterGraph" : "MultiMediaStream") + ")";
    if (machine.failures.ShouldFail("CoCreateInstance"))
        return machine.Logged(call, E_FAIL);
    // Aggregation and anything other than an in-process server are refused.
    if (outer || !(context & CLSCTX_INPROC_SERVER))
        return machine.Logged(call, E_INVALIDARG);
    IUnknown* made = nullptr;
    if (graph)
        made = static_cast<IGraphBuilder*>(new Graph(machine.shared_from_this(), false));
    else if (clsid == CLSID_AMMultiMediaStream)
        made = static_cast<IAMMultiMediaStream*>(new MultiMediaStream(machine.shared_from_this()));
    else
        return machine.Logged("CoCreateInstance", REGDB_E_CLASSNOTREG);
    // The caller's reference comes from QueryInterface, and Release drops the one held by `made`,
    // so a failed query leaves nothing behind.
    const HRESULT hr = made->QueryInterface(riid, object);
    made->Release();
    return machine.Logged(call, hr);
}

namespace dshow_standin {

Machine Machine::Current()
{
    return Machine(Slot::Held());
}

void Machine::Advance(uint32_t ms)
{
    // `now` counts milliseconds. Every registered graph is offered the same step, and paused ones
    // ignore it.
    impl_->now += ms;
    for (auto* g : impl_->graphs)
        g->Advance(ms);
}

uint64_t Machine::Now() const
{
    return impl_->now;
}

std::vector<GraphState> Machine::Graphs() const
{
    std::vector<GraphState> out;
    for (const auto* g : impl_->graphs)
        out.push_back(g->Snapshot());
    return out;
}

std::optional<GraphState> Machine::Graph(const IGraphBuilder* graph) const
{
    // Matching is by the IGraphBuilder pointer, so a pointer to any other interface of a graph is
    // not found.
    for (const auto* g : impl_->graphs)
        if (static_cast<const IGraphBuilder*>(g) == graph)
            return g->Snapshot();
    return std::nullopt;
}

void Machine::SetMixHook(MixHook* hook)
{
    // A null hook only stops the notifications. A new hook is replayed each graph's open and
    // current state so it catches up.
    impl_->mix = hook;
    if (!hook)
        return;
    for (const auto* g : impl_->graphs) {
        g->TellOpened();
        g->TellChanged();
    }
}

void Machine::Reset()
{
    // Graphs and the mix hook are left as they are; only time, the log and planned failures are
    // cleared.
    impl_->now = 0;
    impl_->log.Clear();
    impl_->failures.Clear();
}

void Advance(uint32_t ms)
{
    // Each free function forwards to the current machine.
    Machine::Current().Advance(ms);
}

uint64_t Now()
{
    return Machine::Current().Now();
}

std::vector<GraphState> Graphs()
{
    return Machine::Current().Graphs();
}

std::optional<GraphState> Graph(const IGraphBuilder* graph)
{
    return Machine::Current().Graph(graph);
}

std::vector<std::string> Log()
{
    return Machine::Current().Log();
}

void ClearLog()
{
    Machine::Current().ClearLog();
}

size_t CountLog(std::string_view prefix)
{
    return Machine::Current().CountLog(prefix);
}

void FailNext(std::string_view function, int times)
{
    Machine::Current().FailNext(function, times);
}

void SetMixHook(MixHook* hook)
{
    Machine::Current().SetMixHook(hook);
}

void Reset()
{
    Machine::Current().Reset();
}

} // namespace dshow_standin
