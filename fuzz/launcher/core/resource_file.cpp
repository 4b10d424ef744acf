// Drives the resource readers over arbitrary bytes. The first byte says how
// many of the following bytes are read operations; the rest is the resource.
// No read may leave the buffer, and an overrun reader must sit at its end.
#include "PLauncherContext.h"
#include "PResourceFile.h"
#include "PResourceScrambler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t ops = std::min<size_t>(data[0] % 32, size - 1);
    const uint8_t* op = data + 1;
    const uint8_t* bytes = data + 1 + ops;
    const size_t n = size - 1 - ops;

    CPResourceFile file(ProcessContext().files, "fuzz", false);
    file.SetData(bytes, n);
    if (file.GetSize() != n || (n && std::memcmp(file.GetData(), bytes, n) != 0))
        std::abort();

    uint8_t scratch[256];
    for (size_t i = 0; i < ops; ++i) {
        const size_t before = file.GetPosition();
        switch (op[i] & 3) {
        case 0:
            file.Read(scratch, op[i] >> 2);
            break;
        case 1:
            file.ReadInt();
            break;
        case 2:
            file.ReadFloat();
            break;
        case 3:
            if (file.ReadString().size() > n)
                std::abort();
            break;
        }
        if (file.GetPosition() > n || file.GetPosition() < before)
            std::abort();
        if (file.Overrun() && file.GetPosition() != n)
            std::abort();
    }

    std::vector<uint8_t> copy(bytes, bytes + n);
    ResourceScrambler::Scramble(copy);
    ResourceScrambler::Unscramble(copy);
    if (n && std::memcmp(copy.data(), bytes, n) != 0)
        std::abort();
    return 0;
}
