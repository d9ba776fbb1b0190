// SPDX-License-Identifier: GPL-3.0-or-later
// Measures: the last finished run's numbers, as haftperlen-cli --stats names
// them, and its plots as haftperlen-cli --plot draws them, in a window of
// their own.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aggregation/run.h"
#include "analysis/measures.h"

class QLabel;
class QScrollArea;
class PlotPanels;

class MeasuresWindow final : public QWidget {
    Q_OBJECT
public:
    // A window of its own that closes with `parent`. The plots come from
    // the plotting module at `module`.
    MeasuresWindow(std::filesystem::path module, QWidget *parent);

    // What it shows of a run.
    struct Run {
        QString name; // "entry 0, seed 956", as the saved picture names the run
        int entry;    // -1 for a geometry that is none of the entries
        aggregation::RunStats stats;
        double maxDistance;
        std::shared_ptr<const analysis::Analysis> analysis;
    };
    // Keeps the run. A hidden window shows it only once shown again; its
    // plots are drawn later, outside the caller's event, and only while no
    // run is due.
    void showRun(const Run &run);
    // While more runs are due, the plots wait for the last of them: Qt
    // Charts draws on the window's thread only, and a plot for every run of
    // a queue would keep that thread busy.
    void setRunsDue(bool due);

    // The value shown for a record key ("rg"); empty for a key not shown.
    QString value(const QString &key) const;
    // The plots as the module drew them; a null pixmap when there are none.
    QPixmap plot() const;
    // The panels as shown, one image each, at the module's pixels.
    const std::vector<QImage> &panels() const;
    // The line in place of plots that cannot be drawn or have not been yet.
    QString plotNote() const;
    // True while plots for the run shown are still to be drawn.
    bool plotPending() const;
    // How often the plots have been drawn, and the deepest the drawing was
    // ever entered within itself (1 when it never was).
    int plotsDrawn() const { return m_plotsDrawn; }
    int deepestPlotNesting() const { return m_deepestNesting; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void showNumbers();
    void schedulePlot();
    void drawPlot();
    void showPlotNote(const QString &text);
    void fitNumbers();

    std::filesystem::path m_module;
    QLabel *m_heading;
    QScrollArea *m_numbers;
    std::map<QString, QLabel *> m_values;
    QLabel *m_plotNote;
    PlotPanels *m_panels;
    QPixmap m_fullPlot; // as the module drew it

    std::optional<Run> m_run;
    // Runs given and runs whose numbers and plots are shown, counted.
    uint64_t m_runsGiven = 0;
    uint64_t m_numbersShown = 0;
    uint64_t m_plotted = 0;
    bool m_runsDue = false;
    QTimer m_plotTimer;
    int m_plotsDrawn = 0;
    int m_nesting = 0;
    int m_deepestNesting = 0;
};
