// Profile files from arbitrary bytes. A file that parses writes back to a file
// that parses to the same pairs.
#include "pak_cipher.h"
#include "profile_store.h"

#include <cstdint>
#include <cstdlib>
#include <map>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace engine;
    PakCipher cipher;
    cipher.setPassword("pw1");
    auto pairs = parseProfile({data, size}, cipher);
    if (!pairs)
        return 0;
    std::map<std::string, std::string> merged;
    for (auto& [key, value] : *pairs)
        merged[key] = value;
    auto bytes = serialiseProfile(merged, cipher);
    if (!bytes)
        std::abort(); // whatever a file held fits the file again
    auto again = parseProfile(*bytes, cipher);
    if (!again || again->size() != merged.size())
        std::abort();
    for (const auto& [key, value] : *again) {
        auto it = merged.find(key);
        if (it == merged.end() || it->second != value)
            std::abort();
    }
    return 0;
}
