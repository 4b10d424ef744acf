/*
 * Checks the mixer's decode and write paths from outside. Encoded memory must round-trip through
 * DecodeMemory in WAV, FLAC and Vorbis. Bad or empty input must be refused with a non-empty
 * reason. DecodeFile must refuse folders, FIFOs and missing paths. DecodeRaw must turn each raw
 * layout into floats. Decoder must stream through caller-supplied size/read/seek procedures.
 * WavWriter must only replace its target on Close. File-system tests work in a temp folder named
 * with the process id, so parallel runs of the suite do not share it.
 */
#include "bad_sounds.h"
#include "mixer.h"
#include "wavgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Fills frames × channels interleaved samples with 0.5·sin(0.01·i), a smooth wave inside ±0.5 that
// never clips. For example, i = 2000 gives 0.5·sin(20) ≈ 0.456.
mixer::Pcm Ramp(int channels, int rate, size_t frames)
{
    mixer::Pcm pcm{channels, rate, {}};
    for (size_t i = 0; i < frames * static_cast<size_t>(channels); ++i)
        pcm.samples.push_back(static_cast<float>(0.5 * std::sin(static_cast<double>(i) * 0.01)));
    return pcm;
}

TEST(MixerDecode, ReadsWhatItWroteInEachFormat)
{
    // 4410 stereo frames, a tenth of a second at 44100 Hz.
    const auto pcm = Ramp(2, 44100, 4410);
    for (const auto kind : {mixer::FileKind::Wav16, mixer::FileKind::Flac, mixer::FileKind::OggVorbis}) {
        std::string why;
        const auto bytes = mixer::EncodeMemory(pcm, kind, &why);
        ASSERT_TRUE(bytes) << why;
        const auto back = mixer::DecodeMemory(*bytes, &why);
        ASSERT_TRUE(back) << why;
        EXPECT_EQ(back->channels, 2);
        EXPECT_EQ(back->rate, 44100);
        EXPECT_EQ(back->Frames(), 4410u);
        // Vorbis is lossy, so it gets 0.05; the other two formats must agree to within 1e-3.
        const double tolerance = kind == mixer::FileKind::OggVorbis ? 0.05 : 1e-3;
        // Index 2000 is frame 1000's first channel, well inside the clip.
        EXPECT_NEAR(back->samples[2000], pcm.samples[2000], tolerance);
    }
}

