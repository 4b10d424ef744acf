// The DirectShow stand-in: the AVI reader over good and damaged films, and
// filter graphs that render PCM WAV files only and run on the virtual clock.
#include "avi_reader.h"
#include "built_path.h"
#include "dshow_standin.h"
#include "gamedata.h"
#include "mixer.h"
#include "sound_length.h"
#include "wavgen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

using dshow_standin::ParseAvi;

namespace {

// Returns the offset of the first match of the four bytes of `tag` at or after `from`, or npos
// when none is found. The damage cases below use it to locate chunks in a generated film.
size_t Find(const std::vector<uint8_t>& bytes, const char* tag, size_t from = 0)
{
    auto it = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end(), tag, tag + 4);
    return it == bytes.end() ? std::string::npos : static_cast<size_t>(it - bytes.begin());
}

// Writes `v` at `at` in little-endian order, lowest byte first, which is how RIFF stores its sizes
// and header fields.
void Set32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

TEST(AviReader, ReadsTheGeneratedFilms)
{
    // The two formats are compared field by field against what the reader reports. One film has
    // sound and the other does not, so `hasAudio` is checked both ways.
    for (const auto& [format, audio] : {std::pair{gamedata::FilmFormat{5, 3, 24, 3, 40000, true}, true},
                                        {gamedata::FilmFormat{4, 4, 32, 2, 50000, false}, false}}) {
        const auto bytes = gamedata::MakeAvi(format);
        const auto film = ParseAvi(bytes);
        ASSERT_TRUE(film);
        EXPECT_EQ(film->width, format.width);
        EXPECT_EQ(film->height, format.height);
        EXPECT_EQ(film->bits, format.bits);
        EXPECT_EQ(film->frames.size(), format.frames);
        // `usPerFrame` is widened to 64 bits before the multiplication, so a long film's duration
        // cannot wrap in 32 bits.
        EXPECT_EQ(film->DurationUs(), uint64_t{format.usPerFrame} * format.frames);
        EXPECT_EQ(film->hasAudio, audio);
        for (uint32_t f = 0; f < format.frames; ++f) {
            // The frame is decoded to 4 bytes per pixel with a stride of `width * 4`, even for the
            // 24-bit film, so the expected pixel is compared as one 32-bit word.
            std::vector<uint8_t> out(format.width * format.height * 4);
            dshow_standin::DecodeAviFrame(bytes, *film, f, out.data(), format.width * 4);
            for (uint32_t y = 0; y < format.height; ++y)
                for (uint32_t x = 0; x < format.width; ++x) {
                    uint32_t v;
                    // The pixel is copied out with memcpy rather than read through a cast pointer,
                    // which keeps the read legal at any byte offset.
                    std::memcpy(&v, &out[(y * format.width + x) * 4], 4);
                    ASSERT_EQ(v, gamedata::FilmPixel(x, y, f)) << x << "," << y << " frame " << f;
                }
        }
    }
}

