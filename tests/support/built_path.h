#pragma once
// The programs, libraries and source files a test uses are named relative to
// the test program's own folder, so that a test compiles to the same object in
// every checkout (and the compiler cache serves a clone in another folder).
#include <filesystem>
#include <string>

namespace testsupport {

// `relative` (as the build wrote it, seen from this program's folder) made whole.
inline std::string BesideThisProgram(const char* relative)
{
    static const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    return (folder / relative).lexically_normal().string();
}

} // namespace testsupport
