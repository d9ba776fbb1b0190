// SPDX-License-Identifier: GPL-3.0-or-later
// The tool's SVG as an independent renderer draws it, against the tool's PNG
// of the same run.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

#include "aggregation/store.h"
#include "picture/picture.h"

namespace {

// Runs `program` and returns its exit status; -1 if it did not run to an end.
int execute(const QString &program, const QStringList &arguments, QString *errors = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return -1;
    if (errors)
        *errors = QString::fromLocal8Bit(process.readAllStandardError());
    return process.exitCode();
}

QByteArray slurp(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The discs of the tool's CSV, seed first: the shortest decimals read back exactly.
std::vector<aggregation::TPERLE> readCsv(const QByteArray &csv)
{
    std::vector<aggregation::TPERLE> discs;
    const QList<QByteArray> lines = csv.trimmed().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].split(',');
        discs.push_back({std::strtof(fields[1].constData(), nullptr),
                         std::strtof(fields[2].constData(), nullptr), false, 0.0f});
    }
    return discs;
}

enum class Colour { Black, Red, White };

// The nearest of the picture's three colours: the renderer blends at edges.
Colour nearest(QRgb c)
{
    auto distance = [c](int r, int g, int b) {
        return std::hypot(qRed(c) - r, qGreen(c) - g, qBlue(c) - b);
    };
    const double black = distance(0, 0, 0), red = distance(255, 0, 0),
                 white = distance(255, 255, 255);
    if (black <= red && black <= white)
        return Colour::Black;
    return red <= white ? Colour::Red : Colour::White;
}

// The disc's box in the picture, as the drawing operations give it.
QRect box(const aggregation::TPERLE &disc, int32_t radius, QSize size)
{
    const float r = static_cast<float>(radius);
    const QPoint centre(size.width() / 2, size.height() / 2);
    return QRect(QPoint(picture::roundHalfEven(disc.X - r), picture::roundHalfEven(disc.Y - r)),
                 QPoint(picture::roundHalfEven(disc.X + r) - 1,
                        picture::roundHalfEven(disc.Y + r) - 1))
        .translated(centre);
}

const char *name(Colour c)
{
    return c == Colour::Black ? "black" : c == Colour::Red ? "red" : "white";
}

} // namespace

class SvgTest : public ::testing::Test {
protected:
    // The tool's CSV, PNG and SVG of one run, and the SVG as rsvg-convert draws it.
    void grow(int entry, int limit, QSize size)
    {
        QStringList arguments = {"--entry", QString::number(entry)};
        if (limit > 0)
            arguments << "--limit" << QString::number(limit);
        grow(arguments, size);
    }

    // The same for the run `geometry` names, with the tool's options.
    void grow(QStringList arguments, QSize size)
    {
        ASSERT_TRUE(dir.isValid());
        arguments << "--seed"
                  << "20261216"
                  << "--csv" << dir.filePath("run.csv") << "--png" << dir.filePath("run.png")
                  << "--svg" << dir.filePath("run.svg") << "--width"
                  << QString::number(size.width()) << "--height" << QString::number(size.height());
        QString errors;
        ASSERT_EQ(execute(HAFTPERLEN_CLI, arguments, &errors), 0) << errors.toStdString();
        ASSERT_EQ(execute(RSVG_CONVERT, {dir.filePath("run.svg"), "-o", dir.filePath("rsvg.png")},
                          &errors),
                  0)
            << errors.toStdString();
        discs = readCsv(slurp(dir.filePath("run.csv")));
        svg = slurp(dir.filePath("run.svg"));
        png = QImage(dir.filePath("run.png")).convertToFormat(QImage::Format_RGB32);
        drawn = QImage(dir.filePath("rsvg.png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(png.size(), size);
        ASSERT_EQ(drawn.size(), size);
    }

    QTemporaryDir dir;
    std::vector<aggregation::TPERLE> discs;
    QByteArray svg;
    QImage png, drawn;
};

TEST_F(SvgTest, EveryDiscShowsThePngsColourAtItsCentre)
{
    struct Case {
        int entry;
        int limit;
        QSize size;
    };
    const Case cases[] = {
        {0, 0, QSize(1055, 1002)},
        {1, 2000, QSize(700, 651)},
        {2, 3000, QSize(500, 480)},
        {3, 8000, QSize(400, 301)}, // boxes of 2 x 2 pixels
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry));
        grow(c.entry, c.limit, c.size);
        if (HasFatalFailure())
            return;
        const int32_t radius = aggregation::settingsForEntry(c.entry)->RADIUS;
        std::vector<QRect> boxes;
        for (const aggregation::TPERLE &disc : discs)
            boxes.push_back(box(disc, radius, c.size));
        int compared = 0;
        for (size_t i = 0; i < discs.size(); ++i) {
            const QPoint centre = boxes[i].center();
            // Discs may overlap: skip a centre that a later disc's outline may reach.
            if (std::any_of(boxes.begin() + i + 1, boxes.end(), [&](const QRect &later) {
                    return later.adjusted(-1, -1, 1, 1).contains(centre);
                }))
                continue;
            const QRgb own = png.pixel(centre);
            if (own != qRgb(255, 0, 0) && own != qRgb(0, 0, 0))
                continue;
            ++compared;
            EXPECT_EQ(name(nearest(drawn.pixel(centre))), name(nearest(own)))
                << "disc " << i << " at (" << centre.x() << ", " << centre.y() << ")";
        }
        EXPECT_GT(compared, static_cast<int>(discs.size()) / 4);
    }
}

