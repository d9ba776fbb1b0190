// SPDX-License-Identifier: GPL-3.0-or-later
// The plotting module's entry point. The tool loads this library only when a
// plot is asked for, so that its other runs start without Qt Charts and Qt
// Widgets.
#include <QApplication>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "plots/plot_request.h"
#include "plots/plots.h"

namespace {

// Charts are graphics widgets: they need a QApplication, on the offscreen
// platform unless another is asked for.
void needPlotApplication()
{
    if (QCoreApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "haftperlen-cli";
    static char *argv[] = {name, nullptr};
    // Starting, Qt looks for a file in the runtime folder; without
    // XDG_RUNTIME_DIR (cron, batch jobs) it would warn and make one under
    // /tmp. A private empty folder stands in while the application starts.
    std::string runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "haftperlen-runtime-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            runtime = pattern;
        if (!runtime.empty())
            qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    }
    static QApplication application(argc, argv);
    if (!runtime.empty()) {
        qunsetenv("XDG_RUNTIME_DIR");
        ::rmdir(runtime.c_str());
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) const char *
haftperlen_write_plot(const plots::PlotRequest *request)
{
    static std::string error;
    needPlotApplication();
    const plots::Heading heading{request->entry, request->firstSeed, request->lastSeed,
                                 request->heading ? QString::fromUtf8(request->heading) : QString(),
                                 request->geometry ? QString::fromUtf8(request->geometry)
                                                   : QString()};
    const plots::Charts charts =
        request->sweep
            ? plots::sweepCharts(
                  heading.text, QString::fromUtf8(request->sweepAxis), request->sweepLog,
                  std::vector<plots::SweepPoint>(request->sweep,
                                                 request->sweep + request->sweepCount),
                  request->sweepMost, QString::fromUtf8(request->sweepNote), request->sweepFit)
        : request->run ? plots::runCharts(heading, *request->run)
                       : plots::ensembleCharts(heading, request->radius, *request->summary);
    // The entry or geometry and the seeds, in the file as well as in its
    // titles; the number of runs is the titles' business.
    const QString description =
        !heading.text.isEmpty() ? heading.text
        : request->firstSeed == request->lastSeed
            ? plots::headingText(heading, 1)
            : (heading.geometry.isEmpty() ? QString("entry %1").arg(request->entry)
                                          : heading.geometry) +
                  QString(", seeds %1–%2").arg(request->firstSeed).arg(request->lastSeed);
    const QString path = QString::fromUtf8(request->path);
    if (request->rendered) {
        QByteArray bytes;
        error = plots::renderPlot(path, charts, bytes, description).toStdString();
        request->rendered->assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    } else {
        error = plots::writePlot(path, charts, description).toStdString();
    }
    return error.empty() ? nullptr : error.c_str();
}
