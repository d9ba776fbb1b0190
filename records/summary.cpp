// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/summary.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "aggregation/store.h"
#include "records/geometry_text.h"
#include "records/keys.h"
#include "records/record_fields.h"

namespace records {

namespace {

// Reads one field from each record through `field` and hands the values to describe. The vector
// holds optionals because describe takes values that may be missing; here each one is set. Integer
// fields such as attempts become doubles, exact up to 2^53.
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
    // The key goes in as it stands, without escaping, so it must hold no quote or backslash.
    json += '"';
    json += key;
    json += "\": ";
}

// Declared ahead because appendProfile calls it. Its definition stands in the second unnamed
// namespace at the end, which is the same namespace within this translation unit.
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
    // The model comes from the geometry, but the versions come from the records, so an ensemble
    // merged from several program versions lists each of them. Without records the list is `[]`.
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
        // Each point carries the number of runs behind its own mean. The x member takes the name
        // the caller gives, while the averaged value is called mean whatever the curve shows.
        const NumberMember members[] = {{x, curve[i].x},
                                        {key::runs, static_cast<double>(curve[i].s.n)},
                                        {key::mean, curve[i].s.mean},
                                        {key::se, curve[i].s.se}};
        appendObject(json, members);
    }
    json += ']';
}

// `"key": [{"n_min": .., "n_max": .., "runs": .., "mean": .., "se": .., "sd": ..}, ...]`
void appendMeanBins(std::string &json, std::string_view name,
                    const std::vector<analysis::ZoneSummary> &bins)
{
    appendKey(json, name);
    json += '[';
    for (size_t i = 0; i < bins.size(); ++i) {
        const analysis::ZoneSummary &z = bins[i];
        if (i > 0)
            json += ", ";
        // The run count, mean and se come from z.mean, but sd is the bin's own z.sd. The two
        // should not be mixed up when a member is added.
        const NumberMember members[] = {{key::nMin, static_cast<double>(z.nMin)},
                                        {key::nMax, static_cast<double>(z.nMax)},
                                        {key::runs, static_cast<double>(z.mean.n)},
                                        {key::mean, z.mean.mean},
                                        {key::se, z.mean.se},
                                        {key::sd, z.sd}};
        appendObject(json, members);
    }
    json += ']';
}

// `"key": {"lambda1": {statistics}, "lambda2": .., "asphericity": ..}`
void appendGyrationSummary(std::string &json, std::string_view name,
                           const analysis::GyrationSummary &g)
{
    appendKey(json, name);
    json += '{';
    // Only the first member may use appendFirstKey. Whoever reorders these must move that call
    // along, or the object gets a stray comma or lacks one.
    appendFirstKey(json, key::lambda1);
    appendStatisticsObject(json, g.lambda1);
    appendKey(json, key::lambda2);
    appendStatisticsObject(json, g.lambda2);
    appendKey(json, key::asphericity);
    appendStatisticsObject(json, g.asphericity);
    json += '}';
}

// `"key": {"n", "r", "mean", "se"}, "profile_fit": {..} or null`
void appendProfile(std::string &json, std::string_view name, const analysis::ProfileSummary &p)
{
    // Two sibling members come from one summary: the profile's object is closed before profile_fit
    // is written, so the fit stands beside the profile and not inside it.
    appendKey(json, name);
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
    // appendProfileFit dereferences p.fit without a test of its own, so this check has to come
    // first.
    if (p.fit)
        appendProfileFit(json, p);
    else
        json += "null";
}

} // namespace

// Splits the records into two parallel vectors, in which index i is the same run, and leaves the
// combining to summarizeMeasures.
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
    // The first record speaks for all of them, which holds only while they share one geometry and
    // one cut. Without records the count is 0 and the radius 1, because front() on an empty span
    // is undefined.
    const int64_t count = records.empty() ? 0 : records.front().count;
    const int32_t radius = records.empty() ? 1 : records.front().radius;
    return summarizeMeasures(measures, maxDistance, count, radius, range);
}

// Fills the summary by walking the same field table that the record writer uses. Each result is
// stored under the field's pointer to member, and appendMeasureSummary later looks it up by that
// same pointer, so both walks must go by the same table.
analysis::MeasureSummary summarizeMeasures(std::span<const analysis::Measures> runs,
                                           std::span<const double> maxDistance, int64_t count,
                                           int32_t radius, const analysis::FitRange &range)
{
    analysis::MeasureSummary out;
    for (const RecordField &f : kRecordFields) {
        const auto combine = Overloaded{
            [](std::monostate) {},
            [&](member::Value v) { out.statistics[v.of] = analysis::describeMember(runs, v.of); },
            [&](member::Number v) { out.statistics[v.of] = analysis::describeMember(runs, v.of); },
            [&](member::Count v) { out.statistics[v.of] = analysis::describeMember(runs, v.of); },
            [&](member::Profile) {
                // The only step that uses maxDistance, count, radius and the fit range. It fills
                // the one profile of the summary, so the field's own pointer is not needed.
                out.profile = analysis::summarizeProfile(runs, maxDistance, count, radius, range);
            },
            [](member::OuterRadius) {}, // the profile's radii say it
            [&](member::Curve v) { out.curves[v.of] = analysis::meanCurve(runs, v.of); },
            [&](member::Bins v) { out.bins[v.of] = analysis::meanBins(runs, v.of); },
            [&](member::Gyration v) {
                out.gyration[v.of] = analysis::describeGyration(runs, v.of);
            },
        };
        std::visit(combine, f.member);
    }
    return out;
}

