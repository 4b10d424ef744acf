#pragma once
// A scratch data folder for fuzz targets that read through the engine's
// paths: made once with the given subfolders, removed when the program ends.
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>

#include <stdlib.h>

inline const std::string& ScratchFolder(std::initializer_list<const char*> subfolders)
{
    static const std::string root = [&] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pd-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        for (const char* sub : subfolders)
            std::filesystem::create_directories(pattern + "/" + sub);
        static const std::string removed = pattern;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removed, ec);
        });
        return pattern;
    }();
    return root;
}
