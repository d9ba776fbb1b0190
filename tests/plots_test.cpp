// SPDX-License-Identifier: GPL-3.0-or-later
// Plots: the file name's format, whole files in both formats, and series
// that are the computed measures.
#include <gtest/gtest.h>

#include <QAreaSeries>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QProcess>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QXmlStreamReader>

#include <cmath>

#include "plots/plots.h"
#include "records/summary.h"
#include "testing/golden_runs.h"

namespace {

using namespace analysis;

std::vector<aggregation::TPERLE> referenceDiscs(const std::string &file)
{
    std::vector<aggregation::TPERLE> discs;
    for (const aggregation::TPOS &p : golden::readCsv(HAFTPERLEN_GOLDEN_DIR, file))
        discs.push_back({p.X, p.Y, false, 0.0f});
    return discs;
}

// The series of a chart with the given object name: "points", "fit" or "error".
std::vector<QXYSeries *> seriesNamed(const QChart &chart, const QString &name)
{
    std::vector<QXYSeries *> out;
    for (QAbstractSeries *s : chart.series())
        if (s->objectName() == name)
            out.push_back(static_cast<QXYSeries *>(s));
    return out;
}

QList<QPointF> pointsOf(const QChart &chart, const QString &name = "points")
{
    const auto series = seriesNamed(chart, name);
    return series.size() == 1 ? series.front()->points() : QList<QPointF>{};
}

void expectPoints(const QList<QPointF> &points, const std::vector<double> &x,
                  const std::vector<double> &y, const char *what)
{
    ASSERT_EQ(points.size(), static_cast<qsizetype>(x.size())) << what;
    for (size_t k = 0; k < x.size(); ++k) {
        EXPECT_DOUBLE_EQ(points[k].x(), x[k]) << what << " point " << k;
        EXPECT_DOUBLE_EQ(points[k].y(), y[k]) << what << " point " << k;
    }
}

// A panel of local slopes: the points are the slopes, and the dashed line at
// D = 2 spans the whole x axis.
void expectSlopes(const QChart &chart, const std::vector<double> &x, const std::vector<double> &y,
                  const char *what)
{
    expectPoints(pointsOf(chart), x, y, what);
    const QList<QPointF> two = pointsOf(chart, "two");
    ASSERT_EQ(two.size(), 2) << what;
    const auto *axis = qobject_cast<QLogValueAxis *>(chart.axes(Qt::Horizontal).front());
    ASSERT_TRUE(axis) << what;
    EXPECT_EQ(two[0], QPointF(axis->min(), 2)) << what;
    EXPECT_EQ(two[1], QPointF(axis->max(), 2)) << what;
    const auto *y0 = qobject_cast<QValueAxis *>(chart.axes(Qt::Vertical).front());
    ASSERT_TRUE(y0) << what;
    EXPECT_LE(y0->min(), *std::min_element(y.begin(), y.end())) << what;
    EXPECT_GE(y0->max(), 2) << what;
    EXPECT_TRUE(chart.title().contains("Local slope")) << what;
}

std::pair<std::vector<double>, std::vector<double>> xy(const std::vector<CurvePoint> &points)
{
    std::pair<std::vector<double>, std::vector<double>> out;
    for (const CurvePoint &p : points) {
        out.first.push_back(p.x);
        out.second.push_back(p.y);
    }
    return out;
}

// Each log axis of the chart reaches less than a decade beyond its points,
// and shows at least one power of ten.
void expectNoEmptyDecade(const QChart &chart)
{
    const QList<QPointF> points = pointsOf(chart);
    ASSERT_FALSE(points.empty());
    for (const Qt::Orientation o : {Qt::Horizontal, Qt::Vertical}) {
        const auto *axis = qobject_cast<QLogValueAxis *>(chart.axes(o).front());
        ASSERT_TRUE(axis);
        double lo = INFINITY, hi = 0;
        for (const QPointF &q : points) {
            lo = std::min(lo, o == Qt::Horizontal ? q.x() : q.y());
            hi = std::max(hi, o == Qt::Horizontal ? q.x() : q.y());
        }
        const std::string what = axis->titleText().toStdString();
        EXPECT_LT(axis->min(), lo) << what;
        EXPECT_GT(axis->max(), hi) << what;
        EXPECT_LT(std::log10(lo / axis->min()), 1) << what;
        EXPECT_LT(std::log10(axis->max() / hi), 1) << what;
        EXPECT_LE(std::ceil(std::log10(axis->min())), std::floor(std::log10(axis->max()))) << what;
    }
}

TEST(LogAxisRange, ReachesJustBeyondTheValuesAndHoldsAPowerOfTen)
{
    struct Case {
        std::vector<double> values;
        double lo, hi;
    } cases[] = {
        // A small margin each side; whole decades would leave 1..11.5 empty.
        {{11.5, 40, 900}, 11.5 / 1.2, 900 * 1.2},
        {{1, 80000}, 1 / 1.2, 96000},
        {{0, -3, NAN, 20, 500, INFINITY}, 20 / 1.2, 600}, // only the positive, finite values
        // No power of ten inside: out to the nearer one.
        {{20, 60}, 20 / 1.2, 100},
        {{150, 450}, 100, 540},
        {{0.3}, 0.1, 0.36},
        {{}, 1, 10},
    };
    for (const Case &c : cases) {
        const auto [lo, hi] = plots::logAxisRange(c.values);
        EXPECT_NEAR(lo / c.lo, 1, 1e-12) << c.values.size() << " values from " << c.lo;
        EXPECT_NEAR(hi / c.hi, 1, 1e-12) << c.values.size() << " values to " << c.hi;
    }
}

TEST(PlotFormat, ByExtension)
{
    const std::pair<const char *, std::optional<plots::Format>> cases[] = {
        {"a.png", plots::Format::Png}, {"dir/B.PNG", plots::Format::Png},
        {"c.svg", plots::Format::Svg}, {"d.Svg", plots::Format::Svg},
        {"e.jpg", std::nullopt},       {"png", std::nullopt},
        {"f.png.txt", std::nullopt},   {"", std::nullopt},
    };
    for (const auto &[name, format] : cases)
        EXPECT_EQ(plots::plotFormat(name), format) << name;
}

TEST(RunCharts, PlotTheRunsMeasures)
{
    const auto discs = referenceDiscs("entry0-seed1.csv");
    const Analysis a = analyse(discs, 5);
    ASSERT_TRUE(a.massRadius.fit && a.growth.fit);
    const plots::Charts charts = plots::runCharts({0, 1, 1}, a);
    ASSERT_EQ(charts.size(), 4u) << "N(r), Rg(n) and their local slopes";
    ASSERT_FALSE(a.measures.localSlopeMassRadius.empty() || a.measures.localSlopeGrowth.empty());
    const auto [massR, massSlope] = xy(a.measures.localSlopeMassRadius);
    expectSlopes(*charts[2], massR, massSlope, "local slope of N(r)");
    const auto [growthN, growthSlope] = xy(a.measures.localSlopeGrowth);
    expectSlopes(*charts[3], growthN, growthSlope, "local slope of Rg(n)");

    expectPoints(pointsOf(*charts[0]), a.massRadius.x, a.massRadius.y, "N(r)");
    const QList<QPointF> massFit = pointsOf(*charts[0], "fit");
    ASSERT_EQ(massFit.size(), 2);
    for (const QPointF &p : massFit)
        EXPECT_NEAR(std::log(p.y()),
                    a.massRadius.fit->intercept + a.massRadius.fit->slope * std::log(p.x()), 1e-9);
    // The legend gives D, and no ± that the scatter between runs would not
    // bear out (the fit's own standard error understates it).
    for (const auto &chart : {charts[0].get(), charts[1].get()}) {
        const QString legend = seriesNamed(*chart, "fit").front()->name();
        EXPECT_FALSE(legend.contains(QChar(0x00B1))) << legend.toStdString();
        const auto match = QRegularExpression("D = ([0-9.]+)").match(legend);
        ASSERT_TRUE(match.hasMatch()) << legend.toStdString();
    }
    const QString legend = seriesNamed(*charts[0], "fit").front()->name();
    EXPECT_NEAR(QRegularExpression("D = ([0-9.]+)").match(legend).captured(1).toDouble(),
                *a.measures.dMassRadius, 1e-3);

    expectPoints(pointsOf(*charts[1]), a.growth.y, a.growth.x, "Rg(n)");
    for (const QPointF &p : pointsOf(*charts[1], "fit"))
        EXPECT_NEAR(std::log(p.x()),
                    a.growth.fit->intercept + a.growth.fit->slope * std::log(p.y()), 1e-9);
    for (const auto &chart : charts)
        EXPECT_TRUE(chart->title().contains("entry 0, seed 1")) << chart->title().toStdString();
    for (const auto &chart : {charts[0].get(), charts[1].get()})
        expectNoEmptyDecade(*chart);
}

struct Ensemble {
    std::vector<Measures> runs;
    MeasureSummary summary;
};

Ensemble referenceEnsemble()
{
    Ensemble e;
    for (const char *file : {"entry0-seed1.csv", "entry0-seed956.csv"}) {
        const Analysis a = analyse(referenceDiscs(file), 5);
        e.runs.push_back(a.measures);
    }
    // All 16 radii, as this fixture was made for: over the default range the
    // mean of these two runs gives no fit. Two runs are too few for the
    // summary's own fit, which weighs the radii by their covariance over the
    // runs; the plots draw whatever fit they are given, so the fixture fits
    // the mean with its standard errors.
    const std::vector<double> maxDistance(e.runs.size(), 1000.0);
    e.summary = records::summarizeMeasures(e.runs, maxDistance, 1000, 5, {4.0, INFINITY});
    ProfileSummary &p = e.summary.profile;
    std::vector<double> se;
    for (const std::optional<double> &v : p.se)
        se.push_back(v.value_or(0.0));
    p.fit = fitProfile(p.r, p.mean, se);
    if (p.fit)
        p.jackknife = {p.fit->rho0Se, p.fit->ASe, p.fit->gammaSe, 2, 0};
    p.rMin = p.r.front();
    p.rMax = p.r.back();
    return e;
}

TEST(EnsembleCharts, PlotTheMeansWithTheirErrors)
{
    const Ensemble e = referenceEnsemble();
    const ProfileSummary &p = e.summary.profile;
    ASSERT_TRUE(p.fit);
    const plots::Charts charts = plots::ensembleCharts({0, 1, 956}, 5, e.summary);
    ASSERT_EQ(charts.size(), 6u) << "three panels, the fit's residuals and two of local slopes";

    std::vector<double> n;
    for (size_t k = 0; k < p.r.size(); ++k)
        n.push_back(p.mean[k] * p.r[k] * p.r[k] / 25);
    expectPoints(pointsOf(*charts[0]), p.r, n, "mean N(r)");
    // Rg(n): the mean of the runs' rg_curve.
    std::vector<double> sizes, meanRg;
    for (const CurveSummary &c : e.summary.curves[&Measures::rgCurve]) {
        sizes.push_back(c.x);
        meanRg.push_back(c.s.mean.value());
    }
    ASSERT_FALSE(sizes.empty());
    expectPoints(pointsOf(*charts[1]), sizes, meanRg, "mean Rg(n) of rg_curve");
    expectPoints(pointsOf(*charts[2]), p.r, p.mean, "mean density");

    // A bar at each radius where the runs differ, spanning the mean plus and
    // minus its standard error.
    const auto bars = seriesNamed(*charts[2], "error");
    size_t bar = 0;
    for (size_t k = 0; k < p.r.size(); ++k) {
        if (*p.se[k] == 0)
            continue;
        ASSERT_LT(bar, bars.size());
        double lo = INFINITY, hi = -INFINITY;
        for (const QPointF &q : bars[bar++]->points()) {
            EXPECT_NEAR(q.x() / p.r[k], 1, 0.08) << k; // the caps reach either side
            lo = std::min(lo, q.y());
            hi = std::max(hi, q.y());
        }
        EXPECT_DOUBLE_EQ(lo, p.mean[k] - 2 * *p.se[k]) << k;
        EXPECT_DOUBLE_EQ(hi, p.mean[k] + 2 * *p.se[k]) << k;
    }
    EXPECT_EQ(bar, bars.size());
    EXPECT_GT(bar, p.r.size() / 2);
    // What the bars are, in the legend.
    for (size_t i : {0, 2})
        EXPECT_TRUE(seriesNamed(*charts[i], "points").front()->name().endsWith("bars ±2 SE")) << i;
    for (const QPointF &q : pointsOf(*charts[2], "fit"))
        EXPECT_DOUBLE_EQ(q.y(), (*p.fit)(q.x()));
    // The profile fit's ± is the jackknife's over runs, and the title names
    // the fitted range and chi2_dof.
    const QString title = charts[2]->title();
    const auto gamma = QRegularExpression("γ = ([0-9.]+) ± ([0-9.]+)").match(title);
    ASSERT_TRUE(gamma.hasMatch() && p.jackknife.gammaSe) << title.toStdString();
    EXPECT_NEAR(gamma.captured(2).toDouble() / *p.jackknife.gammaSe, 1.0, 0.05)
        << title.toStdString();
    EXPECT_TRUE(title.contains(QString("over r = %1–").arg(*p.rMin, 0, 'g', 3)))
        << title.toStdString();
    EXPECT_TRUE(title.contains("χ²/dof = ")) << title.toStdString();
    // The systematic of gamma beside the statistical one, in the title and
    // the fit's legend, and nothing of it without one.
    EXPECT_FALSE(title.contains("(sys)")) << title.toStdString();
    Ensemble withSys = e;
    withSys.summary.profile.gammaSys = 0.0372;
    const plots::Charts sys = plots::ensembleCharts({0, 1, 956}, 5, withSys.summary);
    const auto sysGamma = QRegularExpression("γ = [0-9.]+ ± [0-9.]+ \\(stat\\) ± 0.037 \\(sys\\)")
                              .match(sys[2]->title());
    EXPECT_TRUE(sysGamma.hasMatch()) << sys[2]->title().toStdString();
    EXPECT_TRUE(seriesNamed(*sys[2], "fit").front()->name().contains("± 0.037 (sys)"))
        << seriesNamed(*sys[2], "fit").front()->name().toStdString();
    for (const auto &chart : charts)
        EXPECT_TRUE(chart->title().contains("seeds 1–956 (2 runs)"))
            << chart->title().toStdString();

    // The mean local slopes, each with a bar of ±2 SE where the runs differ.
    const std::pair<const std::vector<CurveSummary> *, const char *> slopes[] = {
        {&e.summary.curves[&Measures::localSlopeMassRadius], "mean local slope of N(r)"},
        {&e.summary.curves[&Measures::localSlopeGrowth], "mean local slope of Rg(n)"}};
    for (size_t i = 0; i < 2; ++i) {
        const auto &[curve, what] = slopes[i];
        const QChart &chart = *charts[4 + i];
        std::vector<double> x, mean;
        std::vector<std::pair<double, double>> spans;
        for (const CurveSummary &c : *curve) {
            ASSERT_TRUE(c.s.mean) << what;
            x.push_back(c.x);
            mean.push_back(*c.s.mean);
            if (c.s.se && *c.s.se > 0)
                spans.emplace_back(*c.s.mean - 2 * *c.s.se, *c.s.mean + 2 * *c.s.se);
        }
        ASSERT_FALSE(x.empty()) << what;
        expectSlopes(chart, x, mean, what);
        const auto slopeBars = seriesNamed(chart, "error");
        ASSERT_EQ(slopeBars.size(), spans.size()) << what;
        ASSERT_FALSE(spans.empty()) << what;
        for (size_t k = 0; k < spans.size(); ++k) {
            double lo = INFINITY, hi = -INFINITY;
            for (const QPointF &q : slopeBars[k]->points()) {
                lo = std::min(lo, q.y());
                hi = std::max(hi, q.y());
            }
            EXPECT_DOUBLE_EQ(lo, spans[k].first) << what << k;
            EXPECT_DOUBLE_EQ(hi, spans[k].second) << what << k;
        }
        // The axis holds every bar whole.
        const auto *yAxis = qobject_cast<QValueAxis *>(chart.axes(Qt::Vertical).front());
        for (const auto &[lo, hi] : spans) {
            EXPECT_LE(yAxis->min(), lo) << what;
            EXPECT_GE(yAxis->max(), hi) << what;
        }
        EXPECT_TRUE(seriesNamed(chart, "points").front()->name().endsWith("bars ±2 SE")) << what;
    }
}

// A made-up profile whose residuals from a given fit are known: the panel
// shows them in units of the SE, the radius outside the fitted range apart.
TEST(EnsembleCharts, TheResidualPanelShowsTheFitsResidualsInStandardErrors)
{
    MeasureSummary summary;
    ProfileSummary &p = summary.profile;
    p.fit = ProfileFit{0.1, 0.01, 2.0, 0.1, 0.5, 0.02, 1.3};
    p.r = {20, 40, 80, 160, 320};
    const std::vector<double> off{6.5, -1, 0.5, 2.5, -0.25};
    const std::vector<double> se{0.004, 0.003, 0.002, 0.001, 0.0005};
    for (size_t k = 0; k < p.r.size(); ++k) {
        p.mean.push_back((*p.fit)(p.r[k]) + off[k] * se[k]);
        p.se.push_back(se[k]);
    }
    p.rMin = 40;
    p.rMax = 320;
    p.n = 200;
    summary.statistics[&Measures::rg].n = 200;
    const plots::Charts charts = plots::ensembleCharts({1, 1, 200}, 1, summary);
    ASSERT_EQ(charts.size(), 3u) << "N(r), the profile and its residuals";
    const QChart &residuals = *charts[2];
    const QList<QPointF> in = pointsOf(residuals, "residual");
    const QList<QPointF> out = pointsOf(residuals, "residual outside");
    ASSERT_EQ(in.size(), 4);
    ASSERT_EQ(out.size(), 1);
    EXPECT_EQ(out[0].x(), 20);
    EXPECT_NEAR(out[0].y(), 6.5, 1e-9);
    for (qsizetype i = 0; i < in.size(); ++i) {
        EXPECT_EQ(in[i].x(), p.r[i + 1]);
        EXPECT_NEAR(in[i].y(), off[i + 1], 1e-9) << i;
    }
    // The band the residuals should mostly lie in, and the axis holds the
    // farthest one.
    bool banded = false;
    for (QAbstractSeries *s : residuals.series())
        if (auto *area = qobject_cast<QAreaSeries *>(s); area && s->objectName() == "band") {
            banded = true;
            for (const QPointF &q : area->upperSeries()->points())
                EXPECT_EQ(q.y(), 2);
            for (const QPointF &q : area->lowerSeries()->points())
                EXPECT_EQ(q.y(), -2);
        }
    EXPECT_TRUE(banded);
    const auto *y = qobject_cast<QValueAxis *>(residuals.axes(Qt::Vertical).front());
    ASSERT_TRUE(y);
    EXPECT_GE(y->max(), 6.5);
    EXPECT_LE(y->min(), -6.5);
    EXPECT_TRUE(residuals.title().contains("χ²/dof = 1.30 over the 4 radii fitted"))
        << residuals.title().toStdString();

    // No fit, no residuals.
    p.fit.reset();
    EXPECT_EQ(plots::ensembleCharts({1, 1, 200}, 1, summary).size(), 2u);
}

TEST(WritePlot, BothFormatsAreWrittenWhole)
{
    QTemporaryDir dir;
    const Ensemble e = referenceEnsemble();
    const plots::Charts charts = plots::ensembleCharts({0, 1, 956}, 5, e.summary);

    const QString png = dir.filePath("ensemble.png");
    ASSERT_EQ(plots::writePlot(png, charts), QString());
    const QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(3 * 620 * 2, 2 * 480 * 2)) << "six panels in two rows of three";
    // Four panels still fit one row.
    const QString four = dir.filePath("four.png");
    const plots::Charts run =
        plots::runCharts({0, 1, 1}, analyse(referenceDiscs("entry0-seed1.csv"), 5));
    ASSERT_EQ(run.size(), 4u);
    ASSERT_EQ(plots::writePlot(four, run), QString());
    EXPECT_EQ(QImage(four).size(), QSize(4 * 620 * 2, 480 * 2)) << "four panels in a row";

