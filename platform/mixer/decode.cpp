// Decoding and writing sound files through libsndfile's virtual I/O.
#include "mixer.h"

#include "crt_files.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace mixer {
namespace {

// A file in memory as libsndfile's virtual I/O sees it. Writing appends or
// overwrites in place (libsndfile seeks back to finish headers).
struct MemFile {
    // Read when out is null. Once out is set, reads and Size use the written bytes instead.
    std::span<const uint8_t> in;
    std::vector<uint8_t>* out = nullptr;
    sf_count_t pos = 0;

    sf_count_t Size() const
    {
        return out != nullptr ? static_cast<sf_count_t>(out->size()) : static_cast<sf_count_t>(in.size());
    }
};

sf_count_t MemLength(void* user)
{
    return static_cast<MemFile*>(user)->Size();
}

// Seeking past the end is allowed and only a negative position is refused. A read there returns 0,
// and a write there zero-fills the gap through resize.
sf_count_t MemSeek(sf_count_t offset, int whence, void* user)
{
    auto* f = static_cast<MemFile*>(user);
    sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->Size() : 0;
    const sf_count_t to = base + offset;
    if (to < 0)
        return -1;
    f->pos = to;
    return to;
}

sf_count_t MemRead(void* dst, sf_count_t n, void* user)
{
    auto* f = static_cast<MemFile*>(user);
    const sf_count_t size = f->Size();
    if (f->pos >= size || n <= 0)
        return 0;
    // The read is clamped to the bytes left: with size 100, pos 90 and n 32, 10 bytes are read.
    const sf_count_t got = std::min(n, size - f->pos);
    const uint8_t* src = f->out != nullptr ? f->out->data() : f->in.data();
    std::memcpy(dst, src + f->pos, static_cast<size_t>(got));
    f->pos += got;
    return got;
}

sf_count_t MemWrite(const void* src, sf_count_t n, void* user)
{
    auto* f = static_cast<MemFile*>(user);
    if (f->out == nullptr || n < 0)
        return 0;
    // The vector grows to pos + n when needed. Otherwise the bytes are overwritten in place, as
    // when libsndfile seeks back to rewrite a header.
    const auto end = static_cast<size_t>(f->pos + n);
    if (f->out->size() < end)
        f->out->resize(end);
    std::memcpy(f->out->data() + f->pos, src, static_cast<size_t>(n));
    f->pos += n;
    return n;
}

sf_count_t MemTell(void* user)
{
    return static_cast<MemFile*>(user)->pos;
}

// One table serves both reading and writing; MemFile::out decides which one a file is.
SF_VIRTUAL_IO MemIo()
{
    return SF_VIRTUAL_IO{MemLength, MemSeek, MemRead, MemWrite, MemTell};
}

// Always returns false, so a caller can write "return Refuse(...)". why may be null.
bool Refuse(std::string* why, const std::string& text)
{
    if (why != nullptr)
        *why = text;
    return false;
}

bool CheckInfo(const SF_INFO& info, std::string* why)
{
    if (info.channels < 1 || info.channels > kMaxChannels)
        return Refuse(why, std::to_string(info.channels) + " channels (1 to " + std::to_string(kMaxChannels) +
                               " are read)");
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate)
        return Refuse(why, std::to_string(info.samplerate) + " Hz (" + std::to_string(kMinRate) + " to " +
                               std::to_string(kMaxRate) + " Hz are read)");
    if (info.frames <= 0)
        return Refuse(why, "no audio frames");
    return true;
}

// What libsndfile noted of a WAV file's data chunk: a declared size past
// the file ("data : 4000 (should be 400)") or a size that is no whole number
// of frames, which it reads cut short without failing.
bool CheckDataChunk(SNDFILE* sf, const SF_INFO& info, std::string* why)
{
    if ((info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV)
        return true;
    // Only the first 8192 bytes of libsndfile's log are searched.
    std::string log(8192, '\0');
    sf_command(sf, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size()));
    // The leading newline makes the match start a line, so "data : " found inside another line is
    // not taken.
    const size_t at = log.find("\ndata : ");
    if (at == std::string::npos)
        return true;
    const std::string line = log.substr(at + 1, log.find('\n', at + 1) - at - 1);
    if (line.find("should be") != std::string::npos)
        return Refuse(why, "its data chunk declares more audio than the file holds (" + line + ")");
    static constexpr struct {
        int subtype, bytes;
    } kWidths[] = {{SF_FORMAT_PCM_U8, 1}, {SF_FORMAT_PCM_S8, 1}, {SF_FORMAT_PCM_16, 2}, {SF_FORMAT_PCM_24, 3},
                   {SF_FORMAT_PCM_32, 4}, {SF_FORMAT_FLOAT, 4},  {SF_FORMAT_DOUBLE, 8}};
    // The +7 skips "data : ", so atoll reads the declared byte count: "data : 4000" gives 4000.
    const long long declared = std::atoll(line.c_str() + 7);
    // The declared size must be a whole number of frames. For 16-bit stereo, frames are 4 bytes,
    // so a declared 4002 leaves 2 and is refused.
    for (const auto& w : kWidths)
        if ((info.format & SF_FORMAT_SUBMASK) == w.subtype && declared % (w.bytes * info.channels) != 0)
            return Refuse(why, "its last frame is truncated (" + std::to_string(declared) + " bytes of " +
                                   std::to_string(w.bytes * info.channels) + "-byte frames)");
    return true;
}

