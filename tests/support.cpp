// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "tests/support.h"

#include <cstring>

namespace testing_support {

using aggregation::TPOS;

// The list and the CSV files are looked up under the same directory constant, so a ReferenceRun's
// `file` can be handed to readReferenceCsv as it stands.
std::vector<ReferenceRun> referenceRuns()
{
    return golden::referenceRuns(HAFTPERLEN_GOLDEN_DIR);
}

std::vector<TPOS> readReferenceCsv(const std::string &file)
{
    return golden::readCsv(HAFTPERLEN_GOLDEN_DIR, file);
}

// `count` leaves out the seed, which sits at index 0, so count + 1 entries are read and the store
// must hold that many. A count of 0 yields the seed alone.
std::vector<TPOS> snapshot(std::span<const aggregation::TPERLE> store, int32_t count)
{
    std::vector<TPOS> out;
    out.reserve(static_cast<size_t>(count) + 1);
    for (int32_t i = 0; i <= count; ++i)
        out.push_back({store[i].X, store[i].Y});
    return out;
}

// Compares bit patterns rather than values: 0.0f and -0.0f differ here though == calls them equal,
// and a NaN matches one with the same bits.
static bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

::testing::AssertionResult samePositions(const std::vector<TPOS> &actual,
                                         const std::vector<TPOS> &expected)
{
    // The common prefix goes first, so a run that strays is reported by its first differing disc
    // even when the lengths differ too. The sizes are compared only once the prefix agrees: 90
    // discs against 100 with the same first 90 fails on the size.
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

// Store and workspace belong to the caller, who may use them for several runs, while the random
// source and the drawing are new on each call. A limit of 0 grows the whole run.
RecordedRun recordRunIn(std::span<aggregation::TPERLE> store, aggregation::Workspace &workspace,
                        int entry, uint32_t seed, aggregation::Engine engine, int32_t limit)
{
    aggregation::RandomSource random(seed);
    RecordingDrawing drawing;
    aggregation::RunOptions options;
    options.entry = entry;
    options.engine = engine;
    options.limit = limit;
    RecordedRun r;
    r.stats = aggregation::run(options, store, workspace, random, drawing);
    // The positions are copied out, so the record stays valid when the store is reused or
    // destroyed.
    r.positions = snapshot(store, r.stats.count);
    r.ops = std::move(drawing.ops);
    return r;
}

RecordedRun recordRun(int entry, uint32_t seed, aggregation::Engine engine, int32_t limit)
{
    std::vector<aggregation::TPERLE> store = aggregation::newStore();
    aggregation::Workspace workspace;
    return recordRunIn(store, workspace, entry, seed, engine, limit);
}

namespace {

// Runs `grow(store)` into a store of `precision` holding `size` discs, and
// returns its stats with the discs 0..stats.count widened to double.
template <class Grow>
auto intoStoreOf(aggregation::Precision precision, size_t size,
                 std::vector<aggregation::TPOS64> &positions, Grow grow)
{
    // One generic body serves both store types. Widening a float to double is exact, so comparing
    // the doubles later still tells single-precision results apart.
    auto keep = [&](auto &store) {
        const auto stats = grow(store);
        // Stops at the count the run reached, not at the store's size: a store of 101 discs after
        // a run limited to 40 gives 41 positions, without the untouched rest.
        for (int32_t i = 0; i <= stats.count; ++i)
            positions.push_back({store[static_cast<size_t>(i)].X, store[static_cast<size_t>(i)].Y});
        return stats;
    };
    // Precision is a run-time value but the disc type a compile-time one, so `grow` is
    // instantiated for both stores and must return the same stats type for each.
    if (precision == aggregation::Precision::Double) {
        std::vector<aggregation::TPERLE64> store(size);
        return keep(store);
    }
    std::vector<aggregation::TPERLE> store(size);
    return keep(store);
}

// The discs both lists have alike bit for bit; else the first that differs.
::testing::AssertionResult sameDiscs(const std::vector<aggregation::TPOS64> &actual,
                                     const std::vector<aggregation::TPOS64> &expected)
{
    // A difference in length passes here. The callers catch it by comparing stats.count, since
    // each list holds count + 1 discs.
    const size_t n = std::min(actual.size(), expected.size());
    for (size_t i = 0; i < n; ++i) {
        const aggregation::TPOS64 a = actual[i], e = expected[i];
        // Compares every byte of the struct, which relies on TPOS64 having no padding.
        if (std::memcmp(&a, &e, sizeof a) != 0)
            return ::testing::AssertionFailure() << "disc " << i << " at (" << a.X << ", " << a.Y
                                                 << "), expected (" << e.X << ", " << e.Y << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

GeometryRun recordGeometryRun(const aggregation::Geometry &geometry, uint32_t seed,
                              aggregation::Engine engine, int32_t limit)
{
    aggregation::RandomSource random(seed);
    RecordingDrawing drawing;
    aggregation::RunOptions options;
    options.geometry = geometry;
    options.engine = engine;
    options.limit = limit;
    aggregation::Workspace workspace;
    GeometryRun r;
    // The extra place is for the seed, and the cast comes before the addition so that the sum is
    // not formed in 32 bits. The store lives only inside intoStoreOf, which fills r.positions
    // before it goes.
    r.stats = intoStoreOf(
        geometry.precision, static_cast<size_t>(geometry.count) + 1, r.positions,
        [&](auto &store) { return aggregation::run(options, store, workspace, random, drawing); });
    // Taken only after the run has returned, because the run writes to `drawing` through the
    // lambda's reference.
    r.ops = std::move(drawing.ops);
    return r;
}

::testing::AssertionResult sameRun(const GeometryRun &actual, const GeometryRun &expected)
{
    // A failed result converts to false, so `!differ` means a disc differs. Discs come first
    // because the first one to stray says more than the totals that follow from it.
    if (const auto differ = sameDiscs(actual.positions, expected.positions); !differ)
        return differ;
    const aggregation::RunStats &a = actual.stats, &e = expected.stats;
    if (a.count != e.count || a.attempts != e.attempts || a.unreachable != e.unreachable ||
        a.reachedLaunchCircle != e.reachedLaunchCircle)
        return ::testing::AssertionFailure()
               << "count " << a.count << ", attempts " << a.attempts << ", unreachable "
               << a.unreachable << (a.reachedLaunchCircle ? ", reached the launch circle" : "")
               << "; expected " << e.count << ", " << e.attempts << ", " << e.unreachable
               << (e.reachedLaunchCircle ? ", reached the launch circle" : "");
    if (actual.ops != expected.ops)
        return ::testing::AssertionFailure() << "the drawing operations differ";
    return ::testing::AssertionSuccess();
}

std::string describe(const aggregation::Geometry &g)
{
    // Names every setting of a case, with the deflection in hundredths: 25 reads "deflection
    // 25/100".
    return "count " + std::to_string(g.count) + ", radius " + std::to_string(g.radius) +
           ", launch radius " + std::to_string(g.launchRadius) + ", deflection " +
           std::to_string(g.deflection) + "/100, " + std::string(aggregation::nameOf(g.precision)) +
           ", contact " + std::string(aggregation::nameOf(g.contact)) + ", launch " +
           std::string(aggregation::nameOf(g.launch)) + ", motion " +
           std::string(aggregation::nameOf(g.motion)) + ", stick " + std::to_string(g.stick);
}

WalkRecord recordWalk(const aggregation::WalkParams &params, uint32_t seed,
                      aggregation::Engine engine, int32_t limit)
{
    aggregation::RandomSource random(seed);
    RecordingDrawing drawing;
    aggregation::WalkRunOptions options;
    options.params = params;
    options.engine = engine;
    options.limit = limit;
    WalkRecord r;
    // Works as in recordGeometryRun, except that walkRun takes no workspace.
    r.stats = intoStoreOf(
        params.precision, static_cast<size_t>(params.count) + 1, r.positions,
        [&](auto &store) { return aggregation::walkRun(options, store, random, drawing); });
    r.ops = std::move(drawing.ops);
    return r;
}

::testing::AssertionResult sameWalk(const WalkRecord &actual, const WalkRecord &expected)
{
    if (const auto differ = sameDiscs(actual.positions, expected.positions); !differ)
        return differ;
    const aggregation::WalkRunStats &a = actual.stats, &e = expected.stats;
    // If the numbers printed for both sides agree, the difference lies in reachedLaunchCircle or
    // in something else the comparison of `counts` takes in.
    if (a.count != e.count || !(a.counts == e.counts) ||
        a.reachedLaunchCircle != e.reachedLaunchCircle)
        return ::testing::AssertionFailure()
               << "count " << a.count << ", jumps " << a.counts.jumps << ", steps "
               << a.counts.steps << ", returns " << a.counts.returns << ", bounces "
               << a.counts.bounces << "; expected " << e.count << ", " << e.counts.jumps << ", "
               << e.counts.steps << ", " << e.counts.returns << ", " << e.counts.bounces;
    if (actual.ops != expected.ops)
        return ::testing::AssertionFailure() << "the drawing operations differ";
    return ::testing::AssertionSuccess();
}

std::string describe(const aggregation::WalkParams &p)
{
    // The opening "walk of" tells these cases from the Geometry overload's, which begin with
    // "count".
    return "walk of " + std::to_string(p.count) + ", radius " + std::to_string(p.radius) +
           ", launch radius " + std::to_string(p.launchRadius) + ", " +
           std::string(aggregation::nameOf(p.precision)) + ", stick " +
           std::to_string(p.stick);
}

} // namespace testing_support
