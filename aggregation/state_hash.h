// SPDX-License-Identifier: GPL-3.0-or-later
// A fingerprint of a finished run, to compare runs across machines and
// builds at a glance: 64-bit FNV-1a over the bits of every placed disc's
// coordinates, seed first, then the attempt and unreachable counts.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "aggregation/run.h"
#include "aggregation/store.h"

namespace aggregation {

// 64-bit FNV-1a over values fed in little-endian byte order, whatever the
// machine's.
class Fnv1a {
public:
    void add(uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            m_hash ^= (value >> (8 * i)) & 0xFF;
            m_hash *= 1099511628211ull;
        }
    }
    void add(float value) { add(std::bit_cast<uint32_t>(value), 4); }
    void add(double value) { add(std::bit_cast<uint64_t>(value), 8); }
    uint64_t value() const { return m_hash; }

private:
    uint64_t m_hash = 14695981039346656037ull;
};

inline uint64_t stateHash(std::span<const TPERLE> discs, const RunStats &stats)
{
    Fnv1a hash;
    for (const TPERLE &disc : discs) {
        hash.add(disc.X);
        hash.add(disc.Y);
    }
    hash.add(stats.attempts, 8);
    hash.add(stats.unreachable, 8);
    return hash.value();
}

} // namespace aggregation
