// What an engine tells the run about one launch attempt.
#pragma once

#include <cstdint>

#include "launch.h"

namespace aggregation {

enum class Outcome {
    Miss,        // the flight line reaches no disc
    Unreachable, // it reaches one, but the march toward the partner never ends
    Stuck,       // the new disc is placed at the returned point
};

// Steps every launch and march exactly as defined: the reference engine.
class LiteralEngine {
public:
    explicit LiteralEngine(int32_t radius) : m_radius(radius) {}
    Outcome attempt(const Launch &launch, int32_t NR, TPOS &TESTPOS);
    void added(int32_t) {}

private:
    int32_t m_radius;
};

} // namespace aggregation
