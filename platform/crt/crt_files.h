#pragma once
#include <cstddef>
#include <optional>
#include <string>

// A file replaced whole. The bytes go to an unnamed temporary file in the
// target's folder; Commit gives it a name there and renames it over the
// target, so readers see the old file or the new one, never a mix, and a
// writer that dies before its commit leaves nothing on the disk. Where the
// file system has no unnamed files, a hidden named one takes its place; a
// writer that dies between naming its file and the rename leaves that hidden
// file, which the next replacement of the same target removes (the temporary
// files of its naming whose process is gone).
class ReplacementFile {
  public:
    enum class Target {
        // Files the user owns (saves, settings, profiles, built archives): a
        // symbolic link is written through to the file it names and stays a
        // link; an existing file must be a regular file that we may open for
        // writing, and the new one keeps its permissions; a new file gets
        // 0666 less the umask, as fopen gives.
        FollowLinks,
        // Files named by outside data (archive entries): whatever stands at
        // the name, a symbolic link included, is replaced and never followed.
        NameOnly,
    };

    // Nothing when the file cannot be replaced; errno says why (EISDIR for a
    // folder, EACCES for a file we may not write, ENOENT for a missing folder).
    static std::optional<ReplacementFile> Create(const std::string& path, Target target);

    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    // Without a commit the temporary file goes and the target stays as it was.
    ~ReplacementFile();

    // Appends bytes; false once any write has failed.
    bool Write(const void* data, size_t n);
    // Puts the file in place of the target; `sync` flushes it to the disk
    // first. False, with the target unchanged, on any failure.
    bool Commit(bool sync);

    // The file that is replaced: the path given, or the end of its links.
    const std::string& TargetPath() const { return target_; }
    // The temporary file, for a writer that must seek (a header written
    // last); such a writer checks its own writes, Commit checks the close.
    int Descriptor() const { return fd_; }

  private:
    ReplacementFile(int fd, std::string target, std::string temp) noexcept
        : fd_(fd), target_(std::move(target)), temp_(std::move(temp))
    {
    }
    int fd_ = -1;
    std::string target_;
    std::string temp_; // the named temporary file; empty while it has no name
    bool failed_ = false;
};

// Replaces `path` with `size` bytes, flushed to the disk (FollowLinks). False,
// with the file unchanged, on any failure; errno says why.
bool ReplaceFileContents(const std::string& path, const void* data, size_t size);

// A file a person asked for (a picture, a recording): written whole as
// FollowLinks says, without a flush to the disk. False, with the file
// unchanged and *why saying what went wrong ("not a regular file (left as it
// is)", or the system's words), on any failure.
bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* why);
// The words WriteWholeFile gives for errno `error`.
std::string WhyNotWritten(int error);