    const QString svg = dir.filePath("ensemble.SVG");
    ASSERT_EQ(plots::writePlot(svg, charts), QString());
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QXmlStreamReader xml(text);
    int elements = 0;
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::StartElement)
            ++elements;
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_GT(elements, 100);
    EXPECT_TRUE(text.trimmed().endsWith("</svg>"));
}

// Columns of ink in rows [top, bottom) of x in [left, right): gaps of at
// least `wide` blank columns, counted between inked ones.
int wordGaps(const QImage &image, int left, int right, int top, int bottom, int wide)
{
    int gaps = 0, blank = 0;
    bool inked = false;
    for (int x = left; x < right; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y)
            ink = qGray(image.pixel(x, y)) < 160;
        if (ink) {
            gaps += inked && blank >= wide;
            inked = true;
            blank = 0;
        } else {
            ++blank;
        }
    }
    return gaps;
}

// The rows of each line of text in rows [from, limit): runs of rows with ink.
std::vector<std::pair<int, int>> textLines(const QImage &image, int left, int right, int from,
                                           int limit)
{
    std::vector<std::pair<int, int>> out;
    int start = -1;
    for (int y = from; y < limit; ++y) {
        bool ink = false;
        for (int x = left; x < right && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 160;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            out.emplace_back(start, y);
            start = -1;
        }
    }
    return out;
}

