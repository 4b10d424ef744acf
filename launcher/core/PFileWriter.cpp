/*
 * Collects a file's bytes in memory through `Write`, `WriteInt` and `WriteString`, each appending
 * to one buffer. `Save` maps the kept path to the host only then, scrambles a copy when asked, and
 * replaces the file in one call.
 */
#include "PFileWriter.h"

#include "PHostPath.h"
#include "PResourceFile.h"
#include "PResourceScrambler.h"

#include "crt_files.h"

#include <cerrno>
#include <cstring>

CPFileWriter::CPFileWriter(const GameFiles& files, const std::string& path, bool scrambled)
    : files_(files), path_(path), scrambled_(scrambled)
{
}

CPFileWriter::~CPFileWriter() = default;

int32_t CPFileWriter::Write(const void* data, size_t n)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    // A count of 0 appends nothing and never reads `data`.
    if (n)
        buffer_.insert(buffer_.end(), bytes, bytes + n);
    return 0;
}

int32_t CPFileWriter::WriteInt(int32_t value)
{
    const uint32_t v = static_cast<uint32_t>(value);
    // Least significant byte first: 0x01020304 is written as 04 03 02 01, and -1 as FF FF FF FF.
    const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return Write(b, sizeof b);
}

int32_t CPFileWriter::WriteString(const std::string& s)
{
    // The length comes first, so "ab" is written as 02 00 00 00 61 62.
    WriteInt(static_cast<int32_t>(s.size()));
    return Write(s.data(), s.size());
}

int32_t CPFileWriter::Save()
{
    const std::string host = HostPath(files_, path_);
    std::vector<uint8_t> scrambled;
    if (scrambled_) {
        // Only a copy is scrambled, so `buffer_` stays plain between saves.
        scrambled = buffer_;
        ResourceScrambler::Scramble(scrambled);
    }
    const std::vector<uint8_t>& out = scrambled_ ? scrambled : buffer_;
    if (ReplaceHostFile(host, out.data(), out.size())) {
        error_.clear();
        return PD_S_OK;
    }
    // `errno` is read straight after the failed replace, before anything else can change it.
    error_ = std::strerror(errno);
    return PD_E_FAIL;
}

bool ReplaceHostFile(const std::string& hostPath, const uint8_t* data, size_t size)
{
    return ReplaceFileContents(hostPath, data, size);
}
