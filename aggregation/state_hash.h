// A fingerprint of a finished run, to compare runs across machines and
// builds at a glance: 64-bit FNV-1a over the bits of every placed disc's
// coordinates, seed first, then the attempt and unreachable counts.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "run.h"
#include "store.h"

namespace aggregation {

inline uint64_t stateHash(std::span<const TPERLE> discs, const RunStats &stats)
{
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](uint64_t value, int bytes) {
        // Little-endian byte order, whatever the machine's.
        for (int i = 0; i < bytes; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    for (const TPERLE &disc : discs) {
        mix(std::bit_cast<uint32_t>(disc.X), 4);
        mix(std::bit_cast<uint32_t>(disc.Y), 4);
    }
    mix(stats.attempts, 8);
    mix(stats.unreachable, 8);
    return hash;
}

} // namespace aggregation
