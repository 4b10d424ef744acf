#pragma once
#include "crt_random.h"

// The launcher's random numbers (values 0..32767) come from the generator of
// the process state (CoreParts::random), handed to whoever draws: every place
// of the engine that draws a random number draws it from its state's, so
// that seeding it repeats a run, and two states never share a sequence.

// The next value of the generator.
inline int LauncherRand(CrtRandom& random)
{
    return random.Next();
}
// The next number of the generator as a fraction in [0, 1].
inline float LauncherRandUnit(CrtRandom& random)
{
    return static_cast<float>(LauncherRand(random)) / 32767.0f;
}
// Reseeds the generator.
inline void LauncherSrand(CrtRandom& random, uint32_t seed)
{
    random.Seed(seed);
}