TEST(AviReader, FilmsThatDoNotFitAreRefusedWhole)
{
    const auto good = gamedata::MakeAvi({6, 4, 24, 3, 40000, true});
    ASSERT_TRUE(ParseAvi(good));
    // `avih` and `strf` are the starts of those chunks' data, past their 8-byte tag and size.
    // `frame` is the start of the first frame chunk, so `frame + 4` is its size field. `movi` is
    // the start of the enclosing LIST header, so `movi + 4` is that list's size.
    const size_t avih = Find(good, "avih") + 8;
    // Offsets 8, 14 and 16 into this data are the height, the bit count's low byte and the
    // compression field, in the order the bitmap headers are built in the other tests.
    const size_t strf = Find(good, "strf") + 8;
    const size_t frame = Find(good, "00db");
    const size_t movi = Find(good, "movi") - 8;
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const Case cases[] = {
        {"cut in a frame", [&](auto& b) { b.resize(frame + 20); }},
        {"RIFF size past the file", [&](auto& b) { Set32(b, 4, static_cast<uint32_t>(b.size())); }},
        {"more frames counted than stored", [&](auto& b) { Set32(b, avih + 16, 4); }},
        {"fewer frames counted than stored", [&](auto& b) { Set32(b, avih + 16, 2); }},
        {"frame of the wrong size", [&](auto& b) { Set32(b, frame + 4, 70); }},
        {"frame claiming past the list", [&](auto& b) { Set32(b, frame + 4, 0x7FFFFFF0); }},
        {"movi list claiming past the file", [&](auto& b) { Set32(b, movi + 4, 0x7FFFFFF0); }},
        {"header width unlike the frames", [&](auto& b) { Set32(b, avih + 32, 7); }},
        {"compressed frames", [&](auto& b) { Set32(b, strf + 16, 0x47504A4D); }},
        {"16-bit frames", [&](auto& b) { b[strf + 14] = 16; }},
        {"zero frame time", [&](auto& b) { Set32(b, avih, 0); }},
        {"stream count unlike the lists", [&](auto& b) { Set32(b, avih + 24, 3); }},
        {"RIFF type WAVE", [&](auto& b) { std::memcpy(&b[8], "WAVE", 4); }},
        {"huge height", [&](auto& b) { Set32(b, strf + 8, 0x80000000u); }},
    };
    // Each case damages a fresh copy of the good film, so exactly one field differs from a film
    // the reader takes.
    for (const Case& c : cases) {
        auto bytes = good;
        c.damage(bytes);
        EXPECT_FALSE(ParseAvi(bytes)) << c.label;
    }
    // An empty buffer is refused as well, rather than read past its end.
    EXPECT_FALSE(ParseAvi(std::vector<uint8_t>{}));
}

namespace {

class GraphTest : public ::testing::Test {
  protected:
    // Resetting the default machine first gives every test a clock at 0, an empty log and no
    // pending failures. The directory name includes the process id, so concurrent runs do not
    // share files.
    void SetUp() override
    {
        dshow_standin::Reset();
        dir_ = std::filesystem::temp_directory_path() / ("pd_dshow_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    // `graph_` holds only the last graph made by NewGraph. Tests that release their own graphs set
    // it back to null, so it is not released twice here.
    void TearDown() override
    {
        if (graph_)
            graph_->Release();
        std::filesystem::remove_all(dir_);
    }
    // Writes `bytes` to a file named `name` in the test directory. It returns the path as a
    // u16string, with each byte of the narrow path becoming one char16_t.
    std::u16string Put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const auto path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return {path.begin(), path.end()};
    }
    // The new graph is stored in `graph_`, overwriting any earlier one. A loop that calls this
    // repeatedly must release each graph and clear `graph_` itself.
    IGraphBuilder* NewGraph()
    {
        EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph_)),
                  S_OK);
        return graph_;
    }

    std::filesystem::path dir_;
    IGraphBuilder* graph_ = nullptr;
};

} // namespace

// A reset returns the machine to its start: the clock at 0, no log, no
// failures asked.
TEST_F(GraphTest, AResetClearsTheClockTheLogAndTheFailures)
{
    // Making a graph writes to the log, which is why the log is not empty before the reset.
    NewGraph();
    dshow_standin::Advance(100);
    dshow_standin::FailNext("CoCreateInstance");
    ASSERT_FALSE(dshow_standin::Log().empty());
    dshow_standin::Reset();
    EXPECT_EQ(dshow_standin::Now(), 0u);
    EXPECT_TRUE(dshow_standin::Log().empty());
    // This creation succeeds even though a CoCreateInstance failure was requested just before.
    // That shows the reset also dropped the pending failure.
    IGraphBuilder* second = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&second)),
              S_OK);
    if (second)
        second->Release();
}

