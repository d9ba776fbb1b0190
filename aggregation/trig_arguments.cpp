// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/trig_arguments.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <unordered_set>

#include "aggregation/bit_cast.h"
#include "aggregation/geometry.h"
#include "aggregation/launch.h"
#include "aggregation/trig.h"

namespace aggregation {

// Enumerates by brute force each angle an aimed launch can pass to sinCos(), calling the launch
// code's own angle functions for every possible draw so that the bits match those of a run.
std::vector<double> trigArguments()
{
    // Many deflections share their angles: kept once each, by their bits.
    std::unordered_set<uint64_t> seen;
    // Room for 262144 entries, above the roughly 147000 expected, so the set need not rehash while
    // filling.
    seen.reserve(size_t{1} << 18);
    auto add = [&](double angle) { seen.insert(std::bit_cast<uint64_t>(angle)); };
    for (int32_t a = 0; a < kAngleDraws; ++a) {
        add(launchAngle<float>(a));
        add(launchAngle<double>(a));
    }
    for (int32_t deflection = 1; deflection <= kMostDeflection; ++deflection) {
        for (int32_t d = 0; d < deflectionDraws(deflection); ++d) {
            add(turnAngle<float>(d, deflection));
            add(turnAngle<double>(d, deflection));
        }
        // In hundredths of a degree: 4500 gives 45 degrees, about 0.7854.
        add(hundredthsInRadians(deflection));
    }
    std::vector<double> angles;
    angles.reserve(seen.size());
    for (const uint64_t bits : seen)
        angles.push_back(std::bit_cast<double>(bits));
    // The set iterates in no defined order; sorting makes the result reproducible.
    std::sort(angles.begin(), angles.end());
    return angles;
}

} // namespace aggregation
