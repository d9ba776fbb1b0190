// SPDX-License-Identifier: GPL-3.0-or-later
// One run's record: its statistics and its measures, as the JSON line that
// --stats prints and --jsonl writes, and read back from such a line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aggregation/run.h"
#include "aggregation/store.h"
#include "analysis/measures.h"
#include "records/json.h"

namespace records {

struct RunRecord {
    std::optional<int> entry = 0; // none for a geometry that is no entry's
    uint32_t seed = 0;
    int32_t count = 0; // discs placed after the seed
    int32_t radius = 0;
    int32_t launchRadius = aggregation::kEntryLaunchRadius;
    int32_t deflection = aggregation::kEntryDeflection; // hundredths of a degree
    aggregation::Precision precision = aggregation::Precision::Single;
    aggregation::Contact contact = aggregation::Contact::Nearest;
    aggregation::LaunchRule launch = aggregation::LaunchRule::Aimed;
    aggregation::Motion motion = aggregation::Motion::Ballistic;
    double stick = 1.0;
    // The program that wrote the record; empty for one written before
    // records carried it.
    std::string version = HAFTPERLEN_VERSION;
    aggregation::Engine engine = aggregation::Engine::Fast;
    uint64_t attempts = 0;
    uint64_t unreachable = 0;
    double maxDistance = 0.0; // as measured, written in full
    uint64_t stateHash = 0;
    double seconds = 0.0; // the growth alone
    analysis::Measures measures;
    // Read from a record written before the profile radii followed the
    // cluster, whose density_profile lay at other radii and was dropped.
    bool profileAtOldRadii = false;

    // What the run grew, cut at the discs it placed: the geometry its
    // summary groups it by (a run cut at n discs is the run of n discs).
    aggregation::Geometry geometry() const
    {
        return {count, radius, launchRadius, deflection, precision, contact, launch, motion, stick};
    }
};

// A finished run's record and the curves its plots draw, made here for the
// tool, Python and the window alike. `discs` is the seed and the placed
// discs as grown. The measures are those of the discs as singles (a double
// run's rounded to the nearest), as the README says; max_distance and
// state_hash are of the discs as grown. The geometry is the one `stats` says
// was grown, and the entry the one whose geometry that is.
struct MeasuredRun {
    RunRecord record;
    analysis::Analysis analysis;
};
MeasuredRun measureRun(uint32_t seed, aggregation::Engine engine,
                       const aggregation::RunStats &stats, double seconds,
                       std::span<const aggregation::TPERLE> discs);
MeasuredRun measureRun(uint32_t seed, aggregation::Engine engine,
                       const aggregation::RunStats &stats, double seconds,
                       std::span<const aggregation::TPERLE64> discs);

enum class Profile { Include, Omit };

// One line, newline included; the density profile only when asked.
std::string recordJson(const RunRecord &record, Profile profile);

// Reads a record line as recordJson writes it; false with a reason in `error`
// for a line that is not one: a key missing or of the wrong kind, a value out
// of its range, a radius or count that its entry cannot have, a geometry no
// run can have. A record without launch_radius, deflection and precision
// (written before runs had them) is a run of its entry's geometry.
bool readRecord(std::string_view line, RunRecord &record, std::string &error);

// Appends `, "rg": ..., ..., "density_profile": [...]` to an object whose
// earlier members are already written; null for each value that is missing.
void appendMeasures(std::string &json, const analysis::Measures &measures,
                    Profile profile = Profile::Include);

// Reads the measures' keys from a parsed record; an absent density_profile
// reads as missing. False, with a reason in `error`, when another key is
// absent, a key holds the wrong kind of value, or rg is null or negative.
bool readMeasures(const FlatObject &record, analysis::Measures &measures, std::string &error);

} // namespace records
