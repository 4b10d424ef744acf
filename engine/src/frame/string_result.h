#pragma once
#include <string_view>

namespace engine {

// The one buffer through which every text-returning export hands back its text.
// Each text replaces the buffer; the pointer handed out stays valid until the
// next text.
class StringResult {
  public:
    StringResult() = default;
    ~StringResult();
    StringResult(const StringResult&) = delete;
    StringResult& operator=(const StringResult&) = delete;

    // Copies `text` up to its first NUL into a new buffer, frees the previous
    // one and returns the new buffer's address.
    const char* set(std::string_view text);

    // The current buffer; nullptr before the first text.
    const char* get() const { return buffer_; }

  private:
    char* buffer_ = nullptr;
};

} // namespace engine
