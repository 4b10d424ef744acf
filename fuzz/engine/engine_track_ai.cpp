// Start and path files from arbitrary bytes beside a small valid track: a file
// that parses names only gates of its own, and either loads whole, with a
// start gate that has a way on and back, or not at all; a race on it runs.
#include "track_files.h"
#include "track_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const auto ai = engine::parseAiFile(bytes);
    if (!ai)
        return 0;
    trackfuzz::check(ai->startGate < ai->gates.size() && ai->links.size() == ai->gates.size());
    for (const auto& links : ai->links) {
        for (uint16_t j : links)
            trackfuzz::check(j < ai->gates.size());
    }
    const auto map = engine::pathMap(*ai, false);
    trackfuzz::check(map.length >= 0 && map.minX <= map.maxX && map.minY <= map.maxY);
    engine::TrackFiles files{trackfuzz::squareCol(), {bytes.begin(), bytes.end()}, trackfuzz::squareTrf()};
    trackfuzz::checkOwnFile(bytes, trackfuzz::squareAi(),
                            trackfuzz::loadAndRace(files, trackfuzz::threeProfiles()));
    return 0;
}
