// SPDX-License-Identifier: GPL-3.0-or-later
// Merging the JSON Lines of runs grown anywhere into the summary one process
// would print for the same runs.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "aggregation/geometry.h"
#include "cli/commands.h"
#include "cli/plot_loader.h"
#include "files/standard_output.h"
#include "records/geometry_fields.h"
#include "records/geometry_text.h"
#include "records/groups.h"
#include "records/run_record.h"
#include "records/summary.h"
#include "records/sweep.h"

namespace cli {

using records::RunRecord;

namespace {

struct Place {
    std::string file;
    size_t line;
    std::string text() const { return file + ":" + std::to_string(line); }
};

int refuse(const Place &place, const std::string &reason)
{
    std::cerr << kName << ": " << place.text() << ": " << reason << '\n';
    return 1;
}

// What a sweep's plot stands on: its axis, and what its heading names.
struct Sweep {
    bool byCount = true;
    std::string heading;
    std::string launchRadii; // the line under the heading
};

// The launch radius of a deflection sweep's points, each named: the
// deflection acts through L sin D, so a point means nothing without its L.
// "launch radius 400" when all share it, otherwise "launch radius 3300 at
// 5°, 1700 at 10°, 400 at 45° and 90°".
std::string launchRadiiByDeflection(const std::map<int32_t, int32_t> &launchRadii)
{
    std::vector<std::pair<int32_t, std::vector<int32_t>>> runs; // L, its deflections in order
    for (const auto &[deflection, L] : launchRadii)
        if (runs.empty() || runs.back().first != L)
            runs.push_back({L, {deflection}});
        else
            runs.back().second.push_back(deflection);
    std::string text = "launch radius ";
    if (runs.size() == 1)
        return text + std::to_string(runs.front().first);
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::vector<int32_t> &at = runs[i].second;
        text += (i ? ", " : "") + std::to_string(runs[i].first) + " at ";
        for (size_t k = 0; k < at.size(); ++k)
            text += (k == 0               ? ""
                     : k + 1 == at.size() ? " and "
                                          : ", ") +
                    records::deflectionText(at[k]) + "°";
    }
    return text;
}

// The sweep's heading names its axis's range, the other size and the model.
std::optional<Sweep> sweepOf(records::SweepAxis axis,
                             const std::vector<records::RecordGroups::Summary> &summaries)
{
    std::set<int64_t> counts;
    std::set<int32_t> deflections, launchRadii;
    std::map<int32_t, int32_t> launchRadiusAt; // by deflection
    for (const records::RecordGroups::Summary &group : summaries) {
        const aggregation::Geometry g = group.records.front().geometry();
        counts.insert(g.count);
        deflections.insert(g.deflection);
        launchRadii.insert(g.launchRadius);
        launchRadiusAt[g.deflection] = g.launchRadius;
    }
    const auto range = [](const auto &values, auto text) {
        return text(*values.begin()) + "–" + text(*values.rbegin());
    };
    const auto number = [](int64_t v) { return std::to_string(v); };
    const auto degrees = [](int32_t v) { return records::deflectionText(v); };
    const std::string model = records::rulesText(summaries.front().records.front().geometry());
    if (axis == records::SweepAxis::Count)
        return Sweep{true,
                     "counts " + range(counts, number) + ", deflection " +
                         degrees(*deflections.begin()) + ", " + model,
                     launchRadii.size() == 1 ? "launch radius " + number(*launchRadii.begin())
                                             : "launch radii " + range(launchRadii, number)};
    if (axis == records::SweepAxis::Deflection)
        return Sweep{false,
                     "deflections " + range(deflections, degrees) + ", count " +
                         number(*counts.begin()) + ", " + model,
                     launchRadiiByDeflection(launchRadiusAt)};
    return std::nullopt;
}

} // namespace