// Reads every frame the header declares; a file that stops short is refused.
// Ten minutes of 44,100 Hz: more than any of the game's sounds.
constexpr sf_count_t kReserveFrames = sf_count_t{10} * 60 * 44100;
std::optional<Pcm> ReadAll(SNDFILE* sf, const SF_INFO& info, std::string* why)
{
    if (!CheckInfo(info, why) || !CheckDataChunk(sf, info, why))
        return std::nullopt;
    // Room for the declared length, up to kReserveFrames: a header is not
    // trusted with the allocation, and a longer sound grows as it is read.
    Pcm pcm{info.channels, info.samplerate, {}};
    // A header claiming a billion stereo frames reserves only 26,460,000 frames, that is
    // 52,920,000 floats.
    pcm.samples.reserve(static_cast<size_t>(std::clamp<sf_count_t>(info.frames, 0, kReserveFrames)) *
                        static_cast<size_t>(info.channels));
    constexpr sf_count_t kPiece = 16384;
    std::vector<float> piece(static_cast<size_t>(kPiece * info.channels));
    sf_count_t total = 0;
    // got counts frames, so got * channels samples are appended from each piece.
    for (sf_count_t got; (got = sf_readf_float(sf, piece.data(), kPiece)) > 0;) {
        pcm.samples.insert(pcm.samples.end(), piece.begin(), piece.begin() + got * info.channels);
        total += got;
    }
    // A file holding more frames than declared is accepted; only fewer is refused.
    if (total < info.frames) {
        Refuse(why, "the audio stops after " + std::to_string(total) + " of the " +
                        std::to_string(info.frames) + " frames its header declares");
        return std::nullopt;
    }
    return pcm;
}

std::optional<Pcm> DecodeVirtual(std::span<const uint8_t> bytes, SF_INFO info, std::string* why)
{
    MemFile f{bytes, nullptr, 0};
    SF_VIRTUAL_IO io = MemIo();
    // For DecodeMemory, info is zeroed so libsndfile detects the format. For DecodeRaw it carries
    // the raw format, channels and rate, which libsndfile needs to open raw data.
    SNDFILE* sf = sf_open_virtual(&io, SFM_READ, &info, &f);
    if (sf == nullptr) {
        // libsndfile's words for a header with no rate (or no channels).
        const std::string error = sf_strerror(nullptr);
        Refuse(why, error.find("SF_INFO struct incomplete") != std::string::npos
                        ? "its header gives no sample rate or no channels"
                        : error);
        return std::nullopt;
    }
    auto pcm = ReadAll(sf, info, why);
    sf_close(sf);
    return pcm;
}

// Any kind not listed falls to 16-bit WAV.
int FormatOf(FileKind kind)
{
    switch (kind) {
    case FileKind::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case FileKind::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case FileKind::Wav16:
    default:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    }
}

bool WriteAll(SNDFILE* sf, const Pcm& pcm, std::string* why)
{
    // With clipping on, floats past ±1.0 clip instead of wrapping when converted to integers.
    sf_command(sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto frames = static_cast<sf_count_t>(pcm.Frames());
    const bool ok = sf_writef_float(sf, pcm.samples.data(), frames) == frames;
    // The handle is closed even after a failed write. Closing finishes the header through the seek
    // and write callbacks, so its result counts too.
    const int closed = sf_close(sf);
    return ok && closed == 0 ? true : Refuse(why, "the audio could not be written");
}

} // namespace

std::optional<Pcm> DecodeMemory(std::span<const uint8_t> bytes, std::string* why)
{
    return DecodeVirtual(bytes, SF_INFO{}, why);
}

std::optional<Pcm> DecodeFile(const std::string& path, std::string* why)
{
    // stat runs first so that a folder or a device gets its own message rather than libsndfile's.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        Refuse(why, "no such file");
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        Refuse(why, S_ISDIR(st.st_mode) ? "a folder, not a file" : "not a regular file");
        return std::nullopt;
    }
    SF_INFO info{};
    SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
    if (sf == nullptr) {
        Refuse(why, sf_strerror(nullptr));
        return std::nullopt;
    }
    auto pcm = ReadAll(sf, info, why);
    sf_close(sf);
    return pcm;
}

