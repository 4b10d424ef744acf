#include "PLauncherContext.h"

LauncherContext& ProcessContext()
{
    // Made at first use, so that no start-up order of the program's files
    // can reach it before it is made (it holds a string, so it cannot be
    // made at compile time).
    static LauncherContext context;
    return context;
}
