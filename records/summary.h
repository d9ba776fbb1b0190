// SPDX-License-Identifier: GPL-3.0-or-later
// The summary of an ensemble, from its runs' records alone, so that merging
// the JSON Lines of several machines gives what one process gives.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/statistics.h"
#include "records/run_record.h"

namespace records {

// The measures' statistics over `records`, runs of one geometry in seed
// order: the profile at that geometry's radii, its fit checked against each
// run's max_distance.
analysis::MeasureSummary measureSummary(std::span<const RunRecord> records,
                                        const analysis::FitRange &range = {});

// The same from the runs' measures: each measure of the record's table
// combined as the table says. `count` and `radius` are the geometry's (its
// profile radii), `maxDistance` each run's max_distance, beside `runs`.
analysis::MeasureSummary summarizeMeasures(std::span<const analysis::Measures> runs,
                                           std::span<const double> maxDistance, int64_t count,
                                           int32_t radius, const analysis::FitRange &range = {});

// The program versions that wrote `records`, each once, in order;
// "unknown" for records that do not say.
std::vector<std::string> versionsOf(std::span<const RunRecord> records);

// Why a summary of these records has no profile fit, for a warning: empty
// when it has one, or has no profile at all.
std::string profileFitWarning(const analysis::MeasureSummary &summary);

// One line, newline included. `records` are runs of one geometry, in seed
// order (each cut at the same count); `seconds` is the wall time they took.
// `geometry` gives the radius, launch radius, deflection and precision (the
// count is the records'), `entry` the entry they are runs of, if any.
std::string summaryJson(std::optional<int> entry, const aggregation::Geometry &geometry,
                        std::span<const RunRecord> records, double seconds,
                        const analysis::FitRange &range = {});
// The same with the measures' summary already made (measureSummary of `records`).
std::string summaryJson(std::optional<int> entry, const aggregation::Geometry &geometry,
                        std::span<const RunRecord> records, double seconds,
                        const analysis::MeasureSummary &measures);

// `, "key": {"n": .., "mean": .., "sd": .., "se": .., "min": .., "max": ..}`
void appendStatistics(std::string &json, std::string_view key,
                      const analysis::Statistics &statistics);
// `{"n": .., "mean": .., ...}` alone.
void appendStatisticsObject(std::string &json, const analysis::Statistics &statistics);
// Each measure under the record's key, in the record's order, combined as
// the table of its fields says: statistics of a number or count, a mean
// curve, `"density_profile": {"n", "r", "mean", "se"}` followed by
// `"profile_fit": {"r_min", "r_max", "chi2_dof", "p_value", "rho0", "rho0_se",
// "A", ..., "gamma", ..., "gamma_sys", "shrinkage"}` or null, and
// `"gyration": {"lambda1": {statistics}, "lambda2": .., "asphericity": ..}`.
// The counts (overlaps, deep_overlaps) come right after the profile's fit
// rather than in their place.
void appendMeasureSummary(std::string &json, const analysis::MeasureSummary &summary);

} // namespace records
