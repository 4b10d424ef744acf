#pragma once
// The race picture's width: the cars' and the track's span across, a margin
// each side, and never narrower than the key below it needs.
#include <algorithm>

inline float RacePictureWidth(float minX, float maxX, float pad)
{
    return std::max(maxX - minX + 2 * pad, 620.0f);
}
