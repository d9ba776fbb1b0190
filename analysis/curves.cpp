// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/curves.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace analysis {

namespace {

// How many different values `v` holds.
size_t distinctValues(std::vector<double> v)
{
    // Sorting puts equal values side by side for unique to drop; v is a copy, so the caller's
    // order stays: {5, 2, 1, 2} gives 3.
    std::sort(v.begin(), v.end());
    return static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
}

} // namespace

LogLogCurve logLogFit(std::vector<double> x, std::vector<double> y)
{
    if (distinctValues(x) < 3 || distinctValues(y) < 3)
        return LogLogCurve{std::move(x), std::move(y), std::nullopt};
    // The logs go into vectors of their own because the returned curve carries the untransformed x
    // and y.
    std::vector<double> lx(x.size()), ly(y.size());
    std::transform(x.begin(), x.end(), lx.begin(), [](double v) { return std::log(v); });
    std::transform(y.begin(), y.end(), ly.begin(), [](double v) { return std::log(v); });
    LogLogCurve curve{std::move(x), std::move(y), fitLine(lx, ly)};
    return curve;
}

std::vector<CurvePoint> localSlopes(std::span<const double> x, std::span<const double> y)
{
    std::vector<CurvePoint> out;
    // Writing k + 1 < size keeps empty input from wrapping around, and extra points of the longer
    // span are ignored.
    for (size_t k = 0; k + 1 < x.size() && k + 1 < y.size(); ++k) {
        const double x0 = x[k], x1 = x[k + 1], y0 = y[k], y1 = y[k + 1];
        if (!(x0 > 0.0 && x1 > 0.0 && y0 > 0.0 && y1 > 0.0) || x0 == x1)
            continue;
        // The geometric mean is the midpoint on a log axis: (1, 1) and (4, 8) give slope 1.5 at x
        // = 2.
        out.push_back(
            {std::sqrt(x0 * x1), (std::log(y1) - std::log(y0)) / (std::log(x1) - std::log(x0))});
    }
    return out;
}

} // namespace analysis
