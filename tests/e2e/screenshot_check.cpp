// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a screenshot of the whole screen taken after one click on the
// program's window: its place, the white area inside a black frame, red discs
// about the centre and the selector on top.
#include <QImage>

#include <cmath>
#include <cstdio>

namespace {

int failures = 0;

void check(bool ok, const char *what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    failures += !ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: screenshot_check SCREENSHOT.png\n");
        return 2;
    }
    const QImage shot = QImage(argv[1]).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    // Without a window manager the client area starts at the window's place.
    const int left = 677, top = 0, width = 1055, height = 1002;
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255), red = qRgb(255, 0, 0);
    auto px = [&](int x, int y) { return shot.pixel(x, y) | 0xFF000000; };

    bool frame = true;
    for (int x = left; x < left + width; ++x)
        frame &= px(x, top) == black && px(x, top + height - 1) == black;
    for (int y = top; y < top + height; ++y)
        frame &= px(left, y) == black && px(left + width - 1, y) == black;
    check(frame, "a black frame along the client area's edges at (677, 0), 1055 x 1002");

    check(px(left + 1, top + 500) == white && px(left + width - 2, top + height - 2) == white &&
              px(left + 1000, top + 100) == white,
          "white inside the frame");

    const int cx = left + width / 2, cy = top + height / 2;
    int near = 0, far = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x)
            if (px(x, y) == red)
                (std::hypot(x - cx, y - cy) < 400 ? near : far)++;
    check(near > 20000 && far == 0, "red discs around the centre, none far out");
    bool outlined = false;
    for (int x = cx + 400; x > cx && !outlined; --x)
        outlined = px(x, cy) == red || px(x, cy) == black;
    check(outlined, "discs reach out from the centre along its row");

    int grey = 0, dark = 0;
    for (int y = top + 18; y < top + 18 + 94; ++y)
        for (int x = left + 15; x < left + 15 + 97; ++x) {
            const QRgb c = px(x, y);
            grey += c != white && c != red && qGray(c) > 150;
            dark += qGray(c) < 100;
        }
    check(grey > 4000 && dark > 100, "the selector on top, with its texts");
    return failures ? 1 : 0;
}
