/*
 * Builds generated game files in memory and writes them under a folder. Its own part is a RIFF
 * writer: Open and Close bracket each chunk and patch the little-endian size once the body is
 * known. MakeAvi uses them to lay out an uncompressed AVI with a header list, a video stream and
 * an optional audio stream, then a movi list of frames, each followed by its slice of a
 * synthesised tone. WriteAll calls each file family in a fixed order, writes the results through
 * WriteFiles, then adds an executable shell starter that runs the game runner.
 */
#include "gamedata.h"
#include "gamedata_bytes.h"

#include "wavgen.h"

#include <filesystem>

namespace gamedata {

namespace {

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    out.insert(out.end(), tag, tag + 4);
}
// Patches a little-endian 32-bit value over four bytes already written.
void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Opens a chunk (with a list type when given) and answers where its size goes.
size_t Open(std::vector<uint8_t>& out, const char* id, const char* type = nullptr)
{
    PutTag(out, id);
    const size_t at = out.size();
    PutU32(out, 0);
    if (type)
        PutTag(out, type);
    return at;
}
void Close(std::vector<uint8_t>& out, size_t at)
{
    // The size counts everything after the size field, list type included; the pad byte for odd
    // lengths is not counted. Inner chunks must close before their parent, so that the parent's
    // size covers them.
    Set32(out, at, static_cast<uint32_t>(out.size() - at - 4));
    if (out.size() & 1)
        out.push_back(0);
}

wavgen::Format Mono16(uint32_t rate)
{
    return {rate, 1, 16, wavgen::Encoding::Pcm};
}

} // namespace

const std::vector<SoundEntry>& DemoSounds()
{
    static const std::vector<SoundEntry> sounds = {
        {"engine.wav", 1},    {"hit1.wav", 1},   {"hit2.wav", 1},  {"shot.wav", 1},
        {"explosion.wav", 1}, {"pickup.wav", 0}, {"click.wav", 0}, {"checkpoint.wav", 0},
        {"main.wav", 0},      {"vizg.wav", 0},   {"nitro.wav", 0},
    };
    return sounds;
}

// Sounds() and Music() are in gamedata_sounds.cpp.

uint32_t FilmPixel(uint32_t x, uint32_t y, uint32_t frame)
{
    // Red follows x, green follows y, and blue steps by 40 a frame plus 8 per 256 columns, each
    // wrapped to a byte: pixel (10, 20) of frame 1 is 0x0A1428.
    const uint32_t r = x & 0xFF;
    const uint32_t g = y & 0xFF;
    const uint32_t b = (frame * 40 + (x >> 8) * 8) & 0xFF;
    return (r << 16) | (g << 8) | b;
}

namespace {

// The sizes of a film's frames and of its sound.
struct FilmSizes {
    // For width 320 at 24 bits the stride is 960; at 22050 Hz, a frame of 100000 µs takes 2205
    // sound frames.
    explicit FilmSizes(const FilmFormat& format)
        : step(format.bits / 8u), stride((format.width * step + 3) & ~3u), frameSize(stride * format.height),
          audioFrames(uint64_t{kRate} * format.usPerFrame / 1000000)
    {
    }
    static constexpr uint32_t kRate = 22050;
    uint32_t step;        // bytes a pixel
    uint32_t stride;      // bytes a row, padded to 4
    uint32_t frameSize;   // bytes a frame
    uint64_t audioFrames; // sound frames a video frame
};

void PutMainHeader(std::vector<uint8_t>& out, const FilmFormat& format, const FilmSizes& sizes)
{
    const size_t avih = Open(out, "avih");
    PutU32(out, format.usPerFrame);
    PutU32(out, sizes.frameSize * 1000000u / format.usPerFrame); // max bytes per second
    PutU32(out, 0);                                              // padding granularity
    PutU32(out, 0x10);                                           // has an index
    PutU32(out, format.frames);
    PutU32(out, 0);
    // Stream count: video, plus audio when asked.
    PutU32(out, format.audio ? 2 : 1);
    PutU32(out, sizes.frameSize);
    PutU32(out, format.width);
    PutU32(out, format.height);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    Close(out, avih);
}

void PutVideoStream(std::vector<uint8_t>& out, const FilmFormat& format, const FilmSizes& sizes)
{
    const size_t strl = Open(out, "LIST", "strl");
    const size_t strh = Open(out, "strh");
    PutTag(out, "vids");
    PutU32(out, 0); // handler: none
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, format.usPerFrame); // scale
    PutU32(out, 1000000);           // rate
    PutU32(out, 0);
    PutU32(out, format.frames);
    PutU32(out, sizes.frameSize);
    PutU32(out, 0xFFFFFFFF);
    PutU32(out, 0);
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, static_cast<uint16_t>(format.width));
    PutU16(out, static_cast<uint16_t>(format.height));
    Close(out, strh);
    const size_t strf = Open(out, "strf");
    PutU32(out, 40);
    PutU32(out, format.width);
    PutU32(out, format.height); // bottom-up rows
    PutU16(out, 1);
    PutU16(out, format.bits);
    PutU32(out, 0); // BI_RGB
    PutU32(out, sizes.frameSize);
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    Close(out, strf);
    Close(out, strl);
}