TEST_F(GraphTest, RendersWhatTheDecoderReads)
{
    const wavgen::Format pcm{8000, 1, 16, wavgen::Encoding::Pcm};
    const wavgen::Format f32{8000, 1, 32, wavgen::Encoding::Float};
    // A 16-bit PCM tone and a 32-bit float tone are both rendered. A film, an empty file and a
    // missing path are each refused, with a result that tells the cases apart.
    const std::pair<std::u16string, HRESULT> cases[] = {
        {Put("tone.wav", wavgen::Tone(pcm, 440, 500)), S_OK},
        {Put("float.wav", wavgen::Tone(f32, 440, 500)), S_OK},
        {Put("film.avi", gamedata::MakeAvi({4, 4, 24, 1, 40000, true})), VFW_E_UNSUPPORTED_STREAM},
        {Put("empty.wav", {}), VFW_E_UNSUPPORTED_STREAM},
        {u"/nowhere/none.wav", VFW_E_NOT_FOUND},
    };
    for (const auto& [path, result] : cases) {
        IGraphBuilder* g = NewGraph();
        EXPECT_EQ(g->RenderFile(path.c_str(), nullptr), result) << std::string(path.begin(), path.end());
        g->Release();
        graph_ = nullptr;
    }
}

// A film opens only from a film file: a missing path is not found; a folder
// or a file that is no film is not a stream that plays.
TEST_F(GraphTest, AFilmOpensOnlyFromAFilmFile)
{
    // A directory is given an .avi name, so only its kind, not its name, can make OpenFile refuse
    // it.
    const std::string folder = (dir_ / "folder.avi").string();
    std::filesystem::create_directories(folder);
    const std::pair<std::u16string, HRESULT> cases[] = {
        {Put("film.avi", gamedata::MakeAvi({8, 8, 24, 4, 40000, false})), S_OK},
        {Put("tone.avi", wavgen::Tone({8000, 1, 16, wavgen::Encoding::Pcm}, 440, 500)),
         VFW_E_UNSUPPORTED_STREAM},
        {std::u16string(folder.begin(), folder.end()), VFW_E_UNSUPPORTED_STREAM},
        {u"/nowhere/none.avi", VFW_E_NOT_FOUND},
    };
    for (const auto& [path, result] : cases) {
        IAMMultiMediaStream* film = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IAMMultiMediaStream, reinterpret_cast<void**>(&film)),
                  S_OK);
        ASSERT_EQ(film->Initialize(STREAMTYPE_READ, 0, nullptr), S_OK);
        EXPECT_EQ(film->OpenFile(path.c_str(), 0), result) << std::string(path.begin(), path.end());
        film->Release();
    }
}

