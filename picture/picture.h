// Carries out a run's drawing operations on an image that a window shows or a
// file receives. Safe to draw into from the run's thread while another reads.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "drawing.h"

namespace picture {

class Picture final : public aggregation::Drawing {
public:
    Picture(QSize size, QColor background);
    ~Picture() override;

    // Rectangle over the whole area with a white brush, then black pen and
    // brush for the seed.
    void clear() override;
    // Disc in the box of 2 * radius about the centre, in the current brush:
    // the black one the clearing left.
    void seedDisc(int32_t radius) override;
    // Red disc with the pen's outline in the particle's box.
    void particleDisc(float x, float y, int32_t radius) override;

    // The plain background at a new size, as a window shows after resizing.
    // Pen and brush keep their colours.
    void reset(QSize size, QColor background);

    QSize size() const;
    // A copy of the picture as it stands.
    QImage image() const;
    // Copies the picture into `frame`, reusing its memory where the size
    // fits: the lock is held for the copy only, never while a window paints.
    void copyTo(QImage &frame) const;
    // Changes whenever the picture changes.
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    // Box from (x1, y1) to (x2, y2), right and bottom edges excluded.
    void rectangle(int x1, int y1, int x2, int y2);
    void ellipse(int x1, int y1, int x2, int y2);
    QPainter &painter();
    void changed() { m_generation.fetch_add(1, std::memory_order_release); }

    mutable std::mutex m_mutex;
    QImage m_image;
    // Kept open across operations: opening a painter costs more than a small disc.
    std::unique_ptr<QPainter> m_painter;
    QColor m_penColor = Qt::black;
    QColor m_brushColor = Qt::white;
    // The colours the open painter holds; invalid when it holds none yet.
    QColor m_painterPen, m_painterBrush;
    std::atomic<uint64_t> m_generation{0};
};

// round(), as the boxes need it: to the nearest integer, ties to the even one.
int roundHalfEven(float value);

} // namespace picture
