#include "PRandom.h"

#include "PProcessState.h"

CrtRandom& LauncherRandom()
{
    static CrtRandom random;
    return random;
}

namespace {
// The sequence a fresh process draws until something seeds it.
const StateReset kRandomReset(StatePart::kEngineClocks, [] { LauncherRandom() = CrtRandom(); });
} // namespace
