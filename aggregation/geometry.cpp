// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/geometry.h"

#include <algorithm>
#include <cmath>

namespace aggregation {

int32_t defaultLaunchRadius(int32_t count, int32_t radius)
{
    for (const EntryRow &row : kEntries)
        if (row.settings.ANZ == count && row.settings.RADIUS == radius)
            return kEntryLaunchRadius;
    // Five radii per square root of the count, rounded up to a hundred.
    const double wanted = 5.0 * radius * std::sqrt(static_cast<double>(count));
    const double rounded = std::ceil(wanted / 100.0) * 100.0;
    return static_cast<int32_t>(std::max<double>(rounded, 2.0 * radius + 1.0));
}

std::string geometryProblem(const Geometry &g)
{
    if (g.count < 1)
        return "the count must be at least 1";
    if (g.radius < 1)
        return "the radius must be at least 1";
    if (g.deflection < 1 || g.deflection > 9000)
        return "the deflection must be more than 0 and at most 90 degrees";
    if (static_cast<int64_t>(g.launchRadius) < 2 * static_cast<int64_t>(g.radius) + 1)
        return "the launch radius must be at least 2 * radius + 1";
    return {};
}

std::string_view precisionName(Precision precision)
{
    return precision == Precision::Double ? "double" : "single";
}

std::optional<Precision> precisionFromName(std::string_view name)
{
    if (name == "single")
        return Precision::Single;
    if (name == "double")
        return Precision::Double;
    return std::nullopt;
}

} // namespace aggregation
