// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis/fit.h"

#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace analysis {

// Closed-form and searched least-squares fits that return nothing when the result would not be
// finite. The straight line comes directly from centred sums. The two profile fits share one
// route: bestGamma scans gamma and refines it with goldenMinimum, solveNormal gives rho0 and A at
// each trial gamma, and invert turns the Jacobian's 3x3 product into variances. They differ in
// weighting: fitProfile gives each point its own weight, while fitProfileCovariance first whitens
// the points through a Cholesky factor.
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
    // No spread in x leaves the slope undetermined. The negated test also refuses a NaN, which
    // x[i] <= 0 style checks would let through.
    if (!(sxx > 0.0))
        return std::nullopt;
    const double slope = sxy / sxx;
    const double intercept = meanY - slope * meanX;
    double ssr = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double e = y[i] - (intercept + slope * x[i]);
        ssr += e * e;
    }
    // For x = 0, 1, 2 and y = 0, 1, 3: sxx = 2 and sxy = 3, so slope = 1.5, intercept = -1/6, ssr
    // = 1/6 and slopeSe = sqrt(1/6 / 1 / 2), about 0.289.
    const double slopeSe = std::sqrt(ssr / static_cast<double>(n - 2) / sxx);
    // Finite inputs can still overflow in the sums, so the results are checked as well.
    if (!std::isfinite(slope) || !std::isfinite(slopeSe) || !std::isfinite(intercept))
        return std::nullopt;
    return LineFit{slope, slopeSe, intercept};
}

// r has to be positive: with gamma above zero, r = 0 makes the power infinite.
double ProfileFit::operator()(double r) const
{
    return rho0 + A * std::pow(r, -gamma);
}

double goldenMinimum(const std::function<double(double)> &f, double lo, double hi)
{
    // phi is about 0.618 and phi * phi = 1 - phi, so the surviving probe already sits where the
    // shorter interval needs one. On [0, 1] the probes are 0.382 and 0.618; dropping the right end
    // leaves 0.382 as the new b, and each step costs one call of f.
    const double phi = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = hi - phi * (hi - lo), b = lo + phi * (hi - lo);
    double fa = f(a), fb = f(b);
    // Each step keeps 0.618 of the width, so bestGamma's bracket of about 0.005 takes some 52
    // steps. The cap ends the loop where rounding keeps the width above the tolerance.
    for (int i = 0; i < 100 && hi - lo > 1e-13; ++i) {
        if (fa < fb) {
            hi = b;
            b = a;
            fb = fa;
            a = hi - phi * (hi - lo);
            fa = f(a);
        } else {
            lo = a;
            a = b;
            fa = fb;
            b = lo + phi * (hi - lo);
            fb = f(b);
        }
    }
    return 0.5 * (lo + hi);
}

namespace {

// The search starts above zero because at gamma = 0 the power is 1 at every radius, and A could
// not be told apart from rho0.
constexpr double kGammaMin = 0.0025;
constexpr double kGammaMax = 5.0;
constexpr int kGammaSteps = 2000;

// r and rho are views of the caller's arrays, which must outlive this; w is owned and holds one
// weight per radius.
struct Points {
    std::span<const double> r, rho;
    std::vector<double> w;
};

struct Linear {
    double rho0, A, chi2;
};

// rho0 and A from the sums of the normal equations (weights, f = r^-gamma,
// rho); nothing when they are singular.
std::optional<std::pair<double, double>> solveNormal(double s1, double sf, double sff, double sy,
                                                     double sfy)
{
    // Two unit-weight points with f = 1, 0.5 and rho = 3, 2 give s1 = 2, sf = 1.5, sff = 1.25, sy
    // = 5, sfy = 4: det = 0.25, A = (8 - 7.5) / 0.25 = 2 and rho0 = (5 - 3) / 2 = 1.
    const double det = s1 * sff - sf * sf;
    if (!(det > 0.0) || !std::isfinite(det))
        return std::nullopt;
    const double A = (s1 * sfy - sf * sy) / det;
    return std::pair{(sy - A * sf) / s1, A};
}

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
    const auto solved = solveNormal(s1, sf, sff, sy, sfy);
    if (!solved)
        return std::nullopt;
    const auto [rho0, A] = *solved;
    // The residuals need a second pass, since rho0 and A are known only once the sums are
    // complete.
    double chi2 = 0.0;
    for (size_t i = 0; i < p.r.size(); ++i) {
        const double e = p.rho[i] - rho0 - A * std::pow(p.r[i], -gamma);
        chi2 += p.w[i] * e * e;
    }
    return Linear{rho0, A, chi2};
}