// An SVG viewer draws each text run where the chart placed it, at the size
// written: the titles' words stay apart as in the chart's own PNG ("inside
// r, ρ̄(r)", not "inside r,ρ̄(r)"), and an exact fit's values fit the title.
TEST(WritePlot, SvgTitlesReadAsTheChartsOwn)
{
    QTemporaryDir dir;
    Ensemble e = referenceEnsemble();
    // An exact profile: its fit's standard errors are rounding noise.
    ProfileSummary &p = e.summary.profile;
    for (size_t k = 0; k < p.r.size(); ++k)
        p.mean[k] = 0.1 + 2.0 * std::pow(p.r[k], -2.0);
    p.fit = fitProfile(p.r, p.mean, std::vector<double>(p.r.size(), 1e-3));
    ASSERT_TRUE(p.fit);
    p.jackknife = {p.fit->rho0Se, p.fit->ASe, p.fit->gammaSe, 2, 0};
    const plots::Charts charts = plots::ensembleCharts({0, 1, 956}, 5, e.summary);
    const QString title = charts[2]->title();
    EXPECT_TRUE(title.contains("γ = 2.00000 ± <0.00001")) << title.toStdString();

    const QString png = dir.filePath("plot.png"), svg = dir.filePath("plot.svg"),
                  drawn = dir.filePath("drawn.png");
    ASSERT_EQ(plots::writePlot(png, charts), QString());
    ASSERT_EQ(plots::writePlot(svg, charts), QString());
    QFile svgFile(svg);
    ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
    const QString svgText = QString::fromUtf8(svgFile.readAll());
    EXPECT_FALSE(svgText.contains("…") || svgText.contains("...")) << "a title was cut short";

    const QImage own(png);
    QProcess rsvg;
    // The size itself, not a zoom: rsvg rounds the document's size up
    // from the millimetres written.
    rsvg.start(RSVG_CONVERT, {"-w", QString::number(own.width()), "-h",
                              QString::number(own.height()), svg, "-o", drawn});
    ASSERT_TRUE(rsvg.waitForFinished(60000));
    ASSERT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();
    const QImage other = QImage(drawn).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(other.size(), own.size());

    // Each panel's three title lines: as many word gaps in both drawings.
    // Six panels: two rows of three.
    const int panels = static_cast<int>(charts.size()), columns = 3, rows = 2;
    ASSERT_EQ(panels, columns * rows);
    const int panel = own.width() / columns, height = own.height() / rows,
              wide = own.width() / (620 * columns) * 3;
    for (int i = 0; i < panels; ++i) {
        const int left = panel * (i % columns), right = left + panel;
        const int top0 = height * (i / columns);
        const auto lines = textLines(own, left, right, top0, top0 + height / 6);
        int worded = 0; // lines of words, not the plot's frame
        for (const auto &[top, bottom] : lines) {
            const int expected = wordGaps(own, left, right, top, bottom, wide);
            worded += expected > 0;
            EXPECT_EQ(wordGaps(other, left, right, top, bottom, wide), expected)
                << "panel " << i << " rows " << top << ".." << bottom;
        }
        EXPECT_GE(worded, 2) << "panel " << i;
    }
}

