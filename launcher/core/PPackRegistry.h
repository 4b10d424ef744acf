#pragma once
#include "PByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct GameFiles;

// Pack archives: many resources in one file, each stored scrambled.
//
// Archive layout (little-endian):
//   0   4 bytes  magic "PPK1"
//   4   int32    entry count
//   8   int32    directory size in bytes (what follows the 12-byte header)
//   12  directory, one record per entry:
//         int32 key length (1 to kMaxPackKeyLength), key bytes,
//         int32 offset of the entry's first byte from the start of the archive,
//         int32 size of the entry in bytes
//   then the entries' bytes, each scrambled on its own from its first byte.
// A key is a resource path as the engine builds it, lower-case, with "\"
// between folders ("data\descriptions\car.xml").

inline constexpr char kPackMagic[4] = {'P', 'P', 'K', '1'};
inline constexpr size_t kPackHeaderSize = 12;
inline constexpr size_t kMaxPackKeyLength = 1024;

struct PackLocation {
    int32_t offset = 0;
    int32_t size = 0;
};

// The form a resource path takes as a pack key: A-Z lower-cased and "/"
// turned into "\", so that any spelling of a path finds its entry.
std::string PackKey(std::string_view path);

struct PackEntry {
    std::unordered_map<std::string, PackLocation> locations;
    std::string archivePath; // engine path of the archive, opened anew for every read

    const PackLocation* Find(const std::string& key) const;
};

struct PackHeader {
    int32_t count = 0;
    int32_t directorySize = 0;
};

// Reads the header at the cursor: the magic, the entry count and the size of
// a directory that must fit in an archive of `archiveSize` bytes. A header
// that does not stops the cursor where the bad field begins, with why, and
// leaves `out` as it was.
bool ReadPackHeader(ByteCursor& in, int64_t archiveSize, PackHeader& out);

// Reads the header and directory at the front of an archive, the cursor at
// its first byte; `archiveSize` is the length of the whole archive (every
// entry must lie inside it), of which the cursor may hold only the front. A
// malformed or truncated directory stops the cursor where and why, and leaves
// `out` as it was. A key that repeats keeps its first location.
bool ReadPackDirectory(ByteCursor& in, int64_t archiveSize, PackEntry& out);

// The registered archives of the game's files (GameFiles::packs), searched in
// registration order.
namespace PackRegistry {

// Opens the archive at an engine path, reads its directory and appends it.
// 0 on success, E_FAIL (0x80004005) when the file cannot be read or its
// directory is malformed (nothing is registered then). An archive that is
// there but refused is named with where and why (PFileRefusals.h); a missing
// one is left to the caller to report.
int32_t Register(GameFiles& files, const std::string& archivePath);
void Add(GameFiles& files, PackEntry entry);
const std::vector<PackEntry>& Entries(const GameFiles& files);
void Clear(GameFiles& files);

} // namespace PackRegistry
