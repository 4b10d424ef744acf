// Driver profile tables from arbitrary bytes: whole profiles of finite values
// or nothing; drivers with any such profile race a few frames on a small
// valid track, few enough that the fuzzer runs hundreds of inputs a second.
#include "track_files.h"
#include "track_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> bytes(data, size);
    const auto profiles = engine::parseAiProfiles(bytes);
    if (!profiles)
        return 0;
    trackfuzz::check(size >= 2 + profiles->size() * 64);
    for (const auto& p : *profiles) {
        for (double v : p.values)
            trackfuzz::check(std::isfinite(v));
    }
    engine::TrackFiles files{trackfuzz::squareCol(), trackfuzz::squareAi(), trackfuzz::squareTrf()};
    trackfuzz::checkOwnFile(bytes, trackfuzz::threeProfiles(),
                            trackfuzz::loadAndRace(files, bytes, {.frames = 4, .bothWays = false}));
    return 0;
}
