/*
 * Collects resources under their pack keys in a sorted map and writes them in the layout the
 * registry reads. Build makes two passes in the same map order. The first writes each directory
 * record with the offset its entry will have. The second appends the entries and scrambles each in
 * place, so offsets and data line up.
 */
#include "PPackWriter.h"

#include "PPackRegistry.h"
#include "PResourceScrambler.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// Little-endian, low byte first, matching the reader.
void PutInt(std::vector<uint8_t>& out, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 24));
}

// Overwrites four bytes already written; Build uses it to patch the directory size at byte 8.
void SetInt(std::vector<uint8_t>& out, size_t at, int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

bool PackWriter::Add(std::string_view path, std::vector<uint8_t> plain)
{
    std::string key = PackKey(path);
    if (key.empty() || key.size() > kMaxPackKeyLength || key.find('\0') != std::string::npos)
        return false;
    // emplace does not replace: on a taken key it returns false and the bytes are dropped.
    return entries_.emplace(std::move(key), std::move(plain)).second;
}

bool PackWriter::AddFolder(const std::string& hostFolder, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::recursive_directory_iterator it(hostFolder, ec);
    if (ec) {
        if (error)
            *error = "cannot read folder " + hostFolder + ": " + ec.message();
        return false;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const fs::directory_entry& e = *it;
        if (!e.is_regular_file(ec))
            continue;
        // generic_string gives '/' separators, which PackKey turns into '\'.
        const std::string relative = fs::relative(e.path(), hostFolder, ec).generic_string();
        std::ifstream in(e.path(), std::ios::binary);
        std::vector<uint8_t> bytes;
        if (in)
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (ec || !in || in.bad()) {
            if (error)
                *error = "cannot read " + e.path().string();
            return false;
        }
        // Files added before a failure stay added.
        if (!Add(relative, std::move(bytes))) {
            if (error)
                *error = "cannot add " + relative + " (key taken or not allowed)";
            return false;
        }
    }
    if (ec) {
        if (error)
            *error = "cannot read folder " + hostFolder + ": " + ec.message();
        return false;
    }
    return true;
}

bool PackWriter::Build(std::vector<uint8_t>& archive) const
{
    std::vector<uint8_t> out(kPackMagic, kPackMagic + sizeof kPackMagic);
    PutInt(out, static_cast<int32_t>(entries_.size()));
    PutInt(out, 0); // directory size, filled in below

    size_t directorySize = 0;
    for (const auto& [key, bytes] : entries_)
        directorySize += 12 + key.size();
    // Keys "a" and "bc" make a 27-byte directory (13 + 14), so the first entry starts at byte 39.
    uint64_t offset = kPackHeaderSize + directorySize;
    for (const auto& [key, bytes] : entries_) {
        // Offsets run in 64 bits so this catches an end past INT32_MAX before the cast; on false,
        // archive is left as it was.
        if (offset + bytes.size() > INT32_MAX)
            return false;
        PutInt(out, static_cast<int32_t>(key.size()));
        out.insert(out.end(), key.begin(), key.end());
        PutInt(out, static_cast<int32_t>(offset));
        PutInt(out, static_cast<int32_t>(bytes.size()));
        offset += bytes.size();
    }
    SetInt(out, 8, static_cast<int32_t>(directorySize));
    out.reserve(offset);
    for (const auto& [key, bytes] : entries_) {
        const size_t at = out.size();
        out.insert(out.end(), bytes.begin(), bytes.end());
        // Each entry is scrambled from its own first byte, so it can be unscrambled alone.
        ResourceScrambler::Scramble(out.data() + at, bytes.size());
    }
    archive = std::move(out);
    return true;
}
