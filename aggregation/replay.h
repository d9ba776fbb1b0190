// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing operations of a finished run, issued again from its discs:
// what the run itself issued, for a picture of another size or device.
#pragma once

#include <cstdint>
#include <span>

#include "aggregation/drawing.h"
#include "aggregation/store.h"

namespace aggregation {

// `discs` is the seed followed by the placed discs in the order of placement.
inline void replay(std::span<const TPERLE> discs, int32_t radius, Drawing &drawing)
{
    drawing.clear();
    if (discs.empty())
        return;
    drawing.seedDisc(radius);
    for (const TPERLE &disc : discs.subspan(1))
        drawing.particleDisc(disc.X, disc.Y, radius);
}

} // namespace aggregation