TEST(WritePlot, AnAggregateWithoutFitsStillPlots)
{
    QTemporaryDir dir;
    const std::vector<aggregation::TPERLE> seedAlone{{0, 0, false, 0}};
    const plots::Charts charts = plots::runCharts({2, 9, 9}, analyse(seedAlone, 2));
    for (const auto &chart : charts)
        EXPECT_TRUE(seriesNamed(*chart, "fit").empty());
    const QString png = dir.filePath("seed.png");
    ASSERT_EQ(plots::writePlot(png, charts), QString());
    EXPECT_FALSE(QImage(png).isNull());
}

TEST(WritePlot, FailureLeavesNoFile)
{
    QTemporaryDir dir;
    const plots::Charts charts =
        plots::runCharts({0, 1, 1}, analyse(referenceDiscs("entry0-seed1.csv"), 5));
    const QString missingDir = dir.filePath("no/such/dir/plot.png");
    EXPECT_FALSE(plots::writePlot(missingDir, charts).isEmpty());
    EXPECT_FALSE(QFile::exists(missingDir));
    EXPECT_FALSE(plots::writePlot(dir.filePath("plot.gif"), charts).isEmpty());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

// Drawing delivers the charts' own posted events and no one else's: a
// window that renders a plot must not have its next event handled inside.
TEST(WritePlot, HandlesNoOtherObjectsEvents)
{
    struct Counter : QObject {
        int events = 0;
        bool event(QEvent *e) override
        {
            if (e->type() == QEvent::User) {
                ++events;
                return true;
            }
            return QObject::event(e);
        }
    } bystander;
    QCoreApplication::postEvent(&bystander, new QEvent(QEvent::User));
    const plots::Charts charts =
        plots::runCharts({0, 1, 1}, analyse(referenceDiscs("entry0-seed1.csv"), 5));
    QByteArray bytes;
    ASSERT_EQ(plots::renderPlot("plot.png", charts, bytes), QString());
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bystander.events, 0);
    QCoreApplication::sendPostedEvents(&bystander);
    EXPECT_EQ(bystander.events, 1);
}

