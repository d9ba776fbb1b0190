// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/random_source.h"

#include <chrono>

namespace aggregation {

uint32_t tickCount()
{
    // Wall-clock milliseconds, so that two starts a moment apart differ.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

RandomSource &processRandom()
{
    static RandomSource source;
    return source;
}

uint32_t Randomize()
{
    const uint32_t seed = tickCount();
    processRandom().seed(seed);
    return seed;
}

} // namespace aggregation
