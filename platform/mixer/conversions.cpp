// The stand-ins' attributes as the mix takes them (the table in mixer.h).
#include "mixer.h"

#include <algorithm>
#include <cmath>

namespace mixer {

double GainFromHundredthsDb(double hundredths)
{
    return std::pow(10.0, std::min(hundredths, 0.0) / 2000.0);
}

Vec3 PanPosition(double pan)
{
    const double p = std::clamp(pan, -1.0, 1.0);
    return {static_cast<float>(p), 0.0f, static_cast<float>(-std::sqrt(1.0 - p * p))};
}

double PanFromHundredthsDb(double hundredths)
{
    const double h = std::clamp(hundredths, -10000.0, 10000.0);
    const double quieter = GainFromHundredthsDb(-std::abs(h));
    return h < 0 ? -(1.0 - quieter) : 1.0 - quieter;
}

} // namespace mixer
