// SPDX-License-Identifier: GPL-3.0-or-later
// The random integer source: MT19937 with its standard 32-bit seeding.
#pragma once

#include <cassert>
#include <cstdint>
#include <random>

namespace aggregation {

class RandomSource {
public:
    explicit RandomSource(uint32_t seed = 5489u) : m_gen(seed) {}

    void seed(uint32_t seed) { m_gen.seed(seed); }

    // 0 <= r < n: the next 32-bit output times n, shifted right by 32.
    int32_t Random(int32_t n)
    {
        assert(n > 0);
        const uint64_t u = m_gen();
        return static_cast<int32_t>((u * static_cast<uint64_t>(n)) >> 32);
    }

private:
    std::mt19937 m_gen;
};

// The 32-bit millisecond tick the program seeds itself from.
uint32_t tickCount();

// The process-wide source, and its one seeding at start-up from the tick
// count; returns the seed it used.
RandomSource &processRandom();
uint32_t Randomize();

} // namespace aggregation
