// SPDX-License-Identifier: GPL-3.0-or-later
// Built for the machine that builds the page, and run there: writes every
// angle of aggregation::trigArguments() with the native C library's sine and
// cosine of it, three little-endian doubles an angle, to the file named.
#include <cstdio>

#include "aggregation/trig.h"
#include "aggregation/trig_arguments.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: trig_values OUTPUT\n");
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    for (const double angle : aggregation::trigArguments()) {
        const aggregation::SinCos v = aggregation::librarySinCos(angle);
        const double row[3] = {angle, v.s, v.c};
        std::fwrite(row, sizeof row, 1, out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
