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
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool MemorySource::readAt(uint64_t offset, void* buffer, std::size_t n) const
{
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
    other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this != &other) {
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

std::optional<AtomicFile> AtomicFile::create(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + "." + base + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    // Same permissions as a file created in the ordinary way.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return AtomicFile(fd, path, std::move(temp));
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), temp_(std::move(other.temp_)), failed_(other.failed_)
{
    other.fd_ = -1;
    other.temp_.clear();
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool AtomicFile::write(const void* data, std::size_t n)
{
    if (failed_ || fd_ < 0 || !writeAll(fd_, data, n))
        failed_ = true;
    return !failed_;
}

bool AtomicFile::commit(bool sync)
{
    if (failed_ || fd_ < 0)
        return false;
    bool ok = !sync || ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (!ok || ::rename(temp_.c_str(), path_.c_str()) != 0)
        return false;
    temp_.clear();
    return true;
}

int createOutputFile(const std::string& path)
{
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

bool writeAll(int fd, const void* data, std::size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = ::write(fd, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<std::size_t>(put);
    }
    return true;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path)
{
    auto file = InputFile::open(path);
    if (!file)
        return std::nullopt;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(file->size()));
    if (!file->readAt(0, bytes.data(), bytes.size()))
        return std::nullopt;
    return bytes;
}

} // namespace engine
