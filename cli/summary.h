// The summary of an ensemble, from its runs' records alone, so that merging
// the JSON Lines of several machines gives what one process gives.
#pragma once

#include <span>
#include <string>

#include "analysis/ensemble.h"
#include "cli/run_record.h"

namespace cli {

// The measures' statistics over `records`, runs of `entry` in seed order.
analysis::MeasureSummary measureSummary(int entry, std::span<const RunRecord> records);

// One line, newline included. `records` are runs of one entry and one count,
// in seed order; `seconds` is the wall time they took.
std::string summaryJson(int entry, std::span<const RunRecord> records, double seconds);

} // namespace cli
