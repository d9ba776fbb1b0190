// A progress line on a terminal for runs that take more than a moment.
#pragma once

#include <chrono>
#include <cstdint>

#include "drawing.h"

class ProgressLine final : public aggregation::Drawing {
public:
    ProgressLine(int32_t total, bool enabled);
    void clear() override {}
    void seedDisc(int32_t) override {}
    void particleDisc(float, float, int32_t) override;
    // Clears the line if one was shown.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    int32_t m_total;
    int32_t m_done = 0;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastShown = m_start;
};
