// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/measures_window.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

#include "plots/module_loader.h"
#include "plots/plot_request.h"
#include "records/keys.h"
#include "unit1/grow_other_dialog.h"

namespace {

QString key(std::string_view k)
{
    return QString::fromLatin1(k.data(), static_cast<qsizetype>(k.size()));
}

// The geometry's keys, as the records spell them.
const QString kLaunchRadius = QStringLiteral("launch_radius");
const QString kDeflection = QStringLiteral("deflection");
const QString kPrecision = QStringLiteral("precision");

// The shortest text that reads back as the same double, as the records write it.
QString number(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

QString number(const std::optional<double> &value)
{
    return value ? number(*value) : QStringLiteral("null");
}

struct Row {
    QString key;
    QString note;
};

// In the order of --stats; each with what it means for one run.
std::vector<Row> rows()
{
    const QString fitError = QObject::tr(
        "the fit's residual error: how far the points stray from a line, not how far D would "
        "move in another run (that scatter is 2–4 times larger)");
    return {
        {key(records::key::entry), QObject::tr("null for a geometry that is none of the entries")},
        {key(records::key::count), QObject::tr("discs placed after the seed")},
        {key(records::key::radius), QObject::tr("pixels")},
        {kLaunchRadius, QObject::tr("pixels")},
        {kDeflection, QObject::tr("degrees, the largest")},
        {kPrecision, {}},
        {key(records::key::attempts), QObject::tr("launches drawn, misses included")},
        {key(records::key::unreachable),
         QObject::tr("launches that reached a disc but could not stick")},
        {key(records::key::maxDistance), QObject::tr("pixels from the seed")},
        {key(records::key::rg), QObject::tr("radius of gyration, pixels")},
        {key(records::key::dMassRadius),
         QObject::tr("slope of ln N(r) against ln r; null: too few points")},
        {key(records::key::dMassRadiusFitSe), fitError},
        {key(records::key::dGrowth),
         QObject::tr("slope of ln n against ln Rg(n); null: too few points")},
        {key(records::key::dGrowthFitSe), fitError},
    };
}

} // namespace

MeasuresWindow::MeasuresWindow(std::filesystem::path module, QWidget *parent)
    : QWidget(parent, Qt::Window), m_module(std::move(module)), m_heading(new QLabel(this)),
      m_plot(new QLabel), m_plotNote(new QLabel(this))
{
    setWindowTitle(tr("Haftperlen: Measures"));
    auto *layout = new QVBoxLayout(this);
    m_heading->setObjectName("heading");
    layout->addWidget(m_heading);
    auto *grid = new QGridLayout;
    int line = 0;
    for (const Row &row : rows()) {
        auto *name = new QLabel(row.key, this);
        auto *value = new QLabel(this);
        value->setObjectName(row.key);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *note = new QLabel(row.note, this);
        note->setWordWrap(true);
        grid->addWidget(name, line, 0);
        grid->addWidget(value, line, 1);
        grid->addWidget(note, line, 2);
        m_values[row.key] = value;
        ++line;
    }
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    m_plotNote->setObjectName("plotNote");
    m_plotNote->setWordWrap(true);
    layout->addWidget(m_plotNote);
    m_scroll = new QScrollArea(this);
    m_plot->setObjectName("plot");
    m_scroll->setWidget(m_plot);
    m_scroll->setWidgetResizable(false);
    layout->addWidget(m_scroll, 1);
    m_scroll->viewport()->installEventFilter(this);
    resize(1000, 900);
}

void MeasuresWindow::showRun(const Run &run)
{
    m_heading->setText(QStringLiteral("<b>%1</b>").arg(run.name.toHtmlEscaped()));
    const aggregation::Geometry &g = run.stats.geometry;
    const analysis::Measures &m = run.analysis->measures;
    const std::map<QString, QString> values = {
        {key(records::key::entry), run.entry >= 0 ? QString::number(run.entry) : "null"},
        {key(records::key::count), QString::number(run.stats.count)},
        {key(records::key::radius), QString::number(run.stats.radius)},
        {kLaunchRadius, QString::number(g.launchRadius)},
        {kDeflection, degreesText(g.deflection)},
        {kPrecision, QString::fromLatin1(aggregation::precisionName(g.precision))},
        {key(records::key::attempts), QString::number(run.stats.attempts)},
        {key(records::key::unreachable), QString::number(run.stats.unreachable)},
        {key(records::key::maxDistance), number(run.maxDistance)},
        {key(records::key::rg), number(m.rg)},
        {key(records::key::dMassRadius), number(m.dMassRadius)},
        {key(records::key::dMassRadiusFitSe), number(m.dMassRadiusFitSe)},
        {key(records::key::dGrowth), number(m.dGrowth)},
        {key(records::key::dGrowthFitSe), number(m.dGrowthFitSe)},
    };
    for (const auto &[k, label] : m_values) {
        const auto found = values.find(k);
        label->setText(found != values.end() ? found->second : QString());
    }
    drawPlot(run);
}

void MeasuresWindow::drawPlot(const Run &run)
{
    plots::WritePlotFunction *write = nullptr;
    std::string error = plots::loadModule(m_module, write);
    const bool installed = error.empty();
    std::string bytes;
    if (installed) {
        const std::string heading = run.name.toStdString();
        plots::PlotRequest request;
        request.path = "measures.png"; // the format it is rendered in; nothing is written
        request.entry = std::max(run.entry, 0);
        request.run = run.analysis.get();
        request.radius = run.stats.radius;
        request.rendered = &bytes;
        request.heading = heading.c_str();
        if (const char *failure = write(&request))
            error = failure;
    }
    QPixmap pixmap;
    if (error.empty() && !pixmap.loadFromData(reinterpret_cast<const uchar *>(bytes.data()),
                                              static_cast<uint>(bytes.size()), "PNG"))
        error = "the plotting module drew no picture";
    if (!error.empty()) {
        m_fullPlot = QPixmap();
        m_plot->clear();
        m_plot->resize(0, 0);
        m_plotNote->setText(
            (installed
                 ? tr("The plots could not be drawn: %1")
                 : tr("The plots are not installed (%1); the numbers above are all there is."))
                .arg(QString::fromStdString(error)));
        m_plotNote->show();
        m_scroll->hide();
        return;
    }
    m_plotNote->clear();
    m_plotNote->hide();
    m_scroll->show();
    m_fullPlot = pixmap;
    fitPlot();
}

bool MeasuresWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitPlot();
    return QWidget::eventFilter(watched, event);
}

void MeasuresWindow::fitPlot()
{
    if (m_fullPlot.isNull())
        return;
    // As wide as the window, at the screen's pixels; taller ones scroll.
    const qreal dpr = devicePixelRatioF();
    const int width = std::max(1, m_scroll->viewport()->width());
    QPixmap shown = m_fullPlot.scaledToWidth(qRound(width * dpr), Qt::SmoothTransformation);
    shown.setDevicePixelRatio(dpr);
    m_plot->setPixmap(shown);
    m_plot->resize(shown.deviceIndependentSize().toSize());
}

QString MeasuresWindow::value(const QString &k) const
{
    const auto found = m_values.find(k);
    return found != m_values.end() ? found->second->text() : QString();
}

QPixmap MeasuresWindow::plot() const
{
    return m_fullPlot;
}

QString MeasuresWindow::plotNote() const
{
    return m_plotNote->text();
}
