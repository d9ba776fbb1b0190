#include "fast_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace aggregation {

namespace {

// How far a single-precision distance can stray from the exact one for the
// coordinates of a run: below 0.002 px for the hit test's distance from the
// flight line, below 0.0003 px for the march's. The margins are about ten
// times that: discs farther than reach plus margin cannot pass the tests.
constexpr double kScanMargin = 0.02;
constexpr double kMarchMargin = 0.002;

// The grid covers the launch circle with room to spare; discs beyond it
// (never seen in practice) are kept in a list that every scan checks.
constexpr double kGridHalfSpan = WEITE + 100.0;

// Blocks of the clearance grid, in cells, and the largest clearance recorded.
constexpr uint32_t kCellsPerBlock = 12;
constexpr int kMaxClearance = 4;

// A little over twice the spread, so that a disc is listed in at most four
// cells whatever the rounding of its cell range.
double cellSizeFor(double spread)
{
    return 2.001 * spread;
}

} // namespace

// ---------------------------------------------------------------------------

const FaktorTable &FaktorTable::instance()
{
    static const FaktorTable table;
    return table;
}

FaktorTable::FaktorTable()
{
    // Replays the running sum, but strides through each power-of-two range
    // where the increment is a fixed number of units in the last place.
    int64_t k = 0;
    float f = 0.0f;
    for (;;) {
        const float next = f + STEP;
        if (next == f) {
            m_lastStep = k;
            m_lastValue = f;
            break;
        }
        const float delta = next - f;
        if (m_segments.empty() || m_segments.back().delta != delta)
            m_segments.push_back({k, f, delta});
        ++k;
        f = next;

        int exponent = 0;
        std::frexp(f, &exponent); // f in [2^(e-1), 2^e)
        const double rangeEnd = std::ldexp(1.0, exponent);
        const double ulp = std::ldexp(1.0, exponent - 24);
        const double units = static_cast<double>(STEP) / ulp;
        const bool tie = units - std::floor(units) == 0.5;
        if (!tie && static_cast<double>(delta) == std::nearbyint(units) * ulp) {
            // Keep the last steps before the range end for the plain loop.
            const double n = std::floor((rangeEnd - f) / delta) - 2.0;
            if (n > 0) {
                f = static_cast<float>(static_cast<double>(f) + n * static_cast<double>(delta));
                k += static_cast<int64_t>(n);
            }
        }
    }
}

float FaktorTable::at(int64_t k) const
{
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), k,
                               [](int64_t step, const Segment &s) { return step < s.firstStep; });
    const Segment &s = *(it - 1);
    // Exact: the result is a representable multiple of the range's unit.
    return static_cast<float>(static_cast<double>(s.first) +
                              static_cast<double>(k - s.firstStep) * static_cast<double>(s.delta));
}

int64_t FaktorTable::firstAtLeast(double t) const
{
    if (t > static_cast<double>(m_lastValue))
        return m_lastStep + 1;
    // The last segment starting at or below t; within it the values are
    // first + j * delta exactly, so j follows from t and is then settled
    // against those exact values.
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), t,
                               [](double v, const Segment &s) { return v < s.first; });
    if (it == m_segments.begin())
        return 1;
    const Segment &seg = *(it - 1);
    const double first = seg.first, delta = seg.delta;
    // t > first here, so truncation is floor; the loops below settle the rest.
    int64_t j = static_cast<int64_t>((t - first) / delta) + 1;
    while (j > 0 && first + static_cast<double>(j - 1) * delta >= t)
        --j;
    while (first + static_cast<double>(j) * delta < t)
        ++j;
    return std::max<int64_t>(1, seg.firstStep + j);
}

// ---------------------------------------------------------------------------

struct FastEngine::Memory {
    size_t cells = 0, entries = 0;
    std::unique_ptr<PageBuffer<int32_t>> head;
    std::unique_ptr<PageBuffer<Entry>> pool;
    std::unique_ptr<PageBuffer<uint64_t>> occupied;
    std::vector<uint8_t> clearance;
    std::vector<uint32_t> pending;
};