TEST(MixerDecode, RefusesBadFilesWithAReason)
{
    // Every supplied bad file, plus 100 bytes of 'x' and an empty vector, must fail and must leave
    // a reason in why.
    auto cases = testsupport::BadSoundFiles();
    cases.push_back({"not a sound file", std::vector<uint8_t>(100, 'x')});
    cases.push_back({"empty", {}});
    for (const auto& c : cases) {
        std::string why;
        EXPECT_FALSE(mixer::DecodeMemory(c.file, &why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // At the edges: 1 and 8 channels, 1,000 and 192,000 Hz are read.
    for (const auto& [ch, rate] : {std::pair<uint16_t, uint32_t>{1, 1000}, {8, 192000}}) {
        std::string why;
        EXPECT_TRUE(mixer::DecodeMemory(wavgen::WithFields(1, ch, rate, 16, ch * 200u, ch * 200u), &why))
            << why;
    }
    std::string why;
    // One rate just below and one just above the range read above. Only the refusal is checked
    // here, not the reason.
    EXPECT_FALSE(mixer::DecodeMemory(wavgen::WithFields(1, 1, 999, 16, 400, 400), &why));
    EXPECT_FALSE(mixer::DecodeMemory(wavgen::WithFields(1, 1, 192001, 16, 400, 400), &why));
}

TEST(MixerDecode, RefusesFoldersAndFifos)
{
    // Named with the process id so concurrent runs get separate folders.
    const fs::path dir = fs::temp_directory_path() / ("mixer_decode_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string why;
    // A directory path must fail, with a reason that mentions a folder.
    EXPECT_FALSE(mixer::DecodeFile(dir.string(), &why));
    EXPECT_NE(why.find("folder"), std::string::npos) << why;
    const fs::path fifo = dir / "fifo.wav";
    // The test cannot go on without the FIFO, hence ASSERT.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(mixer::DecodeFile(fifo.string(), &why)); // returns at once: never opened
    EXPECT_NE(why.find("regular"), std::string::npos) << why;
    // A path that does not exist must fail; the reason text is not checked.
    EXPECT_FALSE(mixer::DecodeFile((dir / "missing.wav").string(), &why));
    const fs::path good = dir / "good.flac";
    // The positive case: a FLAC written to disk reads back with the same 1000 frames.
    ASSERT_TRUE(mixer::WriteFile(good.string(), Ramp(1, 22050, 1000), mixer::FileKind::Flac, &why)) << why;
    const auto pcm = mixer::DecodeFile(good.string(), &why);
    ASSERT_TRUE(pcm) << why;
    EXPECT_EQ(pcm->Frames(), 1000u);
    fs::remove_all(dir);
}

TEST(MixerDecode, RawPcmOfAKnownLayout)
{
    const std::vector<uint8_t> bytes = {0x00, 0x40, 0x00, 0xC0, 0xFF}; // two 16-bit frames and a stray byte
    std::string why;
    // Little-endian 16-bit: 0x4000 = 16384 → 16384/32768 = 0.5, and 0xC000 = −16384 → −0.5. The
    // fifth byte cannot fill a frame and is dropped, giving 2 frames.
    const auto pcm = mixer::DecodeRaw(bytes, {mixer::RawEncoding::Signed16, 1, 8000}, &why);
    ASSERT_TRUE(pcm) << why;
    ASSERT_EQ(pcm->Frames(), 2u);
    EXPECT_FLOAT_EQ(pcm->samples[0], 0.5f);
    EXPECT_FLOAT_EQ(pcm->samples[1], -0.5f);
    // 0x80 is the unsigned midpoint, so it maps to 0.0. The two bytes form one stereo frame.
    const std::vector<uint8_t> u8 = {0x80, 0xFF};
    const auto eight = mixer::DecodeRaw(u8, {mixer::RawEncoding::Unsigned8, 2, 8000}, &why);
    ASSERT_TRUE(eight) << why;
    EXPECT_FLOAT_EQ(eight->samples[0], 0.0f);
    // Every layout's frame size: 24-bit and float frames are whole or dropped.
    const std::vector<uint8_t> s24 = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0, 0x00};
    const auto three = mixer::DecodeRaw(s24, {mixer::RawEncoding::Signed24, 1, 8000}, &why);
    ASSERT_TRUE(three) << why;
    ASSERT_EQ(three->Frames(), 2u);
    EXPECT_FLOAT_EQ(three->samples[1], -0.5f);
    // The floats are copied in host byte order, so this layout is expected to be read the same
    // way.
    std::vector<uint8_t> f32(8);
    const float halves[2] = {0.5f, -0.25f};
    std::memcpy(f32.data(), halves, 8);
    const auto floats = mixer::DecodeRaw(f32, {mixer::RawEncoding::Float32, 1, 8000}, &why);
    ASSERT_TRUE(floats) << why;
    ASSERT_EQ(floats->Frames(), 2u);
    EXPECT_FLOAT_EQ(floats->samples[1], -0.25f);
    // 0x40000000 → 0.5 and 0xC0000000 → −0.5. With 2 channels the 8 bytes make a single frame.
    const std::vector<uint8_t> s32 = {0, 0, 0, 0x40, 0, 0, 0, 0xC0};
    const auto wide = mixer::DecodeRaw(s32, {mixer::RawEncoding::Signed32, 2, 8000}, &why);
    ASSERT_TRUE(wide) << why;
    ASSERT_EQ(wide->Frames(), 1u);
    EXPECT_FLOAT_EQ(wide->samples[0], 0.5f);
    // Both 9 and 0 channels are refused.
    EXPECT_FALSE(mixer::DecodeRaw(bytes, {mixer::RawEncoding::Signed16, 9, 8000}, &why));
    EXPECT_FALSE(mixer::DecodeRaw(bytes, {mixer::RawEncoding::Signed16, 0, 8000}, &why));
}

TEST(MixerDecode, StreamsThroughFileProcedures)
{
    std::string why;
    const auto bytes = mixer::EncodeMemory(Ramp(1, 44100, 20000), mixer::FileKind::Flac, &why);
    ASSERT_TRUE(bytes) << why;
    // pos is shared by the three lambdas, which are the size, read and seek procedures in that
    // order. All three capture by reference, so bytes and pos must outlive d.
    int64_t pos = 0;
    mixer::FileProcs procs{[&] { return static_cast<int64_t>(bytes->size()); },
                           [&](void* dst, int64_t n) {
                               // Clamps to what remains, so a read at the end returns 0 bytes.
                               const int64_t got =
                                   std::min<int64_t>(n, static_cast<int64_t>(bytes->size()) - pos);
                               std::memcpy(dst, bytes->data() + pos, static_cast<size_t>(got));
                               pos += got;
                               return got;
                           },
                           [&](int64_t to) {
                               // Moves pos even past the end, but reports failure there.
                               pos = to;
                               return to <= static_cast<int64_t>(bytes->size());
                           }};
    const auto d = mixer::Decoder::Open(procs, &why);
    ASSERT_TRUE(d) << why;
    EXPECT_EQ(d->Channels(), 1);
    EXPECT_EQ(d->Frames(), 20000);
    std::vector<float> out(30000);
    // The first read gets 15000 of the 20000 frames, and the second only the 5000 that remain.
    // Rewind goes back to frame 0.
    EXPECT_EQ(d->Read(out.data(), 15000), 15000u);
    EXPECT_EQ(d->Read(out.data(), 15000), 5000u);
    EXPECT_TRUE(d->Rewind());
    EXPECT_EQ(d->Read(out.data(), 100), 100u);
    // Claims 4096 bytes that are all 0x5A. No format matches, so Open must fail.
    mixer::FileProcs noise{[] { return int64_t{4096}; },
                           [](void* dst, int64_t n) {
                               std::memset(dst, 0x5A, static_cast<size_t>(n));
                               return n;
                           },
                           [](int64_t) { return true; }};
    EXPECT_FALSE(mixer::Decoder::Open(noise, &why));
    // A default FileProcs with no procedures must be refused.
    EXPECT_FALSE(mixer::Decoder::Open({}, &why));
}

std::string Contents(const fs::path& file)
{
    // Reads the whole file as bytes, so the placeholder text compares exactly.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MixerDecode, WritesTheMixAsItComesAndPutsItInPlaceOnClose)
{
    const fs::path dir = fs::temp_directory_path() / ("mixer_writer_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "mix.wav", link = dir / "link.wav";
    // Placeholder content that must survive a writer dropped without Close.
    std::ofstream(file) << "an older recording";
    // Relative target, resolved inside dir.
    fs::create_symlink("mix.wav", link);
    auto pcm = Ramp(2, 44100, 1000);
    pcm.samples[0] = 1.5f;  // past full scale: clipped
    pcm.samples[1] = -1.5f; // and below
    std::string why;
    {
        // Dropped without a close: the target is as it was, nothing is left beside it.
        const auto w = mixer::WavWriter::Open(file.string(), 2, 44100, &why);
        ASSERT_TRUE(w) << why;
        EXPECT_TRUE(w->Write(pcm.samples));
    }
    EXPECT_EQ(Contents(file), "an older recording");
    // Only mix.wav and link.wav remain, so no side file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    {
        // Through the link to its file; the link stays a link.
        const auto w = mixer::WavWriter::Open(link.string(), 2, 44100, &why);
        ASSERT_TRUE(w) << why;
        EXPECT_TRUE(w->Write(pcm.samples));
        // 10 more frames from the start of the ramp: 1000 + 10 = 1010.
        EXPECT_TRUE(w->Write(std::span<const float>(pcm.samples).first(2 * 10)));
        EXPECT_EQ(w->FramesWritten(), 1010u);
        EXPECT_TRUE(w->Close(&why)) << why;
        // Once closed, the writer takes no more samples.
        EXPECT_FALSE(w->Write(pcm.samples));
    }
    EXPECT_TRUE(fs::is_symlink(link));
    const auto back = mixer::DecodeFile(file.string(), &why);
    ASSERT_TRUE(back) << why;
    ASSERT_EQ(back->Frames(), 1010u);
    // 1.5 is clipped to the largest 16-bit value, 32767/32768, and −1.5 to −32768/32768 = −1.
    EXPECT_FLOAT_EQ(back->samples[0], 32767.0f / 32768.0f);
    EXPECT_FLOAT_EQ(back->samples[1], -1.0f);
    for (size_t i = 2; i < pcm.samples.size(); ++i)
        ASSERT_NEAR(back->samples[i], pcm.samples[i], 0.6 / 32768) << i;
    fs::remove_all(dir);
}

TEST(MixerDecode, RefusesToWriteWhereNoFileCanBeReplaced)
{
    // Each path must fail with this exact reason from both WavWriter::Open and WriteFile: a device
    // that is not a regular file, a directory, and a path whose folders do not exist.
    const struct {
        std::string path, why;
    } kCases[] = {
        {"/dev/full", "not a regular file (left as it is)"},
        {fs::temp_directory_path().string(), "Is a directory"},
        {"/nonexistent/folder/x.wav", "No such file or directory"},
    };
    const auto pcm = Ramp(2, 44100, 100);
    for (const auto& c : kCases) {
        std::string why;
        EXPECT_FALSE(mixer::WavWriter::Open(c.path, 2, 44100, &why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
        // Cleared so WriteFile's reason is checked on its own.
        why.clear();
        EXPECT_FALSE(mixer::WriteFile(c.path, pcm, mixer::FileKind::Flac, &why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
}

} // namespace