// The heading every title carries: the entry or the geometry, and the seed or seeds.
TEST(Plots, HeadingNamesTheEntryOrTheGeometry)
{
    const QString g = "count 500, radius 5, launch radius 600, deflection 12.5, double";
    struct Case {
        plots::Heading heading;
        size_t runs;
        QString text;
    };
    const Case cases[] = {
        {{2, 9, 9}, 1, "entry 2, seed 9"},
        {{2, 1, 200}, 198, "entry 2, seeds 1–200 (198 runs)"},
        {{0, 4, 4, {}, g}, 1, g + ", seed 4"},
        {{0, 1, 3, {}, g}, 3, g + ", seeds 1–3 (3 runs)"},
        {{0, 1, 3, "the window's runs", g}, 3, "the window's runs"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(plots::headingText(c.heading, c.runs), c.text) << c.text.toStdString();
    const analysis::Analysis a = analyse(referenceDiscs("entry0-seed1.csv"), 5);
    for (const auto &chart : plots::runCharts({0, 4, 4, {}, g}, a))
        EXPECT_TRUE(chart->title().contains(g + ", seed 4")) << chart->title().toStdString();
}

// A sweep's point is its group's summary: the mean local slope of N(r) at the
// largest radius every run has, and the mean d_mass_radius, each with ±2 SE.
TEST(SweepCharts, PointsAreTheGroupsSummaries)
{
    // Two groups: the two reference runs whole (1000 discs), and cut at 400.
    std::vector<MeasureSummary> summaries;
    for (const size_t count : {size_t{401}, size_t{1001}}) {
        std::vector<Measures> runs;
        for (const char *file : {"entry0-seed1.csv", "entry0-seed956.csv"}) {
            auto discs = referenceDiscs(file);
            discs.resize(std::min(count, discs.size()));
            runs.push_back(analyse(discs, 5).measures);
        }
        summaries.push_back(records::summarizeMeasures(
            runs, std::vector<double>(runs.size(), 1000.0), count - 1, 5));
    }
    // A radius only one of the runs reached is passed over.
    MeasureSummary partial = summaries[1];
    CurveSummary beyond = partial.curves[&Measures::localSlopeMassRadius].back();
    beyond.x *= 2;
    beyond.s = {1, 1.99, std::nullopt, std::nullopt, 1.99, 1.99};
    partial.curves[&Measures::localSlopeMassRadius].push_back(beyond);
    const plots::SweepPoint last = plots::sweepPoint(1000, partial, 2);
    EXPECT_EQ(last.slopeRadius, summaries[1].curves[&Measures::localSlopeMassRadius].back().x);
    EXPECT_EQ(last.slope, summaries[1].curves[&Measures::localSlopeMassRadius].back().s);

    const std::vector<plots::SweepPoint> points{plots::sweepPoint(400, summaries[0], 2),
                                                plots::sweepPoint(1000, summaries[1], 2)};
    const plots::Charts charts =
        plots::sweepCharts("counts 400–1000, deflection 45, 4 runs", "N", true, points);
    ASSERT_EQ(charts.size(), 2u);
    for (size_t panel = 0; panel < 2; ++panel) {
        const QChart &chart = *charts[panel];
        std::vector<double> x, mean;
        std::vector<std::pair<double, double>> spans;
        for (size_t g = 0; g < 2; ++g) {
            const Statistics &s =
                panel == 0 ? summaries[g].curves[&Measures::localSlopeMassRadius].back().s
                           : summaries[g].statistics[&Measures::dMassRadius];
            ASSERT_TRUE(s.mean && s.se && *s.se > 0) << panel << " " << g;
            ASSERT_EQ(s.n, 2u);
            x.push_back(g == 0 ? 400 : 1000);
            mean.push_back(*s.mean);
            spans.emplace_back(*s.mean - 2 * *s.se, *s.mean + 2 * *s.se);
        }
        expectPoints(pointsOf(chart), x, mean, panel == 0 ? "slope" : "d_mass_radius");
        const auto bars = seriesNamed(chart, "error");
        ASSERT_EQ(bars.size(), 2u);
        for (size_t g = 0; g < 2; ++g) {
            double lo = INFINITY, hi = -INFINITY;
            for (const QPointF &q : bars[g]->points()) {
                lo = std::min(lo, q.y());
                hi = std::max(hi, q.y());
            }
            EXPECT_DOUBLE_EQ(lo, spans[g].first) << panel << " " << g;
            EXPECT_DOUBLE_EQ(hi, spans[g].second) << panel << " " << g;
        }
        EXPECT_TRUE(qobject_cast<QLogValueAxis *>(chart.axes(Qt::Horizontal).front()));
        const QList<QPointF> two = pointsOf(chart, "two");
        ASSERT_EQ(two.size(), 2);
        EXPECT_EQ(two[0].y(), 2);
        EXPECT_TRUE(chart.title().contains("counts 400–1000, deflection 45, 4 runs"));
    }
    // Against the deflection: a linear axis.
    const plots::Charts byDeflection =
        plots::sweepCharts("deflections", "deflection", false, points);
    EXPECT_TRUE(qobject_cast<QValueAxis *>(byDeflection[0]->axes(Qt::Horizontal).front()));
}

// A count sweep's fit is drawn on the local slope panel alone, following
// D_inf - a N^-omega across the points; a point from one run has no bar and
// is marked as such.
TEST(SweepCharts, DrawTheFitAndMarkAPointFromOneRun)
{
    std::vector<plots::SweepPoint> points;
    for (const double x : {1e3, 1e4, 1e5, 1e6}) {
        plots::SweepPoint p;
        p.x = x;
        p.runs = x == 1e4 ? 1 : 10;
        p.slope = p.runs == 1 ? Statistics{1, 1.9, std::nullopt, std::nullopt, 1.9, 1.9}
                              : Statistics{10, 1.9, 0.1, 0.02, 1.7, 2.1};
        p.dMassRadius = {10, 1.8, 0.1, 0.02, 1.6, 2.0};
        points.push_back(p);
    }
    analysis::Extrapolation fit;
    fit.free = analysis::ApproachFit{2.0, 0.8, 0.3, 1.0, 1};
    fit.dInfinitySe = 0.23;
    fit.omegaSe = 0.033;
    const plots::Charts charts =
        plots::sweepCharts("counts", "N", true, points, INFINITY, {}, &fit);
    ASSERT_EQ(charts.size(), 2u);
    const QList<QPointF> line = pointsOf(*charts[0], "fit");
    ASSERT_GE(line.size(), 2);
    EXPECT_DOUBLE_EQ(line.front().x(), 1e3);
    EXPECT_NEAR(line.back().x(), 1e6, 1e-6);
    for (const QPointF &q : line)
        EXPECT_NEAR(q.y(), 2.0 - 0.8 * std::pow(q.x(), -0.3), 1e-12) << q.x();
    EXPECT_TRUE(pointsOf(*charts[1], "fit").isEmpty());
    // The fit is named with its errors and how well it fits.
    const std::vector<QXYSeries *> named = seriesNamed(*charts[0], "fit");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0]->name(), "fit: D∞ = 2.00 ± 0.23, ω = 0.300 ± 0.033, χ²/dof 1.00");
    // Bars for the three points of ten runs, none for the one of one run,
    // which the "one run" series marks.
    EXPECT_EQ(seriesNamed(*charts[0], "error").size(), 3u);
    const QList<QPointF> one = pointsOf(*charts[0], "one run");
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0], QPointF(1e4, 1.9));
    EXPECT_TRUE(pointsOf(*charts[1], "one run").isEmpty());
}

