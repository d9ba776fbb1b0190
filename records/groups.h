// SPDX-License-Identifier: GPL-3.0-or-later
// Records gathered into ensembles by geometry, and the summary of each: what
// `summarize` prints, for the tool and for the Python module alike.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analysis/extrapolation.h"
#include "analysis/statistics.h"
#include "records/run_record.h"
#include "records/sweep.h"

namespace records {

class RecordGroups {
public:
    // Adds a record read at `place` (a file and line, say); an error naming
    // both places when its seed is already in its geometry's group, where it
    // would count one run twice.
    std::string add(RunRecord record, const std::string &place);

    bool empty() const { return m_groups.empty(); }
    size_t size() const { return m_groups.size(); }

    struct Summary {
        std::string json;                  // the summary's line, newline included
        std::vector<std::string> warnings; // what a reader should know about it
        std::optional<int> entry;          // the entry every run is of, if any
        std::vector<RunRecord> records;    // its runs, in seed order
        // In a sweep over the count (groups that differ in count and share
        // a deflection): the fit of every group's local slope, the same on
        // each line.
        std::optional<analysis::Extrapolation> extrapolation;
    };
    // One summary per geometry, in the order of Geometry's members: by
    // count, then radius, launch radius, deflection, precision and the rules,
    // so that a finite-size sweep comes out in order of size. Runs grown elsewhere have no known
    // wall time: the summary's is the sum of their own seconds.
    std::vector<Summary> summaries(const analysis::FitRange &range = {}) const;

    // How the groups form a sweep, or why they cannot (sweepShape): a caller
    // refuses to summarize groups with a problem, as a usage error.
    SweepShape sweep() const;

private:
    // A run cut at n discs is the run of n discs (no disc depends on those
    // after it), so runs of different limits are simply groups of their own.
    // The key is the whole geometry, its rules included, in its members' order;
    // under random lines, which use no deflection, without it.
    using Key = aggregation::Geometry;
    struct Group {
        std::vector<RunRecord> records;
        std::map<uint32_t, std::string> seeds; // where each was read
    };
    std::map<Key, Group> m_groups;
};

} // namespace records
