// SPDX-License-Identifier: GPL-3.0-or-later
#include "plots/plots.h"

#include <QAreaSeries>
#include <QGraphicsLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

#include "records/value_text.h"

namespace plots {

namespace {

using analysis::LineFit;

// One named family for every text, so that an SVG viewer that looks it up
// finds the same metrics the chart was laid out with.
const QString kFontFamily = "DejaVu Sans";
const QColor kPointColour(0x1f, 0x4e, 0x9a);
const QColor kFitColour(0xc0, 0x39, 0x2b);
const QColor kBarColour(0x10, 0x10, 0x10);
const QColor kBandColour(0xd8, 0xd8, 0xd8);
const QColor kOutsideColour(0x90, 0x90, 0x90);

// Error bars span the mean plus and minus this many standard errors: about
// 95 % of ensembles' means would fall within, and at 200 runs bars of one SE
// would hide inside the markers.
constexpr double kBarSes = 2;
const QString kBarsText = "bars ±2 SE";
// The margin a log axis keeps beyond the values, as a factor.
constexpr double kLogMargin = 1.2;
// Half the width of an error bar's caps, as a part of the x axis.
constexpr double kCapPart = 0.012;

// v ± se to the digits the se supports.
QString withError(double v, std::optional<double> se)
{
    return QString::fromStdString(records::valueWithError(v, se));
}

// The font of every text, in whole pixels: the chart is laid out with the
// font engine's whole-pixel size, and a viewer drawing the SVG's text runs at
// the chart's places must find each run as wide as the chart measured it
// (13.33 px written for 13 px laid out ran words together: "inside r,ρ̄(r)").
QFont textFont(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font(kFontFamily);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

// "entry E, seed S", or for an ensemble "entry E, seeds A–B (N runs)": N may
// be fewer than the range holds when an ensemble was interrupted. A geometry
// that is no entry is named by its values instead of "entry E".
QString headingText(const Heading &h, size_t runs)
{
    if (!h.text.isEmpty())
        return h.text;
    QString text = (h.geometry.isEmpty() ? QString("entry %1").arg(h.entry) : h.geometry) + ", ";
    if (h.firstSeed == h.lastSeed && runs <= 1)
        return text + QString("seed %1").arg(h.firstSeed);
    return text + QString("seeds %1–%2 (%3 runs)")
                      .arg(h.firstSeed)
                      .arg(h.lastSeed)
                      .arg(static_cast<qulonglong>(runs));
}

namespace {

std::unique_ptr<QChart> newChart(const QString &what, const QString &heading,
                                 const QString &more = {})
{
    auto chart = std::make_unique<QChart>();
    chart->setTitle(QString("<b>%1</b><br>%2").arg(what, heading) +
                    (more.isEmpty() ? QString() : "<br>" + more));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setTitleFont(textFont(13));
    chart->legend()->setFont(textFont(12));
    chart->setBackgroundRoundness(0);
    return chart;
}

} // namespace

std::pair<double, double> logAxisRange(const std::vector<double> &values)
{
    double lo = INFINITY, hi = 0;
    for (const double v : values)
        if (v > 0 && std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (!(lo <= hi))
        return {1, 10};
    // Keep points off the frame, but no further: a decade beyond the values
    // would be an empty one.
    lo /= kLogMargin;
    hi *= kLogMargin;
    // The axis labels only powers of ten: a range without one reaches out to
    // the nearer, less than a decade away.
    const double below = std::pow(10.0, std::floor(std::log10(lo)));
    const double above = std::pow(10.0, std::ceil(std::log10(hi)));
    if (below * 10 > hi * (1 + 1e-12) && below < lo) {
        if (lo / below < above / hi)
            lo = below;
        else
            hi = above;
    }
    return {lo, hi};
}

namespace {

// A log axis over the values, with labels at the powers of ten and minor
// ticks at their multiples.
QLogValueAxis *logAxis(const QString &title, const std::vector<double> &values)
{
    auto *axis = new QLogValueAxis;
    axis->setTitleText(title);
    axis->setBase(10);
    // Whole powers of ten in full up to 10^10 (1000000, not 1e+06).
    axis->setLabelFormat("%.10g");
    axis->setMinorTickCount(8);
    const auto [lo, hi] = logAxisRange(values);
    axis->setRange(lo, hi);
    return axis;
}

QValueAxis *linearAxis(const QString &title, const std::vector<double> &values,
                       double most = INFINITY)
{
    double lo = INFINITY, hi = -INFINITY;
    for (const double v : values)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (!(lo <= hi)) {
        lo = 0;
        hi = 1;
    }
    if (hi == lo) {
        lo -= 0.5;
        hi += 0.5;
    }
    // The values with a small margin, not from zero: at 200 runs the bars
    // are a few hundredths of the values, and would vanish on an axis from 0.
    auto *axis = new QValueAxis;
    axis->setTitleText(title);
    axis->setRange(lo - 0.05 * (hi - lo), hi + 0.05 * (hi - lo));
    axis->applyNiceNumbers();
    axis->setLabelFormat("%g");
    // Nothing lies beyond `most`: the axis ends there, with ticks counted
    // back from it at a round step (90: 0, 15, ..., 90).
    if (axis->max() > most && hi <= most) {
        const double span = most - axis->min();
        double step = 1;
        for (const double s : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 45.0})
            if (span / s <= 7) {
                step = s;
                break;
            }
        axis->setMax(most);
        axis->setTickType(QValueAxis::TicksDynamic);
        axis->setTickAnchor(most);
        axis->setTickInterval(step);
    }
    return axis;
}

template <class Series> Series *attach(QChart &chart, Series *series, bool inLegend = true)
{
    chart.addSeries(series);
    for (QAbstractAxis *axis : chart.axes())
        series->attachAxis(axis);
    if (!inLegend)
        for (QLegendMarker *marker : chart.legend()->markers(series))
            marker->setVisible(false);
    return series;
}

void addAxes(QChart &chart, QAbstractAxis *x, QAbstractAxis *y)
{
    for (QAbstractAxis *axis : {x, y}) {
        axis->setTitleFont(textFont(12, QFont::Bold));
        axis->setLabelsFont(textFont(12));
    }
    chart.addAxis(x, Qt::AlignBottom);
    chart.addAxis(y, Qt::AlignLeft);
}

void addPoints(QChart &chart, const QString &name, const std::vector<double> &x,
               const std::vector<double> &y)
{
    auto *series = new QScatterSeries;
    series->setObjectName("points");
    series->setName(name);
    series->setMarkerSize(7);
    // Hollow, so that an error bar shorter than the marker shows inside it.
    series->setColor(Qt::white);
    series->setBorderColor(kPointColour);
    series->setPen(QPen(kPointColour, 1.5));
    for (size_t i = 0; i < x.size(); ++i)
        series->append(x[i], y[i]);
    attach(chart, series);
}

void addFit(QChart &chart, const QString &name, const std::vector<double> &x,
            const std::vector<double> &y)
{
    auto *series = new QLineSeries;
    series->setObjectName("fit");
    series->setName(name);
    series->setPen(QPen(kFitColour, 2));
    for (size_t i = 0; i < x.size(); ++i)
        series->append(x[i], y[i]);
    attach(chart, series);
}

// Error bars of kBarSes standard errors as capped vertical segments, one
// series each, out of the legend, drawn over the hollow markers. The caps
// have a fixed width on the panel, so that a bar shorter than its marker
// still shows as a pair of caps. A bar that would reach zero on a log axis
// stops short of it.
void addErrorBars(QChart &chart, const std::vector<double> &x, const std::vector<double> &y,
                  const std::vector<std::optional<double>> &se, bool logY)
{
    const QList<QAbstractAxis *> horizontal = chart.axes(Qt::Horizontal);
    const auto *logX = horizontal.empty() ? nullptr : qobject_cast<QLogValueAxis *>(horizontal[0]);
    const double span = logX ? std::log(logX->max() / logX->min()) : 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (!se[i] || !(*se[i] > 0))
            continue;
        const double hi = y[i] + kBarSes * *se[i];
        double lo = y[i] - kBarSes * *se[i];
        if (logY && lo <= 0)
            lo = y[i] * 0.01;
        // As wide at every x: a factor along a log axis, a length along a
        // linear one.
        double left = x[i], right = x[i];
        if (logX) {
            const double cap = std::exp(kCapPart * span);
            left /= cap;
            right *= cap;
        } else if (const auto *linear =
                       horizontal.empty() ? nullptr : qobject_cast<QValueAxis *>(horizontal[0])) {
            const double cap = kCapPart * (linear->max() - linear->min());
            left -= cap;
            right += cap;
        }
        auto *bar = new QLineSeries;
        bar->setObjectName("error");
        bar->setPen(QPen(kBarColour, 1.2));
        for (const auto &[bx, by] :
             {std::pair{left, lo}, {right, lo}, {x[i], lo}, {x[i], hi}, {left, hi}, {right, hi}})
            bar->append(bx, by);
        attach(chart, bar, false);
    }
}

// The ends of a fitted power law y = exp(intercept) * x^slope over the points' x.
std::pair<std::vector<double>, std::vector<double>> powerLawEnds(const std::vector<double> &x,
                                                                 double slope, double intercept)
{
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    std::vector<double> xs{*lo, *hi}, ys;
    for (const double v : xs)
        ys.push_back(std::exp(intercept + slope * std::log(v)));
    return {xs, ys};
}

// The intercept of ln y = a + slope ln x closest to the points for a given slope.
double interceptFor(const std::vector<double> &x, const std::vector<double> &y, double slope)
{
    double sum = 0;
    for (size_t i = 0; i < x.size(); ++i)
        sum += std::log(y[i]) - slope * std::log(x[i]);
    return sum / static_cast<double>(x.size());
}

// What a log-log panel shows: its title, its axes and its points' legend.
struct LogLogPanel {
    QString title, xTitle, yTitle, points;
};
const LogLogPanel kMassPanel{"Mass within r, N(r)", "r (pixels from the seed)",
                             "N(r) (disc centres)", "N(r)"};
const LogLogPanel kGrowthPanel{"Radius of gyration during growth, Rg(n)",
                               "n (discs placed, seed included)", "Rg(n) (pixels)", "Rg(n)"};

// Points y(x), with standard-error bars when `se` is given, and the power law
// ln y = intercept + slope ln x.
std::unique_ptr<QChart> logLogChart(const QString &heading, const LogLogPanel &panel,
                                    const std::vector<double> &x, const std::vector<double> &y,
                                    const std::vector<std::optional<double>> &se,
                                    std::optional<LineFit> line, const QString &lineName)
{
    auto chart = newChart(panel.title, heading);
    // The y axis holds the bars' ends as well as the points.
    std::vector<double> reach = y;
    for (size_t i = 0; i < se.size(); ++i)
        for (const double sign : {-1.0, 1.0})
            reach.push_back(y[i] + sign * kBarSes * se[i].value_or(0));
    addAxes(*chart, logAxis(panel.xTitle, x), logAxis(panel.yTitle, reach));
    addPoints(*chart, se.empty() ? panel.points : "mean " + panel.points + ", " + kBarsText, x, y);
    if (!se.empty())
        addErrorBars(*chart, x, y, se, true);
    if (line) {
        const auto [xs, ys] = powerLawEnds(x, line->slope, line->intercept);
        addFit(*chart, lineName, xs, ys);
    }
    return chart;
}

// The growth fit ln n = a + D ln Rg turned round to ln Rg = -a / D + (1 / D) ln n,
// for Rg(n) drawn against n.
std::optional<LineFit> rgAgainstN(std::optional<LineFit> fit)
{
    if (!fit || fit->slope == 0)
        return std::nullopt;
    return LineFit{1 / fit->slope, 0, -fit->intercept / fit->slope};
}

std::optional<LineFit> meanSlopeLine(const std::vector<double> &x, const std::vector<double> &y,
                                     const analysis::Statistics &slope)
{
    if (!slope.mean || x.empty())
        return std::nullopt;
    return LineFit{*slope.mean, slope.se.value_or(0), interceptFor(x, y, *slope.mean)};
}

QString ensembleLegend(const analysis::Statistics &d)
{
    if (!d.mean)
        return QString();
    if (d.n == 1)
        return QString("D = %1 (the one run's fit)").arg(withError(*d.mean, d.se));
    return QString("D = %1 (mean ± SE of %2 runs' fits)")
        .arg(withError(*d.mean, d.se))
        .arg(static_cast<qulonglong>(d.n));
}

// The profile fit's residuals in units of each radius's standard error, with
// the band of plus and minus kBarSes: at 200 runs they show what bars on the
// profile itself cannot. Radii outside the fitted range are drawn hollow.
std::unique_ptr<QChart> residualChart(const QString &heading, const analysis::ProfileSummary &p)
{
    const analysis::ProfileFit &fit = *p.fit;
    const double rMin = p.rMin.value_or(p.r.front()), rMax = p.rMax.value_or(p.r.back());
    std::vector<double> insideR, inside, outsideR, outside;
    for (size_t k = 0; k < p.r.size(); ++k) {
        if (!p.se[k] || !(*p.se[k] > 0))
            continue;
        const double residual = (p.mean[k] - fit(p.r[k])) / *p.se[k];
        const bool fitted = p.r[k] >= rMin && p.r[k] <= rMax;
        (fitted ? insideR : outsideR).push_back(p.r[k]);
        (fitted ? inside : outside).push_back(residual);
    }
    size_t fitted = 0;
    for (const double r : p.r)
        fitted += r >= rMin && r <= rMax;
    auto chart = newChart("Residuals of the fit, (ρ̄ − fit) / SE", heading,
                          QString("χ²/dof = %1 over the %2 radii fitted")
                              .arg(fit.chi2Dof ? QString::number(*fit.chi2Dof, 'f', 2) : "n/a")
                              .arg(static_cast<qulonglong>(fitted)));
    double reach = kBarSes + 1;
    for (const auto *values : {&inside, &outside})
        for (const double v : *values)
            reach = std::max(reach, std::fabs(v) * 1.1);
    auto *y = new QValueAxis;
    y->setTitleText("(ρ̄ − fit) / SE");
    y->setRange(-reach, reach);
    y->applyNiceNumbers();
    y->setLabelFormat("%g");
    addAxes(*chart, logAxis("r (pixels from the seed)", p.r), y);

    const auto *x = static_cast<QLogValueAxis *>(chart->axes(Qt::Horizontal).front());
    auto *upper = new QLineSeries, *lower = new QLineSeries;
    upper->append({QPointF(x->min(), kBarSes), QPointF(x->max(), kBarSes)});
    lower->append({QPointF(x->min(), -kBarSes), QPointF(x->max(), -kBarSes)});
    auto *band = new QAreaSeries(upper, lower);
    // The area does not own its edges: its children, they go with the chart.
    upper->setParent(band);
    lower->setParent(band);
    band->setObjectName("band");
    band->setName(QString("±%1: 95 % of residuals if the fit fits").arg(kBarSes));
    band->setColor(kBandColour);
    band->setBorderColor(kBandColour);
    attach(*chart, band);
    auto *zero = new QLineSeries;
    zero->setObjectName("zero");
    zero->setPen(QPen(kFitColour, 1.5));
    zero->append({QPointF(x->min(), 0), QPointF(x->max(), 0)});
    attach(*chart, zero, false);

    auto *in = new QScatterSeries;
    in->setObjectName("residual");
    in->setName("fitted radius");
    in->setMarkerSize(7);
    in->setColor(kPointColour);
    in->setBorderColor(kPointColour);
    for (size_t i = 0; i < inside.size(); ++i)
        in->append(insideR[i], inside[i]);
    attach(*chart, in);
    if (!outside.empty()) {
        auto *out = new QScatterSeries;
        out->setObjectName("residual outside");
        out->setName("outside the fitted range");
        out->setMarkerSize(7);
        out->setColor(Qt::white);
        out->setBorderColor(kOutsideColour);
        out->setPen(QPen(kOutsideColour, 1.5));
        for (size_t i = 0; i < outside.size(); ++i)
            out->append(outsideR[i], outside[i]);
        attach(*chart, out);
    }
    return chart;
}

// What a panel of local slopes shows: its title, its x axis and its points' legend.
struct SlopePanel {
    QString title, xTitle, points;
};
const SlopePanel kMassSlopePanel{"Local slope of N(r), d ln N / d ln r", "r (pixels from the seed)",
                                 "local slope of N(r)"};
const SlopePanel kGrowthSlopePanel{"Local slope of Rg(n), d ln n / d ln Rg",
                                   "n (discs placed, seed included)", "local slope of Rg(n)"};
// Ballistic aggregation's dimension, which finite clusters approach slowly.
constexpr double kBallisticD = 2;

// Local slopes y(x) on a log x axis, with standard-error bars when `se` is
// given, and a dashed line at D = 2, so that the approach to it can be seen.
std::unique_ptr<QChart> slopeChart(const QString &heading, const SlopePanel &panel,
                                   const std::vector<double> &x, const std::vector<double> &y,
                                   const std::vector<std::optional<double>> &se)
{
    auto chart = newChart(panel.title, heading);
    std::vector<double> reach = y;
    reach.push_back(kBallisticD);
    for (size_t i = 0; i < se.size(); ++i)
        for (const double sign : {-1.0, 1.0})
            reach.push_back(y[i] + sign * kBarSes * se[i].value_or(0));
    addAxes(*chart, logAxis(panel.xTitle, x), linearAxis("local slope", reach));
    const auto *axis = static_cast<QLogValueAxis *>(chart->axes(Qt::Horizontal).front());
    auto *two = new QLineSeries;
    two->setObjectName("two");
    two->setName("D = 2 (ballistic aggregation)");
    two->setPen(QPen(kFitColour, 1.5, Qt::DashLine));
    two->append({QPointF(axis->min(), kBallisticD), QPointF(axis->max(), kBallisticD)});
    attach(*chart, two);
    addPoints(*chart, se.empty() ? panel.points : "mean " + panel.points + ", " + kBarsText, x, y);
    if (!se.empty())
        addErrorBars(*chart, x, y, se, false);
    return chart;
}

std::unique_ptr<QChart> slopeChart(const QString &heading, const SlopePanel &panel,
                                   const std::vector<analysis::CurvePoint> &slopes)
{
    std::vector<double> x, y;
    for (const analysis::CurvePoint &p : slopes) {
        x.push_back(p.x);
        y.push_back(p.y);
    }
    return slopeChart(heading, panel, x, y, {});
}

// An ensemble's curve: the points that have a mean, with their standard errors.
analysis::MeanCurve meanCurve(const std::vector<analysis::CurveSummary> &curve)
{
    analysis::MeanCurve out;
    for (const analysis::CurveSummary &p : curve)
        if (p.s.mean) {
            out.x.push_back(p.x);
            out.mean.push_back(*p.s.mean);
            out.se.push_back(p.s.se);
        }
    return out;
}

} // namespace

Charts runCharts(const Heading &h, const analysis::Analysis &a)
{
    Charts charts;
    const QString heading = headingText(h, 1);
    const auto fitName = [](const std::optional<LineFit> &fit) {
        // The fit's standard error understates the scatter between runs
        // (the points of a cumulative curve are correlated): no ± here.
        return fit ? QString("least-squares fit: D = %1 (one run: no error bar)")
                         .arg(withError(fit->slope, std::nullopt))
                   : QString();
    };
    charts.push_back(logLogChart(heading, kMassPanel, a.massRadius.x, a.massRadius.y, {},
                                 a.massRadius.fit, fitName(a.massRadius.fit)));
    charts.push_back(logLogChart(heading, kGrowthPanel, a.growth.y, a.growth.x, {},
                                 rgAgainstN(a.growth.fit), fitName(a.growth.fit)));
    if (!a.measures.localSlopeMassRadius.empty())
        charts.push_back(slopeChart(heading, kMassSlopePanel, a.measures.localSlopeMassRadius));
    if (!a.measures.localSlopeGrowth.empty())
        charts.push_back(slopeChart(heading, kGrowthSlopePanel, a.measures.localSlopeGrowth));
    return charts;
}

namespace {

// "± 0.031 (sys)": the systematic error of gamma over the family of
// fit ranges, to the digits its size supports; "" without one.
QString sysText(const std::optional<double> &sys)
{
    if (!sys)
        return {};
    return QString("± %1 (sys)").arg(QString::number(*sys, 'g', 2));
}

// ", test p = 0.43", or ", fails its test (p = 0.002)", or ", no test" for
// no more runs than fitted radii.
QString fitTestText(const analysis::ProfileSummary &p)
{
    if (!p.test)
        return ", no test";
    const QString value = QString::number(p.test->p, 'g', 2);
    return p.test->p < analysis::kFitTestLevel ? QString(", fails its test (p = %1)").arg(value)
                                               : QString(", test p = %1").arg(value);
}

} // namespace

Charts ensembleCharts(const Heading &h, int32_t radius, const analysis::MeasureSummary &summary)
{
    const analysis::MeanCurve growth = meanCurve(summary.curves[&analysis::Measures::rgCurve]);
    Charts charts;
    const QString heading = headingText(h, summary.statistics[&analysis::Measures::rg].n);
    const analysis::ProfileSummary &p = summary.profile;
    if (!p.mean.empty()) {
        // N(r) = rho(r) r^2 / RADIUS^2 at the profile's radii, where every run was measured.
        std::vector<double> n;
        std::vector<std::optional<double>> se;
        for (size_t k = 0; k < p.r.size(); ++k) {
            const double scale = p.r[k] * p.r[k] / (static_cast<double>(radius) * radius);
            n.push_back(p.mean[k] * scale);
            se.push_back(p.se[k] ? std::optional(*p.se[k] * scale) : std::nullopt);
        }
        charts.push_back(
            logLogChart(heading, kMassPanel, p.r, n, se,
                        meanSlopeLine(p.r, n, summary.statistics[&analysis::Measures::dMassRadius]),
                        ensembleLegend(summary.statistics[&analysis::Measures::dMassRadius])));
    }
    if (!growth.x.empty())
        charts.push_back(
            logLogChart(heading, kGrowthPanel, growth.x, growth.mean, growth.se,
                        rgAgainstN(meanSlopeLine(growth.mean, growth.x,
                                                 summary.statistics[&analysis::Measures::dGrowth])),
                        ensembleLegend(summary.statistics[&analysis::Measures::dGrowth])));
    if (!p.mean.empty()) {
        const std::optional<analysis::ProfileFit> &fit = p.fit;
        auto chart = newChart(
            "Mean density inside r, ρ̄(r)", heading,
            // The errors from the jackknife over the runs: the fit's own
            // fall short over few runs.
            // Two lines: one would run past the panel's width.
            // The systematic from the family of ranges beside it.
            // The fit's test beside chi2_dof, which is no test over few runs.
            fit ? QString("fit ρ₀ + A·r^(−γ) over r = %4–%5 px, χ²/dof = %6%8:<br>"
                          "ρ₀ = %1, A = %2, γ = %3 (stat) %7")
                      .arg(withError(fit->rho0, p.jackknife.rho0Se),
                           withError(fit->A, p.jackknife.ASe),
                           withError(fit->gamma, p.jackknife.gammaSe),
                           QString::number(p.rMin.value_or(0), 'g', 3),
                           QString::number(p.rMax.value_or(0), 'g', 3),
                           QString::number(fit->chi2Dof.value_or(NAN), 'f', 2), sysText(p.gammaSys))
                      .arg(fitTestText(p))
                : QString("no fit of ρ₀ + A·r^(−γ)"));
        std::vector<double> range = p.mean;
        for (size_t k = 0; k < p.r.size(); ++k)
            for (const double sign : {-1.0, 1.0})
                range.push_back(p.mean[k] + sign * kBarSes * p.se[k].value_or(0));
        addAxes(*chart, logAxis("r (pixels from the seed)", p.r),
                linearAxis("ρ̄(r) = N(r) RADIUS² / r²", range));
        addPoints(*chart, "mean ρ̄(r), " + kBarsText, p.r, p.mean);
        addErrorBars(*chart, p.r, p.mean, p.se, false);
        if (fit) {
            std::vector<double> xs, ys;
            const double lo = std::log(p.rMin.value_or(p.r.front())),
                         hi = std::log(p.rMax.value_or(p.r.back()));
            for (int i = 0; i <= 100; ++i) {
                xs.push_back(std::exp(lo + (hi - lo) * i / 100));
                ys.push_back((*fit)(xs.back()));
            }
            addFit(*chart,
                   QString("fit: γ = %1 (jackknife) %2")
                       .arg(withError(fit->gamma, p.jackknife.gammaSe), sysText(p.gammaSys)),
                   xs, ys);
        }
        charts.push_back(std::move(chart));
        if (fit)
            charts.push_back(residualChart(heading, p));
    }
    for (const auto &[panel, curve] :
         {std::pair{&kMassSlopePanel, &summary.curves[&analysis::Measures::localSlopeMassRadius]},
          {&kGrowthSlopePanel, &summary.curves[&analysis::Measures::localSlopeGrowth]}})
        if (const analysis::MeanCurve mean = meanCurve(*curve); !mean.x.empty())
            charts.push_back(slopeChart(heading, *panel, mean.x, mean.mean, mean.se));
    return charts;
}

Charts sweepCharts(const QString &heading, const QString &xTitle, bool logX,
                   const std::vector<SweepPoint> &points, double xMost, const QString &note,
                   const analysis::Extrapolation *fit)
{
    Charts charts;
    const auto panel = [&](const QString &title, const QString &yTitle, const QString &name,
                           auto statistics, const analysis::ApproachFit *drawn) {
        std::vector<double> x, y, xOne, yOne;
        std::vector<std::optional<double>> se;
        for (const SweepPoint &p : points)
            if (const analysis::Statistics &s = statistics(p); s.mean) {
                x.push_back(p.x);
                y.push_back(*s.mean);
                se.push_back(s.se);
                if (s.n == 1) {
                    xOne.push_back(p.x);
                    yOne.push_back(*s.mean);
                }
            }
        // The fit across the points' range, smooth on a log axis.
        std::vector<double> fitX, fitY;
        if (drawn && !x.empty()) {
            const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
            constexpr int kSteps = 64;
            for (int i = 0; i <= kSteps; ++i) {
                const double v = *lo * std::pow(*hi / *lo, static_cast<double>(i) / kSteps);
                fitX.push_back(v);
                fitY.push_back(drawn->dInfinity - drawn->a * std::pow(v, -drawn->omega));
            }
        }
        auto chart = newChart(title, heading, note);
        std::vector<double> reach = y;
        reach.push_back(kBallisticD);
        reach.insert(reach.end(), fitY.begin(), fitY.end());
        for (size_t i = 0; i < se.size(); ++i)
            for (const double sign : {-1.0, 1.0})
                reach.push_back(y[i] + sign * kBarSes * se[i].value_or(0));
        QAbstractAxis *xAxis =
            logX ? static_cast<QAbstractAxis *>(logAxis(xTitle, x)) : linearAxis(xTitle, x, xMost);
        addAxes(*chart, xAxis, linearAxis(yTitle, reach));
        double lo = 0, hi = 1;
        if (auto *l = qobject_cast<QLogValueAxis *>(xAxis)) {
            lo = l->min();
            hi = l->max();
        } else if (auto *v = qobject_cast<QValueAxis *>(xAxis)) {
            lo = v->min();
            hi = v->max();
        }
        auto *two = new QLineSeries;
        two->setObjectName("two");
        two->setName("D = 2 (ballistic aggregation)");
        two->setPen(QPen(kFitColour, 1.5, Qt::DashLine));
        two->append({QPointF(lo, kBallisticD), QPointF(hi, kBallisticD)});
        attach(*chart, two);
        if (!fitX.empty())
            addFit(*chart,
                   QString("fit: D∞ = %1, ω = %2, χ²/dof %3")
                       .arg(withError(drawn->dInfinity, fit->dInfinitySe))
                       .arg(withError(drawn->omega, fit->omegaSe))
                       .arg(drawn->dof > 0 ? drawn->chi2 / static_cast<double>(drawn->dof) : NAN,
                            0, 'f', 2),
                   fitX, fitY);
        addPoints(*chart, name + ", " + kBarsText, x, y);
        addErrorBars(*chart, x, y, se, false);
        // A point from one run has no error to draw: filled, and said so.
        if (!xOne.empty()) {
            auto *one = new QScatterSeries;
            one->setObjectName("one run");
            one->setName("from 1 run: no error bar");
            one->setMarkerSize(7);
            one->setColor(kPointColour);
            one->setBorderColor(kPointColour);
            for (size_t i = 0; i < xOne.size(); ++i)
                one->append(xOne[i], yOne[i]);
            attach(*chart, one);
        }
        charts.push_back(std::move(chart));
    };
    panel(
        "Local slope of N(r) at the largest r of every run", "local slope of N(r)",
        "mean local slope",
        [](const SweepPoint &p) -> const analysis::Statistics & { return p.slope; },
        fit && fit->free ? &*fit->free : nullptr);
    panel(
        "Mass-radius dimension, d_mass_radius", "d_mass_radius", "mean d_mass_radius",
        [](const SweepPoint &p) -> const analysis::Statistics & { return p.dMassRadius; }, nullptr);
    return charts;
}

} // namespace plots
