#pragma once
// The music player: tracks streamed straight out of "game/music.pak". The
// audio library reads each track through file procedures that decipher every
// block at its position in the entry, so no track is written out in plain.
// `musicStep` keeps one track playing, moves to another random track when it
// ends, and pauses and resumes as the music volume goes to 0 and back.
#include "bass_audio.h"
#include "engine.h"
#include "files.h"
#include "pak_cipher.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct MusicTrack {
    HSTREAM stream = 0;
    std::optional<InputFile> archive; // this track's own handle on the archive; none once closed
    uint64_t contentsStart = 0;       // file offset of the entry's first content byte
    uint64_t contentsLength = 0;
    uint64_t position = 0; // the archive's current position
    PakCipher cipher;      // the password as it was when the track was added
    std::string interpreter;
    std::string title;
};

struct MusicPlayer {
    explicit MusicPlayer(Engine& e);
    // Frees every stream, so that no file procedure outlives its track.
    ~MusicPlayer();
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    std::vector<std::unique_ptr<MusicTrack>> playlist;
    int current = -1;    // playlist index, -1 for none
    bool advance = true; // false while the current track is paused for volume 0
    double volume = 1.0; // applied at the next step
};

// The file procedures the music streams are read through.
const BassFileProcs& musicFileProcs();

// Appends the tracks of `category` in index order, stopping at the first that
// cannot be opened; returns how many were appended.
int appendMusic(Engine& e, int category);

// Frees every track (its stream first) and empties the playlist.
void clearMusic(Engine& e);

namespace api {

double musicLoadMenu(Engine& e);
double musicSetVolume(Engine& e, double volume);
double musicStep(Engine& e);
double musicClear(Engine& e);
std::string musicGetInterpreter(Engine& e);
std::string musicGetTitle(Engine& e);

} // namespace api
} // namespace engine
