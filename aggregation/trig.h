// SPDX-License-Identifier: GPL-3.0-or-later
// The sine and cosine of the angles an aimed launch draws, and of the
// deflections that set the default launch radius: every one of them is in
// trigArguments() (trig_arguments.h), a finite set.
//
// Natively they are the C library's std::sin and std::cos. The page's C
// library (musl, in WebAssembly) gives other values in the last place for
// about 3% of those angles. The page's build (HAFTPERLEN_TRIG_TABLE) carries
// the native values for exactly the angles where its own differ, a table
// made while the page is built (web/CMakeLists.txt: the native values of
// every angle of the set, compared with the page's library's), so its runs
// are the tool's, in double precision too.
//
// Random lines (launch=lines) draw their directions from 2^30 values, too
// many to carry: they take std::sin and std::cos as they are, and a
// double-precision run of them differs in the page.
#pragma once

#include <cmath>
#include <cstdint>

namespace aggregation {

struct SinCos {
    double s, c;
};

// The C library's values, as they are.
inline SinCos librarySinCos(double x)
{
    return {std::sin(x), std::cos(x)};
}

#ifdef HAFTPERLEN_TRIG_TABLE
// The native values where the page's library differs.
SinCos tabulatedSinCos(double x);
#endif

// The model's sine and cosine of an angle from trigArguments().
inline SinCos sinCos(double x)
{
#ifdef HAFTPERLEN_TRIG_TABLE
    return tabulatedSinCos(x);
#else
    return librarySinCos(x);
#endif
}

// D hundredths of a degree in radians, for the default launch radius.
inline double hundredthsInRadians(int32_t hundredths)
{
    return hundredths / 100.0 * (3.141592653589793 / 180.0);
}

} // namespace aggregation
