// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/march_table.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "aggregation/launch.h"

namespace aggregation {

namespace {
#ifdef _LIBCPP_HAS_NO_THREADS
// The page's standard library has no threads, nor std::mutex: one thread
// needs no lock.
struct Mutex {
    void lock() {}
    void unlock() {}
};
#else
using Mutex = std::mutex;
#endif
} // namespace

template <class Real> const BasicFaktorTable<Real> &BasicFaktorTable<Real>::instance()
{
    static const BasicFaktorTable table(marchStep<Real>(kEntryLaunchRadius));
    return table;
}

template <class Real>
std::shared_ptr<const BasicFaktorTable<Real>> BasicFaktorTable<Real>::forStep(Real step)
{
    // Runs of one geometry, often many in a row or side by side, share one
    // table; a table is small, and those of recent steps are kept.
    static Mutex mutex;
    static std::map<Real, std::shared_ptr<const BasicFaktorTable>> tables;
    const std::lock_guard lock(mutex);
    auto found = tables.find(step);
    if (found != tables.end())
        return found->second;
    if (tables.size() >= 32)
        tables.clear(); // the runs still using one keep it alive
    auto table = std::make_shared<const BasicFaktorTable>(step);
    tables.emplace(step, table);
    return table;
}

template <class Real> BasicFaktorTable<Real>::BasicFaktorTable(Real step) : m_step(step)
{
    assert(step > 0);
    // Replays the running sum, but strides through each power-of-two range
    // where the increment is a fixed number of units in the last place.
    const Real end = marchEnd<Real>();
    int64_t k = 0;
    Real f = 0;
    for (;;) {
        const Real next = f + step;
        if (next == f || next > end) {
            m_lastStep = k;
            m_lastValue = f;
            break;
        }
        const Real delta = next - f;
        if (m_segments.empty() || m_segments.back().delta != delta)
            m_segments.push_back({k, f, delta});
        ++k;
        f = next;

        int exponent = 0;
        std::frexp(f, &exponent); // f in [2^(e-1), 2^e)
        const double rangeEnd = std::min(std::ldexp(1.0, exponent), static_cast<double>(end));
        const double ulp = std::ldexp(1.0, exponent - std::numeric_limits<Real>::digits);
        const double units = static_cast<double>(step) / ulp;
        // Where the step is an odd number of half units, the sum rounds to
        // even: from a value of even units it then always adds the even
        // neighbour, nearbyint(units), and stays even.
        const bool tie = units - std::floor(units) == 0.5;
        const bool even = std::fmod(static_cast<double>(f) / ulp, 2.0) == 0;
        if ((!tie || even) && static_cast<double>(delta) == std::nearbyint(units) * ulp) {
            // Keep the last steps before the range end for the plain loop.
            const double n = std::floor((rangeEnd - f) / delta) - 2.0;
            if (n > 0) {
                // Exact: a multiple of the range's unit below its end.
                f = static_cast<Real>(static_cast<double>(f) + n * static_cast<double>(delta));
                k += static_cast<int64_t>(n);
            }
        }
    }
}

template <class Real> Real BasicFaktorTable<Real>::at(int64_t k) const
{
    assert(k >= 0 && k <= m_lastStep);
    auto it = std::upper_bound(m_segments.begin(), m_segments.end(), k,
                               [](int64_t step, const Segment &s) { return step < s.firstStep; });
    const Segment &s = *(it - 1);
    // Exact: the result is a representable multiple of the range's unit.
    return static_cast<Real>(static_cast<double>(s.first) +
                             static_cast<double>(k - s.firstStep) * static_cast<double>(s.delta));
}

template <class Real> int64_t BasicFaktorTable<Real>::firstAtLeast(double t) const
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

template class BasicFaktorTable<float>;
template class BasicFaktorTable<double>;

} // namespace aggregation
