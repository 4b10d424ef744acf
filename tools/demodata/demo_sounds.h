#pragma once
// The race library's demo sounds and music, synthesised: engines with
// harmonics, a skid, a shot, an explosion, cues, and music with a melody
// (WAV, one track Ogg Vorbis and one FLAC, written by libsndfile).
#include "demodata.h"

#include <cstdint>
#include <vector>

namespace demodata {

// "game/sound.pak": entry k is sound k (1 the skid loop, 2..4 the engines,
// 5 a shot, 6 an explosion, 7 to 12 the race's cues).
std::vector<ArchiveEntry> soundEntries();
// "game/music.pak": the index, then each track ms long.
std::vector<ArchiveEntry> musicEntries(uint32_t ms);

} // namespace demodata
