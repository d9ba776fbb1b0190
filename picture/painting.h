// SPDX-License-Identifier: GPL-3.0-or-later
// Carries out a run's drawing operations with a QPainter on any paint device:
// an image for the window and PNG files, an SVG generator for vector files.
#pragma once

#include <QColor>
#include <QPainter>
#include <QSize>

#include <cstdint>
#include <optional>

#include "aggregation/drawing.h"

namespace picture {

class Painting final : public aggregation::Drawing {
public:
    Painting() = default;
    // Paints on `device`, whose drawing area is `size` in logical pixels.
    Painting(QPaintDevice *device, QSize size) { setDevice(device, size); }
    ~Painting() override { end(); }
    Painting(const Painting &) = delete;
    Painting &operator=(const Painting &) = delete;

    // Ends painting on the old device and paints on `device` from the next
    // operation on. Pen and brush keep their colours.
    void setDevice(QPaintDevice *device, QSize size);
    // Ends painting: the device holds everything drawn (an SVG generator has
    // written its file). The next operation paints again.
    void end();

    // Rectangle over the whole area with a white brush, then black pen and
    // brush for the seed.
    void clear() override;
    // Disc in the box of 2 * radius about the centre, in the brush's colour:
    // black after a clearing.
    void seedDisc(int32_t radius) override;
    // Red disc with the pen's outline in the particle's box.
    void particleDisc(float x, float y, int32_t radius) override;
    // A disc of radius `r` about the model point (x, y), for a cluster drawn
    // at a scale where neither need be whole: the seed's in the brush the
    // clearing left, others as particleDisc's. A disc too small for its
    // outline is a filled box of at least one pixel, so that it still shows.
    void scaledDisc(double x, double y, double r, bool seed);

private:
    // Box from (x1, y1) to (x2, y2), right and bottom edges excluded.
    void rectangle(int x1, int y1, int x2, int y2);
    void ellipse(int x1, int y1, int x2, int y2);
    // The path whose one-pixel outline covers exactly that box.
    QRectF outlinePath(int x1, int y1, int x2, int y2) const;
    // The open painter, its brush the brush's colour and its pen the pen's
    // colour, or no pen at all when `outlined` is false.
    QPainter &painter(bool outlined = true);

    QPaintDevice *m_device = nullptr;
    QSize m_size;
    // Kept open across operations: opening a painter costs more than a small disc.
    std::optional<QPainter> m_painter;
    // Raster devices clip each disc to its box and replace pixels outright;
    // vector devices get one plain element per disc.
    bool m_raster = false;
    // A raster device at one device pixel per logical pixel.
    bool m_pixelGrid = false;
    QColor m_penColor = Qt::black;
    QColor m_brushColor = Qt::white;
    // The colours the open painter holds; invalid when it holds none yet.
    QColor m_painterPen, m_painterBrush;
    bool m_painterNoPen = false; // it holds no pen, whatever m_painterPen says
};

// round(), as the boxes need it: to the nearest integer, ties to the even one.
int roundHalfEven(float value);

} // namespace picture
