// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of a run's drawing, on the run's thread: carries each
// operation out on the picture, redraws the run so far when the window has
// changed its size meanwhile, and asks the window for a frame. A run that is
// to fit the window (Grow Other) is drawn smaller, by halves, as soon as a
// disc would reach past the window's edge.
#pragma once

#include <QColor>
#include <QSize>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "aggregation/drawing.h"
#include "aggregation/store.h"
#include "picture/picture.h"

// How far the discs of a run reach from the seed's centre, in model pixels:
// the largest |x| and |y| of a centre plus the radius.
struct Reach {
    float x = 0.0f;
    float y = 0.0f;
    void include(float discX, float discY, int32_t radius);
};
Reach reachOf(std::span<const aggregation::TPERLE> discs, int32_t radius);

// The fewest halvings after which discs reaching `reach` lie inside a
// picture of `size` logical pixels: drawn at scale 1 / 2^level, the picture
// is the one of a window 2^level times as large, at 1 / 2^level of its
// pixels. 0 when they fit as the entries are drawn.
int fitLevel(Reach reach, QSize size);
inline constexpr int kMaxFitLevel = 20; // a window's sides times 2^20 stay within int

// The picture's logical size and pixel ratio at a level.
inline QSize levelSize(QSize size, int level)
{
    return size * (1 << level);
}
inline qreal levelRatio(qreal dpr, int level)
{
    return dpr / (1 << level);
}

class WindowDrawing final : public aggregation::Drawing {
public:
    // `frameReady` is called on the run's thread once after a change, and
    // again only after the window has taken the frame (frameTaken()).
    // `follower`, if any, gets every operation after the picture.
    // `picture` is at the window's size, `dpr` device pixels per pixel.
    WindowDrawing(picture::Picture &picture, qreal dpr, QColor background,
                  std::function<void()> frameReady, aggregation::Drawing *follower = nullptr);

    // On the run's thread before a run starts: whether it is to fit the
    // window, drawn smaller where it would not.
    void setFitToWindow(bool fit) { m_fit = fit; }

    void clear() override;
    void seedDisc(int32_t radius) override;
    void particleDisc(float x, float y, int32_t radius) override;

    // On the run's thread once a run has ended; a size that came meanwhile
    // is drawn at unless the run was stopped.
    void runEnded(bool redraw);

    // On the window's thread. During a run, the run redraws itself at the
    // new size before its next operation, so that every run ends as a whole
    // picture; otherwise the picture is wiped to the background.
    void resize(QSize size, qreal dpr);
    // On the window's thread, when it takes up the frame it was asked to show.
    void frameTaken() { m_frameAsked.store(false, std::memory_order_relaxed); }

private:
    struct Size {
        QSize logical;
        qreal dpr;
    };
    void changed();
    void redrawIfResized();
    // The run so far, at `level` of the window's size.
    void redraw(int level);
    // With m_mutex held: the plain background at a size that came
    // meanwhile, if one did.
    bool wipeToPendingSize();

    picture::Picture &m_picture;
    const QColor m_background;
    const std::function<void()> m_frameReady;
    aggregation::Drawing *const m_follower;
    std::atomic<bool> m_frameAsked{false};

    std::mutex m_mutex; // guards the four below
    bool m_inRun = false;
    std::optional<Size> m_pendingSize;
    Size m_size{{1, 1}, 1.0};           // the window's, as last given
    int m_level = 0;                    // of the picture as it stands
    std::atomic<bool> m_resized{false}; // m_pendingSize is set

    // The run so far, as the run's thread has drawn it.
    bool m_fit = false;
    bool m_seeded = false;
    int32_t m_radius = 0;
    std::vector<aggregation::TPOS> m_discs; // the particles, for a redraw
    Reach m_reach;
    Size m_runSize{{1, 1}, 1.0}; // the window's size the run draws for
    int m_runLevel = 0;
};
