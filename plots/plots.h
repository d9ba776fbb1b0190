// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of an aggregate's measures, or of an ensemble's, drawn with Qt
// Charts: one chart per panel, side by side, written as PNG or SVG. Charts
// are graphics widgets: the caller needs a QApplication (the offscreen
// platform will do).
#pragma once

#include <QChart>
#include <QString>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/extrapolation.h"
#include "analysis/measures.h"
#include "analysis/statistics.h"
#include "plots/plot_format.h"
#include "plots/plot_request.h"

namespace plots {

// What the titles name: the entry, or the geometry of a run that is no
// entry, and the seed, or the range of seeds (an ensemble's titles also give
// the number of runs in its summary).
struct Heading {
    int entry = 0;
    uint32_t firstSeed = 0;
    uint32_t lastSeed = 0;
    // When set, named instead of the entry and seeds: the window's runs,
    // which draw one after the other from one seed.
    QString text = {};
    // When set, named instead of the entry: "count 500, radius 5, ...".
    QString geometry = {};
};

// The text every title of the charts carries under its panel's name.
QString headingText(const Heading &heading, size_t runs);

using Charts = std::vector<std::unique_ptr<QChart>>;

// One run: N(r) with its fitted line, Rg(n) with its fit, and the local
// slopes of both (when they have points) with a dashed line at D = 2.
Charts runCharts(const Heading &heading, const analysis::Analysis &analysis);

// An ensemble: the mean N(r) at the profile's radii, the mean Rg(n) (the
// summary's rg_curve), and the
// mean density profile with its rho0 + A r^-gamma fit; each mean with error
// bars of ±2 standard errors. When the profile has a fit, a panel gives its
// residuals in units of the standard errors; the mean local slopes of N(r)
// and of Rg(n) follow, with a dashed line at D = 2.
Charts ensembleCharts(const Heading &heading, int32_t radius,
                      const analysis::MeasureSummary &summary);

// A sweep across geometries: the local slope of N(r) at the largest radius
// every run of a group has, and d_mass_radius, each group's mean with error
// bars of ±2 standard errors, against the groups' x (a log axis when `logX`),
// with a dashed line at D = 2. A linear axis ends at `xMost` when it would
// pass it (the deflection's 90 degrees). A point from one run has no bar and
// is drawn filled, named so in the legend. With `fit`, the local slope panel
// draws its free fit, D_inf - a x^-omega, across the points, named with its
// bootstrap errors and its chi-square per degree of freedom.
Charts sweepCharts(const QString &heading, const QString &xTitle, bool logX,
                   const std::vector<SweepPoint> &points, double xMost = INFINITY,
                   const QString &note = {}, const analysis::Extrapolation *fit = nullptr);

// The range of a log axis over the positive values: a small margin beyond
// them, so that no decade of the axis is empty, reaching out to the nearer
// power of ten (less than a decade) only when the range holds none.
std::pair<double, double> logAxisRange(const std::vector<double> &values);

// Renders the charts side by side (more than four in two rows) in memory into `bytes`, as `path`'s
// extension asks, with `description` in the PNG's Description text or the
// SVG's description. Returns an error text, empty on success.
QString renderPlot(const QString &path, const Charts &charts, QByteArray &bytes,
                   const QString &description = {});

// The same, written to `path` through the checked atomic write.
QString writePlot(const QString &path, const Charts &charts, const QString &description = {});

} // namespace plots
