// SPDX-License-Identifier: GPL-3.0-or-later
// The random walk's directions: 2^30 of them, evenly spaced round the circle,
// with their cosine and sine computed by the program's own arithmetic. Only
// +, -, *, / of doubles, each rounded on its own, enter them, so that every
// runtime (a C library's cos and sin differ in the last place from one to
// the next, the page's among them) gets the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace aggregation {

// How many directions a draw chooses from: draw k stands for the angle
// 2 pi (k + 1/2) / 2^30, counterclockwise from the x axis.
inline constexpr int32_t kDirectionDraws = int32_t{1} << 30;

struct Direction {
    double c, s; // cosine and sine
};

// pi rounded to double, the one value of it the directions use.
inline constexpr double kPi = 3.141592653589793;

// cos x and sin x for 0 <= x <= pi/4 by their Taylor series, nested from the
// inside out: for cos, t = 1, then for j = 11 down to 1,
// t = 1 - (x^2 / ((2j - 1) 2j)) t; for sin, the same with (2j (2j + 1)) and
// the result times x. x^2 is x * x; each operation is rounded on its own.
constexpr double cosineSeries(double x)
{
    const double x2 = x * x;
    double t = 1.0;
    for (int j = 11; j >= 1; --j)
        t = 1.0 - x2 / static_cast<double>((2 * j - 1) * (2 * j)) * t;
    return t;
}
constexpr double sineSeries(double x)
{
    const double x2 = x * x;
    double t = 1.0;
    for (int j = 11; j >= 1; --j)
        t = 1.0 - x2 / static_cast<double>((2 * j) * (2 * j + 1)) * t;
    return x * t;
}

// The table of cos and sin at m pi / 1024, m = 0..255: the angle is
// m * (pi / 1024), the quotient exact, the product rounded.
inline constexpr int kDirectionTableSize = 256;
struct DirectionTable {
    std::array<double, kDirectionTableSize> c, s;
};
constexpr DirectionTable makeDirectionTable()
{
    DirectionTable t{};
    for (int m = 0; m < kDirectionTableSize; ++m) {
        const double angle = static_cast<double>(m) * (kPi / 1024.0);
        t.c[static_cast<std::size_t>(m)] = cosineSeries(angle);
        t.s[static_cast<std::size_t>(m)] = sineSeries(angle);
    }
    return t;
}
inline constexpr DirectionTable kDirectionTable = makeDirectionTable();

// The direction of draw k, 0 <= k < 2^30. The two top bits of k are its
// quadrant q; j, the other 28, its angle in the quadrant, pi (j + 1/2) / 2^29.
// Past the quadrant's middle (j >= 2^27), j becomes 2^28 - 1 - j and cosine
// and sine swap at the end: the angle mirrored about pi/4. Then j = 2^19 h + l
// splits the angle into the table's h pi / 1024 and t = (l + 1/2) * (pi / 2^29),
// below pi / 1024, and with t2 = t * t,
//   e = (t2 / 2) * (1 - t2 / 12)          (1 - cos t)
//   u = t * (1 - (t2 / 6) * (1 - t2 / 20)) (sin t)
//   c = C[h] - (C[h] * e + S[h] * u)
//   s = S[h] + (C[h] * u - S[h] * e).
// Last, the quadrant turns (c, s) by q quarter turns: (c, s), (-s, c),
// (-c, -s), (s, -c) for q = 0, 1, 2, 3.
inline Direction direction(int32_t k)
{
    const auto u32 = static_cast<uint32_t>(k);
    const uint32_t quadrant = u32 >> 28;
    uint32_t j = u32 & ((uint32_t{1} << 28) - 1);
    const bool mirrored = j >= (uint32_t{1} << 27);
    if (mirrored)
        j = (uint32_t{1} << 28) - 1 - j;
    const uint32_t h = j >> 19;
    const uint32_t l = j & ((uint32_t{1} << 19) - 1);
    const double t = (static_cast<double>(l) + 0.5) * (kPi / 536870912.0);
    const double t2 = t * t;
    const double e = (t2 / 2.0) * (1.0 - t2 / 12.0);
    const double u = t * (1.0 - (t2 / 6.0) * (1.0 - t2 / 20.0));
    const double C = kDirectionTable.c[h], S = kDirectionTable.s[h];
    double c = C - (C * e + S * u);
    double s = S + (C * u - S * e);
    if (mirrored) {
        const double swap = c;
        c = s;
        s = swap;
    }
    switch (quadrant) {
    case 0:
        return {c, s};
    case 1:
        return {-s, c};
    case 2:
        return {-c, -s};
    default:
        return {s, -c};
    }
}

} // namespace aggregation
