// SPDX-License-Identifier: GPL-3.0-or-later
// A progress line on a terminal for work that takes more than a moment.
#pragma once

#include <chrono>
#include <cstdint>

#include "aggregation/drawing.h"

// "done/total unit  rate/s  time left", redrawn at most five times a second
// once the work has taken half a second; nothing when not enabled.
class ProgressMeter {
public:
    ProgressMeter(uint64_t total, const char *unit, bool enabled);
    void show(uint64_t done);
    // Clears the line if one is shown; the next show() draws it again.
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    uint64_t m_total;
    const char *m_unit;
    bool m_enabled;
    bool m_shown = false;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastShown = m_start;
};

// The discs of one run, counted as they are drawn.
class ProgressLine final : public aggregation::Drawing {
public:
    ProgressLine(int32_t total, bool enabled) : m_meter(total, "discs", enabled) {}
    void clear() override {}
    void seedDisc(int32_t) override {}
    void particleDisc(float, float, int32_t) override
    {
        // Look at the clock only now and then: this sits in the growth loop.
        if ((++m_done & 255) == 0)
            m_meter.show(m_done);
    }
    void finish() { m_meter.finish(); }

private:
    ProgressMeter m_meter;
    uint64_t m_done = 0;
};
