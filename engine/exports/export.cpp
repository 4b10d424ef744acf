#include "export.h"

#include <cstdio>

namespace engine {

Engine& exportedEngine()
{
    static Engine instance;
    return instance;
}

void reportExportFailure(const char* name, const char* what) noexcept
{
    std::fprintf(stderr, "engine: %s failed: %s\n", name, what);
}

} // namespace engine
