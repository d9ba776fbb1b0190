// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/fast_grid.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

namespace aggregation {

namespace {

// A little over twice the spread, so that a disc is listed in at most four
// cells whatever the rounding of its cell range.
double cellSizeFor(double spread)
{
    return 2.001 * spread;
}

} // namespace

FastGrid::FastGrid() = default;
FastGrid::~FastGrid() = default;

void FastGrid::start(double spreadValue, int32_t count, double launchRadius)
{
    assert(spreadValue > 0 && count >= 0 && launchRadius > 0);
    // The grid covers the launch circle with room to spare.
    halfSpan = launchRadius + 100.0;
    spread = spreadValue;
    cell = cellSizeFor(spread);
    inverseCell = 1.0 / cell;
    cells = static_cast<int32_t>(std::ceil(2.0 * halfSpan / cell));
    blocks =
        (cells + static_cast<int32_t>(kCellsPerBlock) - 1) / static_cast<int32_t>(kCellsPerBlock);
    extent = 0;
    m_entryCount = 0;
    outside.clear();

    const size_t cellCount = static_cast<size_t>(cells) * static_cast<size_t>(cells);
    const size_t words = cellCount / 64 + 1;
    if (cellCount > m_cellCapacity) {
        // Fresh mappings come zeroed.
        m_head = std::make_unique<PageBuffer<int32_t>>(cellCount);
        m_occupied = std::make_unique<PageBuffer<uint64_t>>(words);
        m_cellCapacity = cellCount;
    } else {
        std::memset(m_head->data(), 0, cellCount * sizeof(int32_t));
        std::memset(m_occupied->data(), 0, words * sizeof(uint64_t));
    }
    // A disc is listed in at most four cells; entry 0 stays unused.
    const size_t entryCount = static_cast<size_t>(count + 1) * 4 + 1;
    if (entryCount > m_entryCapacity) {
        m_entries = std::make_unique<PageBuffer<Entry>>(entryCount);
        m_entryCapacity = entryCount;
    }
    m_clearance.assign(static_cast<size_t>(blocks) * static_cast<size_t>(blocks), kMaxClearance);
    m_pending.clear();

    head = m_head->data();
    entries = m_entries->data();
    occupied = m_occupied->data();
    clearance = m_clearance.data();
}

void FastGrid::add(float fx, float fy, int32_t index)
{
    const double x = fx;
    const double y = fy;
    const double squared = x * x + y * y;
    if (squared > extent * extent)
        extent = std::sqrt(squared);

    const double lo = -halfSpan;
    const double gx0 = (x - spread - lo) * inverseCell, gx1 = (x + spread - lo) * inverseCell;
    const double gy0 = (y - spread - lo) * inverseCell, gy1 = (y + spread - lo) * inverseCell;
    if (gx0 < 0 || gy0 < 0 || gx1 >= cells || gy1 >= cells) {
        outside.push_back(index);
        return;
    }
    // The edge test above keeps every cell written below inside the grid.
    assert(static_cast<int32_t>(gx1) < cells && static_cast<int32_t>(gy1) < cells);
    assert(static_cast<size_t>(m_entryCount) + 4 < m_entryCapacity &&
           "more discs than start() was told");
    int32_t *heads = m_head->data();
    Entry *pool = m_entries->data();
    uint64_t *bits = m_occupied->data();
    for (int32_t cy = static_cast<int32_t>(gy0); cy <= static_cast<int32_t>(gy1); ++cy) {
        for (int32_t cx = static_cast<int32_t>(gx0); cx <= static_cast<int32_t>(gx1); ++cx) {
            const size_t c = static_cast<size_t>(cy) * cells + cx;
            pool[++m_entryCount] = {fx, fy, index, heads[c]};
            heads[c] = m_entryCount;
            bits[c / 64] |= uint64_t{1} << (c % 64);
        }
    }
    markOccupied(
        static_cast<int32_t>((x - lo) * inverseCell) / static_cast<int32_t>(kCellsPerBlock),
        static_cast<int32_t>((y - lo) * inverseCell) / static_cast<int32_t>(kCellsPerBlock));
}

std::string FastGrid::validate(std::span<const TPERLE> discs) const
{
    auto disc = [](int32_t i) { return "disc " + std::to_string(i); };
    auto at = [](size_t c, int32_t n) {
        return "cell (" + std::to_string(c % static_cast<size_t>(n)) + ", " +
               std::to_string(c / static_cast<size_t>(n)) + ")";
    };
    if (cells <= 0 || !head)
        return "not started";
    const double lo = -halfSpan;
    const size_t cellCount = static_cast<size_t>(cells) * static_cast<size_t>(cells);

    // Where each disc belongs: every cell its square of half-side `spread`
    // overlaps, or `outside` when the square leaves the grid.
    std::vector<std::pair<size_t, int32_t>> expected; // cell, disc
    std::vector<int32_t> expectedOutside;
    std::vector<bool> centreBlock(static_cast<size_t>(blocks) * static_cast<size_t>(blocks));
    double farthest = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(discs.size()); ++i) {
        const double x = discs[i].X, y = discs[i].Y;
        farthest = std::max(farthest, std::sqrt(x * x + y * y));
        const double x0 = std::floor((x - spread - lo) * inverseCell);
        const double x1 = std::floor((x + spread - lo) * inverseCell);
        const double y0 = std::floor((y - spread - lo) * inverseCell);
        const double y1 = std::floor((y + spread - lo) * inverseCell);
        if (std::min(x0, y0) < 0 || std::max(x1, y1) > cells - 1) {
            expectedOutside.push_back(i);
            continue;
        }
        for (auto cy = static_cast<size_t>(y0); cy <= static_cast<size_t>(y1); ++cy)
            for (auto cx = static_cast<size_t>(x0); cx <= static_cast<size_t>(x1); ++cx)
                expected.emplace_back(cy * static_cast<size_t>(cells) + cx, i);
        const auto bx = static_cast<size_t>(std::floor((x - lo) * inverseCell)) / kCellsPerBlock;
        const auto by = static_cast<size_t>(std::floor((y - lo) * inverseCell)) / kCellsPerBlock;
        centreBlock[by * static_cast<size_t>(blocks) + bx] = true;
    }

