/*
 * Checks ParseWav, which turns a WAV file into its audio format and the offset and size of its
 * data. It also checks the wavgen generator. Put16 and Put32 write little-endian values. Chunk,
 * Riff, PcmFormat and Extensible build RIFF files by hand, so each header field can be set or
 * broken on purpose. The tests then check the reported layout, which formats and limits are
 * accepted, how a data chunk that claims too much is cut, and which files are refused. The WavGen
 * tests check tone values, repeatable noise, float clipping, and that WriteFile leaves no file
 * when it fails.
 */
#include "wav_reader.h"
#include "wavgen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using bass_standin::ParseWav;
using bass_standin::WavEncoding;

namespace {

// Little-endian: the low byte goes first, at `at`.
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x)
{
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// The low 16 bits first, then the high 16 bits.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x)
{
    Put16(v, at, static_cast<uint16_t>(x));
    Put16(v, at + 2, static_cast<uint16_t>(x >> 16));
}

// The size field counts only the body. An odd body gets one pad byte, so a 3-byte body makes a
// 12-byte chunk.
std::vector<uint8_t> Chunk(const char* id, std::vector<uint8_t> body)
{
    std::vector<uint8_t> out(id, id + 4);
    out.resize(8);
    Put32(out, 4, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2 == 1)
        out.push_back(0);
    return out;
}

// RIFF/WAVE around the given chunks.
std::vector<uint8_t> Riff(std::initializer_list<std::vector<uint8_t>> chunks)
{
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    for (const auto& c : chunks)
        out.insert(out.end(), c.begin(), c.end());
    // Written after the chunks are appended, as the total size minus the 8 bytes of "RIFF" and the
    // size field itself.
    Put32(out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

// align is channels × bytes per sample, with integer division. For example, 2 channels of 16 bits
// give 4, and the byte rate is rate × align.
std::vector<uint8_t> PcmFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> f(16);
    const uint16_t align = static_cast<uint16_t>(channels * (bits / 8));
    Put16(f, 0, tag);
    Put16(f, 2, channels);
    Put32(f, 4, rate);
    Put32(f, 8, rate * align);
    Put16(f, 12, align);
    Put16(f, 14, bits);
    return f;
}

// The format is 2 channels of 24 bits, so align is 6. It is grown to 40 bytes: offset 16 holds the
// 22 extra bytes, 18 holds 24 valid bits, 20 holds the mask 3, and 24 holds the sub-format code.
// The 14 fixed bytes follow from offset 26. Clearing good_tail flips one bit of the last byte.
std::vector<uint8_t> Extensible(uint16_t sub_format, bool good_tail)
{
    std::vector<uint8_t> f = PcmFormat(0xFFFE, 2, 48000, 24);
    f.resize(40);
    Put16(f, 16, 22);
    Put16(f, 18, 24);
    Put32(f, 20, 3);
    Put16(f, 24, sub_format);
    const uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    std::memcpy(f.data() + 26, tail, sizeof tail);
    if (!good_tail)
        f[39] ^= 1;
    return f;
}

} // namespace

TEST(WavReader, ReadsEveryFormatTheGeneratorWrites)
{
    struct Case {
        wavgen::Format format;
        WavEncoding encoding;
        uint16_t align;
    } cases[] = {
        {{8000, 1, 8, wavgen::Encoding::Pcm}, WavEncoding::Pcm, 1},
        {{22050, 2, 16, wavgen::Encoding::Pcm}, WavEncoding::Pcm, 4},
        {{44100, 1, 24, wavgen::Encoding::Pcm}, WavEncoding::Pcm, 3},
        {{48000, 2, 32, wavgen::Encoding::Pcm}, WavEncoding::Pcm, 8},
        {{44100, 2, 32, wavgen::Encoding::Float}, WavEncoding::Float, 8},
    };
    for (const auto& c : cases) {
        const auto file = wavgen::Tone(c.format, 440, 30);
        const auto layout = ParseWav(file);
        ASSERT_TRUE(layout) << c.format.bits << " bits";
        EXPECT_EQ(layout->format.encoding, c.encoding);
        EXPECT_EQ(layout->format.channels, c.format.channels);
        EXPECT_EQ(layout->format.rate, c.format.rate);
        EXPECT_EQ(layout->format.bits, c.format.bits);
        EXPECT_EQ(layout->format.block_align, c.align);
        EXPECT_EQ(layout->data_offset, 44u);
        // data_size is whole frames × block_align, and the data runs exactly to the end of the
        // file.
        EXPECT_EQ(layout->data_size, wavgen::FramesFor(c.format, 30) * c.align);
        EXPECT_EQ(layout->data_offset + layout->data_size, file.size());
    }
}

TEST(WavReader, SkipsOtherChunksWithTheirPadByte)
{
    const auto file = Riff({Chunk("LIST", {1, 2, 3}), Chunk("fmt ", PcmFormat(1, 1, 8000, 16)),
                            Chunk("fact", {0, 0, 0, 0}), Chunk("data", std::vector<uint8_t>(10, 7))});
    const auto layout = ParseWav(file);
    ASSERT_TRUE(layout);
    // The offset is the 12-byte RIFF header, plus LIST (8 + 3 + 1 pad = 12), fmt (8 + 16 = 24) and
    // fact (8 + 4 = 12), plus the 8-byte data header: 68.
    EXPECT_EQ(layout->data_offset, 12u + 12 + 24 + 12 + 8);
    EXPECT_EQ(layout->data_size, 10u);
}

TEST(WavReader, AcceptsTheExtensibleFormOnlyWithAKnownSubFormat)
{
    const std::vector<uint8_t> audio(12, 0);
    // Sub-format 1 with the intact tail reads as PCM with align 6. A changed tail or sub-format 2
    // is refused.
    const auto pcm = ParseWav(Riff({Chunk("fmt ", Extensible(1, true)), Chunk("data", audio)}));
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->format.encoding, WavEncoding::Pcm);
    EXPECT_EQ(pcm->format.block_align, 6);
    EXPECT_FALSE(ParseWav(Riff({Chunk("fmt ", Extensible(1, false)), Chunk("data", audio)})));
    EXPECT_FALSE(ParseWav(Riff({Chunk("fmt ", Extensible(2, true)), Chunk("data", audio)})));
}

