// Wall and post files from arbitrary bytes beside a small valid track: a file
// that parses builds walls of non-zero length only, walls of any length stay
// within the collision grid's budget, and a race on it runs.
#include "track_files.h"
#include "track_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const auto col = engine::parseColFile(bytes);
    if (!col)
        return 0;
    engine::TrackFiles files{{bytes.begin(), bytes.end()}, trackfuzz::squareAi(), trackfuzz::squareTrf()};
    trackfuzz::checkOwnFile(bytes, trackfuzz::squareCol(),
                            trackfuzz::loadAndRace(files, trackfuzz::threeProfiles()));
    return 0;
}
