// SPDX-License-Identifier: GPL-3.0-or-later
// The window with the fast engine, headless: time from the click to the
// frame that shows the last disc, and the longest gap between two frames
// shown during the run. Medians over several runs of the largest entry.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/bench_support.h"
#include "unit1/unit1.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const int entry = argc > 1 ? std::atoi(argv[1]) : 3;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 7;

    std::vector<double> toLastFrame, longestGap, frames;
    for (int r = 0; r < repetitions; ++r) {
        aggregation::RandomSource random(1000u + r);
        TForm1 form(random);
        form.show();
        if (!QTest::qWaitForWindowExposed(&form))
            return 1;
        form.AnzahlRadioGroup->setItemIndex(entry);

        QElapsedTimer clock;
        bool finished = false;
        qint64 lastFrame = 0, gap = 0;
        int frameCount = 0;
        quint64 shown = 0;
        QObject::connect(&form, &TForm1::runFinished, [&] { finished = true; });
        QObject::connect(&form, &TForm1::frameShown, [&](quint64 generation) {
            shown = generation;
            const qint64 now = clock.nsecsElapsed();
            gap = std::max(gap, now - lastFrame);
            lastFrame = now;
            ++frameCount;
        });
        clock.start();
        QTest::mouseClick(&form, Qt::LeftButton, {}, QPoint(700, 700));
        // Until the frame after the run's end, which shows the last disc.
        while (!finished)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        const uint64_t last = form.picture().generation();
        while (shown < last)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        toLastFrame.push_back(lastFrame / 1e6);
        longestGap.push_back(gap / 1e6);
        frames.push_back(frameCount);
    }
    std::printf("entry %d, %d runs: click to last disc shown %.1f ms (median), "
                "longest gap between frames %.1f ms (median), worst %.1f ms, %.0f frames\n",
                entry, repetitions, bench::median(toLastFrame), bench::median(longestGap),
                *std::max_element(longestGap.begin(), longestGap.end()), bench::median(frames));
    return 0;
}