FastEngine::Memory &FastEngine::memory(size_t cells, size_t entries, size_t blocks)
{
    thread_local Memory m;
    const size_t words = cells / 64 + 1;
    if (cells > m.cells) {
        // Fresh mappings come zeroed.
        m.head = std::make_unique<PageBuffer<int32_t>>(cells);
        m.occupied = std::make_unique<PageBuffer<uint64_t>>(words);
        m.cells = cells;
    } else {
        std::memset(m.head->data(), 0, cells * sizeof(int32_t));
        std::memset(m.occupied->data(), 0, words * sizeof(uint64_t));
    }
    if (entries > m.entries) {
        m.pool = std::make_unique<PageBuffer<Entry>>(entries);
        m.entries = entries;
    }
    m.clearance.assign(blocks, kMaxClearance);
    m.pending.clear();
    return m;
}

FastEngine::FastEngine(int32_t radius, int32_t count)
    : m_reach(static_cast<float>(2 * radius)), m_spread(static_cast<double>(m_reach) + kScanMargin),
      m_cell(cellSizeFor(m_spread)), m_inverseCell(1.0 / m_cell),
      m_cells(static_cast<int32_t>(std::ceil(2.0 * kGridHalfSpan / m_cell))),
      m_blocks((m_cells + kCellsPerBlock - 1) / kCellsPerBlock)
{
    const size_t cells = static_cast<size_t>(m_cells) * static_cast<size_t>(m_cells);
    // A disc is listed in at most four cells; entry 0 stays unused.
    const size_t entries = static_cast<size_t>(count + 1) * 4 + 1;
    Memory &m =
        memory(cells, entries, static_cast<size_t>(m_blocks) * static_cast<size_t>(m_blocks));
    m_head = m.head->data();
    m_entries = m.pool->data();
    m_occupied = m.occupied->data();
    m_clearance = m.clearance.data();
    m_pending = &m.pending;
    FaktorTable::instance();
    added(0);
}

void FastEngine::added(int32_t NR)
{
    const float fx = PERLEN[NR].X;
    const float fy = PERLEN[NR].Y;
    const double x = fx;
    const double y = fy;
    const double squared = x * x + y * y;
    if (squared > m_extent * m_extent)
        m_extent = std::sqrt(squared);

    const double lo = -kGridHalfSpan;
    const double gx0 = (x - m_spread - lo) * m_inverseCell,
                 gx1 = (x + m_spread - lo) * m_inverseCell;
    const double gy0 = (y - m_spread - lo) * m_inverseCell,
                 gy1 = (y + m_spread - lo) * m_inverseCell;
    if (gx0 < 0 || gy0 < 0 || gx1 >= m_cells || gy1 >= m_cells) {
        m_outside.push_back(NR);
        return;
    }
    for (int32_t cy = static_cast<int32_t>(gy0); cy <= static_cast<int32_t>(gy1); ++cy) {
        for (int32_t cx = static_cast<int32_t>(gx0); cx <= static_cast<int32_t>(gx1); ++cx) {
            const size_t cell = static_cast<size_t>(cy) * m_cells + cx;
            m_entries[++m_entryCount] = {fx, fy, NR, m_head[cell]};
            m_head[cell] = m_entryCount;
            m_occupied[cell / 64] |= uint64_t{1} << (cell % 64);
        }
    }
    markOccupied(static_cast<int32_t>((x - lo) * m_inverseCell) / kCellsPerBlock,
                 static_cast<int32_t>((y - lo) * m_inverseCell) / kCellsPerBlock);
}

void FastEngine::markOccupied(int32_t bx, int32_t by)
{
    // Breadth-first from the new block, going on only where the distance
    // drops: the same values as a full recount, at the cost of the change.
    const size_t origin = static_cast<size_t>(by) * m_blocks + bx;
    if (m_clearance[origin] == 0)
        return;
    m_clearance[origin] = 0;
    std::vector<uint32_t> &pending = *m_pending;
    pending.clear();
    pending.push_back(static_cast<uint32_t>(origin));
    for (size_t next = 0; next < pending.size(); ++next) {
        const uint32_t block = pending[next];
        const int value = m_clearance[block] + 1;
        if (value > kMaxClearance)
            continue;
        const int32_t x = static_cast<int32_t>(block % m_blocks),
                      y = static_cast<int32_t>(block / m_blocks);
        for (int32_t j = std::max(y - 1, 0); j <= std::min(y + 1, m_blocks - 1); ++j) {
            for (int32_t i = std::max(x - 1, 0); i <= std::min(x + 1, m_blocks - 1); ++i) {
                uint8_t &c = m_clearance[static_cast<size_t>(j) * m_blocks + i];
                if (c > value) {
                    c = static_cast<uint8_t>(value);
                    pending.push_back(static_cast<uint32_t>(j * m_blocks + i));
                }
            }
        }
    }
}

