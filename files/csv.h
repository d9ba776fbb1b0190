// SPDX-License-Identifier: GPL-3.0-or-later
// The aggregate as CSV: the format of --csv and of the window's Export
// Positions.
#pragma once

#include <span>
#include <string>

#include "aggregation/store.h"

namespace files {

// "index,x,y", then the discs, seed first, coordinates in the shortest
// decimal form that reads back as the identical single.
std::string aggregateCsv(std::span<const aggregation::TPERLE> discs);
// The same for a double-precision run: each coordinate in the shortest
// decimal form that reads back as the identical double.
std::string aggregateCsv(std::span<const aggregation::TPERLE64> discs);

} // namespace files
