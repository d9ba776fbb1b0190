// SPDX-License-Identifier: GPL-3.0-or-later
// Measures of one aggregate: pure functions of its discs, computed in double
// from the stored singles (analysis/discs.h). The radial, box and pair
// measures each have their room; analyse() takes them all in one pass that
// shares the distances, the box grid and the cell list.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/boxes.h"
#include "analysis/curves.h"
#include "analysis/discs.h"
#include "analysis/pairs.h"
#include "analysis/radial.h"

namespace analysis {

// One run's measures: what its JSON record carries.
struct Measures {
    double rg = 0.0;
    std::optional<double> dMassRadius;
    std::optional<double> dMassRadiusFitSe;
    std::optional<double> dGrowth;
    std::optional<double> dGrowthFitSe;
    std::optional<std::vector<double>> densityProfile; // at profileRadii(count, RADIUS)
    // Its outer radius, px: the record says which radii the profile was taken at.
    std::optional<double> profileOuterRadius;
    std::vector<CurvePoint> localSlopeMassRadius; // x = r
    std::vector<CurvePoint> localSlopeGrowth;     // x = n
    std::vector<CurvePoint> rgCurve;              // x = n, y = Rg(n)
    std::vector<ZoneBin> activeZone;
    std::optional<int64_t> overlaps, deepOverlaps; // none in a record older than them
    std::vector<CurvePoint> correlation;           // x = r, y = C(r)
    // None or empty in a record older than them.
    std::vector<CurvePoint> activeWidth; // x = n, y = width
    std::optional<Gyration> gyration;
    std::optional<double> boxDimension, boxDimensionFitSe;
    std::vector<CurvePoint> lacunarity; // x = box side, y = lacunarity
    std::optional<double> coordination; // mean neighbours in contact; none in an older record
    bool operator==(const Measures &) const = default;
};

// The measures with the curves behind them, for a plot.
struct Analysis {
    Measures measures;
    // Mass against radius: x = r from 4 * RADIUS to max_distance / 2, y =
    // N(r); the fit's slope is the mass-radius dimension.
    LogLogCurve massRadius;
    LogLogCurve growth;
    LogLogCurve boxCounts; // x = box side, y = boxes that hold a centre
    std::vector<double> profileRadii;
};

Analysis analyse(AnyDiscs discs, int32_t radius);

} // namespace analysis