// A film's sample rectangle must hold the whole picture inside its
// surface: each side at the surface's edge is taken, one a pixel past it
// (a negative left or top among them) refused.
TEST_F(GraphTest, ASampleRectangleLiesInsideItsSurface)
{
    IAMMultiMediaStream* film = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IAMMultiMediaStream, reinterpret_cast<void**>(&film)),
              S_OK);
    ASSERT_EQ(film->Initialize(STREAMTYPE_READ, 0, nullptr), S_OK);
    IDirectDraw* ddraw = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &ddraw, nullptr), S_OK);
    ASSERT_EQ(film->AddMediaStream(ddraw, &MSPID_PrimaryVideo, 0, nullptr), S_OK);
    // The picture is 8 x 8 with 32 bits per pixel, and the surface made below is larger to leave
    // room for offsets.
    ASSERT_EQ(film->OpenFile(Put("film.avi", gamedata::MakeAvi({8, 8, 32, 2, 40000, false})).c_str(), 0),
              S_OK);
    IMediaStream* video = nullptr;
    ASSERT_EQ(film->GetMediaStream(MSPID_PrimaryVideo, &video), S_OK);
    IDirectDrawMediaStream* frames = nullptr;
    ASSERT_EQ(video->QueryInterface(IID_IDirectDrawMediaStream, reinterpret_cast<void**>(&frames)), S_OK);
    DDSURFACEDESC desc{};
    desc.dwSize = kDdSurfaceDescSize;
    ASSERT_EQ(frames->GetFormat(&desc, nullptr, nullptr, nullptr), S_OK);
    // The format read back is reused and only its size is changed, so the surface matches the
    // stream in everything except its extent.
    desc.dwWidth = 12, desc.dwHeight = 10; // room around the 8 x 8 picture
    IDirectDrawSurface* surface = nullptr;
    ASSERT_EQ(ddraw->CreateSurface(&desc, &surface, nullptr), S_OK);
    const struct {
        RECT rect;
        bool taken;
    } cases[] = {{{0, 0, 8, 8}, true},   {{4, 2, 12, 10}, true},  {{-1, 0, 7, 8}, false},
                 {{0, -1, 8, 7}, false}, {{5, 2, 13, 10}, false}, {{4, 3, 12, 11}, false},
                 {{0, 0, 7, 8}, false},  {{0, 0, 8, 7}, false}};
    // Every rectangle that is taken is exactly 8 x 8 and lies within 0..12 across and 0..10 down.
    // {4,2,12,10} touches the right and bottom edges. {5,2,13,10} ends one pixel past the right
    // edge, and {0,0,7,8} is one pixel narrower than the picture.
    for (const auto& c : cases) {
        IDirectDrawStreamSample* sample = nullptr;
        const HRESULT hr = frames->CreateSample(surface, &c.rect, 0, &sample);
        EXPECT_EQ(hr, c.taken ? S_OK : DDERR_INVALIDPARAMS)
            << c.rect.left << "," << c.rect.top << " to " << c.rect.right << "," << c.rect.bottom;
        // A refused rectangle must also leave the out pointer null, so nothing is released for it.
        EXPECT_EQ(sample != nullptr, c.taken);
        if (sample)
            sample->Release();
    }
    // Every interface obtained in this test is released here, because TearDown releases only
    // `graph_`.
    surface->Release();
    ddraw->Release();
    frames->Release();
    video->Release();
    film->Release();
}

// A wave of fewer bytes than one sample frame holds no sound and is refused;
// whole frames last what the rate says.
TEST_F(GraphTest, AWaveShorterThanOneFrameIsRefusedAndWholeFramesLastTheirTime)
{
    const wavgen::Format pcm{8000, 1, 16, wavgen::Encoding::Pcm};
    const std::vector<uint8_t> tone = wavgen::Tone(pcm, 440, 500);
    const auto data = std::search(tone.begin(), tone.end(), std::begin("data"), std::end("data") - 1);
    ASSERT_NE(data, tone.end());
    // `size` is the offset of the data chunk's size field, 4 bytes past the start of its tag.
    const size_t size = static_cast<size_t>(data - tone.begin()) + 4;
    // The tone is 16-bit mono at 8000 Hz, so one sample frame is 2 bytes lasting 125 us. One byte
    // makes 0 frames and is refused; 3 bytes make one whole frame, with the odd byte dropped; 4
    // bytes make 250 us.
    for (const auto& [bytes, us] : {std::pair<uint32_t, uint64_t>{1, 0}, {2, 125}, {3, 125}, {4, 250}}) {
        // Each file keeps the header through the size field, followed by exactly `bytes` data
        // bytes, and that same count is written as the chunk's size.
        std::vector<uint8_t> wave(tone.begin(), tone.begin() + static_cast<std::ptrdiff_t>(size + 4 + bytes));
        std::memcpy(wave.data() + size, &bytes, sizeof bytes);
        IGraphBuilder* g = NewGraph();
        ASSERT_EQ(g->RenderFile(Put("short" + std::to_string(bytes) + ".wav", wave).c_str(), nullptr),
                  us == 0 ? VFW_E_UNSUPPORTED_STREAM : S_OK)
            << bytes;
        if (us != 0) {
            EXPECT_EQ(dshow_standin::Graph(g)->durationUs, us) << bytes;
        }
        g->Release();
        graph_ = nullptr;
    }
}