    // What the lists hold, each entry a copy of its disc's centre.
    std::vector<std::pair<size_t, int32_t>> listed;
    const uint64_t *bits = occupied;
    for (size_t c = 0; c < cellCount; ++c) {
        int32_t steps = 0;
        for (int32_t e = head[c]; e != 0; e = entries[e].next) {
            if (e < 0 || e > m_entryCount || ++steps > m_entryCount)
                return at(c, cells) + ": its list leaves the entries in use";
            const Entry &entry = entries[e];
            if (entry.index < 0 || entry.index >= static_cast<int32_t>(discs.size()))
                return at(c, cells) + " lists " + disc(entry.index) + ", not added";
            const TPERLE &d = discs[static_cast<size_t>(entry.index)];
            if (std::bit_cast<uint32_t>(entry.x) != std::bit_cast<uint32_t>(d.X) ||
                std::bit_cast<uint32_t>(entry.y) != std::bit_cast<uint32_t>(d.Y))
                return at(c, cells) + " lists " + disc(entry.index) + " at another centre";
            listed.emplace_back(c, entry.index);
        }
        const bool bit = bits[c / 64] >> (c % 64) & 1;
        if (bit != (head[c] != 0))
            return at(c, cells) +
                   (bit ? " is marked occupied but empty" : " is occupied, unmarked");
    }
    for (size_t c = cellCount; c < (cellCount / 64 + 1) * 64; ++c)
        if (bits[c / 64] >> (c % 64) & 1)
            return "occupancy bit " + std::to_string(c) + " set past the last cell";
    if (listed.size() != static_cast<size_t>(m_entryCount))
        return std::to_string(m_entryCount) + " entries in use, " + std::to_string(listed.size()) +
               " in the lists";

    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    const auto differs =
        std::mismatch(expected.begin(), expected.end(), listed.begin(), listed.end());
    if (differs.first != expected.end() &&
        (differs.second == listed.end() || *differs.first < *differs.second))
        return at(differs.first->first, cells) + " does not list " + disc(differs.first->second);
    if (differs.second != listed.end())
        return at(differs.second->first, cells) + " lists " + disc(differs.second->second) +
               " out of its reach";

    std::vector<int32_t> out = outside;
    std::sort(out.begin(), out.end());
    if (out != expectedOutside) {
        const auto d =
            std::mismatch(expectedOutside.begin(), expectedOutside.end(), out.begin(), out.end());
        if (d.first != expectedOutside.end() && (d.second == out.end() || *d.first < *d.second))
            return disc(*d.first) + " reaches past the grid's edge but is not outside";
        return disc(*d.second) + " is outside but lies in the grid";
    }

    // The clearance, counted block by block.
    for (int32_t by = 0; by < blocks; ++by) {
        for (int32_t bx = 0; bx < blocks; ++bx) {
            int nearest = kMaxClearance;
            for (int32_t j = std::max(by - kMaxClearance, 0);
                 j <= std::min(by + kMaxClearance, blocks - 1); ++j)
                for (int32_t i = std::max(bx - kMaxClearance, 0);
                     i <= std::min(bx + kMaxClearance, blocks - 1); ++i)
                    if (centreBlock[static_cast<size_t>(j) * blocks + i])
                        nearest = std::min(nearest, std::max(std::abs(i - bx), std::abs(j - by)));
            const int stored = clearance[static_cast<size_t>(by) * blocks + bx];
            if (stored != nearest)
                return "block (" + std::to_string(bx) + ", " + std::to_string(by) +
                       ") has clearance " + std::to_string(stored) + ", counted " +
                       std::to_string(nearest);
        }
    }

    if (extent != farthest)
        return "extent " + std::to_string(extent) + ", farthest centre " + std::to_string(farthest);
    return {};
}

void FastGrid::markOccupied(int32_t bx, int32_t by)
{
    // Breadth-first from the new block, going on only where the distance
    // drops: the same values as a full recount, at the cost of the change.
    const size_t origin = static_cast<size_t>(by) * blocks + bx;
    if (m_clearance[origin] == 0)
        return;
    m_clearance[origin] = 0;
    m_pending.clear();
    m_pending.push_back(static_cast<uint32_t>(origin));
    for (size_t next = 0; next < m_pending.size(); ++next) {
        const uint32_t block = m_pending[next];
        const int value = m_clearance[block] + 1;
        if (value > kMaxClearance)
            continue;
        const int32_t x = static_cast<int32_t>(block % blocks),
                      y = static_cast<int32_t>(block / blocks);
        for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, blocks - 1); ++j) {
            for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, blocks - 1); ++i) {
                uint8_t &c = m_clearance[static_cast<size_t>(j) * blocks + i];
                if (c > value) {
                    c = static_cast<uint8_t>(value);
                    m_pending.push_back(static_cast<uint32_t>(j * blocks + i));
                }
            }
        }
    }
}

} // namespace aggregation