void PutAudioStream(std::vector<uint8_t>& out, const FilmFormat& format, const FilmSizes& sizes)
{
    constexpr uint32_t rate = FilmSizes::kRate;
    const size_t strl = Open(out, "LIST", "strl");
    const size_t strh = Open(out, "strh");
    PutTag(out, "auds");
    for (int i = 0; i < 4; ++i)
        PutU32(out, 0);
    PutU32(out, 2);        // scale: bytes per frame
    PutU32(out, rate * 2); // rate: bytes per second
    PutU32(out, 0);
    // Total sound frames: each video frame's share times the number of video frames.
    PutU32(out, static_cast<uint32_t>(sizes.audioFrames * format.frames));
    PutU32(out, 0);
    PutU32(out, 0xFFFFFFFF);
    PutU32(out, 2);
    for (int i = 0; i < 4; ++i)
        PutU16(out, 0);
    Close(out, strh);
    const size_t strf = Open(out, "strf");
    // Wave format of 16-bit mono PCM: tag 1, one channel, the rate, bytes per second, 2-byte
    // blocks, 16 bits, no extra bytes.
    PutU16(out, 1);
    PutU16(out, 1);
    PutU32(out, rate);
    PutU32(out, rate * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    PutU16(out, 0);
    Close(out, strf);
    Close(out, strl);
}

// Frame `f`'s pixels, bottom row first, each row padded to the stride.
void PutFrame(std::vector<uint8_t>& out, const FilmFormat& format, const FilmSizes& sizes, uint32_t f)
{
    const size_t chunk = Open(out, "00db");
    for (uint32_t row = 0; row < format.height; ++row) {
        // Rows go bottom first, matching the positive height in the stream format.
        const uint32_t y = format.height - 1 - row;
        for (uint32_t x = 0; x < format.width; ++x) {
            const uint32_t p = FilmPixel(x, y, f);
            // Bytes go blue, green, red from the low end of the packed pixel, with a zero fourth
            // byte at 32 bits.
            out.push_back(static_cast<uint8_t>(p));
            out.push_back(static_cast<uint8_t>(p >> 8));
            out.push_back(static_cast<uint8_t>(p >> 16));
            if (sizes.step == 4)
                out.push_back(0);
        }
        for (uint32_t pad = format.width * sizes.step; pad < sizes.stride; ++pad)
            out.push_back(0);
    }
    Close(out, chunk);
}

// The sound of frame `f`: its share of the tone's samples (past the tone's
// 44-byte header), silence past its end.
void PutFrameSound(std::vector<uint8_t>& out, const FilmSizes& sizes, const std::vector<uint8_t>& tone,
                   uint32_t f)
{
    const size_t bytes = static_cast<size_t>(sizes.audioFrames) * 2;
    // Frame 3 with 2205 sound frames takes 4410 bytes starting at 44 + 13230 = 13274; bytes past
    // the tone's end are zero.
    const size_t from = 44 + bytes * f;
    const size_t a = Open(out, "01wb");
    for (size_t i = 0; i < bytes; ++i)
        out.push_back(from + i < tone.size() ? tone[from + i] : 0);
    Close(out, a);
}

} // namespace

