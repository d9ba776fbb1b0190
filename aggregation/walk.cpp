// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/walk.h"

#include <cmath>
#include <limits>

namespace aggregation {

int32_t walkLargestLaunchRadius(Precision precision, int32_t radius)
{
    if (precision == Precision::Double)
        return kMostLaunchRadius;
    // The last place of floats in [2^e, 2^(e+1)) is 2^(e - 23): at most R / 256
    // up to the largest e with 2^(e - 23) <= R / 256. The largest radius is the
    // largest whole number whose float lies in that binade.
    int e = 0;
    while (std::ldexp(1.0, e + 1 - 23) <= radius / 256.0)
        ++e;
    const double largest = std::floor(std::ldexp(1.0, e + 1) - std::ldexp(1.0, e - 23));
    return largest >= kMostLaunchRadius ? kMostLaunchRadius : static_cast<int32_t>(largest);
}

std::string walkProblem(const WalkParams &p)
{
    // One set of bounds for every run: the geometry's.
    const Geometry g{p.count,        p.radius,          p.launchRadius,   0,      p.precision,
                     Contact::First, LaunchRule::Aimed, Motion::Brownian, p.stick};
    return geometryFault(g).text;
}

} // namespace aggregation
