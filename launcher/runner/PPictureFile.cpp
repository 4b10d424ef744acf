/*
 * Checks and writes the run's picture files, saying any failure once on standard error with the
 * runner's prefix.
 */
#include "PPictureFile.h"

#include "crt_files.h"

#include <cerrno>
#include <cstdio>

namespace {

bool CannotWrite(const std::string& path, int error)
{
    std::fprintf(stderr, "game_runner: cannot write %s: %s\n", path.c_str(), WhyNotWritten(error).c_str());
    return false;
}

} // namespace

bool PictureFileWritable(const std::string& path)
{
    // The replacement is made and dropped uncommitted: the target stays.
    const auto file = ReplacementFile::Create(path, ReplacementFile::Target::FollowLinks);
    // errno is read right after Create fails, before anything else can change it.
    return file ? true : CannotWrite(path, errno);
}

bool WritePictureFile(const std::string& path, const std::string& bytes)
{
    std::string why;
    if (WriteWholeFile(path, bytes.data(), bytes.size(), &why))
        return true;
    std::fprintf(stderr, "game_runner: cannot write %s: %s\n", path.c_str(), why.c_str());
    return false;
}
