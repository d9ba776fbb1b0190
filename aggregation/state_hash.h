// SPDX-License-Identifier: GPL-3.0-or-later
// A fingerprint of a finished run, to compare runs across machines and
// builds at a glance: 64-bit FNV-1a over the bits of every placed disc's
// coordinates, seed first, then the attempt and unreachable counts (for a
// walk: its touches, those that did not stick included, and 0).
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "aggregation/bit_cast.h"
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

// Over the coordinates' own bits: a double run's doubles are not rounded to
// singles, which would move far discs and let different runs hash alike.
template <class Disc> uint64_t stateHashOf(std::span<const Disc> discs, const RunStats &stats)
{
    Fnv1a hash;
    for (const Disc &disc : discs) {
        hash.add(disc.X);
        hash.add(disc.Y);
    }
    hash.add(stats.attempts, 8);
    hash.add(stats.unreachable, 8);
    return hash.value();
}

inline uint64_t stateHash(std::span<const TPERLE> discs, const RunStats &stats)
{
    return stateHashOf(discs, stats);
}

inline uint64_t stateHash(std::span<const TPERLE64> discs, const RunStats &stats)
{
    return stateHashOf(discs, stats);
}

// The hash as records, Python and the page write it: 16 lowercase
// hexadecimal digits.
inline std::string stateHashText(uint64_t hash)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// The hash such a text holds; nothing unless it is exactly 16 hexadecimal digits.
inline std::optional<uint64_t> stateHashFromText(std::string_view text)
{
    uint64_t hash = 0;
    const char *end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, hash, 16);
    if (text.size() != 16 || parsed.ec != std::errc() || parsed.ptr != end)
        return std::nullopt;
    return hash;
}

} // namespace aggregation
