// Writing a run's results: the CSV of the aggregate, the statistics as JSON,
// and files that appear whole or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "run.h"
#include "store.h"

namespace cli {

// "index,x,y", then the discs, seed first, coordinates in the shortest
// decimal form that reads back as the identical single.
std::string aggregateCsv(std::span<const aggregation::TPERLE> discs);

// Largest centre distance from the seed among the discs.
double maxDistance(std::span<const aggregation::TPERLE> discs);

struct StatsRecord {
    int entry;
    uint32_t seed;
    aggregation::Engine engine;
    aggregation::RunStats stats;
    double seconds;
    std::span<const aggregation::TPERLE> discs; // the seed and the placed discs
};
std::string statsJson(const StatsRecord &record);

// Writes all of `contents` to standard output and flushes it. Returns an
// error text, empty on success.
std::string writeStandardOutput(const std::string &contents);

// Writes beside the target and renames over it, so that a failed write
// leaves any earlier file untouched. Returns an error text, empty on success.
std::string writeFileAtomically(const std::string &path, const std::string &contents);

} // namespace cli