int summarize(const SummarizeOptions &o)
{
    // A plot that cannot be made fails before the summary is written.
    if (!o.plot.empty())
        for (const std::string &error : {checkFolder(o.plot), loadPlotModule()})
            if (!error.empty()) {
                std::cerr << kName << ": " << error << '\n';
                return 1;
            }
    if (std::count(o.files.begin(), o.files.end(), "-") > 1)
        return usageError("summarize: standard input (-) given twice");
    records::RecordGroups groups;
    for (const std::string &file : o.files) {
        const bool standardInput = file == "-";
        const std::string name = standardInput ? "standard input" : file;
        std::ifstream opened;
        if (!standardInput) {
            opened.open(file, std::ios::binary);
            if (!opened) {
                std::cerr << kName << ": cannot read " << file << ": " << std::strerror(errno)
                          << '\n';
                return 1;
            }
        }
        std::istream &in = standardInput ? std::cin : opened;
        // Blank lines are skipped at a file's end only: one among records is damage.
        std::optional<Place> blank;
        std::string line;
        for (size_t number = 1; std::getline(in, line); ++number) {
            const Place place{name, number};
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                blank = blank.value_or(place);
                continue;
            }
            if (blank)
                return refuse(*blank, "a blank line among the records");
            RunRecord record;
            std::string error;
            if (!records::readRecord(line, record, error))
                return refuse(place, "not a run's record: " + error);
            if (const std::string repeated = groups.add(std::move(record), place.text());
                !repeated.empty())
                return refuse(place, repeated);
        }
        if (in.bad()) {
            std::cerr << kName << ": cannot read " << name << ": " << std::strerror(errno) << '\n';
            return 1;
        }
    }
    if (groups.empty()) {
        std::cerr << kName << ": no runs in "
                  << (o.files.front() == "-" ? "standard input" : o.files.front())
                  << (o.files.size() > 1 ? " and the other files" : "") << '\n';
        return 1;
    }
    // Groups that differ along a sweep's axis and in anything else are no
    // one sweep: refused before anything is written.
    const records::SweepShape shape = groups.sweep();
    if (!shape.problem.empty())
        return usageError("summarize: " + shape.problem);
    const std::vector<records::RecordGroups::Summary> summaries = groups.summaries(o.fitRange);
    const records::RecordGroups::Summary &first = summaries.front();
    // Several geometries plot as a sweep: against the count when the groups
    // differ in count and share a deflection, against the deflection when
    // they share a count; any other mix has no one axis to plot on.
    std::optional<Sweep> sweep;
    if (!o.plot.empty() && summaries.size() > 1) {
        sweep = sweepOf(shape.axis, summaries);
        if (!sweep)
            return usageError(
                "summarize --plot: the records hold " + std::to_string(summaries.size()) +
                " geometries (first " + records::geometryText(first.records.front().geometry()) +
                ") that differ neither in count alone nor in deflection alone; plot one "
                "geometry, or a sweep over count or over deflection");
    }

    std::string lines;
    for (const records::RecordGroups::Summary &summary : summaries) {
        for (const std::string &warning : summary.warnings)
            std::cerr << kName << ": warning: " << warning << '\n';
        lines += summary.json;
    }
    // All summaries in one write: a failure leaves none half written.
    if (const std::string error = files::writeStandardOutput(lines); !error.empty()) {
        std::cerr << kName << ": " << error << '\n';
        return 1;
    }
    if (sweep) {
        std::vector<plots::SweepPoint> points;
        size_t runs = 0;
        std::optional<double> fractionMin, fractionMax;
        std::set<size_t> pointRuns;
        for (const records::RecordGroups::Summary &group : summaries) {
            const aggregation::Geometry g = group.records.front().geometry();
            const analysis::MeasureSummary summary =
                records::measureSummary(group.records, o.fitRange);
            points.push_back(plots::sweepPoint(sweep->byCount ? g.count : g.deflection / 100.0,
                                               summary, group.records.size()));
            const records::SweepSlope at = records::sweepSlope(group.records, summary);
            if (at.fractionMin) {
                fractionMin = std::min(fractionMin.value_or(*at.fractionMin), *at.fractionMin);
                fractionMax = std::max(fractionMax.value_or(*at.fractionMax), *at.fractionMax);
            }
            // A group left out of a panel is said to be, not silently missing.
            if (!points.back().slope.mean)
                std::cerr << kName << ": warning: " << records::geometryText(g)
                          << ": no radius has a local slope of N(r) in all its runs; the sweep's "
                             "local slope panel leaves it out\n";
            if (!points.back().dMassRadius.mean)
                std::cerr << kName << ": warning: " << records::geometryText(g)
                          << ": no run has a d_mass_radius; the sweep's d_mass_radius panel "
                             "leaves it out\n";
            runs += group.records.size();
            pointRuns.insert(group.records.size());
        }
        const std::string heading = sweep->heading + ", " + std::to_string(runs) + " runs";
        plots::PlotRequest request{o.plot.c_str()};
        request.heading = heading.c_str();
        request.sweep = points.data();
        request.sweepCount = points.size();
        request.sweepAxis = sweep->byCount ? "N (discs each run placed)" : "deflection (degrees)";
        request.sweepLog = sweep->byCount;
        // Where each point's local slope is read, as a share of its clusters.
        char share[96] = "";
        if (fractionMin)
            std::snprintf(share, sizeof share, "; slope read at %.2f–%.2f of max_distance",
                          *fractionMin, *fractionMax);
        // How many runs each point has: one run gives no error bar.
        const std::string perPoint =
            pointRuns.size() == 1 ? std::to_string(*pointRuns.begin()) + " runs a point"
                                  : std::to_string(*pointRuns.begin()) + "–" +
                                        std::to_string(*pointRuns.rbegin()) + " runs a point";
        const std::string note = sweep->launchRadii + share + "; " + perPoint;
        request.sweepNote = note.c_str();
        const analysis::Extrapolation *fit = first.extrapolation ? &*first.extrapolation : nullptr;
        if (sweep->byCount && fit && fit->free)
            request.sweepFit = fit;
        if (!sweep->byCount)
            request.sweepMost = aggregation::kMostDeflection / 100.0;
        if (const std::string error = writePlot(request); !error.empty()) {
            std::cerr << kName << ": " << error << '\n';
            return 1;
        }
    } else if (!o.plot.empty()) {
        const std::vector<RunRecord> &records = first.records;
        const int32_t radius = records.front().radius;
        const analysis::MeasureSummary summary = records::measureSummary(records, o.fitRange);
        plots::PlotRequest request{o.plot.c_str(), first.entry.value_or(0), records.front().seed,
                                   records.back().seed};
        // A geometry that is no entry is named by its values.
        const std::string geometry =
            first.entry ? std::string() : records::geometryText(records.front().geometry());
        if (!first.entry)
            request.geometry = geometry.c_str();
        request.radius = radius;
        request.summary = &summary;
        if (const std::string error = writePlot(request); !error.empty()) {
            std::cerr << kName << ": " << error << '\n';
            return 1;
        }
    }
    return 0;
}

} // namespace cli
