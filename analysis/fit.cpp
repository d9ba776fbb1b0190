// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fit.h"

#include <array>
#include <cmath>
#include <vector>

namespace analysis {

std::optional<LineFit> fitLine(std::span<const double> x, std::span<const double> y)
{
    const size_t n = x.size();
    if (n < 3 || y.size() != n)
        return std::nullopt;
    double meanX = 0.0, meanY = 0.0;
    for (size_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !std::isfinite(y[i]))
            return std::nullopt;
        meanX += x[i];
        meanY += y[i];
    }
    meanX /= static_cast<double>(n);
    meanY /= static_cast<double>(n);
    double sxx = 0.0, sxy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sxx += (x[i] - meanX) * (x[i] - meanX);
        sxy += (x[i] - meanX) * (y[i] - meanY);
    }
    if (!(sxx > 0.0))
        return std::nullopt;
    const double slope = sxy / sxx;
    const double intercept = meanY - slope * meanX;
    double ssr = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double e = y[i] - (intercept + slope * x[i]);
        ssr += e * e;
    }
    const double slopeSe = std::sqrt(ssr / static_cast<double>(n - 2) / sxx);
    if (!std::isfinite(slope) || !std::isfinite(slopeSe) || !std::isfinite(intercept))
        return std::nullopt;
    return LineFit{slope, slopeSe, intercept};
}

double ProfileFit::operator()(double r) const
{
    return rho0 + A * std::pow(r, -gamma);
}

namespace {

constexpr double kGammaMin = 0.0025;
constexpr double kGammaMax = 5.0;
constexpr int kGammaSteps = 2000;

struct Points {
    std::span<const double> r, rho;
    std::vector<double> w;
};

struct Linear {
    double rho0, A, chi2;
};

// For a fixed gamma the model is linear in rho0 and A: solve those exactly.
std::optional<Linear> solveLinear(const Points &p, double gamma)
{
    double s1 = 0, sf = 0, sff = 0, sy = 0, sfy = 0;
    for (size_t i = 0; i < p.r.size(); ++i) {
        const double f = std::pow(p.r[i], -gamma);
        s1 += p.w[i];
        sf += p.w[i] * f;
        sff += p.w[i] * f * f;
        sy += p.w[i] * p.rho[i];
        sfy += p.w[i] * f * p.rho[i];
    }
    const double det = s1 * sff - sf * sf;
    if (!(det > 0.0) || !std::isfinite(det))
        return std::nullopt;
    const double A = (s1 * sfy - sf * sy) / det;
    const double rho0 = (sy - A * sf) / s1;
    double chi2 = 0.0;
    for (size_t i = 0; i < p.r.size(); ++i) {
        const double e = p.rho[i] - rho0 - A * std::pow(p.r[i], -gamma);
        chi2 += p.w[i] * e * e;
    }
    return Linear{rho0, A, chi2};
}

double chi2At(const Points &p, double gamma)
{
    const auto l = solveLinear(p, gamma);
    return l ? l->chi2 : INFINITY;
}

// The gamma of least chi-square: a coarse search over (0, kGammaMax], then
// golden-section refinement about the best step. Nothing when the best lies
// at either end of the search.
std::optional<double> bestGamma(const Points &p)
{
    int best = 0;
    double bestChi2 = INFINITY;
    for (int k = 0; k <= kGammaSteps; ++k) {
        const double chi2 = chi2At(p, kGammaMin + (kGammaMax - kGammaMin) * k / kGammaSteps);
        if (chi2 < bestChi2) {
            bestChi2 = chi2;
            best = k;
        }
    }
    if (best == 0 || best == kGammaSteps || !std::isfinite(bestChi2))
        return std::nullopt;
    const double step = (kGammaMax - kGammaMin) / kGammaSteps;
    double lo = kGammaMin + step * (best - 1), hi = kGammaMin + step * (best + 1);
    const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - phi * (hi - lo), b = lo + phi * (hi - lo);
    double fa = chi2At(p, a), fb = chi2At(p, b);
    for (int i = 0; i < 100 && hi - lo > 1e-13; ++i) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - phi * (hi - lo);
            fa = chi2At(p, a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + phi * (hi - lo);
            fb = chi2At(p, b);
        }
    }
    return 0.5 * (lo + hi);
}

// Inverse of a symmetric 3x3 matrix; nothing when it is singular.
std::optional<std::array<std::array<double, 3>, 3>>
invert(const std::array<std::array<double, 3>, 3> &m)
{
    std::array<std::array<double, 3>, 3> c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[j][i] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
    if (det == 0.0 || !std::isfinite(det))
        return std::nullopt;
    for (auto &row : c)
        for (double &v : row)
            v /= det;
    return c;
}

} // namespace

std::optional<ProfileFit> fitProfile(std::span<const double> r, std::span<const double> rho,
                                     std::span<const double> se)
{
    const size_t n = r.size();
    if (n < 4 || rho.size() != n)
        return std::nullopt;
    Points p{r, rho, std::vector<double>(n, 1.0)};
    bool weighted = se.size() == n;
    for (size_t i = 0; i < n; ++i) {
        if (!(r[i] > 0.0) || !std::isfinite(r[i]) || !std::isfinite(rho[i]))
            return std::nullopt;
        if (weighted && !(se[i] > 0.0 && std::isfinite(se[i])))
            weighted = false;
    }
    if (weighted)
        for (size_t i = 0; i < n; ++i)
            p.w[i] = 1.0 / (se[i] * se[i]);

    const auto gamma = bestGamma(p);
    if (!gamma)
        return std::nullopt;
    const auto linear = solveLinear(p, *gamma);
    if (!linear)
        return std::nullopt;

    // Covariance from the Jacobian at the minimum.
    std::array<std::array<double, 3>, 3> m{};
    for (size_t i = 0; i < n; ++i) {
        const double f = std::pow(r[i], -*gamma);
        const double j[3] = {1.0, f, -linear->A * f * std::log(r[i])};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                m[row][col] += p.w[i] * j[row] * j[col];
    }
    const auto inverse = invert(m);
    if (!inverse)
        return std::nullopt;
    const double s2 = linear->chi2 / static_cast<double>(n - 3);
    double variance[3];
    for (int k = 0; k < 3; ++k) {
        variance[k] = s2 * (*inverse)[k][k];
        if (!(variance[k] >= 0.0) || !std::isfinite(variance[k]))
            return std::nullopt;
    }
    ProfileFit fit{linear->rho0, std::sqrt(variance[0]), linear->A,   std::sqrt(variance[1]),
                   *gamma,       std::sqrt(variance[2]), std::nullopt};
    if (weighted)
        fit.chi2Dof = s2;
    if (!std::isfinite(fit.rho0) || !std::isfinite(fit.A))
        return std::nullopt;
    return fit;
}

} // namespace analysis
