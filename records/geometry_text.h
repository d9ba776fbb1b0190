// SPDX-License-Identifier: GPL-3.0-or-later
// A geometry's values as people write them: the deflection in degrees with
// at most two decimals, read and written exactly (hundredths of a degree, no
// binary fraction in between), and a run's geometry in words.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aggregation/geometry.h"

namespace records {

// The sticking probability as records write it: the shortest text that
// reads back as the same double ("1", "0.5", "0.1").
std::string stickText(double stick);

// "45" -> 4500, "12.34" -> 1234, "0.5" -> 50: decimal digits, then at most
// two after a point. Nothing for any other text ("12.345", "1e1", "+5",
// ".5", "12.") or a value past 2^31 hundredths. The range is the caller's.
std::optional<int32_t> deflectionFromText(std::string_view text);

// 4500 -> "45", 1234 -> "12.34", 1250 -> "12.5", 1 -> "0.01".
std::string deflectionText(int32_t hundredths);

// "count 500, radius 5, launch radius 600, deflection 12.5, double": what a
// picture's description and a message name a run that is not an entry by.
// A model other than the entries' adds ", contact first, launch aimed"; a
// walk says ", motion brownian, stick 0.5" and names no deflection.
std::string geometryText(const aggregation::Geometry &geometry);
// ", contact first, launch lines" for a model other than the entries'; empty for theirs.
std::string modelText(const aggregation::Geometry &geometry);

} // namespace records
