/*
 * Reads a game resource whole into memory and parses it through a byte cursor, and finds files by
 * wildcard. Load tries the loose file first and falls back to the pack archives when it is missing
 * or refused. Either way the bytes end in data_, with size_ and cursor_ reset over them. The typed
 * readers all advance that one cursor. FindFirst lists a host folder and picks the smallest
 * matching regular file name using MatchWildcard.
 */
#include "PResourceFile.h"

#include "PFileRefusals.h"
#include "PGameFiles.h"
#include "PHostPath.h"
#include "PPackRegistry.h"
#include "PResourceScrambler.h"

#include "crt_read.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

using FilePtr = std::unique_ptr<FILE, FileCloser>;

// The largest resource read whole: what a 32-bit length describes.
constexpr size_t kMaxResourceBytes = INT32_MAX;

} // namespace

CPResourceFile::CPResourceFile(GameFiles& files, const std::string& path, bool scrambled)
    : files_(files), path_(path), givenPath_(path), scrambled_(scrambled)
{
    // Only ASCII capitals are folded, so the host lookup and the pack key use a lower-case path
    // while givenPath_ keeps the caller's spelling for naming a refusal.
    for (char& c : path_) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

CPResourceFile::~CPResourceFile() = default;

void CPResourceFile::Allocate(size_t size)
{
    // The buffer is zero-filled and the cursor points at its front, so a reader starts at position
    // 0 over size bytes.
    data_.assign(size, 0);
    size_ = size;
    cursor_ = ByteCursor(data_.data(), size_);
}

void CPResourceFile::Release()
{
    // Load calls this first, so any failure returns with no data and a cursor over nothing.
    data_ = {};
    size_ = 0;
    cursor_ = ByteCursor();
}

int32_t CPResourceFile::Load()
{
    Release();
    // A loose file is read whole through the one door of the game's files.
    // Something there that is not a readable file does not open, as a missing
    // one does not, so a pack entry of the path takes its place; but it is
    // named, never passed over without a word.
    std::vector<uint8_t> bytes;
    std::string why;
    // The read is capped at kMaxResourceBytes, the most a 32-bit length can describe, and the
    // outcome picks the path.
    switch (ReadWholeFile(HostPath(files_, path_), kMaxResourceBytes, bytes, why)) {
    case FileOpen::kMissing:
        return LoadFromPacks();
    case FileOpen::kRefused:
        // A refusal is reported under the caller's spelling only when that path names a file; the
        // packs are then tried as for a missing file.
        if (NamesAFile(givenPath_))
            RefuseFile(files_, givenPath_, why);
        return LoadFromPacks();
    case FileOpen::kOpened:
        break;
    }
    data_ = std::move(bytes);
    size_ = data_.size();
    cursor_ = ByteCursor(data_.data(), size_);
    // Loose files are unscrambled only when the reader was made scrambled, and the length is
    // unchanged.
    if (scrambled_)
        ResourceScrambler::Unscramble(data_.data(), size_);
    return PD_S_OK;
}

int32_t CPResourceFile::LoadFromPacks()
{
    // Packs are searched in registry order. The first one that lists the key and whose archive
    // opens supplies the entry, and an archive that will not open is passed over.
    const std::string key = PackKey(path_);
    for (const PackEntry& pack : PackRegistry::Entries(files_)) {
        const PackLocation* where = pack.Find(key);
        if (!where)
            continue;
        FilePtr archive(OpenHostFile(files_, pack.archivePath, "rb"));
        if (!archive)
            continue;
        // A negative offset or size, or a failed seek, fails the load at once without trying later
        // packs.
        if (where->offset < 0 || where->size < 0 || ::fseeko(archive.get(), where->offset, SEEK_SET) != 0)
            return PD_E_FAIL;
        const size_t size = static_cast<size_t>(where->size);
        Allocate(size);
        // A short read frees the partial buffer, so the reader is left empty.
        if (std::fread(data_.data(), 1, size, archive.get()) != size) {
            Release();
            return PD_E_FAIL;
        }
        // Pack entries are always unscrambled, whatever the scrambled flag says.
        ResourceScrambler::Unscramble(data_.data(), size_);
        return PD_S_OK;
    }
    return PD_E_FAIL;
}

void CPResourceFile::SetData(const uint8_t* data, size_t size)
{
    Allocate(size);
    // With size 0 nothing is copied, so data is not touched.
    if (size)
        std::memcpy(data_.data(), data, size);
}

int32_t CPResourceFile::Read(void* destination, size_t n)
{
    // Whether the cursor was still good is taken before the read, since a failed Bytes marks it
    // overrun.
    const bool wasOk = cursor_.Ok();
    if (cursor_.Bytes(destination, n))
        return 0;
    // Ran out now or before: what was left, then zeros.
    const size_t take = wasOk ? std::min(n, cursor_.Left()) : 0;
    if (take)
        std::memcpy(destination, data_.data() + cursor_.Position(), take);
    std::memset(static_cast<uint8_t*>(destination) + take, 0, n - take);
    return 0;
}

int32_t CPResourceFile::ReadInt()
{
    uint8_t b[4];
    // A short read gives zeros, so a value read past the end decodes from what was left and zero
    // bytes.
    Read(b, sizeof b);
    int32_t value = 0;
    // A fresh cursor over the four bytes decodes them in the byte order ByteCursor::Int uses,
    // leaving the reader's cursor where Read put it.
    ByteCursor(b, sizeof b).Int(value);
    return value;
}

float CPResourceFile::ReadFloat()
{
    const uint32_t bits = static_cast<uint32_t>(ReadInt());
    float value;
    // The bits are copied rather than cast, so the integer's bit pattern is read as a float.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string CPResourceFile::ReadString()
{
    std::string text;
    // The string is read straight from the cursor, so a refused length leaves text empty.
    cursor_.String(text);
    return text;
}

CPFileFinder::CPFileFinder(const GameFiles& files, const std::string& pattern)
    : files_(files), pattern_(pattern)
{
}

CPFileFinder::~CPFileFinder() = default;

int32_t CPFileFinder::FindFirst()
{
    const std::string host = HostPath(files_, pattern_);
    // The host path splits at its last slash: "a/b*.dds" gives folder "a" and pattern "b*.dds",
    // "/x*" gives folder "/", and a path with no slash searches ".".
    const size_t slash = host.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    const std::string namePattern = slash == std::string::npos ? host : host.substr(slash + 1);

    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return PD_E_FAIL;
    std::string best;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // A name that does not sort before the best so far is skipped before the costlier
        // regular-file check, so the loop ends with the smallest match.
        if (!MatchWildcard(namePattern, name) || (found && name >= best))
            continue;
        if (!IsRegularFile(folder + "/" + name))
            continue;
        best = name;
        found = true;
    }
    ::closedir(dir);
    // When no regular file matches, including in an empty folder, the search fails and fileName_
    // keeps its old value.
    if (!found)
        return PD_E_FAIL;
    fileName_ = best;
    return PD_S_OK;
}

// Greedy matching that remembers the last star and, on a mismatch, lets it swallow one more name
// character: "a*c" against "abc" fails at 'b', backtracks with the star taking 'b', then matches
// 'c'.
bool MatchWildcard(const std::string& pattern, const std::string& name)
{
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size()) {
        // Characters compare exactly, so matching is case-sensitive.
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Trailing stars match an empty rest, so "ab*" matches "ab"; an empty pattern matches only an
    // empty name.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
