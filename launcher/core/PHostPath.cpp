/*
 * Maps engine paths onto the host file system under the root kept in the game's files, and opens
 * files there. HostPath does the text mapping that every other function here builds on.
 * StaysInsideHostRoot checks the resolved result against the root. OpenHostFile routes reads
 * through the checked opener and reports refused files.
 */
#include "PHostPath.h"

#include "PFileRefusals.h"
#include "PGameFiles.h"

#include "crt_read.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

std::string HostPath(const GameFiles& files, std::string_view enginePath)
{
    const std::string& root = files.hostRoot;
    std::string out;
    out.reserve(root.size() + 1 + enginePath.size());
    // An empty path counts as relative, so it maps to the root itself plus a slash; a path
    // starting with either separator skips the root, so "\Data" becomes "/data".
    const bool relative = enginePath.empty() || (enginePath[0] != '/' && enginePath[0] != '\\');
    if (relative && !root.empty()) {
        out = root;
        // Example: root "game" and "Data\Levels\Town.lvl" give "game/data/levels/town.lvl"; a root
        // already ending in "/" gets no second one.
        if (out.back() != '/')
            out.push_back('/');
    }
    for (char c : enginePath) {
        if (c == '\\')
            c = '/';
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    return out;
}

void SetHostRoot(GameFiles& files, std::string root)
{
    files.hostRoot = std::move(root);
}

bool StaysInsideHostRoot(const GameFiles& files, std::string_view enginePath)
{
    const std::string& root = files.hostRoot;
    namespace fs = std::filesystem;
    std::error_code rootError, pathError;
    // Any error resolving either path counts as leaving the root.
    const fs::path top = fs::weakly_canonical(root.empty() ? fs::path(".") : fs::path(root), rootError);
    const fs::path end = fs::weakly_canonical(HostPath(files, enginePath), pathError);
    if (rootError || pathError)
        return false;
    // Compares whole path elements, not text: root "/game" is not a prefix of "/gamefiles/x",
    // since "game" and "gamefiles" differ as elements.
    return std::mismatch(top.begin(), top.end(), end.begin(), end.end()).first == top.end();
}

bool NamesAFile(std::string_view enginePath)
{
    return !enginePath.empty() && enginePath.back() != '\\' && enginePath.back() != '/';
}

bool IsRegularFile(const std::string& hostPath)
{
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FILE* OpenHostFile(GameFiles& files, std::string_view enginePath, const char* mode)
{
    const std::string path = HostPath(files, enginePath);
    // Only modes starting with 'r' go through the read checks; writing and appending open the
    // mapped path directly.
    if (mode[0] != 'r')
        return std::fopen(path.c_str(), mode);
    int fd = -1;
    std::string why;
    switch (OpenFileForReading(path, fd, why)) {
    case FileOpen::kMissing:
        return nullptr;
    case FileOpen::kRefused:
        // A refusal is recorded only for a path that names a file; a folder path just gives
        // nullptr.
        if (NamesAFile(enginePath))
            RefuseFile(files, std::string(enginePath), why);
        return nullptr;
    case FileOpen::kOpened:
        break;
    }
    FILE* file = ::fdopen(fd, "rb");
    // fdopen takes over the descriptor only when it succeeds, so it is closed here to avoid
    // leaking it.
    if (!file)
        ::close(fd);
    return file;
}
