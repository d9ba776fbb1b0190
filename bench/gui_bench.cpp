// SPDX-License-Identifier: GPL-3.0-or-later
// The window with the fast engine, headless: time from the click to the
// frame that shows the last disc, and the longest gap between two frames
// shown during the run. Medians over several runs of the largest entry.
//   gui_bench [ENTRY [REPETITIONS]]
//   gui_bench --count N [REPETITIONS]   N discs of radius 1 as Grow Other
//                                       grows them, with the process's peak
//                                       resident memory
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <vector>

#include "aggregation/geometry.h"

#include "bench/bench_support.h"
#include "unit1/unit1.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const bool other = argc > 2 && std::strcmp(argv[1], "--count") == 0;
    const int count = other ? std::atoi(argv[2]) : 0;
    const int entry = other ? 0 : argc > 1 ? std::atoi(argv[1]) : 3;
    const int repetitionsAt = other ? 3 : 2;
    const int repetitions = argc > repetitionsAt ? std::atoi(argv[repetitionsAt]) : other ? 1 : 7;
    aggregation::Geometry geometry{count, 1, 0, 4500, aggregation::Precision::Single};
    if (other) {
        geometry.launchRadius = aggregation::defaultLaunchRadius(count, 1, 4500);
        if (!aggregation::geometryProblem(geometry).empty())
            geometry.precision = aggregation::Precision::Double;
        if (const std::string problem = aggregation::geometryProblem(geometry); !problem.empty()) {
            std::fprintf(stderr, "gui_bench: %s\n", problem.c_str());
            return 2;
        }
    }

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
        if (other)
            form.growGeometry(geometry);
        else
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
    const std::string what = other ? std::to_string(count) + " discs of radius 1, launch radius " +
                                         std::to_string(geometry.launchRadius) + ", " +
                                         std::string(aggregation::nameOf(geometry.precision))
                                   : "entry " + std::to_string(entry);
    std::printf("%s, %d runs: start to last disc shown %.1f ms (median), "
                "longest gap between frames %.1f ms (median), worst %.1f ms, %.0f frames\n",
                what.c_str(), repetitions, bench::median(toLastFrame), bench::median(longestGap),
                *std::max_element(longestGap.begin(), longestGap.end()), bench::median(frames));
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
