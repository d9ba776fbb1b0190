// SPDX-License-Identifier: GPL-3.0-or-later
#include "unit1/measures_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "plots/module_loader.h"
#include "plots/plot_request.h"
#include "records/json.h"
#include "records/keys.h"
#include "records/run_record.h"

namespace {

QString key(std::string_view k)
{
    return QString::fromLatin1(k.data(), static_cast<qsizetype>(k.size()));
}

// Each value of `run` as its record writes it (records::recordJson), by the
// record's key: one text for a value, in the window as in the tool's lines.
std::map<QString, QString> recordTexts(const MeasuresWindow::Run &run)
{
    records::RunRecord r;
    r.entry = run.entry >= 0 ? std::optional<int>(run.entry) : std::nullopt;
    const aggregation::Geometry &g = run.stats.geometry;
    r.count = run.stats.count;
    r.radius = run.stats.radius;
    r.launchRadius = g.launchRadius;
    r.deflection = g.deflection;
    r.precision = g.precision;
    r.contact = g.contact;
    r.launch = g.launch;
    r.attempts = run.stats.attempts;
    r.unreachable = run.stats.unreachable;
    r.maxDistance = run.maxDistance;
    r.measures = run.analysis->measures;
    const std::string line = records::recordJson(r, records::Profile::Omit);
    std::string error;
    std::map<QString, QString> texts;
    if (const std::optional<records::FlatObject> object = records::parseFlatObject(line, error))
        for (const auto &[k, value] : object->members)
            texts[key(k)] = value.kind == records::JsonValue::Null
                                ? QStringLiteral("null")
                                : QString::fromUtf8(value.text.data(),
                                                    static_cast<qsizetype>(value.text.size()));
    return texts;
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
        {key(records::key::launchRadius), QObject::tr("pixels")},
        {key(records::key::deflection), QObject::tr("degrees, the largest")},
        {key(records::key::precision), {}},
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

// The lines in place of the panels a run is too small for; the module would
// draw them as empty axes or a lone point.
struct PanelPlan {
    std::vector<size_t> kept; // of the panels the module draws, in its order
    size_t drawn = 0;         // how many it draws
    QStringList missing;
};

PanelPlan planPanels(const MeasuresWindow::Run &run)
{
    const analysis::Analysis &a = *run.analysis;
    PanelPlan plan;
    // As the module draws a run: N(r), Rg(n), then the local slopes of
    // each where there are any.
    plan.drawn = 2 + (a.measures.localSlopeMassRadius.empty() ? 0 : 1) +
                 (a.measures.localSlopeGrowth.empty() ? 0 : 1);
    if (a.massRadius.x.size() >= 2)
        plan.kept.push_back(0);
    else
        plan.missing << QObject::tr("No plot of N(r): it is counted from 4 radii (%1 px) out to "
                                    "half the largest distance from the seed (%2 px), and this "
                                    "cluster is too small for that.")
                            .arg(4 * static_cast<int64_t>(run.stats.radius))
                            .arg(run.maxDistance / 2, 0, 'g', 4);
    if (a.growth.x.size() >= 2)
        plan.kept.push_back(1);
    else
        plan.missing << QObject::tr(
                            "No plot of Rg(n): it is taken at 32, 64, 128, … discs and at "
                            "the last, and this run has %1 discs with the seed, too few for "
                            "two points.")
                            .arg(static_cast<int64_t>(run.stats.count) + 1);
    for (size_t i = 2; i < plan.drawn; ++i)
        plan.kept.push_back(i);
    return plan;
}

} // namespace

// The plot panels in the grid that shows them largest in the space they
// are given, each scaled smoothly when that space changes, not in paint.
class PlotPanels final : public QWidget {
public:
    explicit PlotPanels(QWidget *parent) : QWidget(parent)
    {
        setObjectName("plot");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        setMinimumSize(320, 240);
    }

