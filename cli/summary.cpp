/*
 * Turns an ensemble's run records into one line of JSON. Each record field becomes a column of
 * doubles for the statistics, while the measures are gathered and summarized using the radius of
 * the entry's settings. Nothing is kept between calls, so the result depends only on the
 * arguments, and the order of the records matters for the seeds reported.
 */
#include "cli/summary.h"

#include <cstdio>
#include <vector>

#include "aggregation/store.h"

namespace cli {

namespace {

// `field` picks one number from a record. Every optional is filled here, so no run counts as
// missing.
template <class Field>
analysis::Statistics describeField(std::span<const RunRecord> records, Field field)
{
    std::vector<std::optional<double>> values;
    values.reserve(records.size());
    for (const RunRecord &r : records)
        values.push_back(static_cast<double>(field(r)));
    return analysis::describe(values);
}

} // namespace

analysis::MeasureSummary measureSummary(int entry, std::span<const RunRecord> records)
{
    std::vector<analysis::Measures> measures;
    measures.reserve(records.size());
    for (const RunRecord &r : records)
        measures.push_back(r.measures);
    return analysis::summarizeMeasures(measures, aggregation::settingsForEntry(entry)->RADIUS);
}

std::string summaryJson(int entry, std::span<const RunRecord> records, double seconds)
{
    const int32_t radius = aggregation::settingsForEntry(entry)->RADIUS;
    std::string json = "{";
    json += '"';
    json += key::entry;
    json += "\": ";
    json += std::to_string(entry);
    analysis::appendKey(json, key::radius);
    json += std::to_string(radius);
    analysis::appendKey(json, key::count);
    // One record speaks for all, as the runs share one count; with no records the value is null.
    json += records.empty() ? "null" : std::to_string(records.front().count);
    analysis::appendKey(json, "runs");
    json += std::to_string(records.size());
    analysis::appendKey(json, "seed_first");
    json += records.empty() ? "null" : std::to_string(records.front().seed);
    analysis::appendKey(json, "seed_last");
    // First and last are taken by position, not by comparing seeds, hence the need for seed order.
    json += records.empty() ? "null" : std::to_string(records.back().seed);

    analysis::appendStatistics(
        json, key::attempts, describeField(records, [](const RunRecord &r) { return r.attempts; }));
    analysis::appendStatistics(
        json, key::unreachable,
        describeField(records, [](const RunRecord &r) { return r.unreachable; }));
    analysis::appendStatistics(
        json, key::maxDistance,
        describeField(records, [](const RunRecord &r) { return r.maxDistance; }));
    analysis::appendMeasureSummary(json, measureSummary(entry, records));

    char timing[128];
    // Closes the object. 10 runs in 4 seconds give 2.500 per second; zero seconds give 0.000,
    // since JSON has no infinity.
    std::snprintf(timing, sizeof timing, ", \"%s\": %.6f, \"runs_per_second\": %.3f}\n",
                  std::string(key::seconds).c_str(), seconds,
                  seconds > 0.0 ? static_cast<double>(records.size()) / seconds : 0.0);
    json += timing;
    return json;
}

} // namespace cli
