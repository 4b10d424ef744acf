#include "crt_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What a path that is not a regular file is, for a refusal line.
const char* KindOfNonFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory, not a file";
    if (S_ISFIFO(mode))
        return "a named pipe, not a file";
    if (S_ISSOCK(mode))
        return "a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device, not a file";
    return "not a regular file";
}

// Why an open or stat of a path failed with `error`; "" for a missing path.
std::string WhyFailed(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return {};
    case ELOOP:
        return "a loop of symbolic links";
    case EACCES:
    case EPERM:
        return "not readable: permission denied";
    default:
        return std::string("cannot be opened: ") + std::strerror(error);
    }
}

FileOpen Refused(std::string& why, std::string text)
{
    why = std::move(text);
    return FileOpen::kRefused;
}

} // namespace

FileOpen OpenFileForReading(const std::string& path, int& fd, std::string& why)
{
    fd = -1;
    why.clear();
    // What is there is looked at before it is opened: a device or a pipe is
    // never opened at all.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        why = WhyFailed(errno);
        return why.empty() ? FileOpen::kMissing : FileOpen::kRefused;
    }
    if (!S_ISREG(st.st_mode))
        return Refused(why, KindOfNonFile(st.st_mode));
    // Whatever took its place since does not hold the open up either.
    const int opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) {
        why = WhyFailed(errno);
        return why.empty() ? FileOpen::kMissing : FileOpen::kRefused;
    }
    if (::fstat(opened, &st) != 0) {
        const int error = errno;
        ::close(opened);
        return Refused(why, WhyFailed(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(opened);
        return Refused(why, KindOfNonFile(st.st_mode));
    }
    const int flags = ::fcntl(opened, F_GETFL);
    if (flags < 0 || ::fcntl(opened, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(opened);
        return Refused(why, WhyFailed(error));
    }
    fd = opened;
    return FileOpen::kOpened;
}

FileOpen ReadWholeFile(const std::string& path, size_t cap, std::vector<uint8_t>& bytes, std::string& why)
{
    int fd = -1;
    const FileOpen opened = OpenFileForReading(path, fd, why);
    if (opened != FileOpen::kOpened)
        return opened;
    const std::string tooLong = "more than " + std::to_string(cap) + " bytes, longer than a file of its kind";
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<uintmax_t>(st.st_size) > cap) {
        ::close(fd);
        return Refused(why, tooLong);
    }
    // The size the file claims is not taken on trust: the buffer starts at
    // that size, and what the reads give past it (a file that grew) comes
    // through a small spill; a read into the spill is also what sees the end.
    std::vector<uint8_t> read(static_cast<size_t>(st.st_size > 0 ? st.st_size : 0));
    size_t have = 0;
    for (;;) {
        if (have > cap) {
            ::close(fd);
            return Refused(why, tooLong);
        }
        uint8_t spill[4096];
        const bool full = have == read.size();
        const ssize_t got =
            full ? ::read(fd, spill, sizeof spill) : ::read(fd, read.data() + have, read.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return Refused(why, std::string("cannot be read: ") + std::strerror(error));
        }
        if (got == 0)
            break;
        if (full)
            read.insert(read.end(), spill, spill + got);
        have += static_cast<size_t>(got);
    }
    ::close(fd);
    // A file that shrank since it was looked at.
    read.resize(have);
    bytes = std::move(read);
    return FileOpen::kOpened;
}

std::string WhyNotReadable(const std::string& path)
{
    int fd = -1;
    std::string why;
    if (OpenFileForReading(path, fd, why) == FileOpen::kOpened)
        ::close(fd);
    return why;
}
