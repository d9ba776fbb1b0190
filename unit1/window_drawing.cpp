// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/window_drawing.h"

#include <algorithm>
#include <cmath>

void Reach::include(float discX, float discY, int32_t radius)
{
    x = std::max(x, std::abs(discX) + static_cast<float>(radius));
    y = std::max(y, std::abs(discY) + static_cast<float>(radius));
}

Reach reachOf(std::span<const aggregation::TPERLE> discs, int32_t radius)
{
    Reach reach;
    for (const aggregation::TPERLE &disc : discs)
        reach.include(disc.X, disc.Y, radius);
    return reach;
}

int fitLevel(Reach reach, QSize size)
{
    // The picture's centre is at (width / 2, height / 2), rounded down, and
    // a disc's box is its centre ± radius, rounded: it lies inside when the
    // reach, rounded up, is no more than the nearer edge's distance.
    const double needX = std::ceil(reach.x), needY = std::ceil(reach.y);
    for (int level = 0; level < kMaxFitLevel; ++level) {
        const QSize s = levelSize(size, level);
        const int cx = s.width() / 2, cy = s.height() / 2;
        if (needX <= std::min(cx, s.width() - cx) && needY <= std::min(cy, s.height() - cy))
            return level;
    }
    return kMaxFitLevel;
}

WindowDrawing::WindowDrawing(picture::Picture &picture, qreal dpr, QColor background,
                             std::function<void()> frameReady, aggregation::Drawing *follower)
    : m_picture(picture), m_background(background), m_frameReady(std::move(frameReady)),
      m_follower(follower), m_size{picture.size(), dpr}
{
}

void WindowDrawing::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_inRun = true;
        wipeToPendingSize();
        // A run that was drawn smaller leaves its picture so; this one
        // starts at the window's own scale.
        if (m_level != 0) {
            m_picture.reset(m_size.logical, m_background, m_size.dpr);
            m_level = 0;
        }
        m_runSize = m_size;
    }
    m_runLevel = 0;
    m_seeded = false;
    m_discs.clear();
    m_reach = {};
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
    m_reach.include(0.0f, 0.0f, radius);
    if (m_follower)
        m_follower->seedDisc(radius);
    changed();
}

void WindowDrawing::particleDisc(float x, float y, int32_t radius)
{
    redrawIfResized();
    m_discs.push_back({x, y});
    const Reach before = m_reach;
    m_reach.include(x, y, radius);
    int level = m_runLevel;
    if (m_fit && (m_reach.x != before.x || m_reach.y != before.y))
        level = fitLevel(m_reach, m_runSize.logical);
    if (level != m_runLevel)
        redraw(level); // this disc included
    else
        m_picture.particleDisc(x, y, radius);
    if (m_follower)
        m_follower->particleDisc(x, y, radius);
    changed();
}

void WindowDrawing::runEnded(bool redrawn)
{
    if (redrawn)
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
    m_size = *m_pendingSize;
    m_picture.reset(m_size.logical, m_background, m_size.dpr);
    m_level = 0;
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
        m_size = {size, dpr};
        m_picture.reset(size, m_background, dpr);
        m_level = 0;
    }
    changed();
}

void WindowDrawing::redrawIfResized()
{
    if (!m_resized.load(std::memory_order_relaxed))
        return;
    {
        // Only the size is taken under the lock: the window's thread must
        // not wait for the redraw. During a run it never touches the picture.
        std::lock_guard lock(m_mutex);
        if (!m_pendingSize)
            return;
        m_size = m_runSize = *m_pendingSize;
        m_pendingSize.reset();
        m_resized.store(false, std::memory_order_relaxed);
    }
    redraw(m_fit ? fitLevel(m_reach, m_runSize.logical) : 0);
}

void WindowDrawing::redraw(int level)
{
    {
        std::lock_guard lock(m_mutex);
        m_level = level;
    }
    m_runLevel = level;
    m_picture.reset(levelSize(m_runSize.logical, level), m_background,
                    levelRatio(m_runSize.dpr, level));
    // The run so far: the clearing, the seed and every disc recorded.
    m_picture.clear();
    if (!m_seeded)
        return;
    m_picture.seedDisc(m_radius);
    for (const aggregation::TPOS &disc : m_discs)
        m_picture.particleDisc(disc.X, disc.Y, m_radius);
}

void WindowDrawing::changed()
{
    if (!m_frameAsked.load(std::memory_order_relaxed) &&
        !m_frameAsked.exchange(true, std::memory_order_relaxed))
        m_frameReady();
}
