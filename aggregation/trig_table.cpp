// SPDX-License-Identifier: GPL-3.0-or-later
// The page's sinCos(): its C library's values, corrected to the native ones
// where they differ. Built into the page only (web/CMakeLists.txt), with the
// table its build makes: trig_table.inc lists, for each angle of
// trigArguments() where the page's library differs from the native one, the
// angle's bits (as differences from the previous angle's, ascending) and the
// differences of the native sine's and cosine's bits from the page's.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "aggregation/bit_cast.h"
#include "aggregation/trig.h"

namespace aggregation {

namespace {

struct Correction {
    uint64_t angleStep;  // the angle's bits less the previous listed angle's
    int8_t sine, cosine; // native bits less the page's
};

constexpr Correction kCorrections[] = {
#include "trig_table.inc"
};

// The listed angles' bits, ascending.
const std::vector<uint64_t> &angles()
{
    static const std::vector<uint64_t> bits = [] {
        std::vector<uint64_t> out;
        out.reserve(std::size(kCorrections));
        uint64_t angle = 0;
        for (const Correction &c : kCorrections)
            out.push_back(angle += c.angleStep);
        return out;
    }();
    return bits;
}

double shifted(double value, int8_t places)
{
    return std::bit_cast<double>(std::bit_cast<uint64_t>(value) +
                                 static_cast<uint64_t>(static_cast<int64_t>(places)));
}

} // namespace

SinCos tabulatedSinCos(double x)
{
    SinCos r = librarySinCos(x);
    const std::vector<uint64_t> &listed = angles();
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    const auto found = std::lower_bound(listed.begin(), listed.end(), bits);
    if (found != listed.end() && *found == bits) {
        const Correction &c = kCorrections[found - listed.begin()];
        r.s = shifted(r.s, c.sine);
        r.c = shifted(r.c, c.cosine);
    }
    return r;
}

} // namespace aggregation