std::string profileFitWarning(const analysis::MeasureSummary &summary)
{
    // A fitProblem takes precedence and gets the prefix. Otherwise fitWarning is returned as it
    // is, so a non-empty result without the prefix is a remark and not the report of a missing
    // fit.
    const analysis::ProfileSummary &p = summary.profile;
    return p.fitProblem.empty() ? p.fitWarning : "no profile fit: " + p.fitProblem;
}

std::vector<std::string> versionsOf(std::span<const RunRecord> records)
{
    std::vector<std::string> versions;
    for (const RunRecord &r : records)
        versions.push_back(r.version.empty() ? std::string(key::unknownVersion) : r.version);
    // std::unique drops only neighbouring duplicates, so the sort must come first: "b", "", "b"
    // becomes "b", "b", "unknown" and then "b", "unknown". The order is that of text, which puts
    // "1.10" before "1.9".
    std::sort(versions.begin(), versions.end());
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    return versions;
}

std::string summaryJson(std::optional<int> entry, const aggregation::Geometry &geometry,
                        std::span<const RunRecord> records, double seconds,
                        const analysis::FitRange &range)
{
    // The MeasureSummary argument selects the other overload, which does the writing. A caller
    // that already has the summary should call that one directly and spare the second computation.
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
    // The count is taken from the records and not from `geometry`, since the runs may be cut at
    // fewer discs. With no records there is none to report, hence null.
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
    // First and last go by position, so the records must be in seed order. Gaps do not show: seeds
    // 3, 5 and 9 give 3 runs, seed_first 3 and seed_last 9.
    json += records.empty() ? "null" : std::to_string(records.front().seed);
    appendKey(json, key::seedLast);
    json += records.empty() ? "null" : std::to_string(records.back().seed);

    // Attempts, unreachable and max_distance are fields of the record and not of its measures, so
    // the measure summary does not carry them as statistics and they are described here.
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
    // The comparison keeps zero, negative and NaN times out of the division and reports a rate of
    // 0 for them. For example, 50 runs in 20 seconds give 2.5 runs per second.
    appendFixed(json, seconds > 0.0 ? static_cast<double>(records.size()) / seconds : 0.0, 3);
    json += "}\n";
    return json;
}

void appendStatistics(std::string &json, std::string_view name, const analysis::Statistics &s)
{
    appendKey(json, name);
    appendStatisticsObject(json, s);
}

// Kept apart from appendStatistics so that a caller can write the key itself, as
// appendGyrationSummary must for its first member.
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
    // The counts come right after the profile, where summaries have always had them.
    const auto appendCounts = [&] {
        for (const RecordField &f : kRecordFields)
            if (const auto *v = std::get_if<member::Count>(&f.member))
                appendStatistics(json, f.key, summary.statistics[v->of]);
    };
    for (const RecordField &f : kRecordFields) {
        const auto write = Overloaded{
            [](std::monostate) {},
            [&](member::Value v) { appendStatistics(json, f.key, summary.statistics[v.of]); },
            [&](member::Number v) { appendStatistics(json, f.key, summary.statistics[v.of]); },
            [](member::Count) {},
            [&](member::Profile) {
                appendProfile(json, f.key, summary.profile);
                // The counts are written from here and nowhere else. The Count handler in this
                // walk is empty on purpose, or each count would appear twice, and a table without
                // a profile field would yield no counts at all.
                appendCounts();
            },
            [](member::OuterRadius) {},
            [&](member::Curve v) { appendMeanCurve(json, f.key, v.x, summary.curves[v.of]); },
            [&](member::Bins v) { appendMeanBins(json, f.key, summary.bins[v.of]); },
            [&](member::Gyration v) { appendGyrationSummary(json, f.key, summary.gyration[v.of]); },
        };
        std::visit(write, f.member);
    }
}

namespace {

// Requires p.fit to be set, which appendProfile checks. The fitted values come from p.fit and
// their standard errors from p.jackknife.
void appendProfileFit(std::string &json, const analysis::ProfileSummary &p)
{
    // The values are optionals so that one loop can write those present and those missing alike.
    // The p-value is wrapped explicitly because a bare double and std::nullopt have no common type
    // for the conditional.
    const std::pair<std::string_view, std::optional<double>> members[] = {
        {key::rMin, p.rMin},
        {key::rMax, p.rMax},
        {key::chi2Dof, p.fit->chi2Dof},
        {key::pValue, p.test ? std::optional(p.test->p) : std::nullopt},
        {key::rho0, p.fit->rho0},
        {key::rho0Se, p.jackknife.rho0Se},
        {key::a, p.fit->A},
        {key::aSe, p.jackknife.ASe},
        {key::gamma, p.fit->gamma},
        {key::gammaSe, p.jackknife.gammaSe},
        {key::gammaSys, p.gammaSys},
        {key::shrinkage, p.shrinkage}};
    json += '{';
    for (size_t i = 0; i < std::size(members); ++i) {
        // The separator depends on the position and not on the name, so members can be reordered
        // or added in the array without touching this loop.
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
