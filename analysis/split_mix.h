// SPDX-License-Identifier: GPL-3.0-or-later
// The resamples' generator, shared by every bootstrap in analysis/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace analysis {

// splitmix64: a small generator whose output is the same everywhere, unlike
// the standard library's distributions.
class SplitMix {
public:
    explicit SplitMix(uint64_t seed) : m_state(seed) {}
    uint64_t next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A draw from 0..n-1: next() mod n (its bias, n / 2^64, is far below
    // anything a resample can show).
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }

private:
    uint64_t m_state;
};

} // namespace analysis
