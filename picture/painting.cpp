// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/painting.h"

#include <QFont>
#include <QPaintEngine>

#include <algorithm>
#include <cmath>

namespace picture {

int roundHalfEven(float value)
{
    // The default rounding mode is to nearest with ties to even.
    return static_cast<int>(std::lrint(value));
}

void Painting::setDevice(QPaintDevice *device, QSize size)
{
    end();
    m_device = device;
    m_size = size;
}

void Painting::end()
{
    m_painter.reset();
}

QPainter &Painting::painter(bool outlined)
{
    if (!m_painter) {
        QPainter &p = m_painter.emplace(m_device);
        m_raster = p.isActive() && p.paintEngine()->type() == QPaintEngine::Raster;
        m_pixelGrid = m_raster && m_device->devicePixelRatio() == 1.0;
        p.setRenderHint(QPainter::Antialiasing, false);
        // A device of fewer pixels than logical ones holds a picture drawn
        // smaller (the window's Grow Other); Qt scales only by ratios above 1.
        if (const qreal ratio = m_device->devicePixelRatio(); ratio < 1.0)
            p.scale(ratio, ratio);
        if (m_raster) {
            p.setCompositionMode(QPainter::CompositionMode_Source); // the pen's copy mode
        } else {
            // A vector device records the font with every group; without a
            // GUI application the default one has no family and no size.
            QFont font(QStringLiteral("sans-serif"));
            font.setPixelSize(12);
            p.setFont(font);
        }
        m_painterPen = m_painterBrush = QColor();
        m_painterNoPen = false;
    }
    // Set only on a change: this runs for every disc.
    if (!outlined) {
        if (!m_painterNoPen) {
            m_painter->setPen(Qt::NoPen);
            m_painterNoPen = true;
        }
    } else if (m_painterNoPen || m_painterPen != m_penColor) {
        m_painter->setPen(QPen(m_penColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        m_painterPen = m_penColor;
        m_painterNoPen = false;
    }
    if (m_painterBrush != m_brushColor) {
        m_painter->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
        m_painterBrush = m_brushColor;
    }
    return *m_painter;
}

QRectF Painting::outlinePath(int x1, int y1, int x2, int y2) const
{
    // The one-pixel pen is centred on the path, so the path runs half a pixel
    // inside the box; on whole device pixels, Qt's aliased raster draws each
    // point's pixel right of and below it, and the path lies on the box's
    // first pixels.
    const qreal inset = m_pixelGrid ? 0.0 : 0.5;
    return {x1 + inset, y1 + inset, qreal(x2 - x1 - 1), qreal(y2 - y1 - 1)};
}

void Painting::rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    QPainter &p = painter();
    p.drawRect(outlinePath(x1, y1, x2, y2));
}

void Painting::ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    QPainter &p = painter();
    if (!m_raster) {
        p.drawEllipse(outlinePath(x1, y1, x2, y2));
        return;
    }
    // Keep every pixel inside the box whatever the rasteriser does at its edge.
    p.setClipRect(QRect(x1, y1, x2 - x1, y2 - y1));
    p.drawEllipse(outlinePath(x1, y1, x2, y2));
    p.setClipping(false);
}

void Painting::clear()
{
    m_brushColor = Qt::white;
    rectangle(0, 0, m_size.width(), m_size.height());
    m_brushColor = Qt::black;
    m_penColor = Qt::black;
}

void Painting::seedDisc(int32_t radius)
{
    const int cx = m_size.width() / 2, cy = m_size.height() / 2;
    ellipse(cx - radius, cy - radius, cx + radius, cy + radius);
}

void Painting::particleDisc(float x, float y, int32_t radius)
{
    const float r = static_cast<float>(radius);
    const int left = roundHalfEven(x - r), right = roundHalfEven(x + r);
    const int top = roundHalfEven(y - r), bottom = roundHalfEven(y + r);
    m_brushColor = Qt::red;
    const int cx = m_size.width() / 2, cy = m_size.height() / 2;
    ellipse(cx + left, cy + top, cx + right, cy + bottom);
}

void Painting::scaledDisc(double x, double y, double r, bool seed)
{
    const int left = static_cast<int>(std::lrint(x - r));
    const int top = static_cast<int>(std::lrint(y - r));
    const int right = std::max(static_cast<int>(std::lrint(x + r)), left + 1);
    const int bottom = std::max(static_cast<int>(std::lrint(y + r)), top + 1);
    if (!seed)
        m_brushColor = Qt::red;
    const int cx = m_size.width() / 2, cy = m_size.height() / 2;
    if (right - left >= 3 && bottom - top >= 3) {
        ellipse(cx + left, cy + top, cx + right, cy + bottom);
        return;
    }
    // An outline would leave no room for the fill: the disc's colour alone.
    const QRect box(cx + left, cy + top, right - left, bottom - top);
    if (m_raster) {
        painter().fillRect(box, m_brushColor);
        return;
    }
    // On a vector device a box without a pen: one group holds every such
    // disc of a colour in a row, where a fill of its own colour would give
    // each disc a group (a million discs: 45 MB instead of 213).
    painter(false).drawRect(box);
}

} // namespace picture
