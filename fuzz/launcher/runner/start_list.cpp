// Reads arbitrary bytes as a start list: a list read whole holds only names
// that stay inside the game folder and input in frame order; a refused one
// names its line and leaves the earlier list as it was.
#include "PStartList.h"

#include <cstdint>
#include <cstdlib>

namespace {

bool Inside(const std::string& path)
{
    return !path.empty() && path[0] != '/' && path[0] != '\\' && path.find("..") == std::string::npos &&
           path.find(':') == std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    StartList list;
    list.fonts = {"earlier"};
    TextStop stop;
    if (!ParseStartList(reinterpret_cast<const char*>(data), size, list, stop)) {
        if (stop.whole || stop.line <= 0 || stop.why.empty() || list.fonts.size() != 1 ||
            list.fonts[0] != "earlier" || !list.scripts.empty())
            std::abort();
        return 0;
    }
    for (const std::string& p : list.packs)
        if (!Inside(p))
            std::abort();
    for (const std::string& f : list.fonts)
        if (!Inside(f) || f.find_first_of("/\\") != std::string::npos)
            std::abort();
    for (const StartSound& s : list.sounds)
        if (!Inside(s.name) || (s.mode != 0 && s.mode != 1))
            std::abort();
    for (const StartScript& s : list.scripts)
        if (s.name.empty() || !Inside(s.chunk))
            std::abort();
    for (size_t i = 0; i < list.input.size(); ++i) {
        const StartInput& in = list.input[i];
        if (in.frame < 0 || (i && in.frame < list.input[i - 1].frame) || in.value < 0 || in.value > 255)
            std::abort();
    }
    return 0;
}
