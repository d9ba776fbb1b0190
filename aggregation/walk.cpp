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
    // The bounds a ballistic geometry has, with a deflection that is not used.
    Geometry g;
    g.count = p.count;
    g.radius = p.radius;
    g.launchRadius = p.launchRadius;
    g.deflection = kEntryDeflection;
    g.precision = Precision::Double;
    const GeometryFault fault = geometryFault(g);
    if (fault.field != GeometryFault::Field::None)
        return fault.text;
    if (!(p.stick > 0.0 && p.stick <= 1.0))
        return "the sticking probability must be more than 0 and at most 1";
    const int32_t largest = walkLargestLaunchRadius(p.precision, p.radius);
    if (p.launchRadius > largest)
        return std::string(nameOf(p.precision)) + " precision carries walks of radius " +
               std::to_string(p.radius) + " to launch radii up to " + std::to_string(largest) +
               " px";
    return {};
}

} // namespace aggregation
