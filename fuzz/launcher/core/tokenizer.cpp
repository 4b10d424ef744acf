// Splits arbitrary text: the first byte picks the quote flag and the delimiter
// length, the next bytes are the delimiter, the rest is the text.
#include "PTextFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool quotes = data[0] & 1;
    size_t delimLength = (data[0] >> 1) & 3;
    if (delimLength > size - 1)
        delimLength = size - 1;
    const std::string delim(reinterpret_cast<const char*>(data + 1), delimLength);
    const std::string text(reinterpret_cast<const char*>(data + 1 + delimLength), size - 1 - delimLength);

    CPTokenizer tokenizer(text, delim, quotes);
    std::string token;
    size_t tokens = 0;
    size_t chars = 0;
    while (tokenizer.NextToken(token)) {
        chars += token.size();
        if (++tokens > text.size() + 1 || chars > text.size())
            std::abort(); // every call must consume text, and no text is invented
    }
    return 0;
}
