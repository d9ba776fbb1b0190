// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's Export Positions: the CSV of a grown run made and written as
// haftperlen-cli --csv makes and writes it (files::aggregateCsv, then the
// checked write to a file), median seconds of several, for the page's
// benchmark (bench/web_bench.py) to set beside the page's.
//
//   csv_bench COUNT RADIUS [SEED [REPETITIONS]]
//
// An entry's count and radius grow the entry; any other the tool's default
// launch radius at 45 degrees, in single precision. Prints one JSON line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "aggregation/drawing.h"
#include "aggregation/geometry.h"
#include "aggregation/random_source.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "aggregation/workspace.h"
#include "files/atomic_file.h"
#include "files/csv.h"

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: csv_bench COUNT RADIUS [SEED [REPETITIONS]]\n");
        return 2;
    }
    const int32_t count = std::atoi(argv[1]), radius = std::atoi(argv[2]);
    const uint32_t seed = argc > 3 ? static_cast<uint32_t>(std::atol(argv[3])) : 1;
    const int repetitions = argc > 4 ? std::atoi(argv[4]) : 5;
    aggregation::Geometry geometry{
        count, radius,
        aggregation::defaultLaunchRadius(count, radius, aggregation::kEntryDeflection),
        aggregation::kEntryDeflection, aggregation::Precision::Single};
    aggregation::RunOptions options;
    options.geometry = geometry;
    std::vector<aggregation::TPERLE> store(static_cast<size_t>(count) + 1);
    aggregation::Workspace workspace;
    aggregation::RandomSource random(seed);
    aggregation::NullDrawing drawing;
    const aggregation::RunStats stats =
        aggregation::run(options, store, workspace, random, drawing);
    if (stats.count <= 0) {
        std::fprintf(stderr, "csv_bench: the model refuses %d discs of radius %d\n", count, radius);
        return 2;
    }
    const std::string path = "/tmp/haftperlen-csv-bench-" + std::to_string(getpid()) + ".csv";
    // The text alone, and the text written (which syncs the file to disk).
    std::vector<double> made, seconds;
    size_t bytes = 0;
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = Clock::now();
        const std::string csv =
            files::aggregateCsv(std::span<const aggregation::TPERLE>(store).first(
                static_cast<size_t>(stats.count) + 1));
        made.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        const std::string error = files::writeFileAtomically(path, csv);
        seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!error.empty()) {
            std::fprintf(stderr, "csv_bench: %s\n", error.c_str());
            return 1;
        }
        bytes = csv.size();
    }
    std::remove(path.c_str());
    std::sort(made.begin(), made.end());
    std::sort(seconds.begin(), seconds.end());
    std::printf("{\"count\": %d, \"bytes\": %zu, \"made\": %.6f, \"seconds\": %.6f}\n", stats.count,
                bytes, made[made.size() / 2], seconds[seconds.size() / 2]);
    return 0;
}