std::optional<Pcm> DecodeRaw(std::span<const uint8_t> bytes, const RawLayout& layout, std::string* why)
{
    // Both tables are indexed by the encoding in the same order: index 1 is PCM_16 with 2 bytes.
    static constexpr int kSubtype[] = {SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                                       SF_FORMAT_FLOAT};
    static constexpr size_t kBytes[] = {1, 2, 3, 4, 4};
    const auto e = static_cast<size_t>(layout.encoding);
    if (layout.channels < 1 || layout.channels > kMaxChannels) {
        Refuse(why, std::to_string(layout.channels) + " channels");
        return std::nullopt;
    }
    const size_t frame = kBytes[e] * static_cast<size_t>(layout.channels);
    SF_INFO info{};
    info.channels = layout.channels;
    info.samplerate = layout.rate;
    info.format = SF_FORMAT_RAW | kSubtype[e] | SF_ENDIAN_LITTLE;
    // A trailing partial frame is trimmed: with 3 channels of 16-bit samples, 1000 bytes become
    // 996. The rate is not checked here; CheckInfo in ReadAll refuses it once the data opens.
    return DecodeVirtual(bytes.first(bytes.size() / frame * frame), info, why);
}

bool WriteFile(const std::string& path, const Pcm& pcm, FileKind kind, std::string* why)
{
    // The whole file is encoded in memory before anything is written to path.
    const auto bytes = EncodeMemory(pcm, kind, why);
    if (!bytes)
        return false;
    return WriteWholeFile(path, bytes->data(), bytes->size(), why);
}

std::optional<std::vector<uint8_t>> EncodeMemory(const Pcm& pcm, FileKind kind, std::string* why)
{
    std::vector<uint8_t> out;
    // Setting out puts the MemFile in write mode.
    MemFile f{{}, &out, 0};
    SF_VIRTUAL_IO io = MemIo();
    SF_INFO info{};
    info.channels = pcm.channels;
    info.samplerate = pcm.rate;
    info.format = FormatOf(kind);
    SNDFILE* sf = sf_open_virtual(&io, SFM_WRITE, &info, &f);
    if (sf == nullptr) {
        Refuse(why, sf_strerror(nullptr));
        return std::nullopt;
    }
    // WriteAll closes the handle on success and on failure alike.
    if (!WriteAll(sf, pcm, why))
        return std::nullopt;
    return out;
}

// --- streamed decoding ---------------------------------------------------------

struct Decoder::Impl {
    // The Impl's address is libsndfile's user pointer. It lives on the heap behind impl_, so it
    // does not move while the handle is open.
    FileProcs procs;
    // The position libsndfile believes it is at; it is updated only by successful seeks and reads.
    int64_t pos = 0;
    SF_INFO info{};
    SNDFILE* sf = nullptr;
};

namespace {

sf_count_t ProcLength(void* user)
{
    return static_cast<Decoder::Impl*>(user)->procs.length();
}

sf_count_t ProcSeek(sf_count_t offset, int whence, void* user)
{
    auto* d = static_cast<Decoder::Impl*>(user);
    const sf_count_t base = whence == SEEK_CUR ? d->pos : whence == SEEK_END ? d->procs.length() : 0;
    const sf_count_t to = base + offset;
    // A position the procs' seek refuses leaves pos unchanged.
    if (to < 0 || !d->procs.seek(to))
        return -1;
    d->pos = to;
    return to;
}

sf_count_t ProcRead(void* dst, sf_count_t n, void* user)
{
    auto* d = static_cast<Decoder::Impl*>(user);
    const int64_t got = d->procs.read(dst, n);
    // A failed or empty read is reported to libsndfile as end of file.
    if (got <= 0)
        return 0;
    d->pos += got;
    return got;
}

sf_count_t ProcWrite(const void*, sf_count_t, void*)
{
    // Every write is refused, so a Decoder can only read.
    return 0;
}

sf_count_t ProcTell(void* user)
{
    return static_cast<Decoder::Impl*>(user)->pos;
}

} // namespace

Decoder::Decoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Decoder::~Decoder()
{
    if (impl_ && impl_->sf != nullptr)
        sf_close(impl_->sf);
}

