// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/sweep.h"

#include <algorithm>

#include "records/json.h"
#include "records/keys.h"

namespace records {

SweepSlope sweepSlope(std::span<const RunRecord> records, const analysis::MeasureSummary &summary)
{
    SweepSlope point;
    point.r = analysis::sharedSlopeRadius(summary, records.size());
    if (!point.r)
        return point;
    for (const RunRecord &run : records) {
        for (const analysis::CurvePoint &p : run.measures.localSlopeMassRadius)
            if (p.x == *point.r)
                point.slopes.push_back(p.y);
        if (run.maxDistance > 0) {
            const double f = *point.r / run.maxDistance;
            point.fractionMin = std::min(point.fractionMin.value_or(f), f);
            point.fractionMax = std::max(point.fractionMax.value_or(f), f);
        }
    }
    return point;
}

void appendSweepPoint(std::string &json, const SweepSlope &point,
                      const analysis::MeasureSummary &summary)
{
    appendKey(json, key::sweepPoint);
    std::optional<double> mean, se;
    for (const analysis::CurveSummary &c : summary.localSlopeMassRadius)
        if (point.r && c.x == *point.r) {
            mean = c.s.mean;
            se = c.s.se;
        }
    const NumberMember members[] = {{key::r, point.r},
                                    {key::rFractionMin, point.fractionMin},
                                    {key::rFractionMax, point.fractionMax},
                                    {key::runs, static_cast<double>(point.slopes.size())},
                                    {key::mean, mean},
                                    {key::se, se}};
    appendObject(json, members);
}

void appendExtrapolation(std::string &json, const analysis::Extrapolation &e)
{
    appendKey(json, key::extrapolation);
    // A free fit that does not settle leaves the fits with D held at 2.
    if (!e.free && !e.fixedN && !e.fixedR) {
        json += "null";
        return;
    }
    const auto perDof = [](const std::optional<analysis::ApproachFit> &f) -> std::optional<double> {
        if (!f)
            return std::nullopt;
        return f->chi2 / static_cast<double>(f->dof);
    };
    const auto dof = [](const std::optional<analysis::ApproachFit> &f) -> std::optional<double> {
        if (!f)
            return std::nullopt;
        return static_cast<double>(f->dof);
    };
    const auto free = [&](double analysis::ApproachFit::*member) -> std::optional<double> {
        if (!e.free)
            return std::nullopt;
        return (*e.free).*member;
    };
    const NumberMember members[] = {
        {key::dInfinity, free(&analysis::ApproachFit::dInfinity)},
        {key::dInfinitySe, e.dInfinitySe},
        {key::approachA, free(&analysis::ApproachFit::a)},
        {key::omega, free(&analysis::ApproachFit::omega)},
        {key::omegaSe, e.omegaSe},
        {key::chi2Dof, perDof(e.free)},
        {key::dof, dof(e.free)},
        {key::omegaFixed2, e.fixedN ? std::optional(e.fixedN->omega) : std::nullopt},
        {key::omegaFixed2Se, e.omegaFixedSe},
        {key::omegaR, e.fixedR ? std::optional(e.fixedR->omega) : std::nullopt},
        {key::omegaRSe, e.omegaRSe},
        {key::rChi2Dof, perDof(e.fixedR)},
        {key::rDof, dof(e.fixedR)},
        {key::bootstrapSamples, static_cast<double>(e.samples)}};
    appendObject(json, members);
}

} // namespace records
