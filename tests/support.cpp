#include <gtest/gtest.h>

#include "support.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace testing_support {

using aggregation::TPOS;

std::vector<ReferenceRun> referenceRuns()
{
    std::ifstream in(std::string(HAFTPERLEN_GOLDEN_DIR) + "/runs.tsv");
    std::vector<ReferenceRun> runs;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        ReferenceRun r;
        fields >> r.file >> r.entry >> r.seed >> r.count >> r.radius >> r.attempts >> r.unreachable;
        if (fields)
            runs.push_back(r);
    }
    return runs;
}

std::vector<TPOS> readReferenceCsv(const std::string &file)
{
    std::ifstream in(std::string(HAFTPERLEN_GOLDEN_DIR) + "/" + file);
    std::vector<TPOS> discs;
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        const size_t a = line.find(',');
        const size_t b = line.find(',', a + 1);
        // strtof rounds the decimal straight to the nearest single.
        discs.push_back({std::strtof(line.c_str() + a + 1, nullptr),
                         std::strtof(line.c_str() + b + 1, nullptr)});
    }
    return discs;
}

std::vector<TPOS> snapshot(int32_t count)
{
    std::vector<TPOS> out;
    out.reserve(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i <= count; ++i)
        out.push_back({aggregation::PERLEN[i].X, aggregation::PERLEN[i].Y});
    return out;
}

static bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult samePositions(const std::vector<TPOS> &actual,
                                         const std::vector<TPOS> &expected)
{
    const size_t n = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        if (!sameBits(actual[i].X, expected[i].X) || !sameBits(actual[i].Y, expected[i].Y)) {
            return ::testing::AssertionFailure()
                   << "disc " << i << " at (" << actual[i].X << ", " << actual[i].Y
                   << "), expected (" << expected[i].X << ", " << expected[i].Y << ")";
        }
    }
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure()
               << actual.size() << " discs, expected " << expected.size();
    return ::testing::AssertionSuccess();
}

RecordedRun recordRun(int entry, uint32_t seed, aggregation::Engine engine, int32_t limit)
{
    aggregation::RandomSource random(seed);
    RecordingDrawing drawing;
    aggregation::RunOptions options;
    options.entry = entry;
    options.engine = engine;
    options.limit = limit;
    RecordedRun r;
    r.stats = aggregation::run(options, random, drawing);
    r.positions = snapshot(r.stats.count);
    r.ops = std::move(drawing.ops);
    return r;
}

} // namespace testing_support
