#pragma once
// Big-endian numbers, as every file of the library stores them. The reader
// works on bytes in memory and fails cleanly: a read past the end yields 0 and
// leaves the reader failed, so a parser checks `ok()` once per record.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace engine {

class ByteReader {
  public:
    explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // `n` bytes (1 to 4), most significant first.
    uint32_t readBigEndian(int n);
    int32_t readSigned32() { return static_cast<int32_t>(readBigEndian(4)); }
    // A width byte (zero bytes before it are skipped) and that many bytes.
    // Widths above 4 fail.
    uint32_t readSizedNumber(int n);
    // The next `n` bytes; an empty span and failure when fewer remain.
    std::span<const uint8_t> take(std::size_t n);
    std::string readString(std::size_t n);

    bool ok() const { return ok_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }

  private:
    std::span<const uint8_t> bytes_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// Appends the low `n` bytes of `value`, most significant first.
void writeBigEndian(std::vector<uint8_t>& out, uint32_t value, int n);

inline uint32_t loadBigEndian(const uint8_t* p, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace engine
