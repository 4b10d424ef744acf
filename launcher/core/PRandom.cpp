#include "PRandom.h"

CrtRandom& LauncherRandom()
{
    static CrtRandom random;
    return random;
}