std::vector<uint8_t> MakeAvi(const FilmFormat& format)
{
    const FilmSizes sizes(format);
    std::vector<uint8_t> out;
    const size_t riff = Open(out, "RIFF", "AVI ");
    const size_t hdrl = Open(out, "LIST", "hdrl");
    PutMainHeader(out, format, sizes);
    PutVideoStream(out, format, sizes);
    if (format.audio)
        PutAudioStream(out, format, sizes);
    Close(out, hdrl);

    // The tone lasts usPerFrame / 1000 milliseconds times the frame count; the integer division
    // drops any part below a millisecond.
    const std::vector<uint8_t> tone =
        format.audio
            ? wavgen::Tone(Mono16(FilmSizes::kRate), 440, format.usPerFrame / 1000 * format.frames, 0.4)
            : std::vector<uint8_t>{};
    const size_t movi = Open(out, "LIST", "movi");
    // Video and sound chunks alternate, one pair per frame.
    for (uint32_t f = 0; f < format.frames; ++f) {
        PutFrame(out, format, sizes, f);
        if (format.audio)
            PutFrameSound(out, sizes, tone, f);
    }
    // movi closes before RIFF, so the outer size includes it.
    Close(out, movi);
    Close(out, riff);
    return out;
}

std::vector<File> Films()
{
    return {
        {"data/video/intro.avi", MakeAvi({320, 240, 24, 8, 100000, true})},
        {"data/video/logo.avi", MakeAvi({256, 256, 32, 4, 125000, false})},
    };
}

bool WriteFiles(const std::string& folder, const std::vector<File>& files, std::string* error)
{
    namespace fs = std::filesystem;
    for (const File& file : files) {
        const fs::path path = fs::path(folder) / file.path;
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        // Stops at the first file that cannot be written; error is set only when given.
        if (ec || !wavgen::WriteFile(path.string(), file.bytes)) {
            if (error)
                *error = "cannot write " + path.string();
            return false;
        }
    }
    return true;
}

File GameStarter(const std::string& runnerPath)
{
    // The path goes into the script single-quoted, each quote of it closed,
    // escaped and reopened.
    std::string quoted = "'";
    // a'b becomes 'a'\''b', which the shell reads back as a'b.
    for (char c : runnerPath)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    // The script falls back to game_runner on PATH when the recorded path is not executable, then
    // runs it with --root . from the folder above the script's own.
    const std::string text =
        "#!/bin/sh\n"
        "# Plays the demo game in the game folder this script lies in: what the\n"
        "# launcher's \"Start Game\" runs.\n"
        "runner=" +
        quoted +
        "\n"
        "if [ ! -x \"$runner\" ]; then\n"
        "    runner=$(command -v game_runner) || {\n"
        "        echo \"pebbledrivers.exe: no game_runner (build it, or put it on PATH)\" >&2\n"
        "        exit 1\n"
        "    }\n"
        "fi\n"
        "cd \"$(dirname \"$0\")/..\" || exit 1\n"
        "exec \"$runner\" --root .\n";
    return {"game/pebbledrivers.exe", {text.begin(), text.end()}};
}

bool WriteAll(const std::string& folder, std::string* error, const std::string& runnerPath)
{
    // One family per line; later families may replace a file of an earlier one.
    using Family = std::vector<File> (*)();
    static constexpr Family kFamilies[] = {
        Sounds,   Music,        Films,  Meshes, Animations, Effects,
        Textures, ImageFormats, Levels, Sky,    Interface,  Scripts,
    };
    for (Family family : kFamilies) {
        if (!WriteFiles(folder, family(), error))
            return false;
    }
    // The starter is written after every family, so none of them can replace it, and only then
    // gets its execute bits.
    const File starter = GameStarter(runnerPath);
    if (!WriteFiles(folder, {starter}, error))
        return false;
    namespace fs = std::filesystem;
    std::error_code ec;
    // perm_options::add keeps the existing permission bits and only adds execute for owner, group
    // and others.
    fs::permissions(fs::path(folder) / starter.path,
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
    if (ec) {
        if (error)
            *error = "cannot make " + starter.path + " executable";
        return false;
    }
    return true;
}

} // namespace gamedata
