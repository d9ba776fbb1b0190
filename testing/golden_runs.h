// SPDX-License-Identifier: GPL-3.0-or-later
// The reference runs in testing/golden: what each run is, and its discs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "aggregation/store.h"

namespace golden {

struct ReferenceRun {
    std::string file;
    int entry;
    uint32_t seed;
    int32_t count;
    int32_t radius;
    uint64_t attempts;
    uint64_t unreachable;
};

// The runs listed in runs.tsv in `dir`.
std::vector<ReferenceRun> referenceRuns(const std::string &dir);
// The discs of one reference CSV in `dir`, seed first, exact singles.
std::vector<aggregation::TPOS> readCsv(const std::string &dir, const std::string &file);
// The same from CSV text, "index,x,y" and one row per disc.
std::vector<aggregation::TPOS> parseCsv(const std::string &text);

} // namespace golden
