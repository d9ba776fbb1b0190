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
// The statistics of each measure under the record's key, then
// `"density_profile": {"n", "r", "mean", "se"}` and
// `"profile_fit": {"r_min", "r_max", "chi2_dof", "p_value", "rho0", "rho0_se",
// "A", ..., "gamma", ..., "gamma_sys", "shrinkage"}` or
// null, the mean curves, and
// `"gyration": {"lambda1": {statistics}, "lambda2": .., "asphericity": ..}`.
void appendMeasureSummary(std::string &json, const analysis::MeasureSummary &summary);

} // namespace records