    void setPanels(std::vector<QImage> panels)
    {
        m_panels = std::move(panels);
        arrange();
        update();
    }
    const std::vector<QImage> &panels() const { return m_panels; }

protected:
    void resizeEvent(QResizeEvent *) override { arrange(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        for (const auto &[at, pixmap] : m_shown)
            painter.drawPixmap(at, pixmap);
    }

private:
    void arrange()
    {
        m_shown.clear();
        if (m_panels.empty() || width() < 1 || height() < 1)
            return;
        const QSizeF panel = m_panels.front().size();
        const size_t n = m_panels.size();
        // The columns that give each panel the largest scale.
        size_t columns = 1;
        double scale = 0;
        for (size_t c = 1; c <= n; ++c) {
            const size_t rows = (n + c - 1) / c;
            const double s = std::min(width() / (panel.width() * static_cast<double>(c)),
                                      height() / (panel.height() * static_cast<double>(rows)));
            if (s > scale) {
                scale = s;
                columns = c;
            }
        }
        const size_t rows = (n + columns - 1) / columns;
        const QSize cell = (panel * scale).toSize();
        const QPoint origin((width() - cell.width() * static_cast<int>(columns)) / 2,
                            (height() - cell.height() * static_cast<int>(rows)) / 2);
        const qreal dpr = devicePixelRatioF();
        for (size_t i = 0; i < n; ++i) {
            QPixmap pixmap = QPixmap::fromImage(
                m_panels[i].scaled(cell * dpr, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            pixmap.setDevicePixelRatio(dpr);
            m_shown.emplace_back(origin + QPoint(cell.width() * static_cast<int>(i % columns),
                                                 cell.height() * static_cast<int>(i / columns)),
                                 pixmap);
        }
    }

    std::vector<QImage> m_panels;
    std::vector<std::pair<QPoint, QPixmap>> m_shown;
};

// The numbers, in a scrolling area as tall as their lines need at the width
// it has (word-wrapped notes included), which the window may cap: then it
// scrolls, and no line is cut.
class NumbersArea final : public QScrollArea {
public:
    explicit NumbersArea(QWidget *parent) : QScrollArea(parent)
    {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    }
    QSize sizeHint() const override
    {
        QSize hint = QScrollArea::sizeHint();
        if (const QWidget *numbers = widget())
            hint.setHeight(numbers->heightForWidth(viewport()->width()));
        return hint;
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QScrollArea::resizeEvent(event);
        updateGeometry(); // the lines' height follows the width
    }
};

MeasuresWindow::MeasuresWindow(std::filesystem::path module, QWidget *parent)
    : QWidget(parent, Qt::Window), m_module(std::move(module)), m_heading(new QLabel(this)),
      m_numbers(new NumbersArea(this)), m_plotNote(new QLabel(this)), m_panels(new PlotPanels(this))
{
    setWindowTitle(tr("Haftperlen: Measures"));
    auto *layout = new QVBoxLayout(this);
    m_heading->setObjectName("heading");
    // A long run title wraps rather than widen the window past its plots.
    m_heading->setWordWrap(true);
    layout->addWidget(m_heading);
    // The numbers at the height of their lines, up to half the window (see
    // resizeEvent), the plots in all the rest: they grow with the window.
    auto *numbers = new QWidget;
    auto *grid = new QGridLayout(numbers);
    grid->setContentsMargins(0, 0, 0, 0);
    int line = 0;
    for (const Row &row : rows()) {
        auto *name = new QLabel(row.key, numbers);
        auto *value = new QLabel(numbers);
        value->setObjectName(row.key);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto *note = new QLabel(row.note, numbers);
        note->setWordWrap(true);
        grid->addWidget(name, line, 0, Qt::AlignTop);
        grid->addWidget(value, line, 1, Qt::AlignTop);
        grid->addWidget(note, line, 2);
        m_values[row.key] = value;
        ++line;
    }
    grid->setColumnStretch(2, 1);
    m_numbers->setObjectName("numbers");
    m_numbers->setWidget(numbers);
    layout->addWidget(m_numbers);
    m_plotNote->setObjectName("plotNote");
    m_plotNote->setWordWrap(true);
    m_plotNote->hide();
    layout->addWidget(m_plotNote);
    layout->addWidget(m_panels, 1);
    m_plotTimer.setSingleShot(true);
    m_plotTimer.setInterval(0);
    connect(&m_plotTimer, &QTimer::timeout, this, &MeasuresWindow::drawPlot);
    // As large as the screen allows, up to what shows four panels two by two.
    QSize size(1100, 1000);
    if (const QScreen *s = screen())
        size = size.boundedTo(s->availableGeometry().size() * 9 / 10);
    resize(size);
}

void MeasuresWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitNumbers();
}

void MeasuresWindow::fitNumbers()
{
    // The plots keep half the window at least; the numbers scroll beyond
    // that, three lines always shown. The rest is the heading, the note on
    // the plots, and the layout's margins and spacing.
    const QMargins margins = layout()->contentsMargins();
    const int spacing = layout()->spacing();
    const int inside = width() - margins.left() - margins.right();
    int rest = margins.top() + margins.bottom() + m_heading->heightForWidth(inside) + 2 * spacing;
    if (m_plotNote->isVisibleTo(this))
        rest += m_plotNote->heightForWidth(inside) + spacing;
    const int threeLines = 3 * fontMetrics().lineSpacing();
    m_numbers->setMaximumHeight(std::max(threeLines, height() / 2 - rest));
}

void MeasuresWindow::showRun(const Run &run)
{
    m_run = run;
    ++m_runsGiven;
    // A closed window does nothing for a run but keep it.
    if (!isVisible())
        return;
    showNumbers();
    schedulePlot();
}

void MeasuresWindow::setRunsDue(bool due)
{
    m_runsDue = due;
    schedulePlot();
}

void MeasuresWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    showNumbers();
    schedulePlot();
}

void MeasuresWindow::showNumbers()
{
    if (!m_run || m_numbersShown == m_runsGiven)
        return;
    m_numbersShown = m_runsGiven;
    const Run &run = *m_run;
    m_heading->setText(QStringLiteral("<b>%1</b>").arg(run.name.toHtmlEscaped()));
    fitNumbers();
    const std::map<QString, QString> values = recordTexts(run);
    for (const auto &[k, label] : m_values) {
        const auto found = values.find(k);
        label->setText(found != values.end() ? found->second : QString());
    }
}

bool MeasuresWindow::plotPending() const
{
    return m_run && m_plotted != m_runsGiven;
}

void MeasuresWindow::schedulePlot()
{
    if (!isVisible() || !plotPending())
        return;
    if (m_runsDue) {
        // The plots shown would be an earlier run's.
        m_fullPlot = QPixmap();
        m_panels->setPanels({});
        showPlotNote(tr("The plots follow when the runs queued have finished."));
        return;
    }
    // Drawn from the event loop, never inside the event that brought the run.
    m_plotTimer.start();
}

void MeasuresWindow::showPlotNote(const QString &text)
{
    m_plotNote->setText(text);
    m_plotNote->setVisible(!text.isEmpty());
    fitNumbers();
}

void MeasuresWindow::drawPlot()
{
    ++m_nesting;
    m_deepestNesting = std::max(m_deepestNesting, m_nesting);
    const struct Leave {
        int &nesting;
        ~Leave() { --nesting; }
    } leave{m_nesting};
    // The plotting module dispatches the events posted to this thread: a
    // run that finishes meanwhile is kept and drawn afterwards.
    if (m_nesting > 1 || !isVisible() || m_runsDue || !plotPending())
        return;
    const Run run = *m_run; // a run reported during the drawing replaces m_run
    const uint64_t given = m_runsGiven;
    const PanelPlan plan = planPanels(run);
    QString note = plan.missing.join('\n');
    std::vector<QImage> panels;
    QPixmap full;
    if (!plan.kept.empty()) {
        ++m_plotsDrawn;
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
        QImage image;
        if (error.empty() && !image.loadFromData(reinterpret_cast<const uchar *>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size()), "PNG"))
            error = "the plotting module drew no picture";
        if (!error.empty()) {
            if (!note.isEmpty())
                note += '\n';
            note += (installed ? tr("The plots could not be drawn: %1")
                               : tr("The plots are not installed (%1); the numbers above are all "
                                    "there is."))
                        .arg(QString::fromStdString(error));
        } else {
            full = QPixmap::fromImage(image);
            // The module draws the panels side by side, one size each.
            if (image.width() % static_cast<int>(plan.drawn) == 0) {
                const int w = image.width() / static_cast<int>(plan.drawn);
                for (const size_t i : plan.kept)
                    panels.push_back(image.copy(w * static_cast<int>(i), 0, w, image.height()));
            } else {
                panels.push_back(image);
            }
        }
    }
    m_plotted = given;
    m_fullPlot = full;
    m_panels->setPanels(std::move(panels));
    showPlotNote(note);
    if (plotPending())
        schedulePlot();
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

const std::vector<QImage> &MeasuresWindow::panels() const
{
    return m_panels->panels();
}

QString MeasuresWindow::plotNote() const
{
    return m_plotNote->text();
}