TEST(WavReader, CutsADataChunkThatClaimsMoreThanTheFileHolds)
{
    auto file = Riff({Chunk("fmt ", PcmFormat(1, 2, 8000, 16)), Chunk("data", std::vector<uint8_t>(10, 1))});
    // 12 RIFF bytes plus the 24-byte fmt chunk put the data chunk at 36, so its size field is at
    // 40.
    Put32(file, 40, 1000000); // the data chunk's size
    const auto layout = ParseWav(file);
    ASSERT_TRUE(layout);
    // Only 10 bytes follow the data header, and whole 4-byte frames take 8 of them.
    EXPECT_EQ(layout->data_size, 8u); // 10 bytes left: whole 4-byte frames only
}

TEST(WavReader, RefusesWhatIsNotPlayableWav)
{
    const std::vector<uint8_t> audio(8, 0);
    auto with_format = [&](std::vector<uint8_t> fmt) {
        return Riff({Chunk("fmt ", fmt), Chunk("data", audio)});
    };
    auto bad_align = PcmFormat(1, 2, 8000, 16);
    // 2 channels of 16 bits need an align of 4, so 3 is wrong.
    Put16(bad_align, 12, 3);
    auto not_riff = with_format(PcmFormat(1, 1, 8000, 16));
    not_riff[0] = 'X';
    auto not_wave = with_format(PcmFormat(1, 1, 8000, 16));
    not_wave[8] = 'A';
    const struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"not RIFF", not_riff},
        {"not WAVE", not_wave},
        {"data before fmt", Riff({Chunk("data", audio), Chunk("fmt ", PcmFormat(1, 1, 8000, 16))})},
        {"no data", Riff({Chunk("fmt ", PcmFormat(1, 1, 8000, 16))})},
        {"two fmt", Riff({Chunk("fmt ", PcmFormat(1, 1, 8000, 16)), Chunk("fmt ", PcmFormat(1, 1, 8000, 16)),
                          Chunk("data", audio)})},
        {"short fmt", with_format(std::vector<uint8_t>(14, 1))},
        {"compressed", with_format(PcmFormat(2, 1, 8000, 16))},
        {"12 bits", with_format(PcmFormat(1, 1, 8000, 12))},
        {"64-bit float", with_format(PcmFormat(3, 1, 8000, 64))},
        {"16-bit float", with_format(PcmFormat(3, 1, 8000, 16))},
        {"no channels", with_format(PcmFormat(1, 0, 8000, 16))},
        {"9 channels", with_format(PcmFormat(1, 9, 8000, 16))},
        {"rate 0", with_format(PcmFormat(1, 1, 0, 16))},
        {"block align", with_format(bad_align)},
        {"chunk past the end", Riff({Chunk("fmt ", PcmFormat(1, 1, 8000, 16)),
                                     [] {
                                         // The size byte claims 200, but only the 2 body bytes
                                         // follow.
                                         auto c = Chunk("LIST", {1, 2});
                                         c[4] = 200;
                                         return c;
                                     }(),
                                     Chunk("data", audio)})},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ParseWav(c.file)) << c.what;
}

