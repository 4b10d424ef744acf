/*
 * Turns a ShellExecuteA request into a launch plan and, when spawning is on, starts it.
 * PlanShellOpen decides from the verb and the file whether the request fails, goes to the
 * desktop's opener or runs the file itself. ShellExecuteA logs each request, plans it, spawns it
 * or only pretends to, and keeps it in one shared list. Started programs are kept by process id,
 * so that ReapShellChildren and WaitShellChildren can collect them once they end.
 */
#include "win_shell.h"

#include "win_api.h"
#include "win_log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace {
constexpr INT_PTR kStarted = 42; // any value above 32 means success

// One state for the process, built on first use: the spawning switch, every request in call order
// and the ids of children not yet collected.
struct ShellState {
    bool spawning = false;
    std::vector<ShellRequest> requests;
    std::vector<pid_t> children;
};

ShellState& S()
{
    static ShellState state;
    return state;
}

char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme of an address ("http" of "http://..."), or empty for a file.
// One letter before the colon is a drive ("C:\..."), not a scheme.
std::string_view Scheme(std::string_view s)
{
    if (s.empty() || !IsAlpha(s[0]))
        return {};
    size_t i = 1;
    while (i < s.size() &&
           (IsAlpha(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    if (i < 2 || i >= s.size() || s[i] != ':')
        return {};
    return s.substr(0, i);
}

// Command-line parameters as separate arguments: split at blanks, with double
// quotes grouping blanks into one argument.
void SplitParameters(std::string_view p, std::vector<std::string>& out)
{
    // A quote toggles grouping and counts as content, so a lone pair of quotes gives an empty
    // argument, and ab"c d" gives the single argument abc d. Tabs split like blanks, quotes are
    // never kept, and there is no escape.
    std::string cur;
    bool inQuotes = false;
    bool have = false;
    for (char c : p) {
        if (c == '"') {
            inQuotes = !inQuotes;
            have = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (have)
                out.push_back(cur);
            cur.clear();
            have = false;
        } else {
            cur.push_back(c);
            have = true;
        }
    }
    if (have)
        out.push_back(cur);
}

// What the started program gets of ours is its standard input, output and
// error: every other descriptor is closed in the child, whoever opened it
// (the browser engine, the random device) and whether or not it is marked
// close-on-exec.
bool CloseInheritedDescriptors(posix_spawn_file_actions_t* actions)
{
#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 34)
#define PD_HAVE_ADDCLOSEFROM 1
#endif
#endif
#ifdef PD_HAVE_ADDCLOSEFROM
    // Otherwise the descriptors open now are listed from /proc/self/fd, and each one above 2 gets
    // its own close action. Failing to open the listing or to add an action fails the spawn.
    return posix_spawn_file_actions_addclosefrom_np(actions, 3) == 0;
#else
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds)
        return false;
    bool ok = true;
    while (const dirent* e = ::readdir(fds)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        // Only names that are whole numbers count. The listing's own descriptor is skipped because
        // closedir closes it before the spawn.
        if (end != e->d_name && *end == '\0' && fd > 2 && fd != ::dirfd(fds))
            ok = ok && posix_spawn_file_actions_addclose(actions, static_cast<int>(fd)) == 0;
    }
    ::closedir(fds);
    return ok;
#endif
}

INT_PTR Spawn(const ShellLaunch& plan)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child starts with no signal blocked, whatever this process blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    if (!CloseInheritedDescriptors(&actions)) {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        return SE_ERR_OOM;
    }
    if (!plan.directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, plan.directory.c_str());

    std::vector<char*> argv;
    for (const auto& a : plan.argv)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int rc = plan.searchPath ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                                   : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc == 0) {
        S().children.push_back(pid);
        return kStarted;
    }
    // No such program or path gives file not found, and a permission error gives access denied.
    // Anything else, including a failed descriptor setup, gives out of resources.
    if (rc == ENOENT || rc == ENOTDIR)
        return ERROR_FILE_NOT_FOUND;
    if (rc == EACCES || rc == EPERM)
        return SE_ERR_ACCESSDENIED;
    return SE_ERR_OOM;
}
} // namespace

