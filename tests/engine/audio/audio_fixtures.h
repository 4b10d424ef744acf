#pragma once
// "game/sound.pak" and "game/music.pak" built at test time: generated WAV
// files packed by the library's own archive writer.
#include "engine.h"
#include "pak_api.h"
#include "test_support.h"
#include "wavgen.h"

#include <string>
#include <utility>
#include <vector>

namespace enginetest {

// 8000 frames a second, 16-bit mono: 16 bytes of audio a millisecond.
inline constexpr wavgen::Format kAudioFormat{8000, 1, 16, wavgen::Encoding::Pcm};
inline constexpr std::size_t kWavHeader = 44;

inline std::vector<uint8_t> toneWav(double hz, uint32_t ms)
{
    return wavgen::Tone(kAudioFormat, hz, ms);
}

using ArchiveEntries = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Writes the entries as files under <root>/src and packs them, in order and
// with the engine's current password, into <root>/<archive>.
inline void packArchive(engine::Engine& e, const std::string& archive, const ArchiveEntries& entries)
{
    const fs::path root = e.options().root;
    for (const auto& [name, bytes] : entries) {
        writeFile(root / "src" / name, bytes);
        engine::api::xorEncryptAdd(e, "src/" + name);
    }
    fs::create_directories((root / archive).parent_path());
    engine::api::xorEncryptStart(e, archive);
}

struct MusicFixtureTrack {
    uint8_t category;
    std::string interpreter;
    std::string title;
    std::vector<uint8_t> audio;
};

inline std::vector<uint8_t> musicIndexOf(const std::vector<MusicFixtureTrack>& tracks)
{
    std::vector<uint8_t> out;
    auto be16 = [&](std::size_t v) {
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    be16(tracks.size());
    for (const auto& t : tracks) {
        out.push_back(t.category);
        be16(t.interpreter.size());
        out.insert(out.end(), t.interpreter.begin(), t.interpreter.end());
        be16(t.title.size());
        out.insert(out.end(), t.title.begin(), t.title.end());
    }
    return out;
}

// "game/music.pak": the index, then the audio of each track.
inline void packMusic(engine::Engine& e, const std::vector<MusicFixtureTrack>& tracks)
{
    ArchiveEntries entries{{"music.idx", musicIndexOf(tracks)}};
    for (std::size_t i = 0; i < tracks.size(); ++i)
        entries.push_back({"track" + std::to_string(i) + ".wav", tracks[i].audio});
    packArchive(e, "game/music.pak", entries);
}

} // namespace enginetest
