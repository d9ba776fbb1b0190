// SPDX-License-Identifier: GPL-3.0-or-later
// One aggregation run: seed, then ANZ discs, each drawn as it is placed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "aggregation/drawing.h"
#include "aggregation/geometry.h"
#include "aggregation/random_source.h"
#include "aggregation/store.h"
#include "aggregation/walk.h"
#include "aggregation/workspace.h"

namespace aggregation {

struct RunOptions {
    int entry = 0;
    // When set, the run grows this geometry and `entry` is ignored.
    std::optional<Geometry> geometry;
    Engine engine = Engine::Fast;
    int32_t limit = 0;                         // stop after this many discs; 0: all
    const std::atomic<bool> *cancel = nullptr; // checked between placements and in a march
    // Checked between placements too: while set, Growth::placeUpTo returns
    // there, and the run goes on at the next call once it is clear.
    const std::atomic<bool> *hold = nullptr;
};

struct RunStats {
    int32_t count = 0; // discs placed after the seed
    int32_t radius = 0;
    Geometry geometry;        // what was grown
    // Every launch drawn, misses included; for a walk, every touch, those
    // that did not stick included.
    uint64_t attempts = 0;
    uint64_t unreachable = 0; // launches that reached a disc but could never stick (walks: 0)
    WalkCounts walk;          // what a walk's walkers did (motion brownian)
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

// One run grown a slice at a time: what run() keeps between two placements
// (the engine, the launches' drawer, the next disc's number), held here, so
// that a caller can place a few discs, answer its user, and go on. The discs
// placed, in slices of any sizes, are run()'s, bit for bit. Nothing in it
// names an engine: any engine of RunOptions grows behind it.
class Growth {
public:
    // Starts the run as run() does: the drawing cleared, the seed placed and
    // drawn. A run that run() would refuse is done at once, having placed and
    // drawn nothing. The store, workspace, source and drawing serve the run
    // until the Growth is gone; the workspace is held as long (Lease).
    Growth(const RunOptions &options, std::span<TPERLE> store, Workspace &workspace,
           RandomSource &random, Drawing &drawing);
    Growth(const RunOptions &options, std::span<TPERLE64> store, Workspace &workspace,
           RandomSource &random, Drawing &drawing);
    ~Growth();
    Growth(const Growth &) = delete;
    Growth &operator=(const Growth &) = delete;

    // Places up to `discs` more discs, drawing each; the number placed. Fewer
    // once the run is done: all its discs placed, the launch circle reached,
    // or options.cancel set (checked before each disc, as run() does); or
    // while options.hold is set, checked likewise, which leaves it going.
    int32_t placeUpTo(int32_t discs);
    bool done() const { return m_done; }
    // The run so far: count is the discs placed after the seed.
    const RunStats &stats() const { return m_stats; }
    // The discs the run places when it is not cut short (the count, or the
    // limit of RunOptions); 0 for a run refused.
    int32_t target() const { return m_target; }

    class Placer; // the growth of one engine, precision and launch rule

private:
    template <class Real, class Disc>
    void start(const RunOptions &options, std::span<Disc> store, Workspace &workspace,
               RandomSource &random, Drawing &drawing);

    RunStats m_stats;
    int32_t m_target = 0;
    bool m_done = true;
    std::unique_ptr<Workspace::Lease> m_lease;
    std::unique_ptr<Placer> m_placer;
};

// The geometry `options` asks for; nothing for an entry outside the table.
std::optional<Geometry> geometryOf(const RunOptions &options);

} // namespace aggregation
