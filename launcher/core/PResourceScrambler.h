#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The additive byte scrambler shared by resource files, pack entries and the
// file writer. Byte i of an array is paired with table byte (i mod 1933), i
// counted from the array's first byte; Scramble adds the table byte, Unscramble
// subtracts it (mod 256). The two are exact inverses; the length never changes.
struct ResourceScrambler {
    static constexpr size_t kTableLength = 1933;

    static void Scramble(uint8_t* data, size_t size);
    static void Unscramble(uint8_t* data, size_t size);

    static void Scramble(std::vector<uint8_t>& data) { Scramble(data.data(), data.size()); }
    static void Unscramble(std::vector<uint8_t>& data) { Unscramble(data.data(), data.size()); }
};
