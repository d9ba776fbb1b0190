// SPDX-License-Identifier: GPL-3.0-or-later
// The drawing operations on an image: boxes, colours, and what carries over.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>

#include "picture/picture.h"

using picture::Picture;

namespace {

// Draws on a Picture, reads its image back and compares pixels with boxes worked out by hand. Disc
// coordinates are relative to the centre pixel, half the size rounded down, and each box edge is
// rounded on its own, ties to even. The pen and brush stay in the Picture between calls, so the
// order of clear, seedDisc and particleDisc decides the colours, and most tests clear first. Later
// tests repeat the checks at several device pixels per logical pixel and read an encoded PNG back.
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);
const QColor kBackground(212, 208, 200);

QRgb at(const QImage &image, int x, int y)
{
    // Forces the alpha byte to 255, as qRgb and QColor::rgb have it, so that comparisons depend on
    // the colour alone.
    return image.pixel(x, y) | 0xFF000000;
}

// The smallest rectangle holding every pixel that is not `except`.
QRect extentOf(const QImage &image, QRgb except)
{
    // Starts as a null rectangle, which |= replaces with the first pixel found. If no pixel
    // differs it stays null and equals QRect(), which callers use to test for a plain image.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (at(image, x, y) != except)
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour)
{
    // Rounding ties away from zero would give 3 for 2.5 and -3 for -2.5; here both go to the even
    // 2 and -2. 2.4999 is no tie and simply goes to the nearest.
    const std::pair<float, int> cases[] = {{2.5f, 2}, {3.5f, 4},  {-2.5f, -2},  {-0.5f, 0},
                                           {0.5f, 0}, {1.5f, 2},  {2.4999f, 2}, {-3.5f, -4},
                                           {7.0f, 7}, {-1.2f, -1}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(picture::roundHalfEven(value), expected) << value;
}

TEST(Picture, StartsAsPlainBackground)
{
    const Picture p(QSize(40, 30), kBackground);
    EXPECT_EQ(extentOf(p.image(), kBackground.rgb()), QRect());
}

TEST(Picture, ClearingLeavesWhiteInsideABlackFrame)
{
    Picture p(QSize(9, 6), kBackground);
    p.clear();
    const QImage image = p.image();
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 9; ++x) {
            const bool edge = x == 0 || y == 0 || x == 8 || y == 5;
            ASSERT_EQ(at(image, x, y), edge ? kBlack : kWhite) << x << "," << y;
        }
    }
}

TEST(Picture, DiscsStayInsideTheirBoxes)
{
    struct Case {
        float x, y;
        int radius;
        QRect box; // expected box in image coordinates, centre at (20, 15)
    };
    // The fourth case traced: x edges -3.2 - 2 = -5.2 and -3.2 + 2 = -1.2 round to -5 and -1, so
    // the box starts at 20 - 5 = 15 and is 4 wide. In y, 2.7 and 6.7 round to 3 and 7, giving 18
    // and a height of 4.
    const Case cases[] = {
        {0.0f, 0.0f, 5, QRect(15, 10, 10, 10)},
        {0.5f, 0.0f, 1, QRect(20, 14, 2, 2)}, // -0.5 -> 0 and 1.5 -> 2: ties to even
        {1.5f, 2.5f, 1, QRect(20, 17, 2, 2)}, // 0.5 -> 0, 2.5 -> 2; 1.5 -> 2, 3.5 -> 4
        {-3.2f, 4.7f, 2, QRect(15, 18, 4, 4)},
        {2.0f, -6.0f, 3, QRect(19, 6, 6, 6)},
    };
    for (const Case &c : cases) {
        Picture p(QSize(41, 30), kBackground);
        p.clear();
        p.particleDisc(c.x, c.y, c.radius);
        const QImage image = p.image();
        QRect drawn;
        // The scan leaves out the outermost pixels, because the black frame from clear() would
        // otherwise count as part of the disc.
        for (int y = 1; y < 29; ++y)
            for (int x = 1; x < 40; ++x)
                if (at(image, x, y) != kWhite)
                    drawn |= QRect(x, y, 1, 1);
        // Also fails when nothing was drawn, since contains() is false for a null rectangle.
        EXPECT_TRUE(c.box.contains(drawn)) << c.x << "," << c.y << " r" << c.radius;
        // Sets a lower bound on the width, so a disc drawn too small fails too; one pixel less
        // than the box is allowed.
        EXPECT_GE(drawn.width(), c.box.width() - 1) << c.x << "," << c.y;
        const QPoint middle = c.box.center();
        // With radius 1 the box is 2 by 2 and each of its pixels lies on the edge, leaving no
        // inside to be red.
        if (c.radius >= 2) {
            EXPECT_EQ(at(image, middle.x(), middle.y()), kRed) << c.x << "," << c.y;
        }
        // The outline is the pen's black.
        EXPECT_EQ(at(image, c.box.left(), c.box.top() + c.box.height() / 2), kBlack)
            << c.x << "," << c.y;
    }
}

TEST(Picture, BrushCarriesOverUntilTheNextClearing)
{
    Picture p(QSize(41, 31), kBackground);
    p.clear();
    p.seedDisc(5);
    EXPECT_EQ(at(p.image(), 20, 15), kBlack);
    // Its box spans x from 27 to 36 and the seed's from 15 to 24, so the colour at (20, 15) can
    // change only through the second seed disc.
    p.particleDisc(12.0f, 0.0f, 5);
    // A seed disc now would take the red brush the particle left.
    p.seedDisc(5);
    EXPECT_EQ(at(p.image(), 20, 15), kRed);
    p.clear();
    p.seedDisc(5);
    EXPECT_EQ(at(p.image(), 20, 15), kBlack);
    // The centre of the earlier particle: clearing must erase the discs as well as restore the
    // brush.
    EXPECT_EQ(at(p.image(), 32, 15), kWhite);
}