// The gamma of least chi-square: a coarse search over (0, kGammaMax], then
// golden-section refinement about the best step. Nothing when the best lies
// at either end of the search. `chi2At(gamma)` gives the chi-square.
template <class Chi2> std::optional<double> bestGamma(const Chi2 &chi2At)
{
    int best = 0;
    double bestChi2 = INFINITY;
    for (int k = 0; k <= kGammaSteps; ++k) {
        const double chi2 = chi2At(kGammaMin + (kGammaMax - kGammaMin) * k / kGammaSteps);
        // A gamma whose solve failed comes in as infinity and can't win, nor can a NaN. On a tie
        // the smaller gamma stays.
        if (chi2 < bestChi2) {
            bestChi2 = chi2;
            best = k;
        }
    }
    // A minimum at an end may lie outside the range, and the bracket below needs a grid neighbour
    // on both sides. If no gamma could be solved, best is still 0 and ends here too.
    if (best == 0 || best == kGammaSteps || !std::isfinite(bestChi2))
        return std::nullopt;
    const double step = (kGammaMax - kGammaMin) / kGammaSteps;
    // One grid step either side of the best: best = 400 is gamma 1.002, bracketed by about 0.9995
    // and 1.0045.
    double lo = kGammaMin + step * (best - 1), hi = kGammaMin + step * (best + 1);
    return goldenMinimum(chi2At, lo, hi);
}

// Inverse of a symmetric 3x3 matrix; nothing when it is singular.
std::optional<std::array<std::array<double, 3>, 3>>
invert(const std::array<std::array<double, 3>, 3> &m)
{
    std::array<std::array<double, 3>, 3> c;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Taking the other rows and columns cyclically gives each cofactor its sign without a
            // separate factor of -1. Storing it at [j][i] transposes it, so c becomes the inverse
            // once divided by det.
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            c[j][i] = m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1];
        }
    const double det = m[0][0] * c[0][0] + m[0][1] * c[1][0] + m[0][2] * c[2][0];
    // Only an exact zero is refused; a nearly singular matrix passes, so both callers check the
    // variances they take from the inverse.
    if (det == 0.0 || !std::isfinite(det))
        return std::nullopt;
    for (auto &row : c)
        for (double &v : row)
            v /= det;
    return c;
}

// A lower-triangular factor L of a covariance, C = L L^T, and solutions of
// L z = v: the whitened points, in which generalised least squares is ordinary.
class Whitener {
public:
    // Cholesky factorisation row by row, reading only the lower triangle of c, which must hold n *
    // n values. C = {4, 2; 2, 5} gives L = {2, 0; 1, 2}.
    static std::optional<Whitener> of(std::span<const double> c, size_t n)
    {
        Whitener w;
        w.m_n = n;
        w.m_l.assign(n * n, 0.0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j <= i; ++j) {
                double sum = c[i * n + j];
                for (size_t k = 0; k < j; ++k)
                    sum -= w.m_l[i * n + k] * w.m_l[j * n + k];
                if (i == j) {
                    // A pivot that isn't positive means c is not positive definite, and the square
                    // root and later divisions would fail.
                    if (!(sum > 0.0) || !std::isfinite(sum))
                        return std::nullopt;
                    w.m_l[i * n + i] = std::sqrt(sum);
                } else {
                    w.m_l[i * n + j] = sum / w.m_l[j * n + j];
                }
            }
        return w;
    }
    // Forward substitution: z[i] uses the entries before it, so the order matters. With L = {2, 0;
    // 1, 2}, v = (2, 5) gives z = (1, 2), and z.z = 5 equals v^T C^-1 v.
    std::vector<double> whiten(std::span<const double> v) const
    {
        std::vector<double> z(m_n);
        for (size_t i = 0; i < m_n; ++i) {
            double sum = v[i];
            for (size_t k = 0; k < i; ++k)
                sum -= m_l[i * m_n + k] * z[k];
            z[i] = sum / m_l[i * m_n + i];
        }
        return z;
    }

private:
    size_t m_n = 0;
    std::vector<double> m_l;
};

// b must be at least as long as a, whose length sets the loop.
double dot(std::span<const double> a, std::span<const double> b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

} // namespace

