// One run's record: its statistics and its measures, as the JSON line that
// --stats prints and --jsonl writes, and read back from such a line. The keys
// live here and nowhere else.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "aggregation/run.h"
#include "aggregation/store.h"
#include "analysis/measures.h"
#include "analysis/record.h"

namespace cli {

namespace key {
inline constexpr std::string_view entry = "entry";
inline constexpr std::string_view seed = "seed";
inline constexpr std::string_view count = "count";
inline constexpr std::string_view radius = "radius";
inline constexpr std::string_view engine = "engine";
inline constexpr std::string_view attempts = "attempts";
inline constexpr std::string_view unreachable = "unreachable";
inline constexpr std::string_view maxDistance = "max_distance";
inline constexpr std::string_view stateHash = "state_hash";
inline constexpr std::string_view seconds = "seconds";
} // namespace key

struct RunRecord {
    int entry = 0;
    uint32_t seed = 0;
    int32_t count = 0; // discs placed after the seed
    int32_t radius = 0;
    aggregation::Engine engine = aggregation::Engine::Fast;
    uint64_t attempts = 0;
    uint64_t unreachable = 0;
    double maxDistance = 0.0; // as written: six decimals
    uint64_t stateHash = 0;
    double seconds = 0.0; // the growth alone
    analysis::Measures measures;
};

// The record of a finished run; `discs` is the seed and the placed discs,
// `analysis` their measures.
RunRecord makeRecord(int entry, uint32_t seed, aggregation::Engine engine,
                     const aggregation::RunStats &stats, double seconds,
                     std::span<const aggregation::TPERLE> discs,
                     const analysis::Analysis &analysis);

// One line, newline included; the density profile only when asked.
std::string recordJson(const RunRecord &record, analysis::Profile profile);

// Reads a record line as recordJson writes it; false with a reason in `error`
// for a line that is not one.
bool readRecord(std::string_view line, RunRecord &record, std::string &error);

} // namespace cli
