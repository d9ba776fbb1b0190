// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/fast_engine.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace aggregation {

namespace {

constexpr uint32_t kCellsPerBlock = FastGrid::kCellsPerBlock;

// The margins beyond the rounding of the engines' distances, in pixels.
// With u the unit roundoff of the run's precision, the hit test's distance
// of a disc P from the flight line strays from the exact one by at most
// about 10u |START - P| (the normal's length and quotients, the differences,
// the products and their sum), the launch distance by about 3u |START - P|,
// and the march's distance from the partner by about 1.5u (F |RICHTUNG| +
// |P| + 3 reach), F |RICHTUNG| < 3L. The grid lists discs within 1.42 (L +
// 100) of the centre, so these are below 25u (L + 100) and 11u (L + 100).
// The entries (single, L = 1000) have always used 0.02 and 0.002 px, 12 and
// 3 times those bounds; other geometries scale them with u (L + 100). In
// double precision the fast engine's own arithmetic, in double too, strays
// about as much again: four times the margin there.
constexpr double kEntryScanMargin = 0.02;
constexpr double kEntryMarchMargin = 0.002;
double marginScale(int32_t launchRadius, bool doublePrecision)
{
    const double size = (static_cast<double>(launchRadius) + 100.0) / 1100.0;
    return doublePrecision ? 4.0 * size * std::ldexp(1.0, -29) : size;
}

// How far a centre listed in the grid, whose entries are floats, can lie
// from the store's centre in double precision: under a float's unit in the
// last place at its coordinates, below 4 (L + 100) for any centre listed.
double listingSlack(int32_t launchRadius, bool doublePrecision)
{
    if (!doublePrecision)
        return 0;
    const float far = static_cast<float>(4.0 * (launchRadius + 100.0));
    return static_cast<double>(std::nextafter(far, far * 2) - far);
}

} // namespace

template <class Real>
BasicFastEngine<Real>::BasicFastEngine(int32_t radius, int32_t count, std::span<Disc> store,
                                       FastGrid &grid, int32_t launchRadius, Contact contact)
    : m_reach(static_cast<Real>(2 * radius)),
      m_partnerBound(static_cast<Real>(2) * static_cast<Real>(launchRadius)), m_contact(contact),
      m_store(store), m_grid(grid),
      m_table(BasicFaktorTable<Real>::forStep(marchStep<Real>(launchRadius)))
{
    assert(radius > 0 && count >= 0 && static_cast<size_t>(count) < store.size());
    constexpr bool isDouble = std::is_same_v<Real, double>;
    const double scale = marginScale(launchRadius, isDouble);
    m_scanMargin = kEntryScanMargin * scale;
    m_marchMargin = kEntryMarchMargin * scale;
    const double slack = listingSlack(launchRadius, isDouble);
    m_prefilterReach = static_cast<Real>(static_cast<double>(m_reach) + 2 * slack + m_scanMargin);
    m_grid.start(static_cast<double>(m_reach) + m_scanMargin + slack, count, launchRadius);
    added(0);
}

template <class Real> void BasicFastEngine<Real>::added(int32_t NR)
{
    assert(NR >= 0 && static_cast<size_t>(NR) < m_store.size());
    m_grid.add(static_cast<float>(m_store[NR].X), static_cast<float>(m_store[NR].Y), NR);
}

template <class Real>
template <Contact rule>
void BasicFastEngine<Real>::consider(const BasicLaunch<Real> &l, const Flight &f,
                                     const FastGrid::Entry &entry, Best &best) const
{
    // In single precision the entry holds the store's centre; in double,
    // only its nearest floats, within m_listingSlack of it on each axis. The
    // store's centre, a trip to memory, is read only for an entry whose
    // floats could lie within reach of the line: against a unit normal,
    // their distance strays from the centre's by at most the slack times
    // |nx| + |ny| <= sqrt(2), and by a rounding far below the margin.
    if constexpr (std::is_same_v<Real, float>) {
        consider<rule>(l, f, entry.x, entry.y, entry.index, best);
    } else {
        if (!(lineDistance<Real>(l, entry.x, entry.y) <= m_prefilterReach))
            return;
        consider<rule>(l, f, m_store[entry.index].X, m_store[entry.index].Y, entry.index, best);
    }
}

template <class Real>
template <Contact rule>
void BasicFastEngine<Real>::consider(const BasicLaunch<Real> &l, const Flight &f, Real x, Real y,
                                     int32_t i, Best &best) const
{
    // Written so that an unused place of a chunk, whose centre is not a
    // number, is never reached.
    if (!(lineDistance(l, x, y) <= m_reach))
        return;
    best.hit = true;
    if constexpr (rule == Contact::First) {
        // As the literal scan: the shortest flight wins, equal ones go to the lower index.
        const double t = touchDistance(f, x, y, static_cast<double>(m_reach));
        if (best.index < 0 || t < best.touch || (t == best.touch && i < best.index)) {
            best.touch = t;
            best.index = i;
        }
        return;
    }
    const Real e = launchDistance(l, x, y);
    // As the literal scan: strictly nearer wins, equal distances go to the lower index.
    if (e < best.distance || (e == best.distance && best.index >= 0 && i < best.index)) {
        best.distance = e;
        best.index = i;
    }
}

