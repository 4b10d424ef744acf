#pragma once
// The demo data (car and driver tables, circuits, sounds and music),
// generated once per test program into a scratch folder.
#include "demodata.h"
#include "test_support.h"

#include <filesystem>
#include <stdexcept>

namespace racetest {

inline constexpr char kDemoPassword[] = "grid-walk";

inline const std::filesystem::path& demoFolder()
{
    static enginetest::TempDir dir;
    static const bool written = [] {
        demodata::Options options;
        options.musicMs = 300;
        return demodata::writeDemoData(dir.path(), kDemoPassword, options);
    }();
    if (!written)
        throw std::runtime_error("demo data not written");
    return dir.path();
}

} // namespace racetest
