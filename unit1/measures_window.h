// SPDX-License-Identifier: GPL-3.0-or-later
// Measures: the last finished run's numbers, as haftperlen-cli --stats names
// them, and its plots as haftperlen-cli --plot draws them, in a window of
// their own.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "aggregation/run.h"
#include "analysis/measures.h"

class QLabel;
class QScrollArea;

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
    void showRun(const Run &run);

    // The value shown for a record key ("rg"); empty for a key not shown.
    QString value(const QString &key) const;
    // The plots as shown; a null pixmap when there are none.
    QPixmap plot() const;
    // The line in place of the plots when they cannot be drawn.
    QString plotNote() const;

protected:
    // The plots follow the width of their area.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void drawPlot(const Run &run);
    // The plots at the width the window gives them, smoothly scaled.
    void fitPlot();

    std::filesystem::path m_module;
    QLabel *m_heading;
    std::map<QString, QLabel *> m_values;
    QScrollArea *m_scroll;
    QLabel *m_plot;
    QPixmap m_fullPlot; // as the module drew it
    QLabel *m_plotNote;
};
