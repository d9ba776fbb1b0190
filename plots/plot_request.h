// SPDX-License-Identifier: GPL-3.0-or-later
// What the tool hands the plotting module: a plain request and one C entry
// point, looked up by name once the module is loaded. Free of Qt, so that the
// tool itself never links Qt Charts or Qt Widgets.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "analysis/extrapolation.h"
#include "analysis/measures.h"
#include "analysis/statistics.h"

namespace plots {

// One group of a sweep across geometries (summarize --plot of several): the
// x it stands at (its count or its deflection) and its measures.
struct SweepPoint {
    double x = 0.0;
    // The local slope of N(r) at the largest radius every run of the group
    // has (its mean and SE over the runs), and that radius.
    analysis::Statistics slope;
    double slopeRadius = 0.0;
    analysis::Statistics dMassRadius;
    size_t runs = 0;
};

// The point of a group of `runs` runs with the summary `s`: no slope when no
// radius has a local slope in every run.
inline SweepPoint sweepPoint(double x, const analysis::MeasureSummary &s, size_t runs)
{
    SweepPoint point{x, {}, 0.0, s.statistics[&analysis::Measures::dMassRadius], runs};
    if (const auto r = analysis::sharedSlopeRadius(s, runs))
        for (const analysis::CurveSummary &c : s.curves[&analysis::Measures::localSlopeMassRadius])
            if (c.x == *r) {
                point.slope = c.s;
                point.slopeRadius = c.x;
            }
    return point;
}

struct PlotRequest {
    const char *path = nullptr; // .png or .svg, UTF-8
    int entry = 0;
    uint32_t firstSeed = 0;
    uint32_t lastSeed = 0;
    // One run's curves; when null, an ensemble's below.
    const analysis::Analysis *run = nullptr;
    int32_t radius = 0;
    const analysis::MeasureSummary *summary = nullptr;
    // When set, the module puts the file's bytes here and writes nothing:
    // the tool writes them itself, through its own checked write, which its
    // signal handlers know of.
    std::string *rendered = nullptr;
    // When set (UTF-8), the titles and the file's description name the run
    // so instead of by its entry and seeds.
    const char *heading = nullptr;
    // When set, a sweep across geometries instead of a run or an ensemble:
    // `sweepCount` points against `sweepAxis` (UTF-8), on a log axis when
    // `sweepLog`; `heading` names it.
    const SweepPoint *sweep = nullptr;
    size_t sweepCount = 0;
    const char *sweepAxis = nullptr;
    bool sweepLog = false;
    // When finite, the largest x the sweep's axis can have (the deflection's
    // 90 degrees): the axis ends there rather than at a rounder number.
    double sweepMost = INFINITY;
    // When set (UTF-8), the geometry named instead of the entry: for a run
    // that is no entry, records::geometryText.
    const char *geometry = nullptr;
    // When set (UTF-8), a line under a sweep's heading in its titles: the
    // launch radius each point used.
    const char *sweepNote = nullptr;
    // When set, a count sweep's fit of its local slopes, D_inf - a N^-omega,
    // drawn on the local slope panel.
    const analysis::Extrapolation *sweepFit = nullptr;
};

// The entry point's name, for dlsym, and its type.
inline constexpr char kWritePlotSymbol[] = "haftperlen_write_plot";
using WritePlotFunction = const char *(const PlotRequest *request);

} // namespace plots

// Draws the request's charts and writes them to its path through the checked
// atomic write, or into `rendered` when that is set. Null on success, else the error text (valid
// until the next call).
extern "C" const char *haftperlen_write_plot(const plots::PlotRequest *request);
