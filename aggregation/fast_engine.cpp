// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/fast_engine.h"

#include "aggregation/march_table.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace aggregation {

namespace {

// How far a single-precision distance can stray from the exact one for the
// coordinates of a run: below 0.002 px for the hit test's distance from the
// flight line, below 0.0003 px for the march's. The margins are about ten
// times that: discs farther than reach plus margin cannot pass the tests.
constexpr double kScanMargin = 0.02;
constexpr double kMarchMargin = 0.002;

constexpr uint32_t kCellsPerBlock = FastGrid::kCellsPerBlock;

} // namespace

FastEngine::FastEngine(int32_t radius, int32_t count, std::span<TPERLE> store, FastGrid &grid)
    : m_reach(static_cast<float>(2 * radius)), m_store(store), m_grid(grid)
{
    assert(radius > 0 && count >= 0 && static_cast<size_t>(count) < store.size());
    m_grid.start(static_cast<double>(m_reach) + kScanMargin, count, WEITE);
    FaktorTable::instance();
    added(0);
}

void FastEngine::added(int32_t NR)
{
    assert(NR >= 0 && static_cast<size_t>(NR) < m_store.size());
    m_grid.add(m_store[NR].X, m_store[NR].Y, NR);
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
    const FastGrid &grid = m_grid;
    const double bound = grid.extent + grid.spread;
    if (cross * cross > bound * bound * lengthSquared)
        return Scan::Miss;
    const double len = std::sqrt(lengthSquared);
    const double ux = rx / len, uy = ry / len;
    const double d0 = std::min(std::fabs(cross) / len, bound);

    Best best;
    for (int32_t i : grid.outside)
        consider(l, m_store[i].X, m_store[i].Y, i, best);

    // Walk the cells the line passes through, in order of the line parameter s
    // (distance from the launch point), over the chord of the bounding circle.
    // A disc within reach is listed in the cell holding its foot on the line.
    const double sMid = -(sx * ux + sy * uy);
    const double half = std::sqrt(bound * bound - d0 * d0);
    double s = sMid - half;
    double sEnd = sMid + half;
    // Stay inside the grid: discs listed there have their feet inside it.
    const double lo = grid.lo;
    const double c = grid.cell;
    const double hi = lo + grid.cells * c;
    auto clip = [&](double start, double u) {
        if (u == 0)
            return;
        const double a = (lo - start) / u, b = (hi - start) / u;
        s = std::max(s, std::min(a, b));
        sEnd = std::min(sEnd, std::max(a, b));
    };
    // The chord lies within `bound` of the origin; only a bound beyond the
    // grid's half span can take it outside.
    if (bound >= grid.halfSpan - c) {
        clip(sx, ux);
        clip(sy, uy);
    }

    const int32_t stepX = ux > 0 ? 1 : -1, stepY = uy > 0 ? 1 : -1;
    // Along an axis the line does not move across, the next boundary is never reached.
    const double deltaX = ux != 0 ? c / std::fabs(ux) : 1e300;
    const double deltaY = uy != 0 ? c / std::fabs(uy) : 1e300;
    const double blockSize = kCellsPerBlock * c;
    const int32_t *head = grid.head;
    const FastGrid::Entry *entries = grid.entries;
    const uint64_t *occupied = grid.occupied;
    const uint8_t *clearance = grid.clearance;
    const uint32_t cells = static_cast<uint32_t>(grid.cells);

    int32_t ix = 0, iy = 0;
    double nextX = 0, nextY = 0; // s at the next cell boundary across x and across y
    const double inverseCell = grid.inverseCell;
    const double side = grid.cells;
    auto enter = [&](double at) {
        // The walk is clipped to the grid, so a point is outside it only by
        // rounding: take the nearest point inside. Not negative, truncation
        // is floor; a point on the far side lies in the last cell, a whole
        // cell from its next boundary inward.
        const double gx = std::clamp((sx + at * ux - lo) * inverseCell, 0.0, side);
        const double gy = std::clamp((sy + at * uy - lo) * inverseCell, 0.0, side);
        ix = std::min(static_cast<int32_t>(gx), grid.cells - 1);
        iy = std::min(static_cast<int32_t>(gy), grid.cells - 1);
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
            const int free = clearance[static_cast<uint32_t>(iy) / kCellsPerBlock * grid.blocks +
                                       static_cast<uint32_t>(ix) / kCellsPerBlock];
            if (free >= 2) {
                s += (free - 1) * blockSize - grid.spread - kScanMargin;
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
    return march(l, m_store[KLEB], TESTPOS);
}

} // namespace aggregation
