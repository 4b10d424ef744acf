#pragma once
// Archives written by hand, independently of the library.
#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

// Two entries, "a" = "xyz" and "bc" = "hello", password "k1!": count 2, offset
// of entry 1 = 6; entry 0: length 1, "a", "xyz" ^ "k1!"; entry 1: length 2,
// "bc", "hello" ^ "k1!k1" (the position restarts with each entry).
inline const char* const kGoldenArchive = "0002 00000006  0001 61 13485b  0002 6263 03544d075e";
inline const char* const kGoldenPassword = "k1!";
// The same with the empty password: plain contents.
inline const char* const kGoldenPlainArchive = "0002 00000006  0001 61 78797a  0002 6263 68656c6c6f";

struct PakFixtureEntry {
    std::string name;
    std::string contents;
};

// An archive with plain contents (as the empty password stores them).
inline std::vector<uint8_t> archiveOf(const std::vector<PakFixtureEntry>& entries)
{
    std::vector<uint8_t> out;
    auto be = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    be(static_cast<uint32_t>(entries.size()), 2);
    uint32_t offset = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            be(offset, 4);
        offset += static_cast<uint32_t>(entries[i].name.size() + entries[i].contents.size() + 2);
    }
    for (const auto& e : entries) {
        be(static_cast<uint32_t>(e.name.size()), 2);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.contents.begin(), e.contents.end());
    }
    return out;
}

} // namespace enginetest