// A data chunk that claims more than the file holds plays the samples that
// are there; one with none of its samples left is refused.
TEST_F(GraphTest, AWaveDataClaimPastTheFilePlaysWhatIsThere)
{
    const wavgen::Format pcm{8000, 1, 16, wavgen::Encoding::Pcm};
    std::vector<uint8_t> tone = wavgen::Tone(pcm, 440, 500);
    const auto data = std::search(tone.begin(), tone.end(), std::begin("data"), std::end("data") - 1);
    ASSERT_NE(data, tone.end());
    const size_t size = static_cast<size_t>(data - tone.begin()) + 4;
    // This claim is far larger than the file, so the length must come from the bytes actually
    // present. The whole 500 ms tone is present, giving 500000 us.
    const uint32_t claim = 0x7FFFFFF0;
    std::memcpy(tone.data() + size, &claim, sizeof claim);
    IGraphBuilder* g = NewGraph();
    ASSERT_EQ(g->RenderFile(Put("claims.wav", tone).c_str(), nullptr), S_OK);
    EXPECT_EQ(dshow_standin::Graph(g)->durationUs, 500000u);
    g->Release();
    graph_ = nullptr;

    // Only the data chunk's tag and size remain. The chunk claims samples but holds none, and this
    // is refused.
    tone.resize(size + 4); // the header alone
    g = NewGraph();
    EXPECT_EQ(g->RenderFile(Put("header.wav", tone).c_str(), nullptr), VFW_E_UNSUPPORTED_STREAM);
    g->Release();
    graph_ = nullptr;
}

// WAV and Ogg Vorbis lengths come from their headers and pages alone:
// libsndfile, when nothing mapped it yet, stays unmapped.
TEST_F(GraphTest, WaveAndOggVorbisLengthsMapNoDecoder)
{
    // Whether libsndfile was mapped is recorded before any file is rendered. The check at the end
    // applies only when it was not, since otherwise there is nothing to observe.
    const bool mapped = mixer::SndfileLoaded();
    std::ifstream in(testsupport::BesideThisProgram(OGG_SEED), std::ios::binary);
    const std::vector<uint8_t> ogg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::pair<std::u16string, uint64_t> cases[] = {
        {Put("tone.wav", wavgen::Tone({8000, 1, 16, wavgen::Encoding::Pcm}, 440, 500)), 500000},
        {Put("tone.ogg", ogg), 125000}, // 1,000 frames at 8,000 Hz
    };
    for (const auto& [path, us] : cases) {
        IGraphBuilder* g = NewGraph();
        ASSERT_EQ(g->RenderFile(path.c_str(), nullptr), S_OK);
        EXPECT_EQ(dshow_standin::Graph(g)->durationUs, us);
        g->Release();
        graph_ = nullptr;
    }
    if (!mapped) {
        EXPECT_FALSE(mixer::SndfileLoaded());
    }
}