ShellLaunch PlanShellOpen(std::string_view verb, std::string_view file, std::string_view parameters,
                          std::string_view directory)
{
    ShellLaunch plan;
    // An empty verb means open. Any verb other than "open", in any case, has no association.
    if (!verb.empty() && !EqualsNoCase(verb, "open")) {
        plan.error = SE_ERR_NOASSOC;
        return plan;
    }
    if (file.empty()) {
        plan.error = ERROR_FILE_NOT_FOUND;
        return plan;
    }
    const std::string_view scheme = Scheme(file);
    // An http or https address goes to the opener found in PATH, with the address as its only
    // argument; parameters and directory are not passed.
    if (!scheme.empty()) {
        if (!EqualsNoCase(scheme, "http") && !EqualsNoCase(scheme, "https")) {
            plan.error = SE_ERR_NOASSOC;
            return plan;
        }
        plan.searchPath = true;
        plan.argv = {kAddressOpener, std::string(file)};
        return plan;
    }
    // A document (a regular file nobody may run, and no ".exe") goes to the
    // desktop's opener by its absolute path, as Windows opens it with its
    // program. A program without execute permission still fails to start.
    const std::string fileText(file);
    const bool programName =
        fileText.size() >= 4 && EqualsNoCase(std::string_view(fileText).substr(fileText.size() - 4), ".exe");
    if (!programName && fileText.find('\0') == std::string::npos) {
        std::filesystem::path where(fileText);
        if (where.is_relative() && !directory.empty())
            where = std::filesystem::path(std::string(directory)) / where;
        struct stat st {};
        // For example, "readme.txt" with directory "game", a regular file of mode 0644, goes to
        // the opener as the normalized absolute path of game/readme.txt. Mode 0755, a folder, a
        // missing file or "x.EXE" fall through to running the file.
        if (::stat(where.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) {
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(where, ec).lexically_normal();
            // If no absolute path can be made, the document falls through and is run like a
            // program.
            if (!ec) {
                plan.searchPath = true;
                plan.argv = {kAddressOpener, absolute.string()};
                return plan;
            }
        }
    }
    // The file is run as given, not searched for in PATH. For example, "game/x.exe" with
    // parameters -w "a b" gives the argv game/x.exe, -w, a b, started in the given directory.
    plan.argv.emplace_back(file);
    SplitParameters(parameters, plan.argv);
    plan.directory = directory;
    return plan;
}

void SetShellSpawning(bool on)
{
    S().spawning = on;
}

bool ShellSpawning()
{
    return S().spawning;
}

const std::vector<ShellRequest>& ShellRequests()
{
    return S().requests;
}

void ClearShellRequests()
{
    S().requests.clear();
}

std::string ShellFailureText(const ShellRequest& r)
{
    // Only results of 32 or below are failures. The address test is the same one PlanShellOpen
    // uses, so an address reads "cannot open" and a file "cannot start".
    if (r.result > 32)
        return {};
    const bool address = !Scheme(r.file).empty();
    std::string text =
        (address ? "cannot open " : "cannot start ") + (r.file.empty() ? "\"\"" : r.file) + ": ";
    switch (r.result) {
    case ERROR_FILE_NOT_FOUND:
        if (address)
            text += std::string(kAddressOpener) + " not found";
        else
            text += r.file.empty() ? "no file named" : "no such file";
        break;
    case SE_ERR_ACCESSDENIED:
        text += "not allowed to run it";
        break;
    case SE_ERR_NOASSOC:
        text += address ? "only http and https addresses are opened" : "only \"open\" is supported";
        break;
    case SE_ERR_OOM:
        text += "out of resources";
        break;
    default:
        text += "error " + std::to_string(r.result);
        break;
    }
    return text;
}

int ReapShellChildren()
{
    auto& kids = S().children;
    for (size_t i = 0; i < kids.size();) {
        int status = 0;
        const pid_t r = ::waitpid(kids[i], &status, WNOHANG);
        // A child is dropped once it has been waited for, or when the system no longer knows it as
        // ours; a zero return means it is still running.
        if (r == kids[i] || (r < 0 && errno == ECHILD)) {
            kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return static_cast<int>(kids.size());
}

int WaitShellChildren(int limitMs)
{
    // There is one deadline for all children, and each wait uses what is left of it. A limit of
    // 500 ms with two children waits about 500 ms at most in all.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (ReapShellChildren() > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        // A process descriptor becomes readable when its program ends.
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, S().children.front(), 0));
        if (fd < 0)
            continue; // already gone: the next reap takes it
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
        ::close(fd);
    }
    return ReapShellChildren();
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int showCommand)
{
    ShellRequest r;
    r.verb = verb ? verb : "";
    r.file = file ? file : "";
    r.parameters = parameters ? parameters : "";
    r.directory = directory ? directory : "";
    r.show = showCommand;
    PlatformLog().Add("ShellExecuteA " + r.verb + " " + r.file + " params=\"" + r.parameters + "\" dir=\"" +
                      r.directory + "\" show=" + std::to_string(showCommand));

    // Children are reaped at each request, so the list does not grow with programs that have
    // already ended.
    ReapShellChildren();
    const ShellLaunch plan = PlanShellOpen(r.verb, r.file, r.parameters, r.directory);
    if (plan.error)
        r.result = plan.error;
    else
        r.result = S().spawning ? Spawn(plan) : kStarted;
    const INT_PTR result = r.result;
    S().requests.push_back(std::move(r));
    return reinterpret_cast<HINSTANCE>(result);
}

// Only ASCII letters are folded; other bytes compare as they are.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}
