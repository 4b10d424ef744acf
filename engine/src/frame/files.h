#pragma once
// Files as the library uses them: whole-file reads, positioned reads from an
// open file, and files that appear complete or not at all.
#include "crt_files.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// Every backslash becomes "/".
std::string normalisePath(std::string_view path);

// A name that stays inside the folder it is joined to: not empty, not "." or
// "..", and without "/", "\" or NUL.
bool isSafeFileName(std::string_view name);

// Bytes at positions, from a file or from memory.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `n` bytes at `offset`; false when they are not all there.
    virtual bool readAt(uint64_t offset, void* buffer, std::size_t n) const = 0;
};

class MemorySource final : public ByteSource {
  public:
    MemorySource(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void* buffer, std::size_t n) const override;

  private:
    const uint8_t* data_;
    std::size_t size_;
};

// A regular file opened for reading.
class InputFile final : public ByteSource {
  public:
    // Nothing when the path cannot be opened or is not a regular file.
    static std::optional<InputFile> open(const std::string& path);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    ~InputFile() override;

    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, void* buffer, std::size_t n) const override;
    int fd() const { return fd_; }

  private:
    InputFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    uint64_t size_ = 0;
};

// A file written in full or not at all: the bytes go to a temporary file in
// the same folder, which `commit` renames over the target. Without a commit the
// temporary file goes and the target is left as it was; a process killed while
// writing leaves nothing behind.
class AtomicFile {
  public:
    using Target = ReplacementFile::Target;
    // Nothing when the file cannot be replaced (errno says why). Player files
    // and built archives take `Target::FollowLinks` (written through a
    // symbolic link, refused when not writable, permissions kept); files named
    // by an archive take `Target::NameOnly`.
    static std::optional<AtomicFile> create(const std::string& path, Target target = Target::NameOnly);

    bool write(const void* data, std::size_t n) { return file_.Write(data, n); }
    // `sync` flushes the data to the disk before the rename (player data).
    bool commit(bool sync) { return file_.Commit(sync); }

  private:
    explicit AtomicFile(ReplacementFile file) : file_(std::move(file)) {}
    ReplacementFile file_;
};

// Creates or truncates `path` for writing; -1 on failure.
int createOutputFile(const std::string& path);
bool writeAll(int fd, const void* data, std::size_t n);

// The most a reader of a table, a profile, a track file or the music index
// takes in whole: far above any real one (a driver table of the most profiles
// its count can name is 4 MiB), so that a huge file is refused without being
// read rather than filling memory.
inline constexpr uint64_t kMaxWholeReadBytes = 16 * 1024 * 1024;

// The whole contents of a regular file; nothing when it cannot be read or is
// larger than `maxBytes`, in which case nothing of it is read.
std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, uint64_t maxBytes);

} // namespace engine