std::unique_ptr<Decoder> Decoder::Open(FileProcs procs, std::string* why)
{
    // All three procedures are required before libsndfile is opened.
    if (!procs.length || !procs.read || !procs.seek) {
        Refuse(why, "no file procedures");
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->procs = std::move(procs);
    SF_VIRTUAL_IO io{ProcLength, ProcSeek, ProcRead, ProcWrite, ProcTell};
    impl->sf = sf_open_virtual(&io, SFM_READ, &impl->info, impl.get());
    if (impl->sf == nullptr) {
        Refuse(why, sf_strerror(nullptr));
        return nullptr;
    }
    // Only the format is checked here. Unlike ReadAll, the data chunk and the frame count are not
    // checked when streaming.
    if (!CheckInfo(impl->info, why)) {
        sf_close(impl->sf);
        return nullptr;
    }
    return std::unique_ptr<Decoder>(new Decoder(std::move(impl)));
}

int Decoder::Channels() const
{
    return impl_->info.channels;
}

int Decoder::Rate() const
{
    return impl_->info.samplerate;
}

int64_t Decoder::Frames() const
{
    return impl_->info.frames;
}

size_t Decoder::Read(float* dst, size_t frames)
{
    const sf_count_t got = sf_readf_float(impl_->sf, dst, static_cast<sf_count_t>(frames));
    // Frames read, with 0 at the end or on error.
    return got > 0 ? static_cast<size_t>(got) : 0;
}

bool Decoder::Rewind()
{
    return sf_seek(impl_->sf, 0, SEEK_SET) == 0;
}

// --- the mix's WAV file ----------------------------------------------------------

struct WavWriter::Impl {
    explicit Impl(ReplacementFile f) : file(std::move(f)) {}
    ReplacementFile file;
    SNDFILE* sf = nullptr;
    int channels = 0;
    uint64_t frames = 0;
    bool failed = false;
    // Conversion buffer, reused by every Write call.
    std::vector<int16_t> shorts;
};

WavWriter::WavWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WavWriter::~WavWriter()
{
    if (impl_->sf != nullptr)
        sf_close(impl_->sf);
}

std::unique_ptr<WavWriter> WavWriter::Open(const std::string& path, int channels, int rate, std::string* why)
{
    auto file = ReplacementFile::Create(path, ReplacementFile::Target::FollowLinks);
    if (!file) {
        Refuse(why, WhyNotWritten(errno));
        return nullptr;
    }
    auto impl = std::make_unique<Impl>(std::move(*file));
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor open when libsndfile closes, so the ReplacementFile stays its
    // owner.
    impl->sf = sf_open_fd(impl->file.Descriptor(), SFM_WRITE, &info, SF_FALSE);
    if (impl->sf == nullptr) {
        Refuse(why, sf_strerror(nullptr));
        return nullptr;
    }
    impl->channels = channels;
    return std::unique_ptr<WavWriter>(new WavWriter(std::move(impl)));
}

bool WavWriter::Write(std::span<const float> interleaved)
{
    Impl& w = *impl_;
    if (w.failed || w.sf == nullptr)
        return false;
    // Full scale is 32,768, what goes past it clipped and the rest rounded to
    // the nearest (half to even), as libsndfile converts; done here in a loop
    // the compiler makes vector code of.
    w.shorts.resize(interleaved.size());
    // Adding and then subtracting this constant rounds to the nearest integer with ties to even.
    // 2.5 + 12582912 is 12582914.5, which is stored as 12582914, so the result is 2; -0.5 gives 0.
    constexpr float kRound = 12582912.0f; // 1.5 x 2^23: adding it leaves no fraction
    for (size_t i = 0; i < interleaved.size(); ++i) {
        // The clamp comes first, so 1.0 becomes 32767, not 32768.
        const float s = std::clamp(interleaved[i] * 32768.0f, -32768.0f, 32767.0f);
        w.shorts[i] = static_cast<int16_t>((s + kRound) - kRound);
    }
    // A trailing partial frame is converted but not written.
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(w.channels));
    // failed is sticky: once set, every later Write returns false at once.
    w.failed = sf_writef_short(w.sf, w.shorts.data(), frames) != frames;
    if (!w.failed)
        w.frames += static_cast<uint64_t>(frames);
    return !w.failed;
}

uint64_t WavWriter::FramesWritten() const
{
    return impl_->frames;
}

bool WavWriter::Close(std::string* why)
{
    Impl& w = *impl_;
    if (w.sf == nullptr)
        return Refuse(why, "already closed");
    // sf_error is read before closing, because sf_close releases the handle.
    const int error = sf_error(w.sf);
    const int closed = sf_close(w.sf);
    // Clearing sf makes a second Close refused, and keeps the destructor from closing again.
    w.sf = nullptr;
    if (w.failed || error != SF_ERR_NO_ERROR || closed != 0)
        return Refuse(why, "the audio could not be written");
    // The file is committed only after libsndfile closed with no error and every Write succeeded.
    if (!w.file.Commit(false))
        return Refuse(why, WhyNotWritten(errno));
    return true;
}

} // namespace mixer
