#pragma once
// Pak archives: a 2-byte entry count N, the offsets of entries 1..N-1 (4 bytes
// each, relative to D = 4N - 2), then the entries back to back: a 2-byte name
// length, the plain name and the enciphered contents, which run to the next
// entry or to the end of the file. All numbers big-endian.
//
// Nothing read from an archive is trusted: every position is checked against
// the archive's size before it is used.
#include "files.h"
#include "pak_cipher.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

struct PakEntry {
    std::string name;
    uint64_t contentOffset = 0; // position of the first content byte in the archive
    uint64_t contentSize = 0;
};

class PakReader {
  public:
    explicit PakReader(const ByteSource& archive);

    // N; nothing when the archive is shorter than 2 bytes.
    std::optional<uint32_t> count() const { return count_; }

    // The structural check (offsets increase by at least 3 and stay inside the
    // file, every name fits before the next entry, an archive of no entries
    // holds nothing after its count).
    bool check() const;

    // Entry k; nothing when k is not below N or the entry does not lie inside
    // the archive.
    std::optional<PakEntry> entry(uint32_t k) const;

    // The first entry whose name equals `name` byte for byte, walking from 0;
    // nothing when none does or a damaged entry comes first.
    std::optional<std::pair<uint32_t, PakEntry>> find(std::string_view name) const;

  private:
    // Offset of entry k relative to D, for k in 0..N (entry N being the end).
    uint64_t offset(uint32_t k) const;

    const ByteSource& archive_;
    std::optional<uint32_t> count_;
    std::vector<uint32_t> offsets_; // entries 1..N-1
    bool tableOk_ = false;
};

// An archive held open with its offset table, for as long as the file at its
// path stays the same file: same device and inode, size and modification
// time. The held descriptor keeps the inode from being reused meanwhile.
class PakFile {
  public:
    // The archive at `path`, its table read; nothing when it cannot be opened.
    static std::unique_ptr<PakFile> open(const std::string& path);
    PakFile(const PakFile&) = delete;
    PakFile& operator=(const PakFile&) = delete;

    const std::string& path() const { return path_; }
    // False once the file at the path was replaced, changed or removed.
    bool unchanged() const;

    const InputFile& file() const { return file_; }
    const PakReader& reader() const { return reader_; }
    // Entry k as the reader gives it; the entry last read is kept, so that
    // asking for the name and then the size of an entry reads it once.
    std::optional<PakEntry> entry(uint32_t k) const;

    // What tells one state of a file from another.
    struct Identity {
        uint64_t device = 0, inode = 0, size = 0;
        int64_t seconds = 0, nanoseconds = 0; // of the last modification
        bool operator==(const Identity&) const = default;
    };

  private:
    PakFile(std::string path, InputFile file, Identity identity);

    std::string path_;
    InputFile file_;
    PakReader reader_;
    Identity identity_;
    mutable std::optional<std::pair<uint32_t, PakEntry>> last_;
};

// locatePakEntry: entry k when it exists and has contents; an empty or damaged
// entry counts as missing.
std::optional<PakEntry> locatePakEntry(const ByteSource& archive, uint32_t k);

// copyCiphered: copies `count` bytes at `offset` of `input` to `out` in chunks
// of 64 KiB, XORed with the password from password position 0.
bool copyCiphered(AtomicFile& out, const ByteSource& input, uint64_t offset, uint64_t count,
                  const PakCipher& cipher);

// extractPakEntry: writes the deciphered contents of `entry` to folder + "/" +
// its name, complete or not at all. An empty folder is the current folder.
// Refuses names that would leave the folder.
bool extractPakEntry(const ByteSource& archive, const PakEntry& entry, std::string_view folder,
                     const PakCipher& cipher);

// The entry name a build path gives: the part after its last "/" or "\".
std::string pakEntryName(std::string_view path);

struct PakSourceFile {
    std::string path; // where to read it
    std::string name; // the name stored in the archive
};

// writePakArchive: writes the archive of `files` in list order to `archive`.
// Writes nothing (an existing archive stays as it was) when a file cannot be
// read or is not a regular file, there are more than 65535 files, a name is
// longer than 65535 bytes, an offset would not fit 32 bits, or a file shrinks
// while it is copied.
bool writePakArchive(const std::vector<PakSourceFile>& files, const std::string& archive,
                     const PakCipher& cipher);

} // namespace engine
