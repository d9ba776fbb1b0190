// SPDX-License-Identifier: GPL-3.0-or-later
// A drawing that stops a run at a chosen disc: it holds the run's thread
// there until opened, or fails there as a run that cannot get its memory.
// Given a drawing, it passes every operation on to it first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>

#include "aggregation/drawing.h"

namespace testing_support {

class GateDrawing final : public aggregation::Drawing {
public:
    enum Action { Hold, Fail };

    GateDrawing() = default;
    explicit GateDrawing(aggregation::Drawing &next) : m_next(&next) {}

    // At the `disc`-th particle disc of the next run, once.
    void arm(int32_t disc, Action action)
    {
        std::lock_guard lock(m_mutex);
        m_disc = disc;
        m_action = action;
        m_reached = m_open = false;
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // The particle discs drawn since the run began.
    int32_t drawn()
    {
        std::lock_guard lock(m_mutex);
        return m_drawn;
    }
    bool waitReached(std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_reached; });
    }

    void clear() override
    {
        if (m_next)
            m_next->clear();
        std::lock_guard lock(m_mutex);
        m_drawn = 0;
    }
    void seedDisc(int32_t radius) override
    {
        if (m_next)
            m_next->seedDisc(radius);
    }
    void particleDisc(float x, float y, int32_t radius) override
    {
        if (m_next)
            m_next->particleDisc(x, y, radius);
        std::unique_lock lock(m_mutex);
        if (++m_drawn != m_disc || m_reached)
            return;
        m_reached = true;
        m_changed.notify_all();
        if (m_action == Fail)
            throw std::bad_alloc();
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    aggregation::Drawing *m_next = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int32_t m_disc = -1;
    Action m_action = Hold;
    int32_t m_drawn = 0;
    bool m_reached = false;
    bool m_open = false;
};

} // namespace testing_support
