// SPDX-License-Identifier: GPL-3.0-or-later
// Shared helpers of the model tests: reference runs, recorded drawing, snapshots.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "aggregation/drawing.h"
#include "aggregation/run.h"
#include "aggregation/store.h"
#include "aggregation/walk_run.h"
#include "testing/golden_runs.h"

namespace testing_support {

using golden::ReferenceRun;

// The reference runs listed in runs.tsv beside their CSV files.
std::vector<ReferenceRun> referenceRuns();
// The discs of one reference CSV, seed first, exact singles.
std::vector<aggregation::TPOS> readReferenceCsv(const std::string &file);

struct DrawOp {
    enum Kind { Clear, Seed, Particle } kind;
    float x = 0, y = 0;
    int32_t radius = 0;
    bool operator==(const DrawOp &) const = default;
};

class RecordingDrawing final : public aggregation::Drawing {
public:
    void clear() override { ops.push_back({DrawOp::Clear}); }
    void seedDisc(int32_t r) override { ops.push_back({DrawOp::Seed, 0, 0, r}); }
    void particleDisc(float x, float y, int32_t r) override
    {
        ops.push_back({DrawOp::Particle, x, y, r});
    }
    std::vector<DrawOp> ops;
};

// The positions of the store's discs 0..count as they stand.
std::vector<aggregation::TPOS> snapshot(std::span<const aggregation::TPERLE> store, int32_t count);

// Bit-for-bit equality of two position lists; on failure, the first index that differs.
::testing::AssertionResult samePositions(const std::vector<aggregation::TPOS> &actual,
                                         const std::vector<aggregation::TPOS> &expected);

struct RecordedRun {
    aggregation::RunStats stats;
    std::vector<aggregation::TPOS> positions;
    std::vector<DrawOp> ops;
};
// One run into `store` with `workspace`, recording what it drew.
RecordedRun recordRunIn(std::span<aggregation::TPERLE> store, aggregation::Workspace &workspace,
                        int entry, uint32_t seed, aggregation::Engine engine, int32_t limit = 0);
// The same into a store and working memory of its own.
RecordedRun recordRun(int entry, uint32_t seed, aggregation::Engine engine, int32_t limit = 0);

// A run of any geometry, into a store of its precision; its discs widened
// to double (exactly, from single).
struct GeometryRun {
    aggregation::RunStats stats;
    std::vector<aggregation::TPOS64> positions;
    std::vector<DrawOp> ops;
};
GeometryRun recordGeometryRun(const aggregation::Geometry &geometry, uint32_t seed,
                              aggregation::Engine engine, int32_t limit = 0);
// Two runs alike bit for bit: every disc, the counts, the drawing.
::testing::AssertionResult sameRun(const GeometryRun &actual, const GeometryRun &expected);
// A geometry's description for failure messages.
std::string describe(const aggregation::Geometry &geometry);

// A walk (motion brownian) into a store of its precision, recorded as a
// geometry's run is.
struct WalkRecord {
    aggregation::WalkRunStats stats;
    std::vector<aggregation::TPOS64> positions;
    std::vector<DrawOp> ops;
};
WalkRecord recordWalk(const aggregation::WalkParams &params, uint32_t seed,
                      aggregation::Engine engine, int32_t limit = 0);
// Two walks alike bit for bit: every disc, the walkers' counts, the drawing.
::testing::AssertionResult sameWalk(const WalkRecord &actual, const WalkRecord &expected);
std::string describe(const aggregation::WalkParams &params);

} // namespace testing_support
