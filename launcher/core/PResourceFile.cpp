#include "PResourceFile.h"

#include "PHostPath.h"
#include "PPackRegistry.h"
#include "PResourceScrambler.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

using FilePtr = std::unique_ptr<FILE, FileCloser>;

} // namespace

CPResourceFile::CPResourceFile(const std::string& path, bool scrambled) : path_(path), scrambled_(scrambled)
{
    for (char& c : path_) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

CPResourceFile::~CPResourceFile() = default;

void CPResourceFile::Allocate(size_t size)
{
    data_ = std::make_unique_for_overwrite<uint8_t[]>(size);
    size_ = size;
    cursor_ = ByteCursor(data_.get(), size_);
}

void CPResourceFile::Release()
{
    data_.reset();
    size_ = 0;
    cursor_ = ByteCursor();
}

int32_t CPResourceFile::Load()
{
    Release();
    FilePtr file(OpenHostFile(path_, "rb"));
    if (!file)
        return LoadFromPacks();

    int32_t result = PD_E_FAIL;
    if (::fseeko(file.get(), 0, SEEK_END) == 0) {
        const off_t end = ::ftello(file.get());
        if (end >= 0 && end <= INT32_MAX && ::fseeko(file.get(), 0, SEEK_SET) == 0) {
            const size_t size = static_cast<size_t>(end);
            Allocate(size);
            if (std::fread(data_.get(), 1, size, file.get()) == size) {
                if (scrambled_)
                    ResourceScrambler::Unscramble(data_.get(), size_);
                result = PD_S_OK;
            }
        }
    }
    if (result != PD_S_OK)
        Release();
    return result;
}

int32_t CPResourceFile::LoadFromPacks()
{
    const std::string key = PackKey(path_);
    for (const PackEntry& pack : PackRegistry::Entries()) {
        const PackLocation* where = pack.Find(key);
        if (!where)
            continue;
        FilePtr archive(OpenHostFile(pack.archivePath, "rb"));
        if (!archive)
            continue;
        if (where->offset < 0 || where->size < 0 || ::fseeko(archive.get(), where->offset, SEEK_SET) != 0)
            return PD_E_FAIL;
        const size_t size = static_cast<size_t>(where->size);
        Allocate(size);
        if (std::fread(data_.get(), 1, size, archive.get()) != size) {
            Release();
            return PD_E_FAIL;
        }
        ResourceScrambler::Unscramble(data_.get(), size_);
        return PD_S_OK;
    }
    return PD_E_FAIL;
}

void CPResourceFile::SetData(const uint8_t* data, size_t size)
{
    Allocate(size);
    if (size)
        std::memcpy(data_.get(), data, size);
}

int32_t CPResourceFile::Read(void* destination, size_t n)
{
    const bool wasOk = cursor_.Ok();
    if (cursor_.Bytes(destination, n))
        return 0;
    // Ran out now or before: what was left, then zeros.
    const size_t take = wasOk ? std::min(n, cursor_.Left()) : 0;
    if (take)
        std::memcpy(destination, data_.get() + cursor_.Position(), take);
    std::memset(static_cast<uint8_t*>(destination) + take, 0, n - take);
    return 0;
}

int32_t CPResourceFile::ReadInt()
{
    uint8_t b[4];
    Read(b, sizeof b);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

float CPResourceFile::ReadFloat()
{
    const uint32_t bits = static_cast<uint32_t>(ReadInt());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string CPResourceFile::ReadString()
{
    std::string text;
    cursor_.String(text);
    return text;
}

CPFileFinder::CPFileFinder(const std::string& pattern) : pattern_(pattern) {}

CPFileFinder::~CPFileFinder() = default;

int32_t CPFileFinder::FindFirst()
{
    const std::string host = HostPath(pattern_);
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
        if (!MatchWildcard(namePattern, name) || (found && name >= best))
            continue;
        if (!IsRegularFile(folder + "/" + name))
            continue;
        best = name;
        found = true;
    }
    ::closedir(dir);
    if (!found)
        return PD_E_FAIL;
    fileName_ = best;
    return PD_S_OK;
}

bool MatchWildcard(const std::string& pattern, const std::string& name)
{
    size_t p = 0;
    size_t n = 0;
    size_t starP = std::string::npos;
    size_t starN = 0;
    while (n < name.size()) {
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
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
