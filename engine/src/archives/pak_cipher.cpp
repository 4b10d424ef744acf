/*
 * Keeps the password repeated into one buffer and XORs data against slices of it, eight bytes per
 * step where it can; until a non-empty password is set, xorWithPassword leaves data as it is.
 */
#include "pak_cipher.h"

#include <algorithm>
#include <cstring>

namespace engine {

void PakCipher::setPassword(std::string_view password)
{
    // Zeroes the old password's bytes before the buffer is emptied, so they do not stay in its
    // memory.
    std::fill(stream_.begin(), stream_.end(), 0);
    length_ = password.size();
    stream_.clear();
    if (length_ == 0)
        return;
    // Example: a 3-byte password gives 4099 bytes; a run starts at position 0, 1 or 2 and spans at
    // most 4096 bytes, so it always ends inside.
    stream_.resize(length_ + kSpan);
    for (std::size_t i = 0; i < stream_.size(); ++i)
        stream_[i] = static_cast<uint8_t>(password[i % length_]);
}

namespace {

void xorBytes(uint8_t* data, const uint8_t* key, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, data + i, 8);
        std::memcpy(&b, key + i, 8);
        a ^= b;
        std::memcpy(data + i, &a, 8);
    }
    for (; i < n; ++i)
        data[i] ^= key[i];
}

} // namespace

void PakCipher::xorWithPassword(uint8_t* data, std::size_t n, uint64_t start) const
{
    if (length_ == 0)
        return;
    std::size_t at = static_cast<std::size_t>(start % length_);
    while (n > 0) {
        const std::size_t m = std::min(n, kSpan);
        xorBytes(data, stream_.data() + at, m);
        data += m;
        n -= m;
        at = (at + m) % length_;
    }
}

} // namespace engine
