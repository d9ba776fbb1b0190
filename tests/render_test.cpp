// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of a finished run: the image and the SVG drawn from its discs, and
// saving them.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cmath>
#include <span>
#include <vector>

#include "aggregation/run.h"
#include "aggregation/store.h"
#include "aggregation/workspace.h"
#include "picture/picture.h"

using picture::Picture;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);

// One run drawn live into `live`; returns its discs, seed first.
std::vector<aggregation::TPERLE> grow(int entry, uint32_t seed, int32_t limit,
                                      aggregation::Drawing &live)
{
    aggregation::RandomSource random(seed);
    aggregation::RunOptions options;
    options.entry = entry;
    options.limit = limit;
    std::vector<aggregation::TPERLE> store = aggregation::newStore();
    aggregation::Workspace workspace;
    const aggregation::RunStats stats = aggregation::run(options, store, workspace, random, live);
    store.resize(static_cast<size_t>(stats.count) + 1);
    return store;
}

// A disc of the SVG: its box as drawn (outline included) and its fill.
struct SvgDisc {
    QRectF box;
    QString fill;
};

struct SvgContents {
    QRectF frame;
    std::vector<SvgDisc> discs;
    QStringList otherElements;
};

// Reads the rectangle and the discs in document order, with the fill of the
// group around each; a one-pixel outline reaches half a pixel beyond the path.
SvgContents readSvg(const QByteArray &svg)
{
    SvgContents out;
    QXmlStreamReader xml(svg);
    QStringList fills;
    auto number = [&](const char *name) {
        return xml.attributes().value(QLatin1String(name)).toDouble();
    };
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("g"))
            fills.removeLast();
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = xml.name().toString();
        if (name == "g") {
            const QString fill = xml.attributes().value("fill").toString();
            fills.append(fill.isEmpty() && !fills.isEmpty() ? fills.last() : fill);
        } else if (name == "rect") {
            out.frame = QRectF(number("x"), number("y"), number("width"), number("height"))
                            .adjusted(-0.5, -0.5, 0.5, 0.5);
        } else if (name == "circle" || name == "ellipse") {
            const double rx = name == "circle" ? number("r") : number("rx");
            const double ry = name == "circle" ? number("r") : number("ry");
            const QRectF path(number("cx") - rx, number("cy") - ry, 2 * rx, 2 * ry);
            out.discs.push_back(
                {path.adjusted(-0.5, -0.5, 0.5, 0.5), fills.value(fills.size() - 1)});
        } else if (name != "svg" && name != "title" && name != "desc" && name != "defs") {
            out.otherElements.append(name);
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return out;
}

// The smallest rectangle holding every pixel that is not white, inside the frame.
QRect drawnInside(const QImage &image)
{
    QRect r;
    for (int y = 1; y < image.height() - 1; ++y)
        for (int x = 1; x < image.width() - 1; ++x)
            if ((image.pixel(x, y) | 0xFF000000) != kWhite)
                r |= QRect(x, y, 1, 1);
    return r;
}

// The SVG holds the frame, then one element per disc in the order of
// placement, each in the box and colour the image gives that disc.
void expectSameOperations(const QByteArray &svg, std::span<const aggregation::TPERLE> discs,
                          int32_t radius, QSize size)
{
    const SvgContents contents = readSvg(svg);
    EXPECT_TRUE(contents.otherElements.isEmpty()) << contents.otherElements.join(' ').toStdString();
    EXPECT_EQ(contents.frame, QRectF(0, 0, size.width(), size.height()));
    ASSERT_EQ(contents.discs.size(), discs.size());

    // Each disc alone on a cleared image shows the box the picture gives it.
    for (size_t i = 0; i < discs.size(); ++i) {
        Picture alone(size, Qt::gray);
        alone.clear();
        if (i == 0)
            alone.seedDisc(radius);
        else
            alone.particleDisc(discs[i].X, discs[i].Y, radius);
        EXPECT_EQ(contents.discs[i].box, QRectF(drawnInside(alone.image()))) << "disc " << i;
        EXPECT_EQ(contents.discs[i].fill, i == 0 ? "#000000" : "#ff0000") << "disc " << i;
    }
}

} // namespace

