#include "string_result.h"

#include <cstring>

namespace engine {

StringResult::~StringResult()
{
    delete[] buffer_;
}

const char* StringResult::set(std::string_view text)
{
    const auto nul = text.find('\0');
    if (nul != std::string_view::npos)
        text = text.substr(0, nul);
    // The new buffer is taken before the old one goes, so a text never lands at
    // the address the host may still hold from the previous result.
    char* next = new char[text.size() + 1];
    std::memcpy(next, text.data(), text.size());
    next[text.size()] = '\0';
    delete[] buffer_;
    buffer_ = next;
    return buffer_;
}

} // namespace engine
