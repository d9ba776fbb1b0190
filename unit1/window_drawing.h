// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of a run's drawing, on the run's thread: carries each
// operation out on the picture, redraws the run so far when the window has
// changed its size meanwhile, and asks the window for a frame.
#pragma once

#include <QColor>
#include <QSize>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "aggregation/drawing.h"
#include "aggregation/store.h"
#include "picture/picture.h"

class WindowDrawing final : public aggregation::Drawing {
public:
    // `store` is the one the runs grow into, read to redraw a run so far.
    // `frameReady` is called on the run's thread once after a change, and
    // again only after the window has taken the frame (frameTaken()).
    // `follower`, if any, gets every operation after the picture.
    WindowDrawing(std::span<const aggregation::TPERLE> store, picture::Picture &picture,
                  QColor background, std::function<void()> frameReady,
                  aggregation::Drawing *follower = nullptr);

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
    void changed();
    void redrawIfResized();
    // With m_mutex held: the plain background at a size that came
    // meanwhile, if one did.
    bool wipeToPendingSize();

    const std::span<const aggregation::TPERLE> m_store;
    picture::Picture &m_picture;
    const QColor m_background;
    const std::function<void()> m_frameReady;
    aggregation::Drawing *const m_follower;
    std::atomic<bool> m_frameAsked{false};

    std::mutex m_mutex; // guards the two below
    bool m_inRun = false;
    struct Size {
        QSize logical;
        qreal dpr;
    };
    std::optional<Size> m_pendingSize;
    std::atomic<bool> m_resized{false}; // m_pendingSize is set

    // The run so far, as the run's thread has drawn it.
    bool m_seeded = false;
    int32_t m_radius = 0;
    int32_t m_drawn = 0; // particle discs
};
