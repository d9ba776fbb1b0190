// Writing a run's results: the CSV of the aggregate, the statistics as JSON,
// and files that appear whole or not at all.
#pragma once

#include <cstdint>
#include <string>

#include "run.h"

namespace cli {

// "index,x,y", then PERLEN[0..count], coordinates in the shortest decimal
// form that reads back as the identical single.
std::string aggregateCsv(int32_t count);

// Largest centre distance from the seed among PERLEN[0..count].
double maxDistance(int32_t count);

struct StatsRecord {
    int entry;
    uint32_t seed;
    aggregation::Engine engine;
    aggregation::RunStats stats;
    double seconds;
};
std::string statsJson(const StatsRecord &record);

// Writes beside the target and renames over it, so that a failed write
// leaves any earlier file untouched. Returns an error text, empty on success.
std::string writeFileAtomically(const std::string &path, const std::string &contents);

} // namespace cli
