// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/progress.h"

#include <cstdio>

ProgressMeter::ProgressMeter(uint64_t total, const char *unit, bool enabled)
    : m_total(total), m_unit(unit), m_enabled(enabled)
{
}

void ProgressMeter::show(uint64_t done)
{
    if (!m_enabled)
        return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    // Past this check elapsed is at least 0.5, so the rate below cannot divide by zero.
    if (elapsed < 0.5 || now - m_lastShown < std::chrono::milliseconds(200))
        return;
    m_lastShown = now;
    m_shown = true;
    const double rate = static_cast<double>(done) / elapsed;
    // The subtraction is unsigned, so done must not exceed m_total. With 256 of 1000 done after 2
    // s, the rate is 128.0/s and 744 / 128 shows as 6 s left.
    const double left = static_cast<double>(m_total - done) / rate;
    // The carriage return redraws in place; the trailing blanks cover the end of a slightly longer
    // earlier line.
    std::fprintf(stderr, "\r%llu/%llu %s  %.1f/s  %.0f s left   ",
                 static_cast<unsigned long long>(done), static_cast<unsigned long long>(m_total),
                 m_unit, rate, left);
    std::fflush(stderr);
}

void ProgressMeter::finish()
{
    if (m_shown)
        std::fprintf(stderr, "\r%60s\r", "");
    m_shown = false;
}
