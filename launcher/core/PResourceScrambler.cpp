#include "PResourceScrambler.h"

#include <cstring>

namespace {

constexpr size_t kLane = 16;
constexpr size_t kStep = 4 * kLane;

// The table, followed by a copy of its first kStep bytes so that a load of
// kStep bytes starting anywhere in the table never has to wrap.
struct ScrambleTable {
    uint8_t bytes[ResourceScrambler::kTableLength + kStep];
};

constexpr ScrambleTable MakeTable()
{
    ScrambleTable t{};
    uint32_t state = 0x5EB1D3A7u;
    for (size_t i = 0; i < ResourceScrambler::kTableLength; ++i) {
        state = state * 1103515245u + 12345u;
        t.bytes[i] = static_cast<uint8_t>(state >> 23);
    }
    for (size_t i = 0; i < kStep; ++i)
        t.bytes[ResourceScrambler::kTableLength + i] = t.bytes[i];
    return t;
}

constexpr ScrambleTable kTable = MakeTable();

typedef uint8_t Lane __attribute__((vector_size(kLane)));

template <bool Add> inline void ApplyLane(uint8_t* data, const uint8_t* table)
{
    Lane a;
    Lane b;
    std::memcpy(&a, data, kLane);
    std::memcpy(&b, table, kLane);
    if constexpr (Add)
        a += b;
    else
        a -= b;
    std::memcpy(data, &a, kLane);
}

// 64 bytes per step in four 16-byte lanes, with the table index kept in step
// instead of a modulo per byte.
template <bool Add> void Apply(uint8_t* data, size_t size)
{
    size_t t = 0;
    size_t i = 0;
    for (; i + kStep <= size; i += kStep) {
        const uint8_t* table = kTable.bytes + t;
        ApplyLane<Add>(data + i, table);
        ApplyLane<Add>(data + i + kLane, table + kLane);
        ApplyLane<Add>(data + i + 2 * kLane, table + 2 * kLane);
        ApplyLane<Add>(data + i + 3 * kLane, table + 3 * kLane);
        t += kStep;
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
