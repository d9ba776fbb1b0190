// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/groups.h"

#include <algorithm>

#include "aggregation/entries.h"
#include "analysis/measures.h"
#include "records/geometry_text.h"
#include "records/summary.h"

namespace records {

namespace {

// "12, 15..16, ..." for the seeds missing between the first and the last.
std::string gapText(const std::vector<RunRecord> &records, uint64_t &missing)
{
    // The records must come in seed order without repeats, as summaries() sorts them and add()
    // keeps a group's seeds unique; otherwise to - from would wrap around. Seeds 11, 13, 14 and 17
    // give "12, 15..16" and a count of 3 in missing.
    std::string text;
    int shown = 0;
    missing = 0;
    for (size_t i = 1; i < records.size(); ++i) {
        const uint64_t from = uint64_t{records[i - 1].seed} + 1;
        const uint64_t to = records[i].seed; // exclusive
        if (from == to)
            continue;
        // Gaps the text leaves out are counted too. The first five are spelled out; the sixth
        // finds shown at 5 and raises it to 6, which adds ", ..." once, and from the seventh on
        // neither branch runs.
        missing += to - from;
        if (shown++ < 5)
            text += (text.empty() ? "" : ", ") + std::to_string(from) +
                    (to - from > 1 ? ".." + std::to_string(to - 1) : "");
        else if (shown == 6)
            text += ", ...";
    }
    return text;
}

// The entry the runs are of, when every one of them names it.
std::optional<int> commonEntry(const std::vector<RunRecord> &records)
{
    // front() needs at least one record, which holds because add() stores a record in each group
    // it makes. Once an entry differs the result stays empty: a later record either matches the
    // empty value or resets it again.
    std::optional<int> entry = records.front().entry;
    for (const RunRecord &r : records)
        if (r.entry != entry)
            entry.reset();
    return entry;
}

// A sweep over the count: each line says where its local slope is read and
// carries the fit of them all; a warning says why there is no fit.
void addSweep(std::vector<RecordGroups::Summary> &summaries,
              const std::vector<analysis::MeasureSummary> &measured)
{
    // slopes has one element per summary, so it shares its index with summaries and measured.
    // points takes only the groups whose r is set and can be shorter, so it must not be indexed
    // along with them.
    std::vector<SweepSlope> slopes;
    std::vector<analysis::SweepSlopes> points;
    for (size_t i = 0; i < summaries.size(); ++i) {
        slopes.push_back(sweepSlope(summaries[i].records, measured[i]));
        if (slopes.back().r)
            points.push_back({static_cast<double>(summaries[i].records.front().count),
                              *slopes.back().r, slopes.back().slopes});
    }
    // The fit needs the points of all groups, so it runs between the two loops: no line can be
    // completed before every slope has been read.
    const analysis::Extrapolation e = analysis::extrapolate(points);
    for (size_t i = 0; i < summaries.size(); ++i) {
        std::string &json = summaries[i].json;
        json.resize(json.size() - 2); // the closing brace and the newline
        appendSweepPoint(json, slopes[i], measured[i]);
        appendExtrapolation(json, e);
        // Puts back what the resize cut off, after the two appended members, so that the line is a
        // closed object again.
        json += "}\n";
        summaries[i].extrapolation = e;
    }
    // The problem belongs to the sweep as a whole, so it is reported once, on the last summary,
    // and not on each line.
    if (!e.problem.empty())
        summaries.back().warnings.push_back("no extrapolation of the local slope to infinite N: " +
                                            e.problem);
}

} // namespace

// Returns an empty string when the record was taken. On a repeated seed the record is dropped and
// the group stays as it was, so the caller may report the error and go on adding.
std::string RecordGroups::add(RunRecord record, const std::string &place)
{
    // Random lines use no deflection: their runs group whatever deflection
    // the records name.
    Key key = record.geometry();
    if (key.launch == aggregation::LaunchRule::Lines)
        key.deflection = aggregation::kEntryDeflection;
    // Only the key's deflection is made uniform for random lines; the stored record keeps the one
    // it was read with.
    Group &group = m_groups[key];
    // emplace leaves an existing element alone, so at->second is still the place of the first
    // record with this seed.
    if (const auto [at, added] = group.seeds.emplace(record.seed, place); !added)
        return "seed " + std::to_string(record.seed) + " appears again (first at " + at->second +
               ")";
    // Moved last, because the seed and the key are read from the record above. records and seeds
    // grow together, one element each per run.
    group.records.push_back(std::move(record));
    return {};
}

SweepShape RecordGroups::sweep() const
{
    std::vector<aggregation::Geometry> geometries;
    for (const auto &[key, group] : m_groups)
        geometries.push_back(key);
    return sweepShape(geometries);
}

// Works on copies, so the groups stay unchanged and more records can be added afterwards. out and
// measured are filled in step, one element per group in key order, which addSweep relies on.
std::vector<RecordGroups::Summary> RecordGroups::summaries(const analysis::FitRange &range) const
{
    std::vector<Summary> out;
    std::vector<analysis::MeasureSummary> measured;
    for (const auto &[key, group] : m_groups) {
        Summary s;
        s.records = group.records;
        std::vector<RunRecord> &records = s.records;
        // gapText depends on this order, and so do the warnings below that take front() and back()
        // for the lowest and highest seed.
        std::sort(records.begin(), records.end(),
                  [](const RunRecord &a, const RunRecord &b) { return a.seed < b.seed; });
        // Several groups: each warning says which one it is about.
        const std::string which =
            m_groups.size() > 1 ? " (" + geometryText(records.front().geometry()) + ")" : "";
        uint64_t missing = 0;
        // The condition reads missing, which the call in the initializer has just set.
        if (const std::string gaps = gapText(records, missing); missing > 0)
            s.warnings.push_back(
                std::to_string(missing) +
                (missing == 1 ? " seed missing between " : " seeds missing between ") +
                std::to_string(records.front().seed) + " and " +
                std::to_string(records.back().seed) + ": " + gaps + which);
        // The mean profile is over the runs that carry one: say so when others do not
        // (--stats lines without --profile), since its n alone is easily missed.
        const auto profiles = std::count_if(records.begin(), records.end(), [](const RunRecord &r) {
            return r.measures.densityProfile.has_value();
        });
        // Count and radius are part of the key, so the first record speaks for the whole group
        // here.
        const RunRecord &front = records.front();
        const auto oldRadii = std::count_if(records.begin(), records.end(),
                                            [](const RunRecord &r) { return r.profileAtOldRadii; });
        // At most one of these three warnings is given, the most basic cause first: where the
        // geometry allows no profile, counting the runs that lack one would only mislead.
        if (analysis::profileRadii(front.count, front.radius).empty())
            // No run of so few discs has a profile, whatever it was written with.
            s.warnings.push_back("no density profile for " + std::to_string(front.count) +
                                 " discs of radius " + std::to_string(front.radius) +
                                 ": its outer radius, 0.93 * RADIUS * sqrt(count) to two "
                                 "digits, is not beyond 4 * RADIUS, so the summary has no mean "
                                 "profile and no fit" +
                                 which);
        else if (oldRadii > 0)
            s.warnings.push_back(
                std::to_string(oldRadii) + " of " + std::to_string(records.size()) +
                (records.size() == 1 ? " run carries" : " runs carry") +
                " a density_profile at the radii used before the profile followed the cluster "
                "(written without profile_outer_radius): left out; the mean profile is over the "
                "other " +
                std::to_string(static_cast<size_t>(profiles)) + which);
        else if (static_cast<size_t>(profiles) < records.size())
            s.warnings.push_back(std::to_string(records.size() - static_cast<size_t>(profiles)) +
                                 " of " + std::to_string(records.size()) +
                                 (records.size() == 1 ? " run carries" : " runs carry") +
                                 " no density_profile (--stats without --profile?); "
                                 "the mean profile is over the other " +
                                 std::to_string(profiles) + which);
        if (const std::vector<std::string> versions = versionsOf(records); versions.size() > 1) {
            std::string list;
            for (const std::string &v : versions)
                list += (list.empty() ? "" : ", ") + shortened(v);
            s.warnings.push_back("records from " + std::to_string(versions.size()) +
                                 " program versions (" + list + ") in one summary" + which);
        }
        double seconds = 0.0;
        for (const RunRecord &r : records)
            seconds += r.seconds;
        s.entry = commonEntry(records);
        const analysis::MeasureSummary measures = measureSummary(records, range);
        if (const std::string why = profileFitWarning(measures); !why.empty())
            s.warnings.push_back(why + which);
        s.json = summaryJson(s.entry, records.front().geometry(), records, seconds, measures);
        // The move empties s, and with it what records and front refer to; nothing after this line
        // may use them. measures is an object of its own and is still whole.
        out.push_back(std::move(s));
        measured.push_back(measures);
    }
    // Runs after the loop because it extends the finished lines of all groups with a fit made over
    // all of them.
    if (sweep().axis == SweepAxis::Count)
        addSweep(out, measured);
    return out;
}

} // namespace records
