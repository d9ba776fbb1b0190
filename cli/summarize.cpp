// SPDX-License-Identifier: GPL-3.0-or-later
// Merging the JSON Lines of runs grown anywhere into the summary one process
// would print for the same runs.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#include "cli/commands.h"
#include "cli/plot_loader.h"
#include "files/standard_output.h"
#include "records/geometry_text.h"
#include "records/run_record.h"
#include "records/summary.h"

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

// "12, 15..16, ..." for the seeds missing between the first and the last.
std::string gapText(const std::vector<RunRecord> &records, uint64_t &missing)
{
    std::string text;
    int shown = 0;
    missing = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        const uint64_t from = uint64_t{records[i - 1].seed} + 1;
        const uint64_t to = records[i].seed; // exclusive
        if (from == to)
            continue;
        missing += to - from;
        if (shown++ < 5)
            text += (text.empty() ? "" : ", ") + std::to_string(from) +
                    (to - from > 1 ? ".." + std::to_string(to - 1) : "");
        else if (shown == 6)
            text += ", ...";
    }
    return text;
}

} // namespace

namespace {

// What a summary is of: runs of one geometry, each cut at the same count. A
// run cut at n discs is the run of n discs (no disc depends on those after
// it), so runs of different --limit are simply groups of their own.
struct GroupKey {
    int32_t count, radius, launchRadius, deflection;
    aggregation::Precision precision;
    auto operator<=>(const GroupKey &) const = default;
};

struct Group {
    std::vector<RunRecord> records;
    std::map<uint32_t, Place> seeds;
};

// " (count 1000, radius 5, ...)" after a warning, when there are groups to tell apart.
std::string groupSuffix(const Group &group, size_t groups)
{
    return groups > 1 ? " (" + records::geometryText(group.records.front().geometry()) + ")"
                      : std::string();
}

// The entry the runs are of, when every one of them names it.
std::optional<int> commonEntry(const std::vector<RunRecord> &records)
{
    std::optional<int> entry = records.front().entry;
    for (const RunRecord &r : records)
        if (r.entry != entry)
            entry.reset();
    return entry;
}

} // namespace

int summarize(const SummarizeOptions &o)
{
    // A plot that cannot be made fails before the summary is written.
    if (!o.plot.empty())
        if (const std::string error = loadPlotModule(); !error.empty()) {
            std::cerr << kName << ": " << error << '\n';
            return 1;
        }
    if (std::count(o.files.begin(), o.files.end(), "-") > 1)
        return usageError("summarize: standard input (-) given twice");
    // By count, then radius, launch radius, deflection and precision: a
    // finite-size sweep comes out in order of size.
    std::map<GroupKey, Group> groups;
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
            Group &group = groups[GroupKey{record.count, record.radius, record.launchRadius,
                                           record.deflection, record.precision}];
            // Within a geometry a seed is one run: twice is a run counted twice.
            if (const auto [at, added] = group.seeds.emplace(record.seed, place); !added)
                return refuse(place, "seed " + std::to_string(record.seed) +
                                         " appears again (first at " + at->second.text() + ")");
            group.records.push_back(std::move(record));
        }
        if (in.bad()) {
            std::cerr << kName << ": cannot read " << name << ": " << std::strerror(errno) << '\n';
            return 1;
        }
    }
    if (groups.empty()) {
        std::cerr << kName << ": no runs in " << o.files.front()
                  << (o.files.size() > 1 ? " and the other files" : "") << '\n';
        return 1;
    }
    // One plot shows one ensemble; plots across geometries are another matter.
    if (!o.plot.empty() && groups.size() > 1)
        return usageError("summarize --plot: the records hold " + std::to_string(groups.size()) +
                          " geometries (first " +
                          records::geometryText(groups.begin()->second.records.front().geometry()) +
                          "); plot one geometry's records at a time");
    const std::optional<int> plotEntry = commonEntry(groups.begin()->second.records);
    if (!o.plot.empty() && !plotEntry)
        return usageError("summarize --plot: plots are drawn for the entries only, and " +
                          records::geometryText(groups.begin()->second.records.front().geometry()) +
                          " is no entry");

    std::string lines;
    for (auto &[key, group] : groups) {
        std::vector<RunRecord> &records = group.records;
        std::sort(records.begin(), records.end(),
                  [](const RunRecord &a, const RunRecord &b) { return a.seed < b.seed; });
        const std::string which = groupSuffix(group, groups.size());
        uint64_t missing = 0;
        if (const std::string gaps = gapText(records, missing); missing > 0)
            std::cerr << kName << ": warning: " << missing << " seeds missing between "
                      << records.front().seed << " and " << records.back().seed << ": " << gaps
                      << which << '\n';

        // The mean profile is over the runs that carry one: say so when others do not
        // (--stats lines without --profile), since its n alone is easily missed.
        const auto profiles = std::count_if(records.begin(), records.end(), [](const RunRecord &r) {
            return r.measures.densityProfile.has_value();
        });
        if (static_cast<size_t>(profiles) < records.size())
            std::cerr << kName << ": warning: " << records.size() - static_cast<size_t>(profiles)
                      << " of " << records.size()
                      << " runs carry no density_profile (--stats without --profile?); the mean "
                         "profile is over the other "
                      << profiles << which << '\n';

        // The wall time of runs grown elsewhere is unknown: their own seconds, summed.
        double seconds = 0.0;
        for (const RunRecord &r : records)
            seconds += r.seconds;
        lines += records::summaryJson(commonEntry(records), records.front().geometry(), records,
                                      seconds, o.fitRange);
    }
    // All summaries in one write: a failure leaves none half written.
    if (const std::string error = files::writeStandardOutput(lines); !error.empty()) {
        std::cerr << kName << ": " << error << '\n';
        return 1;
    }
    if (!o.plot.empty()) {
        const std::vector<RunRecord> &records = groups.begin()->second.records;
        const int32_t radius = records.front().radius;
        const analysis::MeasureSummary summary =
            records::measureSummary(radius, records, o.fitRange);
        plots::PlotRequest request{o.plot.c_str(), *plotEntry, records.front().seed,
                                   records.back().seed};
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
