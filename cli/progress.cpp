#include "progress.h"

#include <cstdio>

ProgressLine::ProgressLine(int32_t total, bool enabled) : m_total(total), m_enabled(enabled)
{
}

void ProgressLine::particleDisc(float, float, int32_t)
{
    ++m_done;
    // Look at the clock only now and then: this sits in the growth loop.
    if (!m_enabled || (m_done & 255) != 0)
        return;
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    if (elapsed < 0.5 || now - m_lastShown < std::chrono::milliseconds(200))
        return;
    m_lastShown = now;
    m_shown = true;
    const double rate = m_done / elapsed;
    const double left = (m_total - m_done) / rate;
    std::fprintf(stderr, "\r%d/%d discs  %.0f/s  %.0f s left   ", m_done, m_total, rate, left);
    std::fflush(stderr);
}

void ProgressLine::finish()
{
    if (m_shown)
        std::fprintf(stderr, "\r%60s\r", "");
}
