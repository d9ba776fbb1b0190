// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/march_table.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "aggregation/launch.h"

namespace aggregation {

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
    assert(k >= 0 && k <= m_lastStep);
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

} // namespace aggregation