// The half width of each error bar's caps, in the axis' own terms: a length
// on a linear axis, a log ratio on a log one.
std::vector<double> capHalfWidths(const QChart &chart, bool logX)
{
    std::vector<double> out;
    for (const QXYSeries *bar : seriesNamed(chart, "error")) {
        double lo = INFINITY, hi = -INFINITY;
        for (const QPointF &q : bar->points()) {
            lo = std::min(lo, q.x());
            hi = std::max(hi, q.x());
        }
        out.push_back(logX ? std::log(hi / lo) / 2 : (hi - lo) / 2);
    }
    return out;
}

// Deflections end at 90: the axis does too, at a round step, the points on
// it. Caps are one width along the axis, linear or log.
TEST(SweepCharts, TheDeflectionAxisEndsAt90AndCapsKeepOneWidth)
{
    std::vector<plots::SweepPoint> points;
    for (const double x : {5.0, 30.0, 60.0, 90.0}) {
        plots::SweepPoint p;
        p.x = x;
        p.slope = {10, 1.9, 0.1, 0.02, 1.7, 2.1};
        p.dMassRadius = {10, 1.8, 0.1, 0.02, 1.6, 2.0};
        points.push_back(p);
    }
    for (const bool logX : {false, true}) {
        SCOPED_TRACE(logX ? "log" : "linear");
        const plots::Charts charts =
            logX ? plots::sweepCharts("counts", "N", true, points)
                 : plots::sweepCharts("deflections", "deflection", false, points, 90.0);
        for (const auto &chart : charts) {
            const std::vector<double> caps = capHalfWidths(*chart, logX);
            ASSERT_EQ(caps.size(), points.size());
            for (const double cap : caps) {
                EXPECT_GT(cap, 0);
                EXPECT_NEAR(cap, caps.front(), 1e-9 * caps.front());
            }
            if (logX)
                continue;
            const auto *axis = qobject_cast<QValueAxis *>(chart->axes(Qt::Horizontal).front());
            ASSERT_TRUE(axis);
            EXPECT_EQ(axis->max(), 90.0);
            EXPECT_LE(axis->min(), 5.0);
            EXPECT_EQ(axis->tickType(), QValueAxis::TicksDynamic);
            EXPECT_EQ(axis->tickAnchor(), 90.0);
            // A round step, dividing the span from a label at 90 down to 0.
            EXPECT_EQ(std::fmod(90.0, axis->tickInterval()), 0.0);
        }
    }
    // Values that stay well under the end keep the axis' own round range.
    std::vector<plots::SweepPoint> low(points.begin(), points.begin() + 2);
    const plots::Charts lowCharts = plots::sweepCharts("deflections", "deflection", false, low, 90);
    const auto *axis = qobject_cast<QValueAxis *>(lowCharts[0]->axes(Qt::Horizontal).front());
    ASSERT_TRUE(axis);
    EXPECT_LT(axis->max(), 90.0);
    EXPECT_GE(axis->max(), 30.0);
}

} // namespace

namespace {

// The fitted line's legend counts the runs in words: one run has a fit, not
// "1 runs' fits".
TEST(EnsembleCharts, TheFitsLegendCountsTheRuns)
{
    const Ensemble two = referenceEnsemble();
    const MeasureSummary one =
        records::summarizeMeasures(std::vector<Measures>{two.runs.front()},
                                   std::vector<double>{1000.0}, 1000, 5, {4.0, INFINITY});
    for (const auto &[summary, words] :
         {std::pair{&two.summary, "mean ± SE of 2 runs' fits"}, {&one, "the one run's fit"}}) {
        const plots::Charts charts = plots::ensembleCharts({0, 1, 956}, 5, *summary);
        ASSERT_FALSE(charts.empty());
        for (const size_t panel : {size_t{0}, size_t{1}}) {
            const auto fits = seriesNamed(*charts[panel], "fit");
            ASSERT_EQ(fits.size(), 1u) << words;
            EXPECT_TRUE(fits.front()->name().contains(words)) << fits.front()->name().toStdString();
            EXPECT_FALSE(fits.front()->name().contains("1 runs")) << words;
        }
    }
}

} // namespace
