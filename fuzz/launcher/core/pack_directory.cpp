// Reads arbitrary bytes as a pack archive's directory. An accepted directory
// only points inside the archive and holds pack keys; a refused one leaves the
// entry as it was and says where in the bytes and why.
#include "PPackRegistry.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PackEntry entry;
    entry.locations["before"] = {1, 2};
    ByteCursor in(data, size);
    if (!ReadPackDirectory(in, static_cast<int64_t>(size), entry)) {
        if (entry.locations.size() != 1 || !entry.Find("before"))
            std::abort();
        if (in.Ok() || !in.Reason() || in.Position() > size)
            std::abort();
        return 0;
    }
    for (const auto& [key, where] : entry.locations) {
        if (key.empty() || key.size() > kMaxPackKeyLength || PackKey(key) != key)
            std::abort();
        if (where.offset < 0 || where.size < 0 || static_cast<size_t>(where.offset) + where.size > size)
            std::abort();
    }
    return 0;
}