void FastEngine::consider(const Launch &l, float x, float y, int32_t i, Best &best) const
{
    if (lineDistance(l, x, y) > m_reach)
        return;
    best.hit = true;
    const float e = launchDistance(l, x, y);
    // As the literal scan: strictly nearer wins, equal distances go to the lower index.
    if (e < best.distance || (e == best.distance && best.index >= 0 && i < best.index)) {
        best.distance = e;
        best.index = i;
    }
}

FastEngine::Scan FastEngine::findPartner(const Launch &l, int32_t &KLEB) const
{
    const double sx = l.START.X, sy = l.START.Y;
    const double rx = l.RICHTUNG.X, ry = l.RICHTUNG.Y;

    // A line farther from the origin than the aggregate's extent plus reach
    // misses. Most launches end here, so the test avoids root and division.
    const double cross = sx * ry - sy * rx;
    const double lengthSquared = rx * rx + ry * ry;
    const double bound = m_extent + m_spread;
    if (cross * cross > bound * bound * lengthSquared)
        return Scan::Miss;
    const double len = std::sqrt(lengthSquared);
    const double ux = rx / len, uy = ry / len;
    const double d0 = std::min(std::fabs(cross) / len, bound);

    Best best;
    for (int32_t i : m_outside)
        consider(l, PERLEN[i].X, PERLEN[i].Y, i, best);

    // Walk the cells the line passes through, in order of the line parameter s
    // (distance from the launch point), over the chord of the bounding circle.
    // A disc within reach is listed in the cell holding its foot on the line.
    const double sMid = -(sx * ux + sy * uy);
    const double half = std::sqrt(bound * bound - d0 * d0);
    double s = sMid - half;
    double sEnd = sMid + half;
    // Stay inside the grid: discs listed there have their feet inside it.
    const double lo = -kGridHalfSpan;
    const double c = m_cell;
    const double hi = lo + m_cells * c;
    auto clip = [&](double start, double u) {
        if (u == 0)
            return;
        const double a = (lo - start) / u, b = (hi - start) / u;
        s = std::max(s, std::min(a, b));
        sEnd = std::min(sEnd, std::max(a, b));
    };
    // The chord lies within `bound` of the origin; only a bound beyond the
    // grid's half span can take it outside.
    if (bound >= kGridHalfSpan - c) {
        clip(sx, ux);
        clip(sy, uy);
    }

    const int32_t stepX = ux > 0 ? 1 : -1, stepY = uy > 0 ? 1 : -1;
    // Along an axis the line does not move across, the next boundary is never reached.
    const double deltaX = ux != 0 ? c / std::fabs(ux) : 1e300;
    const double deltaY = uy != 0 ? c / std::fabs(uy) : 1e300;
    const double blockSize = kCellsPerBlock * c;
    const int32_t *head = m_head;
    const Entry *entries = m_entries;
    const uint64_t *occupied = m_occupied;
    const uint8_t *clearance = m_clearance;
    const uint32_t cells = static_cast<uint32_t>(m_cells);

    int32_t ix = 0, iy = 0;
    double nextX = 0, nextY = 0; // s at the next cell boundary across x and across y
    const double inverseCell = m_inverseCell;
    const double lastCell = m_cells - 1;
    auto enter = [&](double at) {
        // The walk is clipped to the grid, so a point is outside it only by
        // rounding: take the nearest cell. Not negative, truncation is floor.
        const double gx = std::clamp((sx + at * ux - lo) * inverseCell, 0.0, lastCell);
        const double gy = std::clamp((sy + at * uy - lo) * inverseCell, 0.0, lastCell);
        ix = static_cast<int32_t>(gx);
        iy = static_cast<int32_t>(gy);
        nextX = at + (stepX > 0 ? ix + 1 - gx : gx - ix) * deltaX;
        nextY = at + (stepY > 0 ? iy + 1 - gy : gy - iy) * deltaY;
    };
    enter(s);

    // Every disc still to come has its foot at s or beyond, so it is at
    // least s from the launch point: past the partner so far, stop.
    while (s <= sEnd) {
        if (static_cast<uint32_t>(ix) >= cells || static_cast<uint32_t>(iy) >= cells)
            break;
        const uint32_t cell = static_cast<uint32_t>(iy) * cells + static_cast<uint32_t>(ix);
        if (occupied[cell / 64] >> (cell % 64) & 1) {
            for (int32_t e = head[cell]; e != 0; e = entries[e].next)
                consider(l, entries[e].x, entries[e].y, entries[e].index, best);
            if (best.index >= 0)
                sEnd = std::min(sEnd, static_cast<double>(best.distance) + kScanMargin);
        } else {
            // Jump over empty space: no disc centre lies within (clearance - 1)
            // blocks of this point, so no disc within reach has its foot in
            // the next stretch of that length less the spread.
            const int free = clearance[static_cast<uint32_t>(iy) / kCellsPerBlock * m_blocks +
                                       static_cast<uint32_t>(ix) / kCellsPerBlock];
            if (free >= 2) {
                s += (free - 1) * blockSize - m_spread - kScanMargin;
                enter(s);
                continue;
            }
        }
        if (nextX < nextY) {
            s = nextX;
            nextX += deltaX;
            ix += stepX;
        } else {
            s = nextY;
            nextY += deltaY;
            iy += stepY;
        }
    }

    if (!best.hit)
        return Scan::Miss;
    if (best.index < 0)
        return Scan::NoPartner;
    KLEB = best.index;
    return Scan::Partner;
}

