// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "aggregation/store.h"
#include "records/geometry_text.h"
#include "records/keys.h"

namespace records {

namespace {

template <class Field>
analysis::Statistics describeField(std::span<const RunRecord> records, Field field)
{
    std::vector<std::optional<double>> values;
    values.reserve(records.size());
    for (const RunRecord &r : records)
        values.push_back(static_cast<double>(field(r)));
    return analysis::describe(values);
}

// `"key": ` opening an object: no separator before its first member.
void appendFirstKey(std::string &json, std::string_view key)
{
    json += '"';
    json += key;
    json += "\": ";
}

void appendProfileFit(std::string &json, const analysis::ProfileSummary &p);

// `, "contact": .., "launch": .., "motion": .., "stick": .., "versions": [..]`
void appendModel(std::string &json, const aggregation::Geometry &geometry,
                 std::span<const RunRecord> records)
{
    appendString(json, key::contact, aggregation::nameOf(geometry.contact));
    appendString(json, key::launch, aggregation::nameOf(geometry.launch));
    appendString(json, key::motion, aggregation::nameOf(geometry.motion));
    appendKey(json, key::stick);
    appendNumber(json, geometry.stick);
    appendKey(json, key::versions);
    json += '[';
    const std::vector<std::string> versions = versionsOf(records);
    for (size_t i = 0; i < versions.size(); ++i) {
        json += i > 0 ? ", \"" : "\"";
        json += versions[i];
        json += '"';
    }
    json += ']';
}

// `"key": [{"x": .., "runs": .., "mean": .., "se": ..}, ...]`
void appendMeanCurve(std::string &json, std::string_view name, std::string_view x,
                     const std::vector<analysis::CurveSummary> &curve)
{
    appendKey(json, name);
    json += '[';
    for (size_t i = 0; i < curve.size(); ++i) {
        if (i > 0)
            json += ", ";
        const NumberMember members[] = {{x, curve[i].x},
                                        {key::runs, static_cast<double>(curve[i].s.n)},
                                        {key::mean, curve[i].s.mean},
                                        {key::se, curve[i].s.se}};
        appendObject(json, members);
    }
    json += ']';
}

} // namespace

analysis::MeasureSummary measureSummary(std::span<const RunRecord> records,
                                        const analysis::FitRange &range)
{
    std::vector<analysis::Measures> measures;
    std::vector<double> maxDistance;
    measures.reserve(records.size());
    for (const RunRecord &r : records) {
        measures.push_back(r.measures);
        maxDistance.push_back(r.maxDistance);
    }
    const int64_t count = records.empty() ? 0 : records.front().count;
    const int32_t radius = records.empty() ? 1 : records.front().radius;
    return analysis::summarizeMeasures(measures, maxDistance, count, radius, range);
}

std::string profileFitWarning(const analysis::MeasureSummary &summary)
{
    const std::string &why = summary.profile.fitProblem;
    return why.empty() ? why : "no profile fit: " + why;
}

std::vector<std::string> versionsOf(std::span<const RunRecord> records)
{
    std::vector<std::string> versions;
    for (const RunRecord &r : records)
        versions.push_back(r.version.empty() ? std::string(key::unknownVersion) : r.version);
    std::sort(versions.begin(), versions.end());
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    return versions;
}

std::string summaryJson(std::optional<int> entry, const aggregation::Geometry &geometry,
                        std::span<const RunRecord> records, double seconds,
                        const analysis::FitRange &range)
{
    return summaryJson(entry, geometry, records, seconds, measureSummary(records, range));
}

std::string summaryJson(std::optional<int> entry, const aggregation::Geometry &geometry,
                        std::span<const RunRecord> records, double seconds,
                        const analysis::MeasureSummary &measures)
{
    const int32_t radius = geometry.radius;
    std::string json = "{";
    appendFirstKey(json, key::entry);
    json += entry ? std::to_string(*entry) : "null";
    appendKey(json, key::radius);
    json += std::to_string(radius);
    appendKey(json, key::count);
    json += records.empty() ? "null" : std::to_string(records.front().count);
    appendKey(json, key::launchRadius);
    json += std::to_string(geometry.launchRadius);
    appendKey(json, key::deflection);
    json += deflectionText(geometry.deflection);
    appendKey(json, key::precision);
    json += '"';
    json += aggregation::nameOf(geometry.precision);
    json += '"';
    appendModel(json, geometry, records);
    appendKey(json, key::runs);
    json += std::to_string(records.size());
    appendKey(json, key::seedFirst);
    json += records.empty() ? "null" : std::to_string(records.front().seed);
    appendKey(json, key::seedLast);
    json += records.empty() ? "null" : std::to_string(records.back().seed);

    appendStatistics(json, key::attempts,
                     describeField(records, [](const RunRecord &r) { return r.attempts; }));
    appendStatistics(json, key::unreachable,
                     describeField(records, [](const RunRecord &r) { return r.unreachable; }));
    appendStatistics(json, key::maxDistance,
                     describeField(records, [](const RunRecord &r) { return r.maxDistance; }));
    appendMeasureSummary(json, measures);

    // Seconds summed from records read elsewhere can be anything, even infinite.
    appendKey(json, key::seconds);
    appendFixed(json, seconds, 6);
    appendKey(json, key::runsPerSecond);
    appendFixed(json, seconds > 0.0 ? static_cast<double>(records.size()) / seconds : 0.0, 3);
    json += "}\n";
    return json;
}

void appendStatistics(std::string &json, std::string_view name, const analysis::Statistics &s)
{
    appendKey(json, name);
    appendStatisticsObject(json, s);
}

void appendStatisticsObject(std::string &json, const analysis::Statistics &s)
{
    json += '{';
    appendFirstKey(json, key::n);
    json += std::to_string(s.n);
    appendKey(json, key::mean);
    appendNumber(json, s.mean);
    appendKey(json, key::sd);
    appendNumber(json, s.sd);
    appendKey(json, key::se);
    appendNumber(json, s.se);
    appendKey(json, key::min);
    appendNumber(json, s.min);
    appendKey(json, key::max);
    appendNumber(json, s.max);
    json += '}';
}

void appendMeasureSummary(std::string &json, const analysis::MeasureSummary &summary)
{
    appendStatistics(json, key::rg, summary.rg);
    appendStatistics(json, key::dMassRadius, summary.dMassRadius);
    appendStatistics(json, key::dMassRadiusFitSe, summary.dMassRadiusFitSe);
    appendStatistics(json, key::dGrowth, summary.dGrowth);
    appendStatistics(json, key::dGrowthFitSe, summary.dGrowthFitSe);

    const analysis::ProfileSummary &p = summary.profile;
    appendKey(json, key::densityProfile);
    json += '{';
    appendFirstKey(json, key::n);
    json += std::to_string(p.n);
    appendKey(json, key::r);
    appendNumbers(json, p.r);
    appendKey(json, key::mean);
    appendNumbers(json, p.mean);
    appendKey(json, key::se);
    appendNumbers(json, p.se);
    json += '}';

    appendKey(json, key::profileFit);
    if (p.fit)
        appendProfileFit(json, p);
    else
        json += "null";

    appendStatistics(json, key::overlaps, summary.overlaps);
    appendStatistics(json, key::deepOverlaps, summary.deepOverlaps);
    appendMeanCurve(json, key::localSlopeMassRadius, key::r, summary.localSlopeMassRadius);
    appendMeanCurve(json, key::localSlopeGrowth, key::n, summary.localSlopeGrowth);
    appendMeanCurve(json, key::rgCurve, key::n, summary.rgCurve);
    appendKey(json, key::activeZone);
    json += '[';
    for (size_t i = 0; i < summary.activeZone.size(); ++i) {
        const analysis::ZoneSummary &z = summary.activeZone[i];
        if (i > 0)
            json += ", ";
        const NumberMember members[] = {{key::nMin, static_cast<double>(z.nMin)},
                                        {key::nMax, static_cast<double>(z.nMax)},
                                        {key::runs, static_cast<double>(z.mean.n)},
                                        {key::mean, z.mean.mean},
                                        {key::se, z.mean.se},
                                        {key::sd, z.sd}};
        appendObject(json, members);
    }
    json += ']';
    appendMeanCurve(json, key::correlation, key::r, summary.correlation);
    appendMeanCurve(json, key::activeWidth, key::n, summary.activeWidth);
    appendKey(json, key::gyration);
    json += '{';
    appendFirstKey(json, key::lambda1);
    appendStatisticsObject(json, summary.lambda1);
    appendKey(json, key::lambda2);
    appendStatisticsObject(json, summary.lambda2);
    appendKey(json, key::asphericity);
    appendStatisticsObject(json, summary.asphericity);
    json += '}';
    appendStatistics(json, key::boxDimension, summary.boxDimension);
    appendStatistics(json, key::boxDimensionFitSe, summary.boxDimensionFitSe);
    appendMeanCurve(json, key::lacunarity, key::box, summary.lacunarity);
}

namespace {

void appendProfileFit(std::string &json, const analysis::ProfileSummary &p)
{
    const std::pair<std::string_view, std::optional<double>> members[] = {
        {key::rMin, p.rMin},
        {key::rMax, p.rMax},
        {key::chi2Dof, p.fit->chi2Dof},
        {key::rho0, p.fit->rho0},
        {key::rho0Se, p.fit->rho0Se},
        {key::rho0SeBootstrap, p.bootstrap.rho0Se},
        {key::a, p.fit->A},
        {key::aSe, p.fit->ASe},
        {key::aSeBootstrap, p.bootstrap.ASe},
        {key::gamma, p.fit->gamma},
        {key::gammaSe, p.fit->gammaSe},
        {key::gammaSeBootstrap, p.bootstrap.gammaSe},
        {key::gammaSys, p.gammaSys},
        {key::shrinkage, p.shrinkage}};
    json += '{';
    for (size_t i = 0; i < std::size(members); ++i) {
        if (i == 0)
            appendFirstKey(json, members[i].first);
        else
            appendKey(json, members[i].first);
        appendNumber(json, members[i].second);
    }
    json += '}';
}

} // namespace

} // namespace records