TEST_F(SvgTest, FrameWhiteAreaAndOneElementPerDisc)
{
    const QSize size(400, 300);
    grow(1, 300, size);
    ASSERT_FALSE(HasFatalFailure());
    const int32_t radius = aggregation::settingsForEntry(1)->RADIUS;
    for (const aggregation::TPERLE &disc : discs) // nothing is drawn over the frame
        ASSERT_TRUE(
            QRect(20, 20, size.width() - 40, size.height() - 40).contains(box(disc, radius, size)));

    // The one-pixel frame is solid black, and the corners inside it white.
    for (int x = 0; x < size.width(); ++x) {
        for (int y = 0; y < size.height(); ++y) {
            const bool edge = x == 0 || y == 0 || x == size.width() - 1 || y == size.height() - 1;
            const bool corner =
                std::min(x, size.width() - 1 - x) < 20 && std::min(y, size.height() - 1 - y) < 20;
            if (edge || corner) {
                ASSERT_EQ(drawn.pixel(x, y), edge ? qRgb(0, 0, 0) : qRgb(255, 255, 255))
                    << x << "," << y;
            }
        }
    }

    // An editor gets one plain shape per disc, and no embedded raster.
    EXPECT_EQ(svg.count("<circle") + svg.count("<ellipse"), qsizetype(discs.size()));
    EXPECT_EQ(svg.count("<rect"), 1);
    for (const char *absent : {"<image", "<path", "<clipPath", "<use", "<polygon"})
        EXPECT_EQ(svg.count(absent), 0) << absent;

    // The tool's file is what the picture code makes of the same discs in a
    // program with a GUI, as the window's save does; it names the run.
    EXPECT_EQ(svg, picture::renderSvg(discs, radius, size, "entry 1, seed 20261216"));
    EXPECT_TRUE(svg.contains("<desc>entry 1, seed 20261216: 301 discs of radius 3</desc>"))
        << svg.left(600).toStdString();
}

// A cluster scaled until its discs are under a pixel: each disc is still one
// element, a box without a pen, and the boxes of one colour in a row share a
// group, so that a large cluster's file is not a group per disc. Drawn, it is
// the PNG, pixel for pixel.
TEST_F(SvgTest, DiscsScaledUnderAPixelAreBoxesInFewGroups)
{
    const QSize size(160, 120);
    grow({"--count", "20000", "--radius", "1"}, size);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(discs.size(), 20001u);
    ASSERT_TRUE(svg.contains("scaled to 0.")) << svg.left(600).toStdString();
    EXPECT_EQ(svg.count("<rect"), qsizetype(discs.size()) + 1); // and the frame
    EXPECT_LE(svg.count("<g"), 6);
    for (const char *absent : {"<image", "<path", "<circle", "<ellipse"})
        EXPECT_EQ(svg.count(absent), 0) << absent;
    int differ = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            differ += drawn.pixel(x, y) != png.pixel(x, y);
    EXPECT_EQ(differ, 0);
}
