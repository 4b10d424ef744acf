/*
 * Parses a RIFF AVI held in a byte span into an AviFilm, and decodes one of its frames into 32-bit
 * pixels. ParseAvi finds the header and movie lists, then reads the main header, the stream lists
 * (ReadStreams), their formats (ReadFormats) and the movie chunks (ReadMovie) in that order, and
 * any check that fails refuses the whole file. The film keeps only offsets and sizes into the
 * span. DecodeAviFrame must therefore be given the same bytes that ParseAvi read.
 */
#include "avi_reader.h"

#include "riff.h"

#include <cstring>

namespace dshow_standin {

namespace {

using riff::Chunk;
using riff::Le16;
using riff::Le32;
using riff::Tag;

using riff::Chunks;

// `format` points into the parsed span, so a StreamInfo is only valid while those bytes live.
struct StreamInfo {
    uint32_t kind = 0; // 'vids' or 'auds'
    const uint8_t* format = nullptr;
    size_t formatSize = 0;
};

// The first list of the given type among the chunks, or null.
const Chunk* FindList(const std::vector<Chunk>& chunks, uint32_t type)
{
    for (const Chunk& c : chunks)
        if (c.id == riff::kList && c.type == type)
            return &c;
    return nullptr;
}

// The "strl" lists of the header list, each a "strh" then a "strf" chunk.
std::optional<std::vector<StreamInfo>> ReadStreams(std::span<const uint8_t> f, const std::vector<Chunk>& head)
{
    std::vector<StreamInfo> streams;
    // Index 0 is skipped because ParseAvi has already checked that it is the "avih" chunk.
    for (size_t i = 1; i < head.size(); ++i) {
        const Chunk& c = head[i];
        if (c.id != riff::kList || c.type != Tag('s', 't', 'r', 'l'))
            continue;
        auto parts = Chunks(f, c.data, c.data + c.size);
        // Any stream list without a "strh" and then a "strf" chunk refuses the whole file. Only
        // the first four bytes of "strh" are read here, but at least 48 must be present.
        if (!parts || parts->size() < 2 || (*parts)[0].id != Tag('s', 't', 'r', 'h') ||
            (*parts)[0].size < 48 || (*parts)[1].id != Tag('s', 't', 'r', 'f'))
            return std::nullopt;
        StreamInfo s;
        s.kind = Le32(&f[(*parts)[0].data]);
        s.format = &f[(*parts)[1].data];
        s.formatSize = (*parts)[1].size;
        streams.push_back(s);
    }
    return streams;
}

// The bitmap header of the video stream: uncompressed, one plane, 24 or 32 bits.
bool ReadVideoFormat(const StreamInfo& s, AviFilm& film)
{
    // Fields are read up to offset 20, but the whole 40-byte bitmap header must be present.
    if (s.formatSize < 40)
        return false;
    const uint8_t* bi = s.format;
    const auto biWidth = static_cast<int32_t>(Le32(bi + 4));
    const auto biHeight = static_cast<int32_t>(Le32(bi + 8));
    const uint16_t planes = Le16(bi + 12);
    film.bits = Le16(bi + 14);
    const uint32_t compression = Le32(bi + 16);
    // A negative height marks top-down rows. INT32_MIN is refused because negating it would
    // overflow.
    if (compression != 0 || planes != 1 || (film.bits != 24 && film.bits != 32) || biWidth <= 0 ||
        biHeight == 0 || biHeight == INT32_MIN)
        return false;
    film.width = static_cast<uint32_t>(biWidth);
    // For example, a biHeight of -480 gives a height of 480 with bottomUp false.
    film.height = static_cast<uint32_t>(biHeight < 0 ? -biHeight : biHeight);
    film.bottomUp = biHeight > 0;
    return true;
}

// The wave format of the audio stream: PCM, mono or stereo, 8 or 16 bits.
bool ReadAudioFormat(const StreamInfo& s, AviFilm& film)
{
    if (s.formatSize < 16)
        return false;
    // Only the 16 bytes of PCM fields are copied, and cbSize, which they do not include, is
    // zeroed.
    std::memcpy(static_cast<void*>(&film.audioFormat), s.format, 16);
    film.audioFormat.cbSize = 0;
    const WAVEFORMATEX& a = film.audioFormat;
    // The block size must match the channels and bits: stereo at 16 bits needs an nBlockAlign of
    // 4.
    if (a.wFormatTag != WAVE_FORMAT_PCM || a.nChannels < 1 || a.nChannels > 2 ||
        (a.wBitsPerSample != 8 && a.wBitsPerSample != 16) ||
        a.nBlockAlign != a.nChannels * a.wBitsPerSample / 8 || a.nSamplesPerSec == 0)
        return false;
    film.hasAudio = true;
    return true;
}

// The video is stream 0 and the audio, if any, stream 1.
bool ReadFormats(const std::vector<StreamInfo>& streams, AviFilm& film)
{
    // Position decides the role: "vids" is accepted only at index 0 and "auds" only at index 1. A
    // lone audio stream, a second video stream or any other kind fails.
    for (size_t i = 0; i < streams.size(); ++i) {
        const StreamInfo& s = streams[i];
        if (s.kind == Tag('v', 'i', 'd', 's')) {
            if (i != 0 || !ReadVideoFormat(s, film))
                return false;
        } else if (s.kind == Tag('a', 'u', 'd', 's')) {
            if (i != 1 || !ReadAudioFormat(s, film))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

// The frames and audio of the movie list, flat or grouped in "rec " lists.
bool ReadMovie(std::span<const uint8_t> f, const Chunk& movi, AviFilm& film)
{
    // Each video chunk must be exactly one padded frame. At width 3 and 24 bits a row is 9 bytes,
    // the stride rounds up to 12, and a height of 2 gives 24 bytes.
    const size_t frameSize = film.Stride() * film.height;
    auto body = Chunks(f, movi.data, movi.data + movi.size);
    if (!body)
        return false;
    std::vector<Chunk> items;
    for (const Chunk& c : *body) {
        // "rec " lists are opened one level only, and their chunks join the flat ones in file
        // order.
        if (c.id == riff::kList && c.type == Tag('r', 'e', 'c', ' ')) {
            auto inner = Chunks(f, c.data, c.data + c.size);
            if (!inner)
                return false;
            items.insert(items.end(), inner->begin(), inner->end());
        } else {
            items.push_back(c);
        }
    }
    for (const Chunk& c : items) {
        // Tags are little-endian, so the low two bytes hold the stream digits and the high two the
        // type letters. "00db" and "00dc" are video frames and "01wb" is audio; any other chunk is
        // skipped.
        const uint32_t kind = c.id >> 16; // the two letters after the stream number
        const uint32_t number = c.id & 0xFFFF;
        if (number == ('0' | ('0' << 8)) && (kind == ('d' | ('b' << 8)) || kind == ('d' | ('c' << 8)))) {
            // A 0-byte chunk is accepted only after the first frame, as a dropped frame, so frame
            // 0 always has data.
            if (c.size != frameSize && !(c.size == 0 && !film.frames.empty()))
                return false;
            film.frames.push_back({c.data, c.size});
        } else if (film.hasAudio && number == ('0' | ('1' << 8)) && kind == ('w' | ('b' << 8))) {
            // Audio chunks must hold whole blocks. They are ignored when no audio format was read.
            if (c.size % film.audioFormat.nBlockAlign != 0)
                return false;
            film.audioBytes += c.size;
            film.audio.push_back({c.data, c.size});
        }
    }
    return true;
}

} // namespace

std::optional<AviFilm> ParseAvi(std::span<const uint8_t> f)
{
    auto top = riff::Form(f, Tag('A', 'V', 'I', ' '));
    if (!top)
        return std::nullopt;
    const Chunk* hdrl = FindList(*top, Tag('h', 'd', 'r', 'l'));
    const Chunk* movi = FindList(*top, Tag('m', 'o', 'v', 'i'));
    if (!hdrl || !movi)
        return std::nullopt;

    auto head = Chunks(f, hdrl->data, hdrl->data + hdrl->size);
    // The main header must be at least 56 bytes, since fields are read at offsets up to 36 plus 4.
    if (!head || head->empty() || (*head)[0].id != Tag('a', 'v', 'i', 'h') || (*head)[0].size < 56)
        return std::nullopt;
    const uint8_t* avih = &f[(*head)[0].data];
    AviFilm film;
    film.usPerFrame = Le32(avih);
    const uint32_t totalFrames = Le32(avih + 16);
    const uint32_t streamCount = Le32(avih + 24);
    const uint32_t width = Le32(avih + 32);
    const uint32_t height = Le32(avih + 36);

    auto streams = ReadStreams(f, *head);
    // The stream count in the main header must match the stream lists found, and only 1 or 2
    // streams are accepted.
    if (!streams || streams->size() != streamCount || streams->empty() || streams->size() > 2 ||
        !ReadFormats(*streams, film))
        return std::nullopt;
    // bits stays 0 unless a video format was read. The bitmap size must also equal the main
    // header's size and stay within kAviMaxSide.
    if (film.bits == 0 || film.width != width || film.height != height || film.width > kAviMaxSide ||
        film.height > kAviMaxSide || film.usPerFrame == 0)
        return std::nullopt;
    // The frame chunks found must match the main header's total frame count exactly.
    if (!ReadMovie(f, *movi, film) || film.frames.empty() || film.frames.size() != totalFrames)
        return std::nullopt;
    return film;
}

void DecodeAviFrame(std::span<const uint8_t> file, const AviFilm& film, size_t index, uint8_t* out,
                    size_t pitch)
{
    // With no frames, nothing is written to `out`.
    if (film.frames.empty())
        return;
    // An index past the end is clamped to the last frame. The walk back then skips dropped frames
    // and stops at frame 0, which always has data.
    if (index >= film.frames.size())
        index = film.frames.size() - 1;
    while (index > 0 && film.frames[index].size == 0)
        --index;
    const uint8_t* src = file.data() + film.frames[index].offset;
    const size_t stride = film.Stride();
    const size_t step = film.bits / 8;
    for (uint32_t y = 0; y < film.height; ++y) {
        // Bottom-up files are read from their last row first, so the output is always top-down.
        const uint8_t* row = src + stride * (film.bottomUp ? film.height - 1 - y : y);
        uint8_t* dst = out + pitch * y;
        // Both branches copy the first three bytes of each pixel in source order and set the
        // fourth to 0. They differ only in the source pixel step, 4 or 3 bytes.
        if (step == 4) {
            for (uint32_t x = 0; x < film.width; ++x) {
                dst[4 * x] = row[4 * x];
                dst[4 * x + 1] = row[4 * x + 1];
                dst[4 * x + 2] = row[4 * x + 2];
                dst[4 * x + 3] = 0;
            }
        } else {
            for (uint32_t x = 0; x < film.width; ++x) {
                dst[4 * x] = row[3 * x];
                dst[4 * x + 1] = row[3 * x + 1];
                dst[4 * x + 2] = row[3 * x + 2];
                dst[4 * x + 3] = 0;
            }
        }
    }
}

} // namespace dshow_standin
