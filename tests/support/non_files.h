#pragma once
// Things that stand at a file's name but are not a file a reader may read: a
// folder, a named pipe with no writer, a loop of symbolic links, a link to a
// device, a socket and a file nobody may read. A reader that opened any of
// them naively would wait forever (the pipe), read forever (the device) or
// take the folder's size for a file's.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

enum class NonFile { kDirectory, kFifo, kLinkLoop, kLinkToDevice, kSocket, kUnreadable };

struct NonFileCase {
    NonFile kind;
    const char* name; // for failure messages
    const char* why;  // what the refusal says it is
};

inline const std::vector<NonFileCase>& NonFileCases()
{
    static const std::vector<NonFileCase> cases = {
        {NonFile::kDirectory, "directory", "a directory, not a file"},
        {NonFile::kFifo, "named pipe", "a named pipe, not a file"},
        {NonFile::kLinkLoop, "link loop", "a loop of symbolic links"},
        {NonFile::kLinkToDevice, "link to /dev/zero", "a device, not a file"},
        {NonFile::kSocket, "socket", "a socket, not a file"},
        {NonFile::kUnreadable, "unreadable", "not readable: permission denied"},
    };
    return cases;
}

// Puts the kind at `path` (its folder made), replacing what was there. A
// socket is bound and left without a listener; the caller's folder removal
// takes every kind away.
inline void MakeNonFile(NonFile kind, const std::filesystem::path& path)
{
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::remove_all(path, ec);
    bool made = true;
    switch (kind) {
    case NonFile::kDirectory:
        made = std::filesystem::create_directory(path, ec);
        break;
    case NonFile::kFifo:
        made = ::mkfifo(path.c_str(), 0644) == 0;
        break;
    case NonFile::kLinkLoop: {
        const std::filesystem::path other = path.string() + ".loop";
        std::filesystem::remove(other, ec);
        std::filesystem::create_symlink(path.filename().string() + ".loop", path, ec);
        std::filesystem::create_symlink(path.filename(), other, ec);
        made = !ec;
        break;
    }
    case NonFile::kLinkToDevice:
        std::filesystem::create_symlink("/dev/zero", path, ec);
        made = !ec;
        break;
    case NonFile::kSocket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.string().size() >= sizeof address.sun_path)
            throw std::runtime_error("socket path too long: " + path.string());
        std::strcpy(address.sun_path, path.c_str());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        made = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0)
            ::close(fd);
        break;
    }
    case NonFile::kUnreadable:
        std::ofstream(path, std::ios::binary) << "a file nobody may read\n";
        made = ::chmod(path.c_str(), 0) == 0;
        break;
    }
    if (!made)
        throw std::runtime_error("could not make " + path.string());
}

// Runs `check` where the permission bits hold: in this process for a user
// other than root, else in a child that takes the id of nobody first (root
// reads a file of no permissions all the same). The folders on the way to
// what it reads must let others through. Its text comes back; a child that
// could not change its id, or died, says so.
inline std::string AsUnprivileged(const std::function<std::string()>& check)
{
    if (::geteuid() != 0)
        return check();
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        std::string text = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? check() : "could not become nobody";
        const char* p = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t put = ::write(pipe[1], p, left);
            if (put <= 0)
                break;
            p += put;
            left -= static_cast<size_t>(put);
        }
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(pipe[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (child < 0 || !WIFEXITED(status))
        return "the unprivileged check did not end normally";
    return text;
}

// Lets others through every folder from `folder` up to `top` (a scratch
// folder of mkdtemp is the owner's alone).
inline void OpenFoldersToOthers(std::filesystem::path folder, const std::filesystem::path& top)
{
    std::error_code ec;
    for (;;) {
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::others_exec | std::filesystem::perms::group_exec,
                                     std::filesystem::perm_options::add, ec);
        if (folder == top || !folder.has_parent_path() || folder.parent_path() == folder)
            break;
        folder = folder.parent_path();
    }
}

} // namespace testsupport
