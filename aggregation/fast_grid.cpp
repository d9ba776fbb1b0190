#include "aggregation/fast_grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

void FastGrid::start(double spreadValue, int32_t count)
{
    spread = spreadValue;
    cell = cellSizeFor(spread);
    inverseCell = 1.0 / cell;
    cells = static_cast<int32_t>(std::ceil(2.0 * kHalfSpan / cell));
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

    const double lo = -kHalfSpan;
    const double gx0 = (x - spread - lo) * inverseCell, gx1 = (x + spread - lo) * inverseCell;
    const double gy0 = (y - spread - lo) * inverseCell, gy1 = (y + spread - lo) * inverseCell;
    if (gx0 < 0 || gy0 < 0 || gx1 >= cells || gy1 >= cells) {
        outside.push_back(index);
        return;
    }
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
