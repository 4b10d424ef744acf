#include "PResourceScrambler.h"

#include <cstring>

namespace {

constexpr size_t kLane = 16;

// The table, followed by a copy of its first kLane bytes so that a 16-byte
// load starting anywhere in the table never has to wrap.
struct ScrambleTable {
    uint8_t bytes[ResourceScrambler::kTableLength + kLane];
};

constexpr ScrambleTable MakeTable()
{
    ScrambleTable t{};
    uint32_t state = 0x5EB1D3A7u;
    for (size_t i = 0; i < ResourceScrambler::kTableLength; ++i) {
        state = state * 1103515245u + 12345u;
        t.bytes[i] = static_cast<uint8_t>(state >> 23);
    }
    for (size_t i = 0; i < kLane; ++i)
        t.bytes[ResourceScrambler::kTableLength + i] = t.bytes[i];
    return t;
}

constexpr ScrambleTable kTable = MakeTable();

typedef uint8_t Lane __attribute__((vector_size(kLane)));

// Sixteen bytes per step with the table index kept in step, instead of a
// modulo per byte.
template <bool Add>
void Apply(uint8_t* data, size_t size)
{
    size_t t = 0;
    size_t i = 0;
    for (; i + kLane <= size; i += kLane) {
        Lane a;
        Lane b;
        std::memcpy(&a, data + i, kLane);
        std::memcpy(&b, kTable.bytes + t, kLane);
        if constexpr (Add)
            a += b;
        else
            a -= b;
        std::memcpy(data + i, &a, kLane);
        t += kLane;
        if (t >= ResourceScrambler::kTableLength)
            t -= ResourceScrambler::kTableLength;
    }
    for (; i < size; ++i) {
        if constexpr (Add)
            data[i] = static_cast<uint8_t>(data[i] + kTable.bytes[t]);
        else
            data[i] = static_cast<uint8_t>(data[i] - kTable.bytes[t]);
        if (++t == ResourceScrambler::kTableLength)
            t = 0;
    }
}

} // namespace

void ResourceScrambler::Scramble(uint8_t* data, size_t size)
{
    Apply<true>(data, size);
}

void ResourceScrambler::Unscramble(uint8_t* data, size_t size)
{
    Apply<false>(data, size);
}