Outcome FastEngine::march(const Launch &l, const TPERLE &partner, TPOS &TESTPOS) const
{
    const double rx = l.RICHTUNG.X, ry = l.RICHTUNG.Y;
    const double qx = static_cast<double>(l.START.X) - partner.X;
    const double qy = static_cast<double>(l.START.Y) - partner.Y;
    const double a = rx * rx + ry * ry;
    const double len = std::sqrt(a);
    const double closest = std::fabs(qx * ry - qy * rx) / len;
    const double reach = static_cast<double>(m_reach) + kMarchMargin;
    // Never within reach even allowing for rounding: the literal march would
    // step past the partner until the step stops counting.
    if (closest > reach)
        return Outcome::Unreachable;

    // The stretch of the line within reach (plus margin) of the partner, in
    // units of FAKTOR. Before it no test point can touch; after it none can.
    const double tClosest = -(qx * rx + qy * ry) / a;
    const double halfChord = std::sqrt(reach * reach - closest * closest) / len;
    const double tLast = tClosest + halfChord;
    const FaktorTable &table = FaktorTable::instance();
    int64_t k = table.firstAtLeast(tClosest - halfChord);
    if (k > table.lastStep())
        return Outcome::Unreachable;

    float FAKTOR = table.at(k);
    for (;;) {
        TESTPOS = testPoint(l, FAKTOR);
        if (partnerDistance(TESTPOS, partner) <= m_reach)
            return Outcome::Stuck;
        if (FAKTOR > tLast)
            return Outcome::Unreachable;
        const float next = FAKTOR + STEP;
        if (next == FAKTOR)
            return Outcome::Unreachable;
        FAKTOR = next;
    }
}

Outcome FastEngine::attempt(const Launch &l, int32_t, TPOS &TESTPOS)
{
    int32_t KLEB = -1;
    switch (findPartner(l, KLEB)) {
    case Scan::Miss:
        return Outcome::Miss;
    case Scan::NoPartner:
        return Outcome::Unreachable;
    case Scan::Partner:
        break;
    }
    return march(l, PERLEN[KLEB], TESTPOS);
}

} // namespace aggregation
