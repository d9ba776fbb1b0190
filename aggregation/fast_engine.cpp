#include "fast_engine.h"

#include <algorithm>
#include <cmath>

namespace aggregation {

namespace {

// Bounds on how far a single-precision distance can stray from the exact one
// for the coordinates of a run (below 0.002 px), with a wide safety factor.
// Discs farther than this beyond reach cannot pass the literal tests.
constexpr double kScanMargin = 0.02;
constexpr double kMarchMargin = 0.02;

// The grid covers the launch circle with room to spare; discs beyond it
// (never seen in practice) are kept in a list that every scan checks.
constexpr double kGridHalfSpan = WEITE + 100.0;

float cellSizeFor(int32_t radius)
{
    return std::max(4.0f, 4.0f * static_cast<float>(radius));
}

}  // namespace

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
            break;
        }
        const float delta = next - f;
        if (m_segments.empty() || m_segments.back().delta != delta)
            m_segments.push_back({k, f, delta});
        ++k;
        f = next;

        int exponent = 0;
        std::frexp(f, &exponent);  // f in [2^(e-1), 2^e)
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
    int64_t lo = 1;
    int64_t hi = m_lastStep + 1;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(at(mid)) >= t)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// ---------------------------------------------------------------------------

FastEngine::FastEngine(int32_t radius)
    : m_reach(static_cast<float>(2 * radius)),
      m_cell(cellSizeFor(radius)),
      m_origin(-kGridHalfSpan),
      m_cells(static_cast<int32_t>(std::ceil(2.0 * kGridHalfSpan / m_cell))),
      m_head(static_cast<size_t>(m_cells) * static_cast<size_t>(m_cells), -1),
      m_next(MAX + 1, -1)
{
    FaktorTable::instance();
    added(0);
}

void FastEngine::added(int32_t NR)
{
    const double x = PERLEN[NR].X;
    const double y = PERLEN[NR].Y;
    m_extent = std::max(m_extent, std::sqrt(x * x + y * y));
    const double cx = std::floor((x - m_origin) / m_cell);
    const double cy = std::floor((y - m_origin) / m_cell);
    if (cx < 0 || cy < 0 || cx >= m_cells || cy >= m_cells) {
        m_outside.push_back(NR);
        return;
    }
    const size_t cell = static_cast<size_t>(cy) * static_cast<size_t>(m_cells) + static_cast<size_t>(cx);
    m_next[NR] = m_head[cell];
    m_head[cell] = NR;
}

void FastEngine::consider(const Launch &l, int32_t i, bool &hit, int32_t &best,
                          float &bestDistance) const
{
    const TPERLE &P = PERLEN[i];
    if (lineDistance(l, P.X, P.Y) > m_reach)
        return;
    hit = true;
    const float e = launchDistance(l, P.X, P.Y);
    // As the literal scan: strictly nearer wins, equal distances go to the lower index.
    if (e < bestDistance || (e == bestDistance && best >= 0 && i < best)) {
        bestDistance = e;
        best = i;
    }
}

FastEngine::Scan FastEngine::findPartner(const Launch &l, int32_t &KLEB) const
{
    const double sx = l.START.X, sy = l.START.Y;
    const double rx = l.RICHTUNG.X, ry = l.RICHTUNG.Y;
    const double len = std::sqrt(rx * rx + ry * ry);
    const double ux = rx / len, uy = ry / len;
    const double reach = static_cast<double>(m_reach) + kScanMargin;

    // Distance of the flight line from the origin: beyond the aggregate plus reach, a miss.
    const double d0 = std::fabs(sx * uy - sy * ux);
    const double bound = m_extent + reach;
    if (d0 > bound)
        return Scan::Miss;

    bool hit = false;
    int32_t best = -1;
    float bestDistance = 2.0f * WEITE;
    for (int32_t i : m_outside)
        consider(l, i, hit, best, bestDistance);

    // Walk the grid along the major axis of the flight direction, over the
    // chord of the bounding circle, nearest columns to the launch point first.
    const bool xMajor = std::fabs(ux) >= std::fabs(uy);
    const double sa = xMajor ? sx : sy, sb = xMajor ? sy : sx;  // launch point: major, minor
    const double ua = xMajor ? ux : uy, ub = xMajor ? uy : ux;
    const double sc = -(sx * ux + sy * uy);
    const double half = std::sqrt(bound * bound - d0 * d0);
    const double aEnter = sa + (sc - half) * ua;
    const double aExit = sa + (sc + half) * ua;
    const double slope = ub / ua;
    const double thick = reach / std::fabs(ua);  // half-thickness of the strip across the minor axis
    const int dir = ua > 0 ? 1 : -1;
    const double c = m_cell;

    auto cellOf = [&](double v) { return static_cast<int32_t>(std::floor((v - m_origin) / c)); };
    // Particles are within reach * |ub| of their foot on the chord along the major axis.
    const double spill = reach * std::fabs(ub);
    int32_t first = cellOf(aEnter - dir * spill);
    int32_t last = cellOf(aExit + dir * spill);
    if (dir > 0) {
        first = std::max(first, 0);
        last = std::min(last, m_cells - 1);
    } else {
        first = std::min(first, m_cells - 1);
        last = std::max(last, 0);
    }

    for (int32_t col = first; dir > 0 ? col <= last : col >= last; col += dir) {
        const double a0 = m_origin + col * c;
        const double a1 = a0 + c;
        const double nearEdge = dir > 0 ? a0 : a1;
        // Every disc from here on is at least this far from the launch point.
        if (best >= 0 && (nearEdge - sa) / ua - reach - kScanMargin > bestDistance)
            break;
        const double b0 = sb + (a0 - sa) * slope;
        const double b1 = sb + (a1 - sa) * slope;
        const int32_t rowLo = std::max(cellOf(std::min(b0, b1) - thick), 0);
        const int32_t rowHi = std::min(cellOf(std::max(b0, b1) + thick), m_cells - 1);
        for (int32_t row = rowLo; row <= rowHi; ++row) {
            const size_t cell = xMajor ? static_cast<size_t>(row) * m_cells + col
                                       : static_cast<size_t>(col) * m_cells + row;
            for (int32_t i = m_head[cell]; i >= 0; i = m_next[i])
                consider(l, i, hit, best, bestDistance);
        }
    }

    if (!hit)
        return Scan::Miss;
    if (best < 0)
        return Scan::NoPartner;
    KLEB = best;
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
    k = std::max<int64_t>(1, k - 2);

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

}  // namespace aggregation
