#include "crt_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>

namespace {

// The folder (never empty) and the last name of a path.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

// A fresh hidden name beside the target. The target's name is cut short so
// that the temporary name stays within the file system's limit.
std::string TemporaryName(const std::string& folder, const std::string& base)
{
    static std::atomic<unsigned> counter{0};
    return folder + "/." + base.substr(0, 128) + ".tmp" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

// The file a chain of symbolic links ends at (the path itself when it is not
// a link, also when nothing is there yet).
bool FollowLinks(std::string& path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return errno == ENOENT;
        if (!S_ISLNK(st.st_mode))
            return true;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) >= sizeof buffer) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string to(buffer, static_cast<size_t>(n));
        if (to.empty()) {
            errno = ENOENT;
            return false;
        }
        path = to[0] == '/' ? to : SplitPath(path).first + "/" + to;
    }
    errno = ELOOP;
    return false;
}

// The process id in a temporary name of TemporaryName's making for any
// target ("." base ".tmp" pid "-" counter, base not empty); 0 for any other
// name.
pid_t PidOfTemporaryName(std::string_view name)
{
    const auto at = name.rfind(".tmp");
    if (name.empty() || name[0] != '.' || at == std::string_view::npos || at < 2)
        return 0;
    name.remove_prefix(at + 4);
    const auto dash = name.find('-');
    const std::string_view pid = name.substr(0, dash);
    const std::string_view counter = dash == std::string_view::npos ? "" : name.substr(dash + 1);
    auto digits = [](std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!digits(pid) || pid.size() > 9 || !digits(counter))
        return 0;
    pid_t value = 0;
    for (const char c : pid)
        value = value * 10 + (c - '0');
    return value;
}

// Removes the temporary files that writers left in `folder` when they died
// before their commit, whatever file they were replacing (every save slot of
// a save folder, say): those of TemporaryName's naming whose process is gone.
void RemoveLeftTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    const int error = errno;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = PidOfTemporaryName(entry->d_name);
        if (pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
    errno = error;
}

int OpenNamedTemporary(const std::string& folder, const std::string& base, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = TemporaryName(folder, base);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Unnamed files are named through /proc; without it a named temporary file
// is used from the start.
bool CanNameUnnamedFiles()
{
    static const bool can = ::access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the unnamed file `fd` a fresh hidden name beside the target.
bool NameUnnamed(int fd, const std::string& folder, const std::string& base, std::string& temp)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = TemporaryName(folder, base);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            temp = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

} // namespace

std::optional<ReplacementFile> ReplacementFile::Create(const std::string& path, Target target)
{
    std::string resolved = path;
    if (target == Target::FollowLinks && !FollowLinks(resolved))
        return std::nullopt;
    const auto [folder, base] = SplitPath(resolved);
    if (base.empty() || base == "." || base == "..") {
        errno = EISDIR;
        return std::nullopt;
    }

    // An existing file is replaced only where an open for writing would
    // succeed, and keeps its permissions.
    bool keepMode = false;
    mode_t mode = 0;
    if (target == Target::FollowLinks) {
        struct stat st {};
        if (::stat(resolved.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode)) {
                errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
                return std::nullopt;
            }
            const int probe =
                ::open(resolved.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
            if (probe < 0)
                return std::nullopt;
            ::close(probe);
            keepMode = true;
            mode = st.st_mode & 0777;
        } else if (errno != ENOENT) {
            return std::nullopt;
        }
    }

    RemoveLeftTemporaries(folder);

    // The kernel applies the umask (or the folder's default ACL) as it does to
    // any new file.
    std::string temp;
    int fd = -1;
    if (CanNameUnnamedFiles())
        fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (!CanNameUnnamedFiles() || errno == EOPNOTSUPP || errno == EISDIR))
        fd = OpenNamedTemporary(folder, base, temp);
    if (fd < 0)
        return std::nullopt;
    if (keepMode && ::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        if (!temp.empty())
            ::unlink(temp.c_str());
        errno = error;
        return std::nullopt;
    }
    return ReplacementFile(fd, std::move(resolved), std::move(temp));
}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fd_(other.fd_), target_(std::move(other.target_)), temp_(std::move(other.temp_)), failed_(other.failed_)
{
    other.fd_ = -1;
    other.temp_.clear();
}

ReplacementFile::~ReplacementFile()
{
    const int error = errno;
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    errno = error;
}

bool ReplacementFile::Write(const void* data, size_t n)
{
    const auto* p = static_cast<const char*>(data);
    while (!failed_ && n > 0) {
        const ssize_t put = fd_ < 0 ? -1 : ::write(fd_, p, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            failed_ = true;
            break;
        }
        p += put;
        n -= static_cast<size_t>(put);
    }
    return !failed_;
}

bool ReplacementFile::Commit(bool sync)
{
    if (fd_ < 0 || failed_) {
        if (fd_ < 0)
            errno = EBADF;
        return false;
    }
    const auto [folder, base] = SplitPath(target_);
    bool ok = !sync || ::fsync(fd_) == 0;
    if (ok && temp_.empty())
        ok = NameUnnamed(fd_, folder, base, temp_);
    int error = ok ? 0 : errno;
    if (::close(fd_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        if (!temp_.empty())
            ::unlink(temp_.c_str());
        temp_.clear();
        errno = error;
        return false;
    }
    temp_.clear();
    return true;
}

bool ReplaceFileContents(const std::string& path, const void* data, size_t size)
{
    auto file = ReplacementFile::Create(path, ReplacementFile::Target::FollowLinks);
    return file && file->Write(data, size) && file->Commit(true);
}

std::string WhyNotWritten(int error)
{
    return error == EINVAL ? "not a regular file (left as it is)" : std::strerror(error);
}

bool WriteWholeFile(const std::string& path, const void* data, size_t size, std::string* why)
{
    auto file = ReplacementFile::Create(path, ReplacementFile::Target::FollowLinks);
    if (file && file->Write(data, size) && file->Commit(false))
        return true;
    *why = WhyNotWritten(errno);
    return false;
}
