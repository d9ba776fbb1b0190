// SPDX-License-Identifier: GPL-3.0-or-later
// Built for the page and run under Node while the page is built: reads the
// native values (trig_values) on standard input and writes trig_table.inc,
// the corrections aggregation/trig_table.cpp applies, for every angle where
// the page's C library gives another sine or cosine; or, with --check,
// compares the page's sinCos() (corrected) with the native values of every
// angle and fails on the first that differs.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "aggregation/bit_cast.h"
#include "aggregation/trig.h"

namespace {

uint64_t bitsOf(double value)
{
    return std::bit_cast<uint64_t>(value);
}

} // namespace

int main(int argc, char **argv)
{
    const bool check = argc == 2 && std::strcmp(argv[1], "--check") == 0;
    struct Row {
        double angle, s, c;
    };
    std::vector<Row> rows;
    Row row;
    while (std::fread(&row, sizeof row, 1, stdin) == 1)
        rows.push_back(row);
    if (rows.empty()) {
        std::fprintf(stderr, "trig_table: no native values on standard input\n");
        return 1;
    }
    if (check) {
#ifdef HAFTPERLEN_TRIG_TABLE
        for (const Row &r : rows) {
            const aggregation::SinCos v = aggregation::sinCos(r.angle);
            if (bitsOf(v.s) != bitsOf(r.s) || bitsOf(v.c) != bitsOf(r.c)) {
                std::fprintf(stderr,
                             "trig_table: the page's sine and cosine of %a are %a and %a, the "
                             "native ones %a and %a\n",
                             r.angle, v.s, v.c, r.s, r.c);
                return 1;
            }
        }
        std::fprintf(stderr,
                     "trig_table: the page's sine and cosine are the native ones at all "
                     "%zu angles\n",
                     rows.size());
        return 0;
#else
        std::fprintf(stderr, "trig_table: --check needs the build with the table\n");
        return 2;
#endif
    }
    std::sort(rows.begin(), rows.end(),
              [](const Row &a, const Row &b) { return bitsOf(a.angle) < bitsOf(b.angle); });
    std::printf("// Made while the page was built (web/trig_table.cpp): the angles where its\n"
                "// C library's sine or cosine differ from the native ones.\n");
    uint64_t previous = 0;
    size_t listed = 0;
    for (const Row &r : rows) {
        const aggregation::SinCos v = aggregation::librarySinCos(r.angle);
        const auto ds = static_cast<int64_t>(bitsOf(r.s) - bitsOf(v.s));
        const auto dc = static_cast<int64_t>(bitsOf(r.c) - bitsOf(v.c));
        if (ds == 0 && dc == 0)
            continue;
        if (ds < INT8_MIN || ds > INT8_MAX || dc < INT8_MIN || dc > INT8_MAX) {
            std::fprintf(stderr,
                         "trig_table: the page's sine or cosine of %a is %" PRId64 " or %" PRId64
                         " places off\n",
                         r.angle, ds, dc);
            return 1;
        }
        std::printf("{%" PRIu64 "u, %d, %d},\n", bitsOf(r.angle) - previous, static_cast<int>(ds),
                    static_cast<int>(dc));
        previous = bitsOf(r.angle);
        ++listed;
    }
    std::fprintf(stderr, "trig_table: %zu of %zu angles corrected\n", listed, rows.size());
    return 0;
}
