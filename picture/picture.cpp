#include "picture.h"

#include <cmath>
#include <cstring>

namespace picture {

int roundHalfEven(float value)
{
    // The default rounding mode is to nearest with ties to even.
    return static_cast<int>(std::lrint(value));
}

Picture::Picture(QSize size, QColor background)
{
    reset(size, background);
}

Picture::~Picture() = default;

void Picture::reset(QSize size, QColor background)
{
    std::lock_guard lock(m_mutex);
    m_painter.reset();
    m_image = QImage(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    m_image.fill(background);
    changed();
}

QSize Picture::size() const
{
    std::lock_guard lock(m_mutex);
    return m_image.size();
}

QImage Picture::image() const
{
    std::lock_guard lock(m_mutex);
    return m_image.copy();
}

void Picture::copyTo(QImage &frame) const
{
    std::lock_guard lock(m_mutex);
    if (frame.size() != m_image.size() || frame.format() != m_image.format()) {
        frame = m_image.copy();
        return;
    }
    std::memcpy(frame.bits(), m_image.constBits(), static_cast<size_t>(m_image.sizeInBytes()));
}

QPainter &Picture::painter()
{
    if (!m_painter) {
        m_painter = std::make_unique<QPainter>(&m_image);
        m_painter->setRenderHint(QPainter::Antialiasing, false);
        m_painter->setCompositionMode(QPainter::CompositionMode_Source); // the pen's copy mode
        m_painterPen = m_painterBrush = QColor();
    }
    // Set only on a change of colour: this runs for every disc.
    if (m_painterPen != m_penColor) {
        m_painter->setPen(QPen(m_penColor, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        m_painterPen = m_penColor;
    }
    if (m_painterBrush != m_brushColor) {
        m_painter->setBrush(QBrush(m_brushColor, Qt::SolidPattern));
        m_painterBrush = m_brushColor;
    }
    return *m_painter;
}

void Picture::rectangle(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    // A one-pixel outline of QRect(x, y, w, h) covers x .. x + w.
    painter().drawRect(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
}

void Picture::ellipse(int x1, int y1, int x2, int y2)
{
    if (x2 <= x1 || y2 <= y1)
        return;
    QPainter &p = painter();
    // Keep every pixel inside the box whatever the rasteriser does at its edge.
    p.setClipRect(QRect(x1, y1, x2 - x1, y2 - y1));
    p.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
    p.setClipping(false);
}

void Picture::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_brushColor = Qt::white;
        rectangle(0, 0, m_image.width(), m_image.height());
        m_brushColor = Qt::black;
        m_penColor = Qt::black;
    }
    changed();
}

void Picture::seedDisc(int32_t radius)
{
    {
        std::lock_guard lock(m_mutex);
        const int cx = m_image.width() / 2, cy = m_image.height() / 2;
        ellipse(cx - radius, cy - radius, cx + radius, cy + radius);
    }
    changed();
}

void Picture::particleDisc(float x, float y, int32_t radius)
{
    const float r = static_cast<float>(radius);
    const int left = roundHalfEven(x - r), right = roundHalfEven(x + r);
    const int top = roundHalfEven(y - r), bottom = roundHalfEven(y + r);
    {
        std::lock_guard lock(m_mutex);
        m_brushColor = Qt::red;
        const int cx = m_image.width() / 2, cy = m_image.height() / 2;
        ellipse(cx + left, cy + top, cx + right, cy + bottom);
    }
    changed();
}

} // namespace picture
