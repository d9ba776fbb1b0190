// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/csv.h"

#include <charconv>

#include "files/number_text.h"

namespace files {

namespace {

// Shortest round-trip digits, for a float or a double alike.
template <class Real> void appendReal(std::string &out, Real value)
{
    char buffer[32];
    const auto result = files::toChars(buffer, buffer + sizeof buffer, value);
    // The end comes from `result.ptr`, so no terminating null is needed.
    out.append(buffer, result.ptr);
}

template <class Disc> std::string csvOf(std::span<const Disc> discs, size_t bytesPerDisc)
{
    std::string out = "index,x,y\n";
    // `bytesPerDisc` is only an estimate: 1000 discs at 28 reserve 28010 bytes, header included,
    // and longer rows just make the string grow.
    out.reserve(out.size() + discs.size() * bytesPerDisc);
    for (size_t i = 0; i < discs.size(); ++i) {
        out += std::to_string(i);
        out += ',';
        appendReal(out, discs[i].X);
        out += ',';
        appendReal(out, discs[i].Y);
        out += '\n';
    }
    return out;
}

} // namespace

std::string aggregateCsv(std::span<const aggregation::TPERLE> discs)
{
    return csvOf(discs, 28);
}

std::string aggregateCsv(std::span<const aggregation::TPERLE64> discs)
{
    // A double may need 17 significant digits to round-trip, a float at most 9, hence the larger
    // estimate per row.
    return csvOf(discs, 46);
}

} // namespace files
