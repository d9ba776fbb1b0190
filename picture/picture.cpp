// SPDX-License-Identifier: GPL-3.0-or-later
#include "picture/picture.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QSvgGenerator>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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

// `png` with `description` as its Description text, right after the header
// chunk and never compressed (tEXt, or iTXt beyond Latin-1), so that
// `strings` finds it in every picture: Qt compresses a long text.
QByteArray withDescription(const QByteArray &png, const QString &description)
{
    constexpr qsizetype kAfterHeader = 8 + 25; // the signature and IHDR
    const bool latin1 = std::all_of(description.begin(), description.end(),
                                    [](QChar c) { return c.unicode() < 256; });
    QByteArray typed = latin1 ? "tEXt" : "iTXt";
    typed += QByteArrayLiteral("Description");
    typed += '\0';
    if (latin1)
        typed += description.toLatin1();
    else // not compressed, no language, no translated keyword
        typed += QByteArray(4, '\0') + description.toUtf8();
    auto bigEndian = [](uint32_t value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        return QByteArray(bytes, 4);
    };
    const auto crc = static_cast<uint32_t>(crc32(
        0, reinterpret_cast<const Bytef *>(typed.constData()), static_cast<uInt>(typed.size())));
    QByteArray out = png;
    out.insert(kAfterHeader,
               bigEndian(static_cast<uint32_t>(typed.size() - 4)) + typed + bigEndian(crc));
    return out;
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

// "entry 0, seed 956: 1000 discs of radius 5", then ", scaled to 0.25 to fit"
// when the picture is not drawn at its own size.
QString description(const QString &run, size_t discs, int32_t radius, double scale)
{
    const QString note = scaleNote(scale);
    return (run.isEmpty() ? QString() : run + QStringLiteral(": ")) +
           QStringLiteral("%1 discs of radius %2").arg(discs).arg(radius) +
           (note.isEmpty() ? QString() : QStringLiteral(", ") + note);
}

// A disc's place as the run drew it: single-precision coordinates.
float single(float v)
{
    return v;
}
float single(double v)
{
    return static_cast<float>(v);
}

// The margin a scaled cluster keeps from the picture's edges, in pixels.
int fitMargin(QSize size)
{
    return std::max(3, static_cast<int>(0.02 * std::min(size.width(), size.height())));
}

template <class Disc> double fitScaleOf(std::span<const Disc> discs, int32_t radius, QSize size)
{
    size = size.expandedTo(QSize(1, 1));
    const int cx = size.width() / 2, cy = size.height() / 2;
    // Does every box, as Painting places it, lie inside the picture? The
    // seed's box is the smallest, about the centre.
    const float r = static_cast<float>(radius);
    bool fits = cx - radius >= 0 && cx + radius <= size.width() && cy - radius >= 0 &&
                cy + radius <= size.height();
    // The cluster's reach from the centre in each direction, seed included.
    double left = radius, right = radius, up = radius, down = radius;
    for (const Disc &disc : discs.subspan(discs.empty() ? 0 : 1)) {
        const float x = single(disc.X), y = single(disc.Y);
        fits = fits && cx + roundHalfEven(x - r) >= 0 &&
               cx + roundHalfEven(x + r) <= size.width() && cy + roundHalfEven(y - r) >= 0 &&
               cy + roundHalfEven(y + r) <= size.height();
        left = std::max(left, static_cast<double>(radius) - x);
        right = std::max(right, static_cast<double>(x) + radius);
        up = std::max(up, static_cast<double>(radius) - y);
        down = std::max(down, static_cast<double>(y) + radius);
    }
    if (fits)
        return 1.0;
    // Room on each side of the centre, less the margin and a pixel for
    // rounding a box to whole pixels.
    const int margin = fitMargin(size) + 1;
    const double scale = std::min({(cx - margin) / left, (size.width() - cx - margin) / right,
                                   (cy - margin) / up, (size.height() - cy - margin) / down});
    if (!(scale > 0))
        return 1e-9; // a picture too small for a margin: every disc at the centre
    // Rounded down to three significant digits, so the description gives it exactly.
    const double unit = std::pow(10.0, std::floor(std::log10(scale)) - 2);
    return std::min(std::floor(scale / unit) * unit, 0.999);
}

// The run's drawing operations again, at `scale`.
template <class Disc>
void replayAt(std::span<const Disc> discs, int32_t radius, double scale, Painting &painting)
{
    painting.clear();
    if (discs.empty())
        return;
    if (scale == 1.0) {
        painting.seedDisc(radius);
        for (const Disc &disc : discs.subspan(1))
            painting.particleDisc(single(disc.X), single(disc.Y), radius);
        return;
    }
    painting.scaledDisc(0, 0, radius * scale, true);
    for (const Disc &disc : discs.subspan(1))
        painting.scaledDisc(single(disc.X) * scale, single(disc.Y) * scale, radius * scale, false);
}

template <class Disc>
double scaleFor(std::span<const Disc> discs, int32_t radius, QSize size, Overflow overflow)
{
    return overflow == Overflow::Fit ? fitScaleOf(discs, radius, size) : 1.0;
}

template <class Disc>
QImage renderImageOf(std::span<const Disc> discs, int32_t radius, QSize size, qreal dpr,
                     Overflow overflow)
{
    size = size.expandedTo(QSize(1, 1));
    QImage image = blankImage(size, dpr);
    if (image.isNull())
        return image; // too large for memory
    image.fill(Qt::white);
    Painting painting(&image, size);
    replayAt(discs, radius, scaleFor(discs, radius, size, overflow), painting);
    painting.end();
    return image;
}

template <class Disc>
QByteArray renderSvgOf(std::span<const Disc> discs, int32_t radius, QSize size, const QString &run,
                       Overflow overflow)
{
    size = size.expandedTo(QSize(1, 1));
    const double scale = scaleFor(discs, radius, size, overflow);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    // The view box alone gives the document its size, one unit a pixel; a
    // size would be written in millimetres, rounded.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(QStringLiteral("Haftperlen"));
    generator.setDescription(description(run, discs.size(), radius, scale));
    Painting painting(&generator, size);
    replayAt(discs, radius, scale, painting);
    painting.end(); // the generator writes the document's end here
    return buffer.data();
}

template <class Disc>
QString savePictureOf(const QString &path, std::span<const Disc> discs, int32_t radius, QSize size,
                      const QByteArray &format, const QString &run, qreal dpr,
                      const std::atomic<bool> *stop, Overflow overflow)
{
    const QByteArray kind =
        format.isEmpty() ? QFileInfo(path).suffix().toLower().toLatin1() : format.toLower();
    if (kind != "png" && kind != "svg")
        return writeFailure(path, QStringLiteral("a picture is .png or .svg"));
    QByteArray bytes;
    if (kind == "svg") {
        bytes = renderSvgOf(discs, radius, size, run, overflow);
    } else {
        const QImage image = renderImageOf(discs, radius, size, dpr, overflow);
        if (image.isNull()) {
            const QSize pixels = size.expandedTo(QSize(1, 1)) * dpr;
            return writeFailure(path, QStringLiteral("out of memory for a picture of %1×%2 pixels")
                                          .arg(pixels.width())
                                          .arg(pixels.height()));
        }
        if (stop && stop->load())
            return writeFailure(path, QStringLiteral("stopped"));
        const QString note = scaleNote(scaleFor(discs, radius, size, overflow));
        bytes = encodePng(image, note.isEmpty() || run.isEmpty() ? run + note : run + "; " + note,
                          stop);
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

double fitScale(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size)
{
    return fitScaleOf(discs, radius, size);
}

double fitScale(std::span<const aggregation::TPERLE64> discs, int32_t radius, QSize size)
{
    return fitScaleOf(discs, radius, size);
}

QString scaleNote(double scale)
{
    return scale < 1.0 ? QStringLiteral("scaled to %1 to fit").arg(scale, 0, 'g', 3) : QString();
}

QImage renderImage(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size,
                   qreal dpr, Overflow overflow)
{
    return renderImageOf(discs, radius, size, dpr, overflow);
}

QImage renderImage(std::span<const aggregation::TPERLE64> discs, int32_t radius, QSize size,
                   qreal dpr, Overflow overflow)
{
    return renderImageOf(discs, radius, size, dpr, overflow);
}

QByteArray renderSvg(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size,
                     const QString &run, Overflow overflow)
{
    return renderSvgOf(discs, radius, size, run, overflow);
}

QByteArray renderSvg(std::span<const aggregation::TPERLE64> discs, int32_t radius, QSize size,
                     const QString &run, Overflow overflow)
{
    return renderSvgOf(discs, radius, size, run, overflow);
}

QByteArray encodePng(const QImage &image, const QString &description, const std::atomic<bool> *stop)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    StoppableDevice device(&buffer, stop);
    QImageWriter writer(&device, "png");
    // Into memory, only a picture too large to hold, or a stop, can fail.
    if (!writer.write(image))
        return {};
    return description.isEmpty() ? buffer.data() : withDescription(buffer.data(), description);
}

QString savePicture(const QString &path, std::span<const aggregation::TPERLE> discs, int32_t radius,
                    QSize size, const QByteArray &format, const QString &run, qreal dpr,
                    const std::atomic<bool> *stop, Overflow overflow)
{
    return savePictureOf(path, discs, radius, size, format, run, dpr, stop, overflow);
}

QString savePicture(const QString &path, std::span<const aggregation::TPERLE64> discs,
                    int32_t radius, QSize size, const QByteArray &format, const QString &run,
                    qreal dpr, const std::atomic<bool> *stop, Overflow overflow)
{
    return savePictureOf(path, discs, radius, size, format, run, dpr, stop, overflow);
}

} // namespace picture
