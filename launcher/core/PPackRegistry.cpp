#include "PPackRegistry.h"

#include "PHostPath.h"
#include "PProcessState.h"
#include "PResourceFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

std::vector<PackEntry>& Registry()
{
    static std::vector<PackEntry> entries;
    return entries;
}

// A bounds-checked cursor over the directory bytes.
class DirectoryCursor {
  public:
    DirectoryCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool Int(int32_t& out)
    {
        if (size_ - pos_ < 4)
            return false;
        const uint8_t* b = data_ + pos_;
        out = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                   static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
        pos_ += 4;
        return true;
    }

    bool Bytes(size_t n, const uint8_t*& out)
    {
        if (size_ - pos_ < n)
            return false;
        out = data_ + pos_;
        pos_ += n;
        return true;
    }

    size_t Remaining() const { return size_ - pos_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

} // namespace

std::string PackKey(std::string_view path)
{
    std::string key(path);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        else if (c == '/')
            c = '\\';
    }
    return key;
}

const PackLocation* PackEntry::Find(const std::string& key) const
{
    const auto it = locations.find(key);
    return it == locations.end() ? nullptr : &it->second;
}

bool ReadPackDirectory(const uint8_t* data, size_t size, int64_t archiveSize, PackEntry& out)
{
    if (size < kPackHeaderSize || std::memcmp(data, kPackMagic, sizeof kPackMagic) != 0)
        return false;
    DirectoryCursor header(data + sizeof kPackMagic, kPackHeaderSize - sizeof kPackMagic);
    int32_t count = 0;
    int32_t directorySize = 0;
    header.Int(count);
    header.Int(directorySize);
    if (count < 0 || directorySize < 0)
        return false;
    const size_t dirBytes = static_cast<size_t>(directorySize);
    if (dirBytes > size - kPackHeaderSize || static_cast<int64_t>(kPackHeaderSize + dirBytes) > archiveSize)
        return false;
    // Every record takes at least 13 bytes: a count beyond that is a lie.
    if (static_cast<size_t>(count) > dirBytes / 13)
        return false;

    DirectoryCursor dir(data + kPackHeaderSize, dirBytes);
    std::unordered_map<std::string, PackLocation> locations;
    locations.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t keyLength = 0;
        const uint8_t* keyBytes = nullptr;
        PackLocation where;
        if (!dir.Int(keyLength) || keyLength <= 0 || static_cast<size_t>(keyLength) > kMaxPackKeyLength ||
            !dir.Bytes(static_cast<size_t>(keyLength), keyBytes) || !dir.Int(where.offset) ||
            !dir.Int(where.size))
            return false;
        if (std::memchr(keyBytes, 0, static_cast<size_t>(keyLength)))
            return false;
        if (where.offset < 0 || where.size < 0 ||
            static_cast<int64_t>(where.offset) + where.size > archiveSize)
            return false;
        const std::string_view raw(reinterpret_cast<const char*>(keyBytes), static_cast<size_t>(keyLength));
        locations.emplace(PackKey(raw), where);
    }
    if (dir.Remaining() != 0)
        return false;
    out.locations = std::move(locations);
    return true;
}

namespace {
const StateReset kPacksReset(StatePart::kPacks, PackRegistry::Clear);
} // namespace

namespace PackRegistry {

int32_t Register(const std::string& archivePath)
{
    std::unique_ptr<FILE, FileCloser> file(OpenHostFile(archivePath, "rb"));
    if (!file)
        return PD_E_FAIL;
    struct stat st {};
    if (::fstat(::fileno(file.get()), &st) != 0)
        return PD_E_FAIL;
    const int64_t archiveSize = st.st_size;

    uint8_t header[kPackHeaderSize];
    if (std::fread(header, 1, sizeof header, file.get()) != sizeof header)
        return PD_E_FAIL;
    const uint32_t directorySize = static_cast<uint32_t>(header[8]) | static_cast<uint32_t>(header[9]) << 8 |
                                   static_cast<uint32_t>(header[10]) << 16 |
                                   static_cast<uint32_t>(header[11]) << 24;
    if (directorySize > INT32_MAX || static_cast<int64_t>(kPackHeaderSize + directorySize) > archiveSize)
        return PD_E_FAIL;

    std::vector<uint8_t> front(kPackHeaderSize + directorySize);
    std::memcpy(front.data(), header, sizeof header);
    if (std::fread(front.data() + kPackHeaderSize, 1, directorySize, file.get()) != directorySize)
        return PD_E_FAIL;

    PackEntry entry;
    if (!ReadPackDirectory(front.data(), front.size(), archiveSize, entry))
        return PD_E_FAIL;
    entry.archivePath = archivePath;
    Registry().push_back(std::move(entry));
    return PD_S_OK;
}

void Add(PackEntry entry)
{
    Registry().push_back(std::move(entry));
}

const std::vector<PackEntry>& Entries()
{
    return Registry();
}

void Clear()
{
    Registry().clear();
}

} // namespace PackRegistry
