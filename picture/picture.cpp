#include "picture/picture.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <cstring>

#include "aggregation/replay.h"

namespace picture {

namespace {

// `size` logical pixels at `dpr` device pixels each, not yet painted.
QImage blankImage(QSize size, qreal dpr)
{
    QImage image(size * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    return image;
}

QString writeFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("cannot write %1: %2").arg(path, reason);
}

} // namespace

Picture::Picture(QSize size, QColor background, qreal dpr)
{
    reset(size, background, dpr);
}

void Picture::reset(QSize size, QColor background, qreal dpr)
{
    {
        std::lock_guard lock(m_mutex);
        m_painting.end();
        m_size = size.expandedTo(QSize(1, 1));
        m_image = blankImage(m_size, dpr);
        m_image.fill(background);
        m_painting.setDevice(&m_image, m_size);
    }
    changed();
}

QSize Picture::size() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}

QImage Picture::image() const
{
    std::lock_guard lock(m_mutex);
    return m_image.copy();
}

void Picture::copyTo(QImage &frame) const
{
    std::lock_guard lock(m_mutex);
    if (frame.size() != m_image.size() || frame.format() != m_image.format() ||
        frame.devicePixelRatio() != m_image.devicePixelRatio()) {
        frame = m_image.copy();
        return;
    }
    std::memcpy(frame.bits(), m_image.constBits(), static_cast<size_t>(m_image.sizeInBytes()));
}

void Picture::clear()
{
    {
        std::lock_guard lock(m_mutex);
        m_painting.clear();
    }
    changed();
}

void Picture::seedDisc(int32_t radius)
{
    {
        std::lock_guard lock(m_mutex);
        m_painting.seedDisc(radius);
    }
    changed();
}

void Picture::particleDisc(float x, float y, int32_t radius)
{
    {
        std::lock_guard lock(m_mutex);
        m_painting.particleDisc(x, y, radius);
    }
    changed();
}

QImage renderImage(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size,
                   qreal dpr)
{
    size = size.expandedTo(QSize(1, 1));
    QImage image = blankImage(size, dpr);
    image.fill(Qt::white);
    Painting painting(&image, size);
    aggregation::replay(discs, radius, painting);
    painting.end();
    return image;
}

QByteArray renderSvg(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size)
{
    size = size.expandedTo(QSize(1, 1));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    // The view box alone gives the document its size, one unit a pixel; a
    // size would be written in millimetres, rounded.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Haftperlen"));
    generator.setDescription(QStringLiteral("%1 discs of radius %2").arg(discs.size()).arg(radius));
    Painting painting(&generator, size);
    aggregation::replay(discs, radius, painting);
    painting.end(); // the generator writes the document's end here
    return buffer.data();
}

QString savePicture(const QString &path, std::span<const aggregation::TPERLE> discs, int32_t radius,
                    QSize size, const QByteArray &format, qreal dpr)
{
    const QByteArray kind =
        format.isEmpty() ? QFileInfo(path).suffix().toLower().toLatin1() : format.toLower();
    if (kind != "png" && kind != "svg")
        return writeFailure(path, QStringLiteral("a picture is .png or .svg"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return writeFailure(path, file.errorString());
    if (kind == "svg") {
        const QByteArray svg = renderSvg(discs, radius, size);
        if (file.write(svg) != svg.size())
            return writeFailure(path, file.errorString());
    } else {
        QImageWriter writer(&file, "png");
        if (!writer.write(renderImage(discs, radius, size, dpr)))
            return writeFailure(path, writer.error() != QImageWriter::UnknownError
                                          ? writer.errorString()
                                          : file.errorString());
    }
    if (!file.commit())
        return writeFailure(path, file.errorString());
    return {};
}

} // namespace picture