// An Ogg Vorbis file's length read from its pages is that of the sound
// libsndfile decodes from it: whole, or with its last page cut short or
// damaged (the page before then ends it; libsndfile's own header count of
// such a file is no count at all). Other files libsndfile reads are still
// read by it.
TEST_F(GraphTest, OggVorbisLengthsAreLibsndfilesOwn)
{
    // Encodes `frames` frames of a quiet sine through the mixer in the given file kind. On failure
    // it reports the reason and returns an empty buffer, which the later Open then refuses.
    const auto encode = [](int rate, int channels, size_t frames, mixer::FileKind kind) {
        mixer::Pcm pcm{channels, rate, std::vector<float>(frames * static_cast<size_t>(channels))};
        for (size_t i = 0; i < pcm.samples.size(); ++i)
            pcm.samples[i] = 0.3f * static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
        std::string why;
        auto bytes = mixer::EncodeMemory(pcm, kind, &why);
        EXPECT_TRUE(bytes) << why;
        return bytes.value_or(std::vector<uint8_t>{});
    };
    const auto longer = encode(22050, 2, 200000, mixer::FileKind::OggVorbis);
    ASSERT_GT(longer.size(), 2000u);
    std::vector<uint8_t> damaged = longer;
    // Flipping a byte near the end damages the last page, while every earlier page keeps its
    // checksum.
    damaged[damaged.size() - 5] ^= 0xFF;
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"mono.ogg", encode(8000, 1, 1000, mixer::FileKind::OggVorbis)},       {"stereo.ogg", longer},
        {"cut.ogg", std::vector<uint8_t>(longer.begin(), longer.end() - 100)}, {"damaged.ogg", damaged},
        {"music.flac", encode(44100, 2, 4410, mixer::FileKind::Flac)},
    };
    for (const auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t>& bytes = file; // a lambda captures a variable, not a binding
        mixer::FileProcs procs;
        // The read position is held in a shared_ptr, so the read and seek callbacks, each holding
        // a copy, move one shared cursor.
        auto at = std::make_shared<size_t>(0);
        procs.length = [&bytes] { return static_cast<int64_t>(bytes.size()); };
        procs.read = [&bytes, at](void* dst, int64_t n) {
            // Reads stop at the end of the buffer and return the bytes actually copied. Seeks past
            // the end are clamped to it, so the decoder never reads outside `bytes`.
            const size_t got = std::min(static_cast<size_t>(n), bytes.size() - *at);
            std::memcpy(dst, bytes.data() + *at, got);
            *at += got;
            return static_cast<int64_t>(got);
        };
        procs.seek = [&bytes, at](int64_t to) {
            *at = std::min(static_cast<size_t>(to), bytes.size());
            return true;
        };
        std::string why;
        const auto decoder = mixer::Decoder::Open(std::move(procs), &why);
        ASSERT_TRUE(decoder) << why;
        std::vector<float> piece(4096 * static_cast<size_t>(decoder->Channels()));
        uint64_t decoded = 0;
        // The loop decodes until Read returns 0, counting frames. That count is the length the
        // graph must report.
        for (size_t got; (got = decoder->Read(piece.data(), 4096)) > 0;)
            decoded += got;
        IGraphBuilder* g = NewGraph();
        ASSERT_EQ(g->RenderFile(Put(name, bytes).c_str(), nullptr), S_OK);
        // Integer division truncates: 1000 mono frames at 8000 Hz give 1000 * 1000000 / 8000 =
        // 125000 us.
        EXPECT_EQ(dshow_standin::Graph(g)->durationUs,
                  decoded * 1000000 / static_cast<uint64_t>(decoder->Rate()));
        g->Release();
        graph_ = nullptr;
    }
}