TEST(Picture, LaterDiscsCoverEarlierOnesAndEdgesClip)
{
    Picture p(QSize(41, 31), kBackground);
    p.clear();
    p.seedDisc(5);
    p.particleDisc(0.0f, 0.0f, 5); // right over the seed
    EXPECT_EQ(at(p.image(), 20, 15), kRed);
    // The x edges are -25 and -15, so the box covers image columns -5 to 4 and only 0 to 4 are
    // visible. Column 2 must still be filled, not skipped with the part outside.
    p.particleDisc(-20.0f, 0.0f, 5); // half outside the left edge
    EXPECT_EQ(at(p.image(), 2, 15), kRed);
}

TEST(Picture, ResetGivesThePlainBackgroundAtTheNewSizeAndANewCentre)
{
    Picture p(QSize(41, 31), kBackground);
    p.clear();
    const uint64_t before = p.generation();
    p.reset(QSize(21, 11), kBackground);
    EXPECT_GT(p.generation(), before);
    EXPECT_EQ(p.size(), QSize(21, 11));
    // Unlike clear(), a reset leaves no white area and no frame.
    EXPECT_EQ(extentOf(p.image(), kBackground.rgb()), QRect());
    p.seedDisc(2); // the pen and brush were kept: black
    // The new centre is (10, 5), so radius 2 gives a box from (8, 3), 4 by 4. With the old centre
    // the disc would lie outside the new image.
    EXPECT_EQ(extentOf(p.image(), kBackground.rgb()), QRect(8, 3, 4, 4));
}

TEST(Picture, AtSeveralDevicePixelsPerPixelEveryBoxIsScaledUp)
{
    const QSize size(41, 30); // centre (20, 15)
    for (const int dpr : {2, 3}) {
        SCOPED_TRACE("dpr " + std::to_string(dpr));
        Picture p(size, kBackground, dpr);
        // size() stays in logical pixels, while the image below has dpr times as many in each
        // direction.
        EXPECT_EQ(p.size(), size);
        p.clear();
        QImage image = p.image();
        ASSERT_EQ(image.size(), size * dpr);
        EXPECT_EQ(image.devicePixelRatio(), dpr);
        // The frame is one logical pixel wide, and everything inside is white.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool edge =
                    x < dpr || y < dpr || x >= image.width() - dpr || y >= image.height() - dpr;
                ASSERT_EQ(at(image, x, y), edge ? kBlack : kWhite) << x << "," << y;
            }
        }

        struct Case {
            float x, y;
            int radius; // 0 for the seed of radius 3
            QRect box;  // in logical pixels
        };
        const Case cases[] = {
            {0.0f, 0.0f, 0, QRect(17, 12, 6, 6)},
            {-6.4f, 0.3f, 2, QRect(12, 13, 4, 4)},
            {2.5f, 3.5f, 5, QRect(18, 13, 10, 10)}, // ties: -2.5, 7.5, -1.5, 8.5 -> -2, 8, -2, 8
        };
        for (const Case &c : cases) {
            // Removes the previous case's disc and gives the seed its black brush again.
            p.clear();
            if (c.radius == 0)
                p.seedDisc(3);
            else
                p.particleDisc(c.x, c.y, c.radius);
            image = p.image();
            const QRect inside(dpr, dpr, image.width() - 2 * dpr, image.height() - 2 * dpr);
            // copy() starts its coordinates at (0, 0), so the extent is moved back by the frame's
            // width. The seed's box (17, 12, 6, 6) must become exactly (34, 24, 12, 12) at dpr 2;
            // no missing pixel is allowed here.
            EXPECT_EQ(extentOf(image.copy(inside), kWhite).translated(inside.topLeft()),
                      QRect(c.box.topLeft() * dpr, c.box.size() * dpr))
                << c.x << "," << c.y;
            // Worked out in doubled coordinates, because QRect::center() would be half a pixel
            // short for an even width. For the seed: (34 + 6, 24 + 6) * 3 / 2 = (60, 45) at dpr 3.
            const QPoint middle =
                (c.box.topLeft() * 2 + QPoint(c.box.width(), c.box.height())) * dpr / 2;
            EXPECT_EQ(at(image, middle.x(), middle.y()), c.radius == 0 ? kBlack : kRed);
        }
    }
}

TEST(EncodePng, ItsDescriptionReadsBackInPlainTextOfAnyLength)
{
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Short, long (Qt would compress it), and beyond Latin-1 (UTF-8, uncompressed).
    for (const QString &description :
         {QStringLiteral("entry 1, seed 7"),
          QStringLiteral("count 20000, radius 1, launch radius 1500, deflection 22.5, single, "
                         "seed 7; scaled to 0.5 to fit"),
          QStringLiteral("count 20, radius 1, deflection 22.5°, seed 7 — Kreis")}) {
        const QByteArray png = picture::encodePng(image, description);
        ASSERT_FALSE(png.isEmpty());
        // Finding the text in the raw bytes shows that it was stored uncompressed. The dash in the
        // last description has no Latin-1 form, so only the UTF-8 bytes can match there.
        EXPECT_TRUE(png.contains(description.toUtf8()) || png.contains(description.toLatin1()))
            << description.toStdString();
        // QBuffer takes a non-const pointer, but the reader only reads from it.
        QBuffer buffer(const_cast<QByteArray *>(&png));
        QImageReader reader(&buffer, "png");
        EXPECT_EQ(reader.text("Description"), description);
        const QImage back = reader.read();
        // The reader chooses the image format itself, and images of different formats never
        // compare equal, hence the conversion.
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image)
            << reader.errorString().toStdString();
    }
}
