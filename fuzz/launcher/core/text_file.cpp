// Reads arbitrary bytes as a text file: every line must come from inside the
// buffer, and the reader must finish.
#include "PTextFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CPTextFile file(reinterpret_cast<const char*>(data), size);
    std::string line;
    size_t total = 0;
    for (size_t guard = 0; guard <= size + 1; ++guard) {
        if (!file.GetLine(line) && line.empty() && file.GetLineKind() == 1)
            break;
        total += line.size();
        if (line.size() > size)
            std::abort();
    }
    if (total > size)
        std::abort();
    return 0;
}
