// SPDX-License-Identifier: GPL-3.0-or-later
// The picture a run draws into, as a window shows it or a file receives it.
// Safe to draw into from the run's thread while another reads.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>

#include "aggregation/drawing.h"
#include "aggregation/store.h"
#include "picture/painting.h"

namespace picture {

class Picture final : public aggregation::Drawing {
public:
    // A drawing area of `size` logical pixels, held at `dpr` device pixels each.
    Picture(QSize size, QColor background, qreal dpr = 1.0);

    void clear() override;
    void seedDisc(int32_t radius) override;
    void particleDisc(float x, float y, int32_t radius) override;

    // The plain background at a new size, as a window shows after resizing.
    // Pen and brush keep their colours.
    void reset(QSize size, QColor background, qreal dpr = 1.0);

    // The drawing area in logical pixels.
    QSize size() const;
    // A copy of the picture as it stands.
    QImage image() const;
    // Copies the picture into `frame`, reusing its memory where the size
    // fits: the lock is held for the copy only, never while a window paints.
    void copyTo(QImage &frame) const;
    // Changes whenever the picture changes.
    uint64_t generation() const { return m_generation.load(std::memory_order_acquire); }

private:
    void changed() { m_generation.fetch_add(1, std::memory_order_release); }

    mutable std::mutex m_mutex;
    QImage m_image;
    QSize m_size;
    Painting m_painting;
    std::atomic<uint64_t> m_generation{0};
};

// What a picture does with a cluster that reaches beyond its edges: clip it
// there, as the window draws an entry's run, or scale the whole cluster to
// fit (fitScale()), as for clusters of other geometries, which can be far
// larger than any picture.
enum class Overflow { Clip, Fit };

// The factor the pictures below draw a finished run's discs (seed first) at
// in `size`: 1 when every disc's box lies inside the picture, which is then
// drawn exactly as the run drew it; otherwise the factor below 1, three
// significant digits rounded down, that brings the whole cluster inside with
// a small margin, about the centre and keeping the aspect. Double-precision
// discs are placed as their coordinates rounded to single.
double fitScale(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size);
double fitScale(std::span<const aggregation::TPERLE64> discs, int32_t radius, QSize size);
// What a file's description adds for a picture drawn at `scale`: "scaled to
// 0.25 to fit", or nothing at 1.
QString scaleNote(double scale);

// The picture of a finished run (discs = seed then placed discs) at `size`,
// as the run drew it, or with Overflow::Fit scaled as fitScale() says; a
// null image where memory cannot hold its pixels.
QImage renderImage(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size,
                   qreal dpr = 1.0, Overflow overflow = Overflow::Clip);
QImage renderImage(std::span<const aggregation::TPERLE64> discs, int32_t radius, QSize size,
                   qreal dpr = 1.0, Overflow overflow = Overflow::Clip);
// The same as SVG. `run` names the run in the document's description, as
// "entry 0, seed 956", before the count and radius of its discs and the
// scale when it is not 1.
QByteArray renderSvg(std::span<const aggregation::TPERLE> discs, int32_t radius, QSize size,
                     const QString &run = {}, Overflow overflow = Overflow::Clip);
QByteArray renderSvg(std::span<const aggregation::TPERLE64> discs, int32_t radius, QSize size,
                     const QString &run = {}, Overflow overflow = Overflow::Clip);
// The PNG file of `image`, with `description` as its Description text chunk,
// never compressed, so that `strings` finds it; empty if it cannot be
// encoded or `stop` was set meanwhile.
QByteArray encodePng(const QImage &image, const QString &description = {},
                     const std::atomic<bool> *stop = nullptr);

// PNG or SVG by `format` ("png"/"svg") or, if empty, by the path's extension;
// a PNG at `dpr` device pixels per pixel of `size`, an SVG in pixels of
// `size`, with `run` in the SVG's description as above and as the PNG's
// Description (followed by the scale when it is not 1). Rendered in memory
// and written through the checked atomic write, so that a failed write keeps
// any earlier file. Returns an empty string on success, else one line naming
// the file and the reason. Once `stop` is set (a signal handler may set it),
// a picture under way ends within moments and is not written.
QString savePicture(const QString &path, std::span<const aggregation::TPERLE> discs, int32_t radius,
                    QSize size, const QByteArray &format = {}, const QString &run = {},
                    qreal dpr = 1.0, const std::atomic<bool> *stop = nullptr,
                    Overflow overflow = Overflow::Clip);
QString savePicture(const QString &path, std::span<const aggregation::TPERLE64> discs,
                    int32_t radius, QSize size, const QByteArray &format = {},
                    const QString &run = {}, qreal dpr = 1.0,
                    const std::atomic<bool> *stop = nullptr, Overflow overflow = Overflow::Clip);

} // namespace picture
