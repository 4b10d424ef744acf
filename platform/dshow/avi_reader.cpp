#include "avi_reader.h"

#include <cstring>

namespace dshow_standin {

namespace {

constexpr uint32_t Tag(char a, char b, char c, char d)
{
    return mmioFOURCC(a, b, c, d);
}

uint32_t Le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

struct Chunk {
    uint32_t id = 0;
    uint32_t type = 0; // of RIFF and LIST chunks
    size_t data = 0;   // offset of the body (after the type for lists)
    size_t size = 0;   // bytes of the body (without the type for lists)
};

// The chunks between begin and end, each wholly inside; nullopt when one
// overruns.
std::optional<std::vector<Chunk>> Chunks(std::span<const uint8_t> f, size_t begin, size_t end)
{
    std::vector<Chunk> out;
    size_t pos = begin;
    while (pos < end) {
        if (end - pos < 8)
            return std::nullopt;
        Chunk c;
        c.id = Le32(&f[pos]);
        const uint32_t size = Le32(&f[pos + 4]);
        if (size > end - pos - 8)
            return std::nullopt;
        c.data = pos + 8;
        c.size = size;
        if (c.id == Tag('L', 'I', 'S', 'T')) {
            if (size < 4)
                return std::nullopt;
            c.type = Le32(&f[c.data]);
            c.data += 4;
            c.size -= 4;
        }
        out.push_back(c);
        pos += 8 + size;
        if (size & 1) {
            if (pos >= end)
                break; // the pad byte of the last chunk may be missing
            ++pos;
        }
    }
    return out;
}

struct StreamInfo {
    uint32_t kind = 0; // 'vids' or 'auds'
    const uint8_t* format = nullptr;
    size_t formatSize = 0;
};

} // namespace

std::optional<AviFilm> ParseAvi(std::span<const uint8_t> f)
{
    if (f.size() < 12 || Le32(&f[0]) != Tag('R', 'I', 'F', 'F') || Le32(&f[8]) != Tag('A', 'V', 'I', ' '))
        return std::nullopt;
    const uint32_t riffSize = Le32(&f[4]);
    if (riffSize < 4 || riffSize > f.size() - 8)
        return std::nullopt;
    auto top = Chunks(f, 12, 8 + size_t{riffSize});
    if (!top)
        return std::nullopt;

    const Chunk* hdrl = nullptr;
    const Chunk* movi = nullptr;
    for (const Chunk& c : *top) {
        if (c.id == Tag('L', 'I', 'S', 'T') && c.type == Tag('h', 'd', 'r', 'l') && !hdrl)
            hdrl = &c;
        else if (c.id == Tag('L', 'I', 'S', 'T') && c.type == Tag('m', 'o', 'v', 'i') && !movi)
            movi = &c;
    }
    if (!hdrl || !movi)
        return std::nullopt;

    auto head = Chunks(f, hdrl->data, hdrl->data + hdrl->size);
    if (!head || head->empty() || (*head)[0].id != Tag('a', 'v', 'i', 'h') || (*head)[0].size < 56)
        return std::nullopt;
    const uint8_t* avih = &f[(*head)[0].data];
    AviFilm film;
    film.usPerFrame = Le32(avih);
    const uint32_t totalFrames = Le32(avih + 16);
    const uint32_t streamCount = Le32(avih + 24);
    const uint32_t width = Le32(avih + 32);
    const uint32_t height = Le32(avih + 36);

    std::vector<StreamInfo> streams;
    for (size_t i = 1; i < head->size(); ++i) {
        const Chunk& c = (*head)[i];
        if (c.id != Tag('L', 'I', 'S', 'T') || c.type != Tag('s', 't', 'r', 'l'))
            continue;
        auto parts = Chunks(f, c.data, c.data + c.size);
        if (!parts || parts->size() < 2 || (*parts)[0].id != Tag('s', 't', 'r', 'h') ||
            (*parts)[0].size < 48 || (*parts)[1].id != Tag('s', 't', 'r', 'f'))
            return std::nullopt;
        StreamInfo s;
        s.kind = Le32(&f[(*parts)[0].data]);
        s.format = &f[(*parts)[1].data];
        s.formatSize = (*parts)[1].size;
        streams.push_back(s);
    }
    if (streams.size() != streamCount || streams.empty() || streams.size() > 2)
        return std::nullopt;

    int audioIndex = -1;
    for (size_t i = 0; i < streams.size(); ++i) {
        const StreamInfo& s = streams[i];
        if (s.kind == Tag('v', 'i', 'd', 's')) {
            if (i != 0 || s.formatSize < 40)
                return std::nullopt; // the video is stream 0
            const uint8_t* bi = s.format;
            const auto biWidth = static_cast<int32_t>(Le32(bi + 4));
            const auto biHeight = static_cast<int32_t>(Le32(bi + 8));
            const uint16_t planes = Le16(bi + 12);
            film.bits = Le16(bi + 14);
            const uint32_t compression = Le32(bi + 16);
            if (compression != 0 || planes != 1 || (film.bits != 24 && film.bits != 32) || biWidth <= 0 ||
                biHeight == 0 || biHeight == INT32_MIN)
                return std::nullopt;
            film.width = static_cast<uint32_t>(biWidth);
            film.height = static_cast<uint32_t>(biHeight < 0 ? -biHeight : biHeight);
            film.bottomUp = biHeight > 0;
        } else if (s.kind == Tag('a', 'u', 'd', 's')) {
            if (i != 1 || s.formatSize < 16)
                return std::nullopt;
            std::memcpy(static_cast<void*>(&film.audioFormat), s.format, 16);
            film.audioFormat.cbSize = 0;
            const WAVEFORMATEX& a = film.audioFormat;
            if (a.wFormatTag != WAVE_FORMAT_PCM || a.nChannels < 1 || a.nChannels > 2 ||
                (a.wBitsPerSample != 8 && a.wBitsPerSample != 16) ||
                a.nBlockAlign != a.nChannels * a.wBitsPerSample / 8 || a.nSamplesPerSec == 0)
                return std::nullopt;
            film.hasAudio = true;
            audioIndex = 1;
        } else {
            return std::nullopt;
        }
    }
    if (film.bits == 0 || film.width != width || film.height != height || film.width > kAviMaxSide ||
        film.height > kAviMaxSide || film.usPerFrame == 0)
        return std::nullopt;

    // The movie data, flat or grouped in "rec " lists.
    const size_t frameSize = film.Stride() * film.height;
    auto body = Chunks(f, movi->data, movi->data + movi->size);
    if (!body)
        return std::nullopt;
    std::vector<Chunk> items;
    for (const Chunk& c : *body) {
        if (c.id == Tag('L', 'I', 'S', 'T') && c.type == Tag('r', 'e', 'c', ' ')) {
            auto inner = Chunks(f, c.data, c.data + c.size);
            if (!inner)
                return std::nullopt;
            items.insert(items.end(), inner->begin(), inner->end());
        } else {
            items.push_back(c);
        }
    }
    for (const Chunk& c : items) {
        const uint32_t kind = c.id >> 16; // the two letters after the stream number
        const uint32_t number = c.id & 0xFFFF;
        if (number == ('0' | ('0' << 8)) && (kind == ('d' | ('b' << 8)) || kind == ('d' | ('c' << 8)))) {
            if (c.size != frameSize && !(c.size == 0 && !film.frames.empty()))
                return std::nullopt;
            film.frames.push_back({c.data, c.size});
        } else if (audioIndex == 1 && number == ('0' | ('1' << 8)) && kind == ('w' | ('b' << 8))) {
            if (c.size % film.audioFormat.nBlockAlign != 0)
                return std::nullopt;
            film.audioBytes += c.size;
        }
    }
    if (film.frames.empty() || film.frames.size() != totalFrames)
        return std::nullopt;
    return film;
}

void DecodeAviFrame(std::span<const uint8_t> file, const AviFilm& film, size_t index, uint8_t* out,
                    size_t pitch)
{
    if (film.frames.empty())
        return;
    if (index >= film.frames.size())
        index = film.frames.size() - 1;
    while (index > 0 && film.frames[index].size == 0)
        --index;
    const uint8_t* src = file.data() + film.frames[index].offset;
    const size_t stride = film.Stride();
    const size_t step = film.bits / 8;
    for (uint32_t y = 0; y < film.height; ++y) {
        const uint8_t* row = src + stride * (film.bottomUp ? film.height - 1 - y : y);
        uint8_t* dst = out + pitch * y;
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