// Each limit of the format at its edge, on both sides: 1 to 8 channels,
// rates 1 to 1000000, a fmt body of 16 bytes (fewer are refused, PCM tag or
// not), the extensible form's 40 bytes and its 22 extra bytes.
TEST(WavReader, FormatLimitsAtTheirEdges)
{
    // 48 bytes divide evenly by every block align used below: 2, 6 and 16.
    const std::vector<uint8_t> audio(48, 0);
    auto cut = [](std::vector<uint8_t> fmt, size_t n) {
        // Growing the body with resize fills zeros, so the 18-byte case still holds a whole
        // 16-byte PCM format.
        fmt.resize(n);
        return fmt;
    };
    auto extra = [](uint16_t size) {
        auto f = Extensible(1, true);
        Put16(f, 16, size);
        return f;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> fmt;
        bool read;
    } cases[] = {
        {"1 channel", PcmFormat(1, 1, 8000, 16), true},
        {"8 channels", PcmFormat(1, 8, 8000, 16), true},
        {"9 channels", PcmFormat(1, 9, 8000, 16), false},
        {"rate 1", PcmFormat(1, 1, 1, 16), true},
        {"rate 1000000", PcmFormat(1, 1, 1000000, 16), true},
        {"rate 1000001", PcmFormat(1, 1, 1000001, 16), false},
        {"rate 2^32 - 1", PcmFormat(1, 1, 0xFFFFFFFFu, 16), false},
        {"PCM fmt of 15 bytes", cut(PcmFormat(1, 1, 8000, 16), 15), false},
        {"PCM fmt of 14 bytes", cut(PcmFormat(1, 1, 8000, 16), 14), false},
        {"PCM fmt of 18 bytes", cut(PcmFormat(1, 1, 8000, 16), 18), true},
        {"extensible of 40 bytes", Extensible(1, true), true},
        {"extensible of 39 bytes", cut(Extensible(1, true), 39), false},
        {"extensible with 21 extra bytes", extra(21), false},
        {"extensible with 23 extra bytes", extra(23), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseWav(Riff({Chunk("fmt ", c.fmt), Chunk("data", audio)})).has_value(), c.read) << c.what;
}

TEST(WavReader, EveryTruncatedHeaderFailsCleanly)
{
    const auto file = wavgen::Tone({8000, 1, 16, wavgen::Encoding::Pcm}, 440, 5);
    // Every prefix shorter than the 44-byte header is refused.
    for (size_t n = 0; n < 44; ++n) {
        const std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<long>(n));
        EXPECT_FALSE(ParseWav(prefix)) << n;
    }
    // The whole header with no audio is accepted. The data size is then cut to the 0 bytes
    // present.
    const auto empty_audio = ParseWav({file.data(), 44});
    ASSERT_TRUE(empty_audio);
    EXPECT_EQ(empty_audio->data_size, 0u);
}

