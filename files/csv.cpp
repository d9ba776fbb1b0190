// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/csv.h"

#include <charconv>

namespace files {

namespace {

template <typename Number> void appendNumber(std::string &out, Number value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template <typename Disc> std::string csvOf(std::span<const Disc> discs)
{
    std::string out = "index,x,y\n";
    out.reserve(out.size() + discs.size() * 28);
    for (size_t i = 0; i < discs.size(); ++i) {
        out += std::to_string(i);
        out += ',';
        appendNumber(out, discs[i].X);
        out += ',';
        appendNumber(out, discs[i].Y);
        out += '\n';
    }
    return out;
}

} // namespace

std::string aggregateCsv(std::span<const aggregation::TPERLE> discs)
{
    return csvOf(discs);
}

std::string aggregateCsv(std::span<const aggregation::TPERLE64> discs)
{
    return csvOf(discs);
}

} // namespace files
