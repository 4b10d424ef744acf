#include "PLauncherContext.h"

namespace {
constinit LauncherContext g_context{};
} // namespace

LauncherContext& ProcessContext()
{
    return g_context;
}
