#pragma once
// A fresh scratch folder for a benchmark's files; the benchmark removes it.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

inline std::string MakeBenchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pd-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}