std::optional<ProfileFit> fitProfileCovariance(std::span<const double> r,
                                               std::span<const double> rho,
                                               std::span<const double> covariance)
{
    const size_t n = r.size();
    // Three parameters are fitted, so four points are the least that leave n - 3 above zero.
    if (n < 4 || rho.size() != n || covariance.size() != n * n)
        return std::nullopt;
    for (size_t i = 0; i < n; ++i)
        if (!(r[i] > 0.0) || !std::isfinite(r[i]) || !std::isfinite(rho[i]))
            return std::nullopt;
    const auto w = Whitener::of(covariance, n);
    if (!w)
        return std::nullopt;
    // The constant column and the data don't depend on gamma, so they are whitened once; only the
    // power column is redone per trial.
    const std::vector<double> one = w->whiten(std::vector<double>(n, 1.0)), y = w->whiten(rho);
    // Scratch space that solve overwrites on each call, reused for the Jacobian after the search.
    std::vector<double> f(n);
    // For a fixed gamma, rho0 and A by ordinary least squares on the whitened points.
    const auto solve = [&](double gamma) -> std::optional<Linear> {
        for (size_t i = 0; i < n; ++i)
            f[i] = std::pow(r[i], -gamma);
        const std::vector<double> u = w->whiten(f);
        const auto solved =
            solveNormal(dot(one, one), dot(one, u), dot(u, u), dot(one, y), dot(u, y));
        if (!solved)
            return std::nullopt;
        const auto [rho0, A] = *solved;
        double chi2 = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double e = y[i] - rho0 * one[i] - A * u[i];
            chi2 += e * e;
        }
        return Linear{rho0, A, chi2};
    };
    const auto gamma = bestGamma([&](double g) {
        const auto l = solve(g);
        return l ? l->chi2 : INFINITY;
    });
    if (!gamma)
        return std::nullopt;
    // bestGamma returns only gamma, so rho0, A and chi2 are solved again at the refined value.
    const auto linear = solve(*gamma);
    if (!linear)
        return std::nullopt;

    // (J^T C^-1 J)^-1 from the whitened Jacobian's columns.
    std::vector<double> dGamma(n);
    for (size_t i = 0; i < n; ++i) {
        f[i] = std::pow(r[i], -*gamma);
        // The derivative of A * r^-gamma by gamma: A = 2, gamma = 1, r = 10 gives -2 * 0.1 * 2.303
        // = -0.46. If A is 0 this column vanishes, the matrix is singular and there is no fit.
        dGamma[i] = -linear->A * f[i] * std::log(r[i]);
    }
    // The column order rho0, A, gamma fixes which diagonal entry of the inverse is whose variance.
    const std::vector<double> columns[3] = {one, w->whiten(f), w->whiten(dGamma)};
    std::array<std::array<double, 3>, 3> m{};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m[row][col] = dot(columns[row], columns[col]);
    const auto inverse = invert(m);
    if (!inverse)
        return std::nullopt;
    double variance[3];
    for (int k = 0; k < 3; ++k) {
        variance[k] = (*inverse)[k][k];
        if (!(variance[k] >= 0.0) || !std::isfinite(variance[k]))
            return std::nullopt;
    }
    ProfileFit fit{linear->rho0,
                   std::sqrt(variance[0]),
                   linear->A,
                   std::sqrt(variance[1]),
                   *gamma,
                   std::sqrt(variance[2]),
                   linear->chi2 / static_cast<double>(n - 3)};
    if (!std::isfinite(fit.rho0) || !std::isfinite(fit.A))
        return std::nullopt;
    return fit;
}

std::optional<ProfileFit> fitProfile(std::span<const double> r, std::span<const double> rho,
                                     std::span<const double> se)
{
    const size_t n = r.size();
    if (n < 4 || rho.size() != n)
        return std::nullopt;
    Points p{r, rho, std::vector<double>(n, 1.0)};
    // An se of another length isn't an error: the fit runs unweighted.
    bool weighted = se.size() == n;
    for (size_t i = 0; i < n; ++i) {
        if (!(r[i] > 0.0) || !std::isfinite(r[i]) || !std::isfinite(rho[i]))
            return std::nullopt;
        // One unusable se drops the weights for the whole fit, but the loop goes on so that the
        // remaining r and rho are still checked.
        if (weighted && !(se[i] > 0.0 && std::isfinite(se[i])))
            weighted = false;
    }
    // Weights are set only after every se has passed, so real weights never mix with the default
    // 1.
    if (weighted)
        for (size_t i = 0; i < n; ++i)
            p.w[i] = 1.0 / (se[i] * se[i]);

    const auto gamma = bestGamma([&p](double g) {
        const auto l = solveLinear(p, g);
        return l ? l->chi2 : INFINITY;
    });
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
    // Scaling by s2 makes the errors depend on the relative weights alone: doubling every se
    // divides chi2 by 4 and multiplies the inverse by 4, and the errors stay the same.
    const double s2 = linear->chi2 / static_cast<double>(n - 3);
    double variance[3];
    for (int k = 0; k < 3; ++k) {
        variance[k] = s2 * (*inverse)[k][k];
        if (!(variance[k] >= 0.0) || !std::isfinite(variance[k]))
            return std::nullopt;
    }
    ProfileFit fit{linear->rho0, std::sqrt(variance[0]), linear->A,   std::sqrt(variance[1]),
                   *gamma,       std::sqrt(variance[2]), std::nullopt};
    // With unit weights s2 carries the squared units of rho, so it is no test of the fit and
    // chi2Dof stays empty.
    if (weighted)
        fit.chi2Dof = s2;
    if (!std::isfinite(fit.rho0) || !std::isfinite(fit.A))
        return std::nullopt;
    return fit;
}

} // namespace analysis
