/*
 * Parses and checks pack archive headers and directories, then registers archives read from host
 * files. Each check compares a field with the bytes the cursor holds or with the archive's full
 * size. A failure stops the cursor at the bad field and leaves the output untouched. Register
 * reads the 12-byte header first to learn the directory size, then reads exactly that many bytes
 * and parses them with ReadRecords, appending to files.packs only on success.
 */
#include "PPackRegistry.h"

#include "PFileRefusals.h"
#include "PGameFiles.h"
#include "PHostPath.h"
#include "PResourceFile.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What a refused archive is called, and why it is refused.
constexpr const char* kDamaged = "damaged pack archive";
constexpr const char* kShortHeader = "the file ends inside its 12-byte header";
constexpr const char* kNoMagic = "no \"PPK1\" at its start";
constexpr const char* kNegativeCount = "a negative entry count";
constexpr const char* kDirectorySize = "a directory size that is negative or runs past the end of the file";
constexpr const char* kCountTooLarge = "more entries than its directory can hold";
constexpr const char* kRecordPastDirectory = "a record that runs past the end of the directory";
constexpr const char* kKeyLength = "a key length out of range";
constexpr const char* kZeroInKey = "a key with a zero byte";
constexpr const char* kOutsideArchive = "an entry that lies outside the archive";
constexpr const char* kShortDirectory = "the file ends inside its directory";
constexpr const char* kAfterLastRecord = "bytes in the directory after its last record";

// The smallest record: a key length, a one-byte key, an offset and a size.
constexpr size_t kMinRecordSize = 13;

// Reads the directory's records, the cursor at the first; `header` was read
// and checked, and every one of its bytes is at the cursor.
bool ReadRecords(ByteCursor& in, const PackHeader& header, int64_t archiveSize, PackEntry& out)
{
    const size_t end = in.Position() + static_cast<size_t>(header.directorySize);
    auto left = [&] { return end - in.Position(); };
    std::unordered_map<std::string, PackLocation> locations;
    // The header check already limits the count to the directory size divided by 13, so this
    // reservation never exceeds what the directory can hold.
    locations.reserve(static_cast<size_t>(header.count));
    for (int32_t i = 0; i < header.count; ++i) {
        const size_t record = in.Position();
        if (left() < kMinRecordSize)
            return in.Refuse(kRecordPastDirectory);
        int32_t keyLength = 0;
        in.Int(keyLength);
        if (keyLength <= 0 || static_cast<size_t>(keyLength) > kMaxPackKeyLength)
            return in.RefuseAt(record, kKeyLength);
        const size_t keySize = static_cast<size_t>(keyLength);
        // The key bytes plus the 8 bytes of offset and size must remain: a 5-byte key needs 13
        // bytes left after its length.
        if (left() < keySize + 8)
            return in.RefuseAt(record, kRecordPastDirectory);
        std::string key(keySize, '\0');
        PackLocation where;
        in.Bytes(key.data(), keySize);
        // The refusal points at record + 4, the first key byte, just past the 4-byte length.
        if (key.find('\0') != std::string::npos)
            return in.RefuseAt(record + 4, kZeroInKey);
        const size_t location = in.Position();
        in.Int(where.offset);
        in.Int(where.size);
        // Summed in 64 bits so two large int32 fields cannot overflow; offset 100 with size 50
        // ends at byte 150 and is refused in a 149-byte archive.
        if (where.offset < 0 || where.size < 0 ||
            static_cast<int64_t>(where.offset) + where.size > archiveSize)
            return in.RefuseAt(location, kOutsideArchive);
        // Keys are normalized, so one path spelled twice with different case or slashes collides,
        // and emplace keeps the first location.
        locations.emplace(PackKey(key), where);
    }
    // Every directory byte must belong to a record; records that stop short of the directory's end
    // are refused.
    if (left() != 0)
        return in.Refuse(kAfterLastRecord);
    out.locations = std::move(locations);
    return true;
}

} // namespace