// The first page of an Ogg Vorbis file opens with the whole identification
// header, of channels at a rate: a first packet cut short, no channels or no
// rate is no stream's start, however right the page's checksum.
TEST(OggVorbisLength, TheFirstPageOpensWithAWholeIdentificationHeader)
{
    std::ifstream in(testsupport::BesideThisProgram(OGG_SEED), std::ios::binary);
    const std::vector<uint8_t> ogg{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(ogg.size(), 58u);
    // In an Ogg page header, byte 26 is the segment count and byte 27 starts the lacing table. A
    // single 30-byte segment places the identification header at bytes 28 to 57.
    ASSERT_EQ(ogg[26], 1) << "one segment";
    ASSERT_EQ(ogg[27], 30) << "of 30 bytes";
    // Recomputes the page checksum MSB first, over every byte of the page, with the checksum field
    // at 22..25 counted as zero. The result is stored little-endian in that field.
    const auto checksum = [](std::vector<uint8_t>& page) {
        uint32_t crc = 0;
        for (size_t i = 0; i < page.size(); ++i) {
            crc ^= static_cast<uint32_t>(i >= 22 && i < 26 ? 0 : page[i]) << 24;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
        for (size_t b = 0; b < 4; ++b)
            page[22 + b] = static_cast<uint8_t>(crc >> (8 * b));
    };
    // This is the 30-byte identification header copied from the file's first page. Its byte 11 and
    // bytes 12 to 15 are cleared below to remove the channel count and the rate.
    const std::vector<uint8_t> id(ogg.begin() + 28, ogg.begin() + 58);
    const struct {
        const char* label;
        std::vector<uint8_t> lacing;
        size_t at; // a byte of the header set to 0, 0 for none
        bool taken;
    } cases[] = {{"as written", {30}, 0, true},
                 {"a packet of 29 bytes, then 1", {29, 1}, 0, false},
                 {"no channels", {30}, 11, false},
                 {"no rate", {30}, 12, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The page is rebuilt with the first 26 header bytes kept, then the case's segment count
        // and lacing table, then the header body. Lacing of {29, 1} keeps 30 body bytes but ends
        // the first packet one byte early.
        std::vector<uint8_t> file(ogg.begin(), ogg.begin() + 26);
        file.push_back(static_cast<uint8_t>(c.lacing.size()));
        file.insert(file.end(), c.lacing.begin(), c.lacing.end());
        const size_t body = file.size();
        file.insert(file.end(), id.begin(), id.end());
        if (c.at == 12)
            std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(body + 12), 4, 0);
        else if (c.at != 0)
            file[body + c.at] = 0;
        // The checksum is recomputed after each change, so a refusal can come only from the
        // header's content and never from a bad checksum.
        checksum(file);
        file.insert(file.end(), ogg.begin() + 58, ogg.end());
        // The reader is given at most `kOggPageMost` bytes from each end of the file, the first
        // span for the opening page and the last for the final one.
        const size_t n = std::min(file.size(), dshow_standin::kOggPageMost);
        const auto length =
            dshow_standin::OggVorbisLength({file.data(), n}, {file.data() + file.size() - n, n});
        EXPECT_EQ(length.has_value(), c.taken);
        if (length && c.taken) {
            EXPECT_EQ(length->frames, 1000u);
            EXPECT_EQ(length->rate, 8000u);
            EXPECT_EQ(length->channels, 1u);
        }
    }
}

TEST_F(GraphTest, TheLogKeepsOnlyTheLatestLines)
{
    IGraphBuilder* g = NewGraph();
    IMediaControl* control = nullptr;
    ASSERT_EQ(g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    // The log is cleared after the graph is made, so every line left afterwards comes from a Run.
    dshow_standin::ClearLog();
    for (size_t i = 0; i < dshow_standin::kLogLimit + 3; ++i)
        control->Run(); // nothing rendered: refused, and logged
    // With 3 more refused runs than `kLogLimit`, the log holds exactly `kLogLimit` lines, and all
    // of them are Run lines. The oldest lines are dropped rather than the newest.
    EXPECT_EQ(dshow_standin::Log().size(), dshow_standin::kLogLimit);
    EXPECT_EQ(dshow_standin::CountLog("Run="), dshow_standin::kLogLimit);
    control->Release();
    g->Release();
    graph_ = nullptr;
}

TEST_F(GraphTest, ARunningGraphSignalsItsEndOnce)
{
    const wavgen::Format pcm{8000, 2, 16, wavgen::Encoding::Pcm};
    const auto path = Put("tone.wav", wavgen::Tone(pcm, 440, 500));
    IGraphBuilder* g = NewGraph();
    ASSERT_EQ(g->RenderFile(path.c_str(), nullptr), S_OK);
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IMediaPosition* position = nullptr;
    ASSERT_EQ(g->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
    ASSERT_EQ(g->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)), S_OK);
    ASSERT_EQ(g->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position)), S_OK);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;

    // Advance here is in milliseconds, since Advance(100) moves a position by 100000 us elsewhere.
    // Before Run, the clock moves but the graph's position stays at 0.
    dshow_standin::Advance(1000); // not running yet
    EXPECT_EQ(dshow_standin::Graph(g)->positionUs, 0u);
    ASSERT_EQ(control->Run(), S_OK);
    dshow_standin::Advance(499);
    // After 499 ms of a 500 ms tone, a zero-timeout GetEvent finds nothing and returns E_ABORT.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    dshow_standin::Advance(10);
    // At 509 ms the end has passed, and the completion event is delivered once. The next GetEvent
    // finds nothing again.
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    // The position is given in seconds, so this seeks to 250 ms. After 300 more ms the graph is 50
    // ms past the end, and completion is signalled again.
    ASSERT_EQ(position->put_CurrentPosition(0.25), S_OK);
    dshow_standin::Advance(300);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK); // again after a rewind
    control->Release();
    events->Release();
    position->Release();
}

