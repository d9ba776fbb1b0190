// SPDX-License-Identifier: GPL-3.0-or-later
// A sweep over the count in its summaries: where each group's local slope is
// read, and the fit of their approach to D = 2 that every group's line carries.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "aggregation/geometry.h"
#include "analysis/extrapolation.h"
#include "records/run_record.h"

namespace records {

// How groups of these geometries form a sweep: over the count when they
// differ in the count, each count once, or over the deflection likewise;
// the launch radius may follow either. A sweep is one model and one radius:
// groups that differ in the count or the deflection and in any other member
// (the radius, the precision, a rule, or both axes) form none, and `problem`
// says what differs. Groups that differ in neither axis are no sweep and no
// problem: each is summarized alone.
enum class SweepAxis { None, Count, Deflection };
struct SweepShape {
    SweepAxis axis = SweepAxis::None;
    std::string problem; // empty unless the groups cannot form one sweep
};
SweepShape sweepShape(const std::vector<aggregation::Geometry> &geometries);

// One group's point: its local slope of N(r) in each run at the shared
// radius (analysis::sharedSlopeRadius), and that radius over each run's
// max_distance, least and most.
struct SweepSlope {
    std::optional<double> r;
    std::optional<double> fractionMin, fractionMax;
    std::vector<double> slopes;
};
SweepSlope sweepSlope(std::span<const RunRecord> records, const analysis::MeasureSummary &summary);

// `, "sweep_point": {"r", "r_fraction_min", "r_fraction_max", "runs", "mean", "se"}`
void appendSweepPoint(std::string &json, const SweepSlope &point,
                      const analysis::MeasureSummary &summary);
// `, "extrapolation": {...}`: null without any fit; the free fit's members
// null when only it failed.
void appendExtrapolation(std::string &json, const analysis::Extrapolation &e);

} // namespace records
