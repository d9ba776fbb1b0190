// SPDX-License-Identifier: GPL-3.0-or-later
// The curves the measures give: points, log-log curves with their fitted
// line, and local slopes.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "analysis/fit.h"

namespace analysis {

// Points of a curve y(x) and the least-squares line of ln y against ln x.
struct LogLogCurve {
    std::vector<double> x;
    std::vector<double> y;
    std::optional<LineFit> fit;
};

// The curve with the least-squares line of ln y against ln x. A slope needs
// three different values on each axis: a cumulative count that has not moved
// across the radii (a few discs) carries no dimension, and its exact zero
// slope would read as D = 0 ± 0; then there is no fit.
LogLogCurve logLogFit(std::vector<double> x, std::vector<double> y);

// One point of a curve a record carries as a list of objects.
struct CurvePoint {
    double x = 0.0;
    double y = 0.0;
    bool operator==(const CurvePoint &) const = default;
};

// Local slopes of a log-log curve: between each pair of neighbouring points,
// (ln y1 - ln y0) / (ln x1 - ln x0) at x = sqrt(x0 * x1). A pair whose x or y
// is not positive, or whose x did not move, has none.
std::vector<CurvePoint> localSlopes(std::span<const double> x, std::span<const double> y);

} // namespace analysis
