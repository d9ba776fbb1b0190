// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/sweep.h"

#include <algorithm>

#include "records/geometry_fields.h"
#include "records/json.h"
#include "records/keys.h"

namespace records {

// Decides whether several geometries line up as one sweep, and turns the sweep's results into
// members of a group's JSON line. When the shape is refused, the answer carries a sentence built
// from the fields that differ. Each group is then read at one shared radius, which ties the
// gathered slopes to the summary's mean and error: the same summary must serve both steps, because
// the radius is matched by exact value. The writers append to a string that the caller has already
// begun, and nothing here keeps state between calls.
SweepShape sweepShape(const std::vector<aggregation::Geometry> &geometries)
{
    if (geometries.size() < 2)
        return {};
    const std::vector<std::string_view> differ = differingFields(geometries);
    const auto differs = [&](std::string_view key) {
        return std::find(differ.begin(), differ.end(), key) != differ.end();
    };
    const bool byCount = differs(key::count), byDeflection = differs(key::deflection);
    if (!byCount && !byDeflection)
        return {};
    std::vector<int32_t> axis;
    // When both axes differ this collects the counts, which does no harm: the test below refuses
    // that case whatever the values are.
    for (const aggregation::Geometry &g : geometries)
        axis.push_back(byCount ? g.count : g.deflection);
    // Sorting puts equal values side by side, so one pass over neighbours finds a repeat: 200,
    // 400, 200 becomes 200, 200, 400 and fails eachOnce.
    std::sort(axis.begin(), axis.end());
    const bool eachOnce = std::adjacent_find(axis.begin(), axis.end()) == axis.end();
    const bool alone = std::all_of(differ.begin(), differ.end(), [&](std::string_view k) {
        return k == key::launchRadius || k == (byCount ? key::count : key::deflection);
    });
    if (byCount != byDeflection && alone && eachOnce)
        return {byCount ? SweepAxis::Count : SweepAxis::Deflection, {}};
    // "count (200, 400) and contact (first, nearest)": each member that
    // differs, with its values in the groups' order.
    std::string what;
    for (size_t i = 0; i < differ.size(); ++i) {
        // The search result is dereferenced unchecked, so each key that differingFields returns
        // must have its entry in kGeometryFields.
        const GeometryField &field =
            *std::find_if(std::begin(kGeometryFields), std::end(kGeometryFields),
                          [&](const GeometryField &f) { return f.key == differ[i]; });
        std::vector<std::string> values;
        // Values are compared as text and kept in order of first appearance: counts 400, 200, 400
        // are listed as "400, 200".
        for (const aggregation::Geometry &g : geometries)
            if (std::string v = field.text(g);
                std::find(values.begin(), values.end(), v) == values.end())
                values.push_back(std::move(v));
        std::string list;
        for (const std::string &v : values)
            list += (list.empty() ? "" : ", ") + v;
        // The first member takes no separator, the last " and ", those between a comma: three
        // members read "a (..), b (..) and c (..)".
        what += (i == 0                   ? ""
                 : i + 1 == differ.size() ? " and "
                                          : ", ") +
                std::string(field.key) + " (" + list + ")";
    }
    return {SweepAxis::None,
            "the records hold " + std::to_string(geometries.size()) +
                " geometries that differ in " + what +
                ": they form no sweep, which is one model and one radius over the count or the "
                "deflection alone (the launch radius may follow it); summarize them apart"};
}

SweepSlope sweepSlope(std::span<const RunRecord> records, const analysis::MeasureSummary &summary)
{
    SweepSlope point;
    point.r = analysis::sharedSlopeRadius(summary, records.size());
    if (!point.r)
        return point;
    for (const RunRecord &run : records) {
        // Exact comparison works only while the shared radius is an unrounded x of the curves. A
        // run without that x adds no slope, so there can be fewer slopes than records.
        for (const analysis::CurvePoint &p : run.measures.localSlopeMassRadius)
            if (p.x == *point.r)
                point.slopes.push_back(p.y);
        // A run with no extent would divide by zero; it is left out of the fractions, though its
        // slope still counts.
        if (run.maxDistance > 0) {
            const double f = *point.r / run.maxDistance;
            // value_or(f) lets the first run set both ends. With r = 50 and distances 200 then
            // 250, the fractions 0.25 and 0.2 leave 0.2 as least and 0.25 as most.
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
    for (const analysis::CurveSummary &c :
         summary.curves[&analysis::Measures::localSlopeMassRadius])
        if (point.r && c.x == *point.r) {
            mean = c.s.mean;
            se = c.s.se;
        }
    // The run count is the number of slopes found, not of records, and is 0 when there is no
    // shared radius.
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
    // Reduced chi-square, empty without a fit: chi2 = 6 over 4 degrees of freedom gives 1.5.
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
    // Taking a pointer to member lets one null check serve each parameter read from the free fit.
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
