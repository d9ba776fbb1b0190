// SPDX-License-Identifier: GPL-3.0-or-later
// Do the profile fit's printed errors cover the scatter of disjoint
// ensembles? Reads the records of one geometry (JSON Lines, in seed order),
// cuts them into disjoint ensembles of each size, summarizes each as the
// tool does, and prints per size, for gamma, rho0 and A: the sd across the
// ensembles over the median printed se (1 where the se covers the scatter,
// itself uncertain by about 1 / sqrt(2 (ensembles - 1))) and the share of
// ensembles within 2 se of the fit of all the runs (and for gamma within 1
// se); the ensembles whose fit or errors fail are counted apart; then the
// fit's mean chi2_dof and the share of ensembles whose test gives p below
// 0.01 and 0.1 (about 1 % and 10 % where the model fits).
// Usage: ensemble_errors FILE.jsonl [SIZES [RMIN]], SIZES like 5,10,20,40,100.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/statistics.h"
#include "records/run_record.h"
#include "records/summary.h"

namespace {

double median(std::vector<double> v)
{
    if (v.empty())
        return NAN;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

double sdOf(const std::vector<double> &v)
{
    std::vector<std::optional<double>> values(v.begin(), v.end());
    return analysis::describe(values).sd.value_or(NAN);
}

double share(size_t part, size_t whole)
{
    return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : NAN;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: ensemble_errors FILE.jsonl [SIZES [RMIN]]\n");
        return 2;
    }
    std::vector<size_t> sizes = {5, 10, 20, 40, 100};
    if (argc > 2) {
        sizes.clear();
        std::stringstream list(argv[2]);
        for (std::string part; std::getline(list, part, ',');)
            sizes.push_back(static_cast<size_t>(std::atoi(part.c_str())));
    }
    analysis::FitRange range;
    if (argc > 3)
        range.min = std::atof(argv[3]);

    std::ifstream in(argv[1]);
    std::vector<analysis::Measures> runs;
    std::vector<double> maxDistance;
    int64_t count = 0;
    int32_t radius = 0;
    for (std::string line; std::getline(in, line);) {
        records::RunRecord r;
        std::string error;
        if (!records::readRecord(line, r, error)) {
            std::fprintf(stderr, "ensemble_errors: %s\n", error.c_str());
            return 1;
        }
        runs.push_back(r.measures);
        maxDistance.push_back(r.maxDistance);
        count = r.count;
        radius = r.radius;
    }
    const auto all = records::summarizeMeasures(runs, maxDistance, count, radius, range);
    const analysis::ProfileSummary &pa = all.profile;
    if (!pa.fit || !pa.jackknife.gammaSe) {
        std::fprintf(stderr, "ensemble_errors: no fit of all %zu runs: %s\n", runs.size(),
                     (pa.fitProblem + pa.fitWarning).c_str());
        return 1;
    }
    const double gammaAll = pa.fit->gamma;
    std::printf("%zu runs of %lld discs of radius %d, fit from %g R: gamma %.4f +- %.4f, "
                "chi2_dof %.3f, p %.3g %s\n",
                runs.size(), static_cast<long long>(count), radius, range.min, gammaAll,
                *pa.jackknife.gammaSe, pa.fit->chi2Dof.value_or(NAN), pa.test ? pa.test->p : NAN,
                pa.fitWarning.c_str());
    if (std::getenv("RESIDUALS"))
        for (size_t k = 0; k < pa.r.size(); ++k)
            std::printf("  r %8.3f (%5.2f R)  residual %+6.2f se\n", pa.r[k], pa.r[k] / radius,
                        (pa.mean[k] - (*pa.fit)(pa.r[k])) / pa.se[k].value_or(NAN));
    std::printf("%5s %5s %5s %9s %8s %8s %8s %8s %8s %8s %8s %8s %8s %7s %7s %7s\n", "runs", "ens",
                "fits", "sd gamma", "med se", "sd/se", "in 1se", "in 2se", "rho0", "in 2se", "A",
                "in 2se", "chi2dof", "tests", "p<.01", "p<.1");
    for (const size_t n : sizes) {
        std::vector<double> gammas, rho0s, as, gammaSe, rho0Se, aSe, chi2, ownSe;
        size_t in1 = 0, in2 = 0, ensembles = 0, tests = 0, p01 = 0, p10 = 0, rho0In2 = 0, aIn2 = 0,
               noFit = 0, noErrors = 0;
        for (size_t first = 0; first + n <= runs.size(); first += n) {
            ++ensembles;
            const auto s = records::summarizeMeasures(std::span(runs).subspan(first, n),
                                                       std::span(maxDistance).subspan(first, n),
                                                       count, radius, range);
            const analysis::ProfileSummary &p = s.profile;
            noFit += !p.fit;
            noErrors += p.fit && !p.jackknife.gammaSe;
            if (!p.fit || !p.jackknife.gammaSe)
                continue;
            gammas.push_back(p.fit->gamma);
            rho0s.push_back(p.fit->rho0);
            as.push_back(p.fit->A);
            gammaSe.push_back(*p.jackknife.gammaSe);
            ownSe.push_back(p.fit->gammaSe);
            rho0Se.push_back(*p.jackknife.rho0Se);
            aSe.push_back(*p.jackknife.ASe);
            chi2.push_back(p.fit->chi2Dof.value_or(NAN));
            const double off = std::abs(p.fit->gamma - gammaAll);
            in1 += off <= *p.jackknife.gammaSe;
            in2 += off <= 2.0 * *p.jackknife.gammaSe;
            rho0In2 += std::abs(p.fit->rho0 - pa.fit->rho0) <= 2.0 * *p.jackknife.rho0Se;
            aIn2 += std::abs(p.fit->A - pa.fit->A) <= 2.0 * *p.jackknife.ASe;
            if (p.test) {
                ++tests;
                p01 += p.test->p < 0.01;
                p10 += p.test->p < 0.1;
            }
        }
        double meanChi2 = 0;
        for (const double c : chi2)
            meanChi2 += c / static_cast<double>(chi2.size());
        std::printf(
            "%5zu %5zu %5zu %9.4f %8.4f %8.2f %7.1f%% %7.1f%% %8.2f %7.1f%% %8.2f %7.1f%% "
            "%8.3f %7zu %6.1f%% %6.1f%%\n",
            n, ensembles, gammas.size(), sdOf(gammas), median(gammaSe),
            sdOf(gammas) / median(gammaSe), share(in1, gammas.size()), share(in2, gammas.size()),
            sdOf(rho0s) / median(rho0Se), share(rho0In2, gammas.size()), sdOf(as) / median(aSe),
            share(aIn2, gammas.size()), meanChi2, tests, share(p01, tests), share(p10, tests));
        std::printf("      sd of gamma over the fit's own median se: %.2f; no fit: %zu, a fit "
                    "without errors: %zu\n",
                    sdOf(gammas) / median(ownSe), noFit, noErrors);
        std::fflush(stdout);
    }
}
