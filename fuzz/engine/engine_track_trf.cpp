// Traffic networks from arbitrary bytes beside a small valid track: a network
// whose links name no node is refused, any other loads and its traffic runs.
#include "track_files.h"
#include "track_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const auto trf = engine::parseTrafficFile(bytes);
    if (!trf)
        return 0;
    trackfuzz::check(trf->links.size() == trf->nodes.size());
    engine::TrackFiles files{trackfuzz::squareCol(), trackfuzz::squareAi(), {bytes.begin(), bytes.end()}};
    trackfuzz::checkOwnFile(bytes, trackfuzz::squareTrf(),
                            trackfuzz::loadAndRace(files, trackfuzz::threeProfiles()));
    return 0;
}