template <class Real>
template <Contact rule>
typename BasicFastEngine<Real>::Scan
BasicFastEngine<Real>::findPartner(const BasicLaunch<Real> &l, int32_t &KLEB, double *touch) const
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
    best.distance = m_partnerBound;
    Flight flight{};
    if constexpr (rule == Contact::First)
        flight = flightOf(l);
    for (int32_t i : grid.outside)
        consider<rule>(l, flight, m_store[i].X, m_store[i].Y, i, best);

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
    const FastGrid::Chunk *chunks = grid.chunks;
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
            for (int32_t k = head[cell]; k != 0; k = chunks[k].next) {
                // Unused places are never reached: no branch on them.
                for (const FastGrid::Entry &entry : chunks[k].entries)
                    consider<rule>(l, flight, entry, best);
            }
            // A disc still to come touches no earlier than its foot less
            // reach: past the best flight plus reach, stop.
            if constexpr (rule == Contact::First) {
                if (best.index >= 0)
                    sEnd = std::min(sEnd, best.touch + static_cast<double>(m_reach) + m_scanMargin);
            } else if (best.index >= 0) {
                sEnd = std::min(sEnd, static_cast<double>(best.distance) + m_scanMargin);
            }
        } else {
            // Jump over empty space: no disc centre lies within (clearance - 1)
            // blocks of this point, so no disc within reach has its foot in
            // the next stretch of that length less the spread.
            const int free = clearance[static_cast<uint32_t>(iy) / kCellsPerBlock * grid.blocks +
                                       static_cast<uint32_t>(ix) / kCellsPerBlock];
            if (free >= 2) {
                s += (free - 1) * blockSize - grid.spread - m_scanMargin;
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
    if constexpr (rule == Contact::First)
        *touch = best.touch;
    return Scan::Partner;
}

template <class Real>
Outcome BasicFastEngine<Real>::march(const BasicLaunch<Real> &l, const Disc &partner,
                                     PosOf<Real> &TESTPOS) const
{
    const double rx = l.RICHTUNG.X, ry = l.RICHTUNG.Y;
    const double qx = static_cast<double>(l.START.X) - partner.X;
    const double qy = static_cast<double>(l.START.Y) - partner.Y;
    const double a = rx * rx + ry * ry;
    const double len = std::sqrt(a);
    const double closest = std::fabs(qx * ry - qy * rx) / len;
    const double reach = static_cast<double>(m_reach) + m_marchMargin;
    // Never within reach even allowing for rounding: the literal march would
    // step past the partner to its end.
    if (closest > reach)
        return Outcome::Unreachable;

    // The stretch of the line within reach (plus margin) of the partner, in
    // units of FAKTOR. Before it no test point can touch; after it none can.
    const double tClosest = -(qx * rx + qy * ry) / a;
    const double halfChord = std::sqrt(reach * reach - closest * closest) / len;
    const double tLast = tClosest + halfChord;
    const BasicFaktorTable<Real> &table = *m_table;
    int64_t k = table.firstAtLeast(tClosest - halfChord);
    if (k > table.lastStep())
        return Outcome::Unreachable;

    const Real STEP = table.step();
    const Real end = marchEnd<Real>();
    Real FAKTOR = table.at(k);
    for (;;) {
        TESTPOS = testPoint(l, FAKTOR);
        if (partnerDistance(TESTPOS, partner) <= m_reach)
            return Outcome::Stuck;
        if (FAKTOR > tLast)
            return Outcome::Unreachable;
        const Real next = FAKTOR + STEP;
        if (next == FAKTOR || next > end)
            return Outcome::Unreachable;
        FAKTOR = next;
    }
}

template <class Real>
Outcome BasicFastEngine<Real>::attempt(const BasicLaunch<Real> &l, int32_t, PosOf<Real> &TESTPOS)
{
    int32_t KLEB = -1;
    if (m_contact == Contact::First) {
        double touch = 0;
        if (findPartner<Contact::First>(l, KLEB, &touch) != Scan::Partner)
            return Outcome::Miss;
        TESTPOS = touchPoint<Real>(flightOf(l), touch);
        return Outcome::Stuck;
    }
    switch (findPartner<Contact::Nearest>(l, KLEB)) {
    case Scan::Miss:
        return Outcome::Miss;
    case Scan::NoPartner:
        return Outcome::Unreachable;
    case Scan::Partner:
        break;
    }
    return march(l, m_store[KLEB], TESTPOS);
}

template class BasicFastEngine<float>;
template class BasicFastEngine<double>;

} // namespace aggregation
