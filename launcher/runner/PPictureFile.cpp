#include "PPictureFile.h"

#include "crt_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

bool CannotWrite(const std::string& path, int error)
{
    const char* why = error == EINVAL ? "not a regular file (left as it is)" : std::strerror(error);
    std::fprintf(stderr, "game_runner: cannot write %s: %s\n", path.c_str(), why);
    return false;
}

} // namespace

bool PictureFileWritable(const std::string& path)
{
    // The replacement is made and dropped uncommitted: the target stays.
    const auto file = ReplacementFile::Create(path, ReplacementFile::Target::FollowLinks);
    return file ? true : CannotWrite(path, errno);
}

bool WritePictureFile(const std::string& path, const std::string& bytes)
{
    auto file = ReplacementFile::Create(path, ReplacementFile::Target::FollowLinks);
    if (!file)
        return CannotWrite(path, errno);
    if (!file->Write(bytes.data(), bytes.size()) || !file->Commit(false))
        return CannotWrite(path, errno);
    return true;
}