TEST(WavGen, ToneHasItsFrequencyAndAmplitude)
{
    // 1000 Hz at 8000 frames per second: a period of 8 frames, peaks at 2 and 6.
    const auto file = wavgen::Tone({8000, 2, 16, wavgen::Encoding::Pcm}, 1000, 1, 0.5);
    // 1 ms at 8000 Hz is 8 frames of 2 channels × 2 bytes, so 32 bytes follow the header.
    ASSERT_EQ(file.size(), 44u + 8 * 4);
    auto sample = [&](int frame, int channel) {
        const size_t at = 44 + static_cast<size_t>(frame) * 4 + static_cast<size_t>(channel) * 2;
        // Rebuilds a little-endian 16-bit value from two bytes.
        return static_cast<int16_t>(file[at] | (file[at + 1] << 8));
    };
    EXPECT_EQ(sample(0, 0), 0);
    // 0.5 × 32767 = 16383.5, which rounds to 16384.
    EXPECT_EQ(sample(2, 0), 16384); // 0.5 * 32767, rounded
    EXPECT_EQ(sample(2, 1), 16384);
    EXPECT_EQ(sample(6, 0), -16384);
}

TEST(WavGen, NoiseIsReproducibleAndWithinItsAmplitude)
{
    const wavgen::Format f{8000, 1, 8, wavgen::Encoding::Pcm};
    const auto a = wavgen::Noise(f, 50, 7, 0.25);
    // The same seed gives identical bytes, and a different seed gives different bytes.
    EXPECT_EQ(a, wavgen::Noise(f, 50, 7, 0.25));
    EXPECT_NE(a, wavgen::Noise(f, 50, 8, 0.25));
    for (size_t i = 44; i < a.size(); ++i) {
        // 8-bit samples are centred on 128, and an amplitude of 0.25 allows ±32 around it.
        EXPECT_GE(a[i], 128 - 32);
        EXPECT_LE(a[i], 128 + 32);
    }
}

TEST(WavGen, FloatSamplesAreStoredAsIs)
{
    const float values[] = {0.25f, -1.0f, 2.0f};
    const auto file = wavgen::Encode({8000, 1, 32, wavgen::Encoding::Float}, values);
    ASSERT_EQ(file.size(), 44u + 12);
    float back[3];
    std::memcpy(back, file.data() + 44, sizeof back);
    EXPECT_EQ(back[0], 0.25f);
    EXPECT_EQ(back[1], -1.0f);
    // 0.25 and -1.0 are stored unchanged, and 2.0 is clipped to 1.0.
    EXPECT_EQ(back[2], 1.0f); // clipped
}

TEST(WavGen, WriteFileReplacesTheFileOrFailsWithoutLeavingOne)
{
    // A folder of its own: copies of this test may run side by side.
    std::string tmpl = (std::filesystem::path(::testing::TempDir()) / "wavgen_write_XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so it needs the string's writable buffer.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    const std::vector<uint8_t> bytes = {1, 2, 3};
    const auto path = (dir / "a.wav").string();
    ASSERT_TRUE(wavgen::WriteFile(path, bytes));
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}), bytes);
    // Writing into a folder that does not exist fails, and the test checks that the folder is not
    // created either.
    EXPECT_FALSE(wavgen::WriteFile((dir / "missing" / "b.wav").string(), bytes));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    std::filesystem::remove_all(dir);
}
