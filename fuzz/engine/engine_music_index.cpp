// The music index from arbitrary bytes: it is refused, or its tracks written
// back out give exactly the bytes it was read from (the rest is ignored).
#include "music_index.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto tracks = engine::parseMusicIndex({data, size});
    if (!tracks)
        return 0;
    std::vector<uint8_t> out;
    auto be16 = [&](std::size_t v) {
        if (v > 0xFFFF)
            std::abort();
        out.push_back(static_cast<uint8_t>(v >> 8));
        out.push_back(static_cast<uint8_t>(v));
    };
    be16(tracks->size());
    for (const auto& t : *tracks) {
        out.push_back(t.category);
        be16(t.interpreter.size());
        out.insert(out.end(), t.interpreter.begin(), t.interpreter.end());
        be16(t.title.size());
        out.insert(out.end(), t.title.begin(), t.title.end());
    }
    if (out.size() > size || std::memcmp(out.data(), data, out.size()) != 0)
        std::abort();
    return 0;
}
