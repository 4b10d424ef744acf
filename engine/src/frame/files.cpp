/*
 * Holds the path helpers and the byte sources. InputFile owns one POSIX descriptor, reads it with
 * pread at explicit offsets and hands the descriptor on when moved. AtomicFile wraps a
 * ReplacementFile, and readWholeFile builds on InputFile.
 */
#include "files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

std::string normalisePath(std::string_view path)
{
    std::string out(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

bool isSafeFileName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The view is built with length 3 so that the NUL is one of the characters searched for; a
    // plain literal would end at the NUL.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool MemorySource::readAt(uint64_t offset, void* buffer, std::size_t n) const
{
    // The check is written as n > size_ - offset, after offset <= size_, so the sum cannot
    // overflow. A zero-length read at size_ succeeds.
    if (offset > size_ || n > size_ - offset)
        return false;
    if (n != 0)
        std::memcpy(buffer, data_ + offset, n);
    return true;
}

std::optional<InputFile> InputFile::open(const std::string& path)
{
    // Non-blocking, so that a named pipe cannot stall the open; only regular
    // files are accepted.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return InputFile(fd, static_cast<uint64_t>(st.st_size));
}

InputFile::InputFile(InputFile&& other) noexcept : fd_(other.fd_), size_(other.size_)
{
    // The moved-from object is left holding -1, so its destructor closes nothing.
    other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
        // The descriptor this object held is closed before it takes the other's.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        size_ = other.size_;
        other.fd_ = -1;
    }
    return *this;
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool InputFile::readAt(uint64_t offset, void* buffer, std::size_t n) const
{
    auto* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
        // An interrupted call is retried. A return of 0 means the file ended before n bytes were
        // read, and that counts as failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

std::optional<AtomicFile> AtomicFile::create(const std::string& path, Target target)
{
    auto file = ReplacementFile::Create(path, target);
    if (!file)
        return std::nullopt;
    return AtomicFile(std::move(*file));
}

int createOutputFile(const std::string& path)
{
    // The process umask narrows the 0666 mode.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool writeAll(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        // An interrupted write is retried, and a partial write continues from where it stopped. A
        // return of 0 or an error fails.
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path, uint64_t maxBytes)
{
    auto file = InputFile::open(path);
    // The limit is checked against the size fstat gave at open, before any buffer is allocated. An
    // empty file gives an empty vector.
    if (!file || file->size() > maxBytes)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(file->size()));
    if (!file->readAt(0, bytes.data(), bytes.size()))
        return std::nullopt;
    return bytes;
}

} // namespace engine
