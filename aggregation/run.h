// SPDX-License-Identifier: GPL-3.0-or-later
// One aggregation run: seed, then ANZ discs, each drawn as it is placed.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "aggregation/drawing.h"
#include "aggregation/geometry.h"
#include "aggregation/random_source.h"
#include "aggregation/store.h"
#include "aggregation/workspace.h"

namespace aggregation {

struct RunOptions {
    int entry = 0;
    // When set, the run grows this geometry and `entry` is ignored.
    std::optional<Geometry> geometry;
    Engine engine = Engine::Fast;
    int32_t limit = 0;                         // stop after this many discs; 0: all
    const std::atomic<bool> *cancel = nullptr; // checked between placements
};

struct RunStats {
    int32_t count = 0; // discs placed after the seed
    int32_t radius = 0;
    Geometry geometry;        // what was grown
    uint64_t attempts = 0;    // every launch drawn, misses included
    uint64_t unreachable = 0; // launches that reached a disc but could never stick
    bool cancelled = false;
    // The run ended early at a disc within reach of the launch circle
    // (2 * RADIUS of it): beyond that, launches start among the discs.
    bool reachedLaunchCircle = false;
};

// Runs one aggregation into `store`, from index 0 up, with the working memory
// of `workspace`. The store must hold the seed and every disc of the run
// (MAX + 1 records hold any entry's); an entry outside the table, a geometry
// with a problem (geometryProblem) or in double precision, or a store too
// small for the run, draws and places nothing.
RunStats run(const RunOptions &options, std::span<TPERLE> store, Workspace &workspace,
             RandomSource &random, Drawing &drawing);
// The same for a geometry in double precision, into a store of doubles;
// anything else draws and places nothing.
RunStats run(const RunOptions &options, std::span<TPERLE64> store, Workspace &workspace,
             RandomSource &random, Drawing &drawing);

// The geometry `options` asks for; nothing for an entry outside the table.
std::optional<Geometry> geometryOf(const RunOptions &options);

} // namespace aggregation
