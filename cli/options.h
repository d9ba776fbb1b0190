// SPDX-License-Identifier: GPL-3.0-or-later
// The command line: growing one run or an ensemble, or summarizing JSON
// Lines files. Everything a user can get wrong is refused here, before any
// run starts or any file is written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "aggregation/run.h"
#include "analysis/statistics.h"

namespace cli {

inline constexpr const char *kName = "haftperlen-cli";

struct GrowOptions {
    // What every run grows; `entry` is the entry whose geometry it is, if any.
    aggregation::Geometry geometry = *aggregation::entryGeometry(0);
    std::optional<int> entry = 0;
    uint32_t firstSeed = 0;
    bool seedFromClock = false;
    int32_t limit = 0; // 0: the geometry's count
    aggregation::Engine engine = aggregation::Engine::Fast;
    uint32_t runs = 1;
    int jobs = 1;
    // File names; {seed} in them becomes each run's seed (the geometry's
    // fields are already in). "-": standard output.
    std::string csv, png, svg;
    int width = 0, height = 0;
    double scale = 1.0; // device pixels per pixel of the --png picture
    std::string jsonl;
    std::string plot;
    bool stats = false;   // each run's record on standard output
    bool profile = false; // with the density profile
    bool summary = false;
    analysis::FitRange fitRange; // of the summary's profile fit
};

struct SummarizeOptions {
    std::vector<std::string> files;
    std::string plot;
    analysis::FitRange fitRange;
};

// "RMIN,RMAX" in units of the disc radius, 0 < RMIN < RMAX, both finite,
// or "RMIN," with no upper bound; the reason it is not one, or an empty
// string.
std::string parseFitRange(const std::string &text, analysis::FitRange &range);

// The options to act on, or the exit status when there is nothing more to
// do (help, version, a usage error already reported).
std::variant<GrowOptions, SummarizeOptions, int> parseCommandLine(int argc, char **argv);

// Prints "haftperlen-cli: message" on standard error and gives status 2.
int usageError(const std::string &message);

// Why `pattern` is no file name to fill in, or empty: a brace that opens or
// closes no field, a field that is none of nameForGeometry's and {seed}, or
// {seed} in a file every run shares (`perRun` false).
std::string fieldProblem(const std::string &pattern, bool perRun);

// `pattern` with every {seed} replaced by the seed.
std::string nameForSeed(const std::string &pattern, uint32_t seed);

// `pattern` with the fields that are the same for every run replaced:
// {count} (the discs each run places), {radius}, {launch_radius},
// {deflection}, {precision} and {entry}; {seed} stays. An error text when
// {entry} is asked of a geometry that is no entry's, else empty.
std::string nameForGeometry(std::string &pattern, const aggregation::Geometry &geometry,
                            int32_t placed);

} // namespace cli
