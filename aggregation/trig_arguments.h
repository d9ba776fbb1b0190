// SPDX-License-Identifier: GPL-3.0-or-later
// Every angle whose sine and cosine the model takes through sinCos()
// (trig.h): what the page's build carries the native values of.
#pragma once

#include <vector>

namespace aggregation {

// The launch angles (36000) and deflections (every draw of every
// deflection from 0.01 to 90 degrees) of an aimed launch, in single and in
// double precision, and the deflections that set the default launch
// radius; in radians, sorted, each once. About 147000 values, from a
// second or two of enumeration.
std::vector<double> trigArguments();

} // namespace aggregation