TEST(RenderImage, EqualsThePictureTheRunDrewLive)
{
    struct Case {
        int entry;
        int32_t limit;
        QSize size;
        qreal dpr;
    };
    const Case cases[] = {
        {0, 300, QSize(1055, 1002), 1.0},
        {1, 400, QSize(301, 199), 1.0}, // odd sizes put the centre half a pixel off
        {2, 300, QSize(300, 200), 2.0},
        {3, 200, QSize(120, 90), 1.5},
    };
    for (const Case &c : cases) {
        Picture live(c.size, Qt::gray, c.dpr);
        const auto discs = grow(c.entry, 7, c.limit, live);
        const QImage rendered = picture::renderImage(
            discs, aggregation::settingsForEntry(c.entry)->RADIUS, c.size, c.dpr);
        EXPECT_EQ(rendered.devicePixelRatio(), c.dpr);
        EXPECT_TRUE(rendered == live.image()) << "entry " << c.entry << " dpr " << c.dpr;
    }
}

TEST(RenderSvg, OneElementPerDiscInThePictureBoxesAndColours)
{
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        const QSize size(241, 180);
        aggregation::NullDrawing none;
        const auto discs = grow(entry, 11, 60, none);
        const int32_t radius = aggregation::settingsForEntry(entry)->RADIUS;
        expectSameOperations(picture::renderSvg(discs, radius, size), discs, radius, size);
    }
}

