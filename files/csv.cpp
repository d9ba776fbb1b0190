// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/csv.h"

#include <charconv>

namespace files {

namespace {

void appendFloat(std::string &out, float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

} // namespace

std::string aggregateCsv(std::span<const aggregation::TPERLE> discs)
{
    std::string out = "index,x,y\n";
    out.reserve(out.size() + discs.size() * 28);
    for (size_t i = 0; i < discs.size(); ++i) {
        out += std::to_string(i);
        out += ',';
        appendFloat(out, discs[i].X);
        out += ',';
        appendFloat(out, discs[i].Y);
        out += '\n';
    }
    return out;
}

} // namespace files
