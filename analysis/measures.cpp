// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/measures.h"

#include <algorithm>
#include <utility>

namespace analysis {

// Runs the measures of one aggregate in an order that lets them share costly intermediates and
// release each before the next is built. The centre distances feed the radial measures, then a box
// grid feeds the box counts and lacunarity, and last a cell list feeds overlaps and correlation.
// The largest distance is kept throughout, because the box and pair measures still need it once
// the distances are gone.
Analysis analyse(AnyDiscs discs, int32_t radius)
{
    Analysis a;
    // The radial measures share the centres' distances.
    std::vector<double> d = centreDistances(discs);
    const double maxD = d.empty() ? 0.0 : *std::max_element(d.begin(), d.end());
    a.measures.rg = radiusOfGyration(discs);
    std::vector<double> massRadii = logSpacedRadii(4.0 * radius, maxD / 2.0);
    const auto rows = discs.visit([](auto run) { return static_cast<int64_t>(run.size()); });
    // The run's rows include the seed, which the profile's count leaves out.
    a.profileRadii = profileRadii(rows - 1, radius);
    const std::vector<double> slopeAt = slopeRadii(radius, maxD / 2.0);
    // The results come back in the order of the lists: within[0] for the mass radii, within[1] for
    // the profile, within[2] for the local slopes.
    std::vector<std::vector<double>> within =
        countWithinEach(d, {massRadii, a.profileRadii, slopeAt});
    a.massRadius = logLogFit(std::move(massRadii), std::move(within[0]));
    if (a.massRadius.fit) {
        a.measures.dMassRadius = a.massRadius.fit->slope;
        a.measures.dMassRadiusFitSe = a.massRadius.fit->slopeSe;
    }
    a.growth = growth(discs);
    if (a.growth.fit) {
        a.measures.dGrowth = a.growth.fit->slope;
        a.measures.dGrowthFitSe = a.growth.fit->slopeSe;
    }
    if (!a.profileRadii.empty()) {
        a.measures.densityProfile = densityFromCounts(std::move(within[1]), radius, a.profileRadii);
        a.measures.profileOuterRadius = a.profileRadii.back();
    }
    a.measures.localSlopeMassRadius = localSlopes(slopeAt, within[2]);
    a.measures.localSlopeGrowth = localSlopeGrowth(a.growth);
    a.measures.rgCurve = rgCurve(a.growth);
    a.measures.activeZone = activeZoneFromDistances(d);
    a.measures.activeWidth = activeWidth(discs);
    // The distances are done with: the cell list need not share memory with them.
    std::vector<double>().swap(d);
    a.measures.gyration = gyration(discs);
    {
        // The box measures share one grid.
        const BoxGrid boxes(discs, radius);
        a.boxCounts = boxCountsIn(boxes, maxD);
        if (a.boxCounts.fit) {
            // The number of occupied boxes falls as the side grows, so the dimension is the slope
            // with its sign turned.
            a.measures.boxDimension = -a.boxCounts.fit->slope;
            a.measures.boxDimensionFitSe = a.boxCounts.fit->slopeSe;
        }
        a.measures.lacunarity = lacunarityIn(boxes, maxD);
    }
    // The pair measures share one cell list.
    const PairCells cells(discs, radius);
    const Overlaps overlaps = overlapsIn(cells);
    a.measures.overlaps = overlaps.overlaps;
    a.measures.deepOverlaps = overlaps.deep;
    a.measures.coordination = overlaps.coordination();
    a.measures.correlation = correlationIn(cells, maxD);
    return a;
}

} // namespace analysis
