#pragma once
// The XOR cipher of pak archives and profile files: the byte at position j of
// a run is XORed with password byte (j mod P). With an empty password bytes
// stay as they are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class PakCipher {
  public:
    // Replaces the password. It stays in memory only and is never shown.
    void setPassword(std::string_view password);
    std::size_t length() const { return length_; }

    // xorWithPassword: XORs data[i] with password byte ((start + i) mod P).
    void xorWithPassword(uint8_t* data, std::size_t n, uint64_t start) const;

  private:
    // The password repeated, long enough that any run of up to kSpan bytes
    // starting at any password position is one contiguous slice: the cipher
    // then XORs whole words instead of looking up one byte at a time.
    static constexpr std::size_t kSpan = 4096;
    std::vector<uint8_t> stream_;
    std::size_t length_ = 0;
};

} // namespace engine
