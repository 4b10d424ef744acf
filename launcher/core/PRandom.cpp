/*
 * Hands out the random generator held in the current process context.
 */
#include "PRandom.h"

#include "PLauncherContext.h"

CrtRandom& LauncherRandom()
{
    return ProcessContext().random;
}
