// SPDX-License-Identifier: GPL-3.0-or-later
// The particle store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "aggregation/entries.h"

namespace aggregation {

// Highest index of the store: the largest count any entry asks for.
inline constexpr int32_t MAX = largestCount();
// Radius of the launch circle about the centre, in pixels.
inline constexpr int32_t WEITE = 1000;

// A point or vector in model coordinates: pixels, origin at the centre,
// x to the right, y downward.
struct TPOS {
    float X;
    float Y;
};

// The same in a double-precision run.
struct TPOS64 {
    double X;
    double Y;
};

// One particle. INBAHN and ENTFERNUNG are scratch values of the current
// launch attempt.
struct TPERLE {
    float X;
    float Y;
    bool INBAHN;
    float ENTFERNUNG;
};

// One particle of a double-precision run: TPERLE with doubles.
struct TPERLE64 {
    double X;
    double Y;
    bool INBAHN;
    double ENTFERNUNG;
};

// The program's store, the window's: each of its runs overwrites it from
// index 0 up. Runs are given their store, so other runs can use their own.
extern TPERLE PERLEN[MAX + 1];

// A store of one's own, as large as PERLEN.
inline std::vector<TPERLE> newStore()
{
    return std::vector<TPERLE>(MAX + 1);
}

// A store just large enough for runs of `entry`: a short run then touches
// no more memory than it fills.
inline std::vector<TPERLE> newStore(int entry)
{
    const std::optional<Settings> settings = settingsForEntry(entry);
    return std::vector<TPERLE>(settings ? static_cast<size_t>(settings->ANZ) + 1 : 0);
}

// A double-precision run's discs rounded to the nearest singles, for what
// reads singles only (the measures and the pictures): the one place they are
// converted.
inline std::vector<TPERLE> singlesOf(std::span<const TPERLE64> discs)
{
    std::vector<TPERLE> out(discs.size());
    for (size_t i = 0; i < discs.size(); ++i)
        out[i] = {static_cast<float>(discs[i].X), static_cast<float>(discs[i].Y), false, 0.0f};
    return out;
}

} // namespace aggregation