TEST(SavePicture, ChoosesTheFormatAndFailsWithoutLeavingAFile)
{
    aggregation::NullDrawing none;
    const auto discs = grow(0, 3, 40, none);
    const int32_t radius = aggregation::settingsForEntry(0)->RADIUS;
    const QSize size(160, 120);
    const QByteArray svg = picture::renderSvg(discs, radius, size);
    const QImage image = picture::renderImage(discs, radius, size);

    struct Case {
        const char *name;
        QByteArray format;
        const char *written; // "png", "svg", or nullptr for an error
    };
    const Case cases[] = {
        {"run.png", {}, "png"},    {"run.SVG", {}, "svg"}, {"run.pic", "svg", "svg"},
        {"run.svg", "PNG", "png"}, // the format wins over the extension
        {"run.bmp", {}, nullptr},  {"run", {}, nullptr},   {"missing/run.png", {}, nullptr},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath(c.name);
        const QString error = picture::savePicture(path, discs, radius, size, c.format);
        if (!c.written) {
            EXPECT_TRUE(error.contains(path)) << c.name << ": " << error.toStdString();
            EXPECT_FALSE(error.contains('\n')) << c.name;
            EXPECT_TRUE(QDir(dir.path()).isEmpty()) << c.name;
            continue;
        }
        ASSERT_TRUE(error.isEmpty()) << c.name << ": " << error.toStdString();
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList(c.name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (QByteArray(c.written) == "svg")
            EXPECT_EQ(bytes, svg) << c.name;
        else
            EXPECT_TRUE(QImage::fromData(bytes, "png") == image) << c.name;
    }
}

namespace {

// A cluster spread far beyond a small picture: the seed, a ring of discs and
// one far out at each side, the farthest to the right.
template <class Disc> std::vector<Disc> spreadOut()
{
    using Coordinate = decltype(Disc::X);
    std::vector<Disc> discs{{0, 0, false, 0}};
    const auto add = [&](double x, double y) {
        discs.push_back({static_cast<Coordinate>(x), static_cast<Coordinate>(y), false, 0});
    };
    for (int k = 0; k < 24; ++k)
        add(120 * std::cos(k * 0.2618), 120 * std::sin(k * 0.2618));
    for (const auto &[x, y] :
         {std::pair{-300.0, 10.0}, {0.0, -260.0}, {10.0, 240.0}, {610.0, 20.0}})
        add(x, y);
    return discs;
}

// The file's own words about itself: a PNG's Description, an SVG's <desc>.
QString describedAs(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG"))
        return QImage::fromData(bytes, "png").text("Description");
    QXmlStreamReader xml(bytes);
    while (xml.readNextStartElement() || !xml.atEnd())
        if (xml.isStartElement() && xml.name() == QLatin1String("desc"))
            return xml.readElementText();
    return {};
}

template <class Disc> void expectScaledInside(int32_t radius)
{
    const auto discs = spreadOut<Disc>();
    const std::span<const Disc> span(discs);
    const QSize size(200, 150);
    const double scale = picture::fitScale(span, radius, size);
    // Width 200 and a margin of 3 px leave under 97 px right of the centre
    // for the cluster's 610 + radius.
    EXPECT_GT(scale, 0.9 * 97 / (610 + radius));
    EXPECT_LT(scale, 97.0 / (610 + radius));
    const auto fit = picture::Overflow::Fit;
    const QImage image = picture::renderImage(span, radius, size, 1.0, fit);
    // Inside the frame, a margin of white all round, and the far disc drawn
    // at its scaled place, near the right-hand margin.
    const QRect drawn = drawnInside(image);
    EXPECT_GE(drawn.left(), 3);
    EXPECT_GE(drawn.top(), 3);
    EXPECT_LE(drawn.right(), size.width() - 4);
    EXPECT_LE(drawn.bottom(), size.height() - 4);
    EXPECT_GE(drawn.right(), size.width() - 8);
    const QPoint far(100 + qRound(610 * scale), 75 + qRound(20 * scale));
    EXPECT_EQ(image.pixel(far) | 0xFF000000, qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(100, 75) | 0xFF000000, qRgb(0, 0, 0)) << "the seed";
    EXPECT_EQ(image.pixel(100 + qRound(120 * scale), 75) | 0xFF000000, qRgb(255, 0, 0))
        << "the ring";

    const QString note = QString("scaled to %1 to fit").arg(scale);
    EXPECT_EQ(picture::scaleNote(scale), note);
    QTemporaryDir dir;
    for (const char *name : {"run.png", "run.svg"}) {
        const QString path = dir.filePath(name);
        ASSERT_EQ(picture::savePicture(path, span, radius, size, {}, "entry 9, seed 1", 1.0,
                                       nullptr, fit),
                  "");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = describedAs(file.readAll());
        EXPECT_TRUE(text.startsWith("entry 9, seed 1") && text.endsWith(note))
            << name << ": " << text.toStdString();
    }
    // Discs of a few pixels or more stay discs.
    const SvgContents svg = readSvg(picture::renderSvg(span, radius, size, {}, fit));
    if (radius * scale >= 2) {
        EXPECT_EQ(svg.discs.size(), discs.size());
    }
    for (const SvgDisc &disc : svg.discs)
        EXPECT_TRUE(QRectF(3, 3, size.width() - 6, size.height() - 6).contains(disc.box))
            << disc.box.x() << "," << disc.box.y();

    // Clipped, as an entry's picture is: every disc where the run drew it.
    Picture live(size, Qt::gray);
    live.clear();
    live.seedDisc(radius);
    for (const Disc &disc : span.subspan(1))
        live.particleDisc(static_cast<float>(disc.X), static_cast<float>(disc.Y), radius);
    const QImage clipped = picture::renderImage(span, radius, size);
    EXPECT_TRUE(clipped == live.image());
    EXPECT_FALSE(clipped == image);
    EXPECT_TRUE(picture::renderSvg(span, radius, size).contains("29 discs of radius"));
    EXPECT_FALSE(picture::renderSvg(span, radius, size).contains("scaled"));
}

} // namespace

TEST(RenderImage, AClusterLargerThanThePictureIsScaledToFitInside)
{
    // Discs of 3 px and of under a pixel once scaled, in both precisions.
    for (const int32_t radius : {20, 1}) {
        SCOPED_TRACE("radius " + std::to_string(radius));
        {
            SCOPED_TRACE("single");
            expectScaledInside<aggregation::TPERLE>(radius);
        }
        {
            SCOPED_TRACE("double");
            expectScaledInside<aggregation::TPERLE64>(radius);
        }
    }
}

// A cluster inside the picture is drawn as the run drew it, whatever the
// precision of its discs, and its files say nothing of a scale.
TEST(RenderImage, AClusterThatFitsIsDrawnAtItsOwnSize)
{
    aggregation::NullDrawing none;
    const auto discs = grow(1, 5, 120, none);
    const int32_t radius = aggregation::settingsForEntry(1)->RADIUS;
    const QSize size(301, 199);
    ASSERT_EQ(picture::fitScale(discs, radius, size), 1.0);
    std::vector<aggregation::TPERLE64> wide;
    for (const aggregation::TPERLE &d : discs)
        wide.push_back({d.X, d.Y, d.INBAHN, d.ENTFERNUNG});
    EXPECT_EQ(picture::fitScale(wide, radius, size), 1.0);
    const auto fit = picture::Overflow::Fit;
    const QImage image = picture::renderImage(discs, radius, size);
    EXPECT_TRUE(picture::renderImage(discs, radius, size, 1.0, fit) == image);
    EXPECT_TRUE(picture::renderImage(wide, radius, size, 1.0, fit) == image);
    const QByteArray svg = picture::renderSvg(discs, radius, size);
    EXPECT_EQ(picture::renderSvg(discs, radius, size, {}, fit), svg);
    EXPECT_EQ(picture::renderSvg(wide, radius, size, {}, fit), svg);
    EXPECT_EQ(picture::scaleNote(1.0), "");
    QTemporaryDir dir;
    const QString path = dir.filePath("run.png");
    ASSERT_EQ(
        picture::savePicture(path, discs, radius, size, {}, "entry 1, seed 5", 1.0, nullptr, fit),
        "");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(describedAs(file.readAll()), "entry 1, seed 5");
}
