// SPDX-License-Identifier: GPL-3.0-or-later
// A number of bytes that threads take a share of and give back: what large
// pieces of work (an ensemble's pictures) may hold at once, whatever the
// number of threads. A share larger than the whole waits until it is alone.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace ensemble {

class ByteBudget {
public:
    explicit ByteBudget(uint64_t total) : m_total(std::max<uint64_t>(total, 1)) {}
    ByteBudget(const ByteBudget &) = delete;
    ByteBudget &operator=(const ByteBudget &) = delete;

    // Gives its share back when it ends.
    class Share {
    public:
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;
        Share(Share &&other) noexcept
            : m_budget(std::exchange(other.m_budget, nullptr)), m_bytes(other.m_bytes)
        {
        }
        Share &operator=(Share &&other) noexcept
        {
            if (this != &other) {
                if (m_budget)
                    m_budget->giveBack(m_bytes);
                m_budget = std::exchange(other.m_budget, nullptr);
                m_bytes = other.m_bytes;
            }
            return *this;
        }
        ~Share()
        {
            if (m_budget)
                m_budget->giveBack(m_bytes);
        }

    private:
        friend class ByteBudget;
        Share(ByteBudget *budget, uint64_t bytes) : m_budget(budget), m_bytes(bytes) {}
        ByteBudget *m_budget;
        uint64_t m_bytes;
    };

    // Waits until `bytes` (at most the whole) are free and takes them; none
    // once `stop` is set, which a signal handler may do: it is looked at
    // every few milliseconds while waiting.
    std::optional<Share> take(uint64_t bytes, const std::atomic<bool> *stop = nullptr)
    {
        bytes = std::min(bytes, m_total);
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        for (;;) {
            if (stop && stop->load()) {
                --m_waiting;
                return std::nullopt;
            }
            if (m_total - m_held >= bytes)
                break;
            m_changed.wait_for(lock, std::chrono::milliseconds(20));
        }
        --m_waiting;
        m_held += bytes;
        return Share(this, bytes);
    }

    uint64_t held() const
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }
    // Takers waiting for their share (for tests).
    int waiting() const
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }

private:
    void giveBack(uint64_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held -= bytes;
        }
        m_changed.notify_all();
    }

    const uint64_t m_total;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_held = 0;
    int m_waiting = 0;
};

} // namespace ensemble
