#include "PHostPath.h"

#include "PCoreParts.h"
#include "PCurrentParts.h"
#include "PFileRefusals.h"

#include "crt_read.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Where the game's files are, filed in the process's context.
std::string& Root()
{
    return CurrentCoreParts().hostRoot;
}
} // namespace

std::string HostPath(std::string_view enginePath)
{
    std::string out;
    out.reserve(Root().size() + 1 + enginePath.size());
    const bool relative = enginePath.empty() || (enginePath[0] != '/' && enginePath[0] != '\\');
    if (relative && !Root().empty()) {
        out = Root();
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

void SetHostRoot(std::string root)
{
    Root() = std::move(root);
}

bool StaysInsideHostRoot(std::string_view enginePath)
{
    namespace fs = std::filesystem;
    std::error_code rootError, pathError;
    const fs::path root = fs::weakly_canonical(Root().empty() ? fs::path(".") : fs::path(Root()), rootError);
    const fs::path end = fs::weakly_canonical(HostPath(enginePath), pathError);
    if (rootError || pathError)
        return false;
    return std::mismatch(root.begin(), root.end(), end.begin(), end.end()).first == root.end();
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

FILE* OpenHostFile(std::string_view enginePath, const char* mode)
{
    const std::string path = HostPath(enginePath);
    if (mode[0] != 'r')
        return std::fopen(path.c_str(), mode);
    int fd = -1;
    std::string why;
    switch (OpenFileForReading(path, fd, why)) {
    case FileOpen::kMissing:
        return nullptr;
    case FileOpen::kRefused:
        if (NamesAFile(enginePath))
            RefuseFile(std::string(enginePath), why);
        return nullptr;
    case FileOpen::kOpened:
        break;
    }
    FILE* file = ::fdopen(fd, "rb");
    if (!file)
        ::close(fd);
    return file;
}
