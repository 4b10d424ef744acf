/*
 * Every read checks the failure flag and the bytes left before it moves the position, so after one
 * short read each later read answers 0 or an empty span and the position stays put. writeBigEndian
 * is the reverse of loadBigEndian.
 */
#include "byte_io.h"

namespace engine {

uint32_t ByteReader::readBigEndian(int n)
{
    if (!ok_ || n < 1 || n > 4 || remaining() < static_cast<std::size_t>(n)) {
        ok_ = false;
        return 0;
    }
    const uint32_t v = loadBigEndian(bytes_.data() + pos_, n);
    pos_ += static_cast<std::size_t>(n);
    return v;
}

uint32_t ByteReader::readSizedNumber(int n)
{
    // With a width of 0 the width comes from the data, and zero width bytes are skipped: 00 02 12
    // 34 gives 0x1234. A failed read sets ok_ false, which ends the loop.
    while (ok_ && n == 0)
        n = static_cast<int>(readBigEndian(1));
    return readBigEndian(n);
}

std::span<const uint8_t> ByteReader::take(std::size_t n)
{
    if (!ok_ || remaining() < n) {
        ok_ = false;
        return {};
    }
    auto s = bytes_.subspan(pos_, n);
    pos_ += n;
    return s;
}

std::string ByteReader::readString(std::size_t n)
{
    auto s = take(n);
    return std::string(s.begin(), s.end());
}

void writeBigEndian(std::vector<uint8_t>& out, uint32_t value, int n)
{
    for (int i = n - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace engine
