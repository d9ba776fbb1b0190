// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/window_drawing.h"

#include "aggregation/replay.h"

WindowDrawing::WindowDrawing(std::span<const aggregation::TPERLE> store, picture::Picture &picture,
                             QColor background, std::function<void()> frameReady,
                             aggregation::Drawing *follower)
    : m_store(store), m_picture(picture), m_background(background),
      m_frameReady(std::move(frameReady)), m_follower(follower)
{
}

void WindowDrawing::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_inRun = true;
        wipeToPendingSize();
    }
    m_seeded = false;
    m_drawn = 0;
    m_picture.clear();
    if (m_follower)
        m_follower->clear();
    changed();
}

void WindowDrawing::seedDisc(int32_t radius)
{
    redrawIfResized();
    m_picture.seedDisc(radius);
    m_seeded = true;
    m_radius = radius;
    if (m_follower)
        m_follower->seedDisc(radius);
    changed();
}

void WindowDrawing::particleDisc(float x, float y, int32_t radius)
{
    redrawIfResized();
    m_picture.particleDisc(x, y, radius);
    ++m_drawn;
    if (m_follower)
        m_follower->particleDisc(x, y, radius);
    changed();
}

void WindowDrawing::runEnded(bool redraw)
{
    if (redraw)
        redrawIfResized();
    std::lock_guard lock(m_mutex);
    m_inRun = false;
    if (wipeToPendingSize()) // a stopped run: as an idle window does
        changed();
}

bool WindowDrawing::wipeToPendingSize()
{
    if (!m_pendingSize)
        return false;
    m_picture.reset(m_pendingSize->logical, m_background, m_pendingSize->dpr);
    m_pendingSize.reset();
    m_resized.store(false, std::memory_order_relaxed);
    return true;
}

void WindowDrawing::resize(QSize size, qreal dpr)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_inRun) {
            m_pendingSize = Size{size, dpr};
            m_resized.store(true, std::memory_order_relaxed);
            return;
        }
        m_picture.reset(size, m_background, dpr);
    }
    changed();
}

void WindowDrawing::redrawIfResized()
{
    if (!m_resized.load(std::memory_order_relaxed))
        return;
    Size size;
    {
        // Only the size is taken under the lock: the window's thread must
        // not wait for the redraw. During a run it never touches the picture.
        std::lock_guard lock(m_mutex);
        if (!m_pendingSize)
            return;
        size = *m_pendingSize;
        m_pendingSize.reset();
        m_resized.store(false, std::memory_order_relaxed);
    }
    m_picture.reset(size.logical, m_background, size.dpr);
    // The run so far, from the store this thread fills: the clearing, the
    // seed and every disc placed before the one about to be drawn.
    const size_t discs = m_seeded ? static_cast<size_t>(m_drawn) + 1 : 0;
    aggregation::replay(m_store.first(discs), m_radius, m_picture);
}

void WindowDrawing::changed()
{
    if (!m_frameAsked.load(std::memory_order_relaxed) &&
        !m_frameAsked.exchange(true, std::memory_order_relaxed))
        m_frameReady();
}
