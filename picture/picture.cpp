// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSvgGenerator>

#include <cstring>

#include "aggregation/replay.h"
#include "files/atomic_file.h"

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

// Passes writes on to `target` until `stop` is set, then fails them: the PNG
// encoder, which takes seconds for a large picture, gives up at its next chunk.
class StoppableDevice final : public QIODevice {
public:
    StoppableDevice(QIODevice *target, const std::atomic<bool> *stop)
        : m_target(target), m_stop(stop)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_stop && m_stop->load()) {
            setErrorString(QStringLiteral("stopped"));
            return -1;
        }
        const qint64 written = m_target->write(data, size);
        if (written < 0)
            setErrorString(m_target->errorString());
        return written;
    }

private:
    QIODevice *m_target;
    const std::atomic<bool> *m_stop;
};

// "entry 0, seed 956: 1000 discs of radius 5"
QString description(const QString &run, size_t discs, int32_t radius)
{
    return (run.isEmpty() ? QString() : run + QStringLiteral(": ")) +
           QStringLiteral("%1 discs of radius %2").arg(discs).arg(radius);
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

QByteArray renderSvg(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size,
                     const QString &run)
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
    generator.setDescription(description(run, discs.size(), radius));
    Painting painting(&generator, size);
    aggregation::replay(discs, radius, painting);
    painting.end(); // the generator writes the document's end here
    return buffer.data();
}

QByteArray encodePng(const QImage &image, const QString &description, const std::atomic<bool> *stop)
{
    // Short enough that Qt writes it as plain text (tEXt), which `strings`
    // finds; longer ones it compresses.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    StoppableDevice device(&buffer, stop);
    QImageWriter writer(&device, "png");
    // On the writer, not the image: QImage::setText would copy every pixel.
    if (!description.isEmpty())
        writer.setText(QStringLiteral("Description"), description);
    // Into memory, only a picture too large to hold, or a stop, can fail.
    if (!writer.write(image))
        return {};
    return buffer.data();
}

QString savePicture(const QString &path, std::span<const aggregation::TPERLE> discs, int32_t radius,
                    QSize size, const QByteArray &format, const QString &run, qreal dpr,
                    const std::atomic<bool> *stop)
{
    const QByteArray kind =
        format.isEmpty() ? QFileInfo(path).suffix().toLower().toLatin1() : format.toLower();
    if (kind != "png" && kind != "svg")
        return writeFailure(path, QStringLiteral("a picture is .png or .svg"));
    QByteArray bytes;
    if (kind == "svg") {
        bytes = renderSvg(discs, radius, size, run);
    } else {
        const QImage image = renderImage(discs, radius, size, dpr);
        if (stop && stop->load())
            return writeFailure(path, QStringLiteral("stopped"));
        bytes = encodePng(image, run, stop);
    }
    if (stop && stop->load())
        return writeFailure(path, QStringLiteral("stopped")); // the earlier file stays
    if (bytes.isEmpty())
        return writeFailure(path, QStringLiteral("cannot encode a picture of %1×%2 pixels")
                                      .arg(size.width())
                                      .arg(size.height()));
    const std::string error = files::writeFileAtomically(
        QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()));
    return QString::fromLocal8Bit(error);
}

} // namespace picture