// Two games in one process play on two machines: each machine's clock moves
// its own graphs alone, and a graph, with what is made from it, keeps its
// machine's log and failures after the scope that made it has ended.
TEST_F(GraphTest, EachMachineKeepsItsOwnGraphsClockLogAndFailures)
{
    const auto path = Put("tone.wav", wavgen::Tone({8000, 1, 16, wavgen::Encoding::Pcm}, 440, 500));
    dshow_standin::Machine first, second;
    IGraphBuilder* graphs[2] = {};
    IMediaControl* controls[2] = {};
    for (int i = 0; i < 2; ++i) {
        // While `use` lives, its machine is current, so the graph created in this iteration
        // belongs to that machine. The machine stays with the graph after the scope ends.
        const dshow_standin::Machine::Use use(i == 0 ? first : second);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graphs[i])),
                  S_OK);
        ASSERT_EQ(graphs[i]->RenderFile(path.c_str(), nullptr), S_OK);
        ASSERT_EQ(graphs[i]->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&controls[i])), S_OK);
        ASSERT_EQ(controls[i]->Run(), S_OK);
    }
    ASSERT_EQ(first.Graphs().size(), 1u);
    ASSERT_EQ(second.Graphs().size(), 1u);
    EXPECT_EQ(first.Graphs()[0].graph, graphs[0]);
    EXPECT_TRUE(dshow_standin::Graphs().empty()); // the process's own machine made none

    first.Advance(100);
    second.Advance(30);
    EXPECT_EQ(first.Now(), 100u);
    // Each graph advances only with its own machine's clock: 100 ms and 30 ms give 100000 and
    // 30000 us. A machine's lookup finds none of the other machine's graphs.
    EXPECT_EQ(first.Graph(graphs[0])->positionUs, 100000u);
    EXPECT_EQ(second.Graph(graphs[1])->positionUs, 30000u);
    EXPECT_FALSE(first.Graph(graphs[1]));

    // Outside any scope, a graph still fails and logs on its own machine.
    second.FailNext("Stop");
    EXPECT_EQ(controls[0]->Stop(), S_OK);
    // Only the failure requested on `second` affects this Stop, and each Stop is logged on its own
    // graph's machine. The default machine logs neither.
    EXPECT_EQ(controls[1]->Stop(), E_FAIL);
    EXPECT_EQ(first.CountLog("Stop="), 1u);
    EXPECT_EQ(second.CountLog("Stop="), 1u);
    EXPECT_EQ(dshow_standin::CountLog("Stop="), 0u);

    // Scopes nest: the inner one's end makes the outer machine current again.
    {
        const dshow_standin::Machine::Use outer(first);
        {
            const dshow_standin::Machine::Use inner(second);
            EXPECT_EQ(dshow_standin::Now(), 30u);
        }
        EXPECT_EQ(dshow_standin::Now(), 100u);
    }
    for (int i = 0; i < 2; ++i) {
        controls[i]->Release();
        graphs[i]->Release();
    }
    // Releasing the last reference removes a graph from its machine's list. TearDown has nothing
    // to release, because `graph_` was never set in this test.
    EXPECT_TRUE(first.Graphs().empty());
}