std::string PackKey(std::string_view path)
{
    // Only ASCII A-Z are lowered and other bytes pass unchanged, so "Data/Car.XML" becomes
    // "data\car.xml".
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

bool ReadPackHeader(ByteCursor& in, int64_t archiveSize, PackHeader& out)
{
    const size_t start = in.Position();
    if (in.Left() < kPackHeaderSize)
        return in.Refuse(kShortHeader);
    char magic[sizeof kPackMagic];
    PackHeader header;
    in.Bytes(magic, sizeof magic);
    in.Int(header.count);
    in.Int(header.directorySize);
    if (std::memcmp(magic, kPackMagic, sizeof magic) != 0)
        return in.RefuseAt(start, kNoMagic);
    if (header.count < 0)
        return in.RefuseAt(start + 4, kNegativeCount);
    // Summed in 64 bits: header plus directory must fit the archive, so a directorySize of 89 in a
    // 100-byte archive needs 101 bytes and is refused.
    if (header.directorySize < 0 ||
        static_cast<int64_t>(kPackHeaderSize) + header.directorySize > archiveSize)
        return in.RefuseAt(start + 8, kDirectorySize);
    // Every record takes at least kMinRecordSize bytes: a count beyond that
    // is a lie.
    if (static_cast<size_t>(header.count) > static_cast<size_t>(header.directorySize) / kMinRecordSize)
        return in.RefuseAt(start + 4, kCountTooLarge);
    out = header;
    return true;
}

bool ReadPackDirectory(ByteCursor& in, int64_t archiveSize, PackEntry& out)
{
    PackHeader header;
    if (!ReadPackHeader(in, archiveSize, header))
        return false;
    // archiveSize may exceed what the cursor holds, so the directory must also be in the cursor;
    // Position() - 4 points back at the directory size field just read.
    if (static_cast<size_t>(header.directorySize) > in.Left())
        return in.RefuseAt(in.Position() - 4, kDirectorySize);
    return ReadRecords(in, header, archiveSize, out);
}

namespace PackRegistry {

int32_t Register(GameFiles& files, const std::string& archivePath)
{
    // A file that is there but cannot be opened is named by the opening.
    std::unique_ptr<FILE, FileCloser> file(OpenHostFile(files, archivePath, "rb"));
    if (!file)
        return PD_E_FAIL;
    auto refused = [&](const ByteCursor& in) {
        RefuseFileWhereStopped(files, archivePath, kDamaged, in);
        return PD_E_FAIL;
    };
    struct stat st {};
    // The archive size comes from the open file, so every bound below is checked against the
    // file's real length.
    if (::fstat(::fileno(file.get()), &st) != 0) {
        RefuseFile(files, archivePath, "its size cannot be read");
        return PD_E_FAIL;
    }
    const int64_t archiveSize = st.st_size;

    // The header first, for the size of the directory behind it; then the
    // directory, read on from the header with the same cursor.
    std::vector<uint8_t> front(kPackHeaderSize);
    // A file shorter than 12 bytes shrinks the buffer, so ReadPackHeader refuses it as a short
    // header.
    front.resize(std::fread(front.data(), 1, kPackHeaderSize, file.get()));
    ByteCursor head(front.data(), front.size());
    PackHeader header;
    if (!ReadPackHeader(head, archiveSize, header))
        return refused(head);
    const size_t directorySize = static_cast<size_t>(header.directorySize);
    // The header already bounded directorySize by the file size, so this allocation never exceeds
    // the file.
    front.resize(kPackHeaderSize + directorySize);
    const size_t got = std::fread(front.data() + kPackHeaderSize, 1, directorySize, file.get());
    // The cursor spans the header and the directory bytes read, and starts after the header, so
    // the positions it reports count from the archive's first byte.
    ByteCursor in(front.data(), kPackHeaderSize + got, kPackHeaderSize);
    if (got != directorySize) {
        // Moving to where the data ran out makes the refusal point at the end of the file.
        in.Skip(got);
        in.Refuse(kShortDirectory);
        return refused(in);
    }
    PackEntry entry;
    if (!ReadRecords(in, header, archiveSize, entry))
        return refused(in);
    entry.archivePath = archivePath;
    files.packs.push_back(std::move(entry));
    return PD_S_OK;
}

void Add(GameFiles& files, PackEntry entry)
{
    files.packs.push_back(std::move(entry));
}

const std::vector<PackEntry>& Entries(const GameFiles& files)
{
    return files.packs;
}

void Clear(GameFiles& files)
{
    files.packs.clear();
}

} // namespace PackRegistry
