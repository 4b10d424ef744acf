#pragma once
#include "crt_random.h"

// The current process state's random generator (values 0..32767). Every place of the
// launcher's engine that draws a random number draws it from here, so that
// seeding it repeats a run.
CrtRandom& LauncherRandom();

// The next value of the launcher's generator.
inline int LauncherRand()
{
    return LauncherRandom().Next();
}
// The next number of the launcher's generator as a fraction in [0, 1].
inline float LauncherRandUnit()
{
    return static_cast<float>(LauncherRand()) / 32767.0f;
}
// Reseeds the launcher's generator.
inline void LauncherSrand(uint32_t seed)
{
    LauncherRandom().Seed(seed);
}
