// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a run's record: measured from its discs, then its JSON line.
#include "records/run_record.h"

#include <utility>
#include <vector>

#include "aggregation/state_hash.h"
#include "records/geometry_text.h"
#include "records/keys.h"
#include "records/record_fields.h"

namespace records {

namespace {

// Writes the value as integer text, so it never passes through a double and stays exact beyond
// 2^53. The parameter is unsigned: a negative argument would wrap to a huge number, so signed
// fields cast for this call must be zero or more.
void appendInteger(std::string &json, std::string_view name, uint64_t value)
{
    appendKey(json, name);
    json += std::to_string(value);
}

// `"key": [{"x": .., "y": ..}, ...]`
void appendCurve(std::string &json, std::string_view name, std::string_view x, std::string_view y,
                 const std::vector<analysis::CurvePoint> &points)
{
    appendKey(json, name);
    json += '[';
    // The separator goes before each point except the first, so an empty vector gives `[]` and no
    // comma trails the last point.
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0)
            json += ", ";
        const NumberMember members[] = {{x, points[i].x}, {y, points[i].y}};
        appendObject(json, members);
    }
    json += ']';
}

// `"key": [{"n_min": .., "n_max": .., "mean": .., "sd": ..}, ...]`
void appendBins(std::string &json, std::string_view name,
                const std::vector<analysis::ZoneBin> &bins)
{
    appendKey(json, name);
    json += '[';
    for (size_t i = 0; i < bins.size(); ++i) {
        const analysis::ZoneBin &b = bins[i];
        if (i > 0)
            json += ", ";
        // The bin's bounds become doubles because they share one array of number members with the
        // mean and sd; whole numbers up to 2^53 survive that exactly.
        const NumberMember members[] = {{key::nMin, static_cast<double>(b.nMin)},
                                        {key::nMax, static_cast<double>(b.nMax)},
                                        {key::mean, b.mean},
                                        {key::sd, b.sd}};
        appendObject(json, members);
    }
    json += ']';
}

// `"key": {"lambda1": .., "lambda2": .., "asphericity": ..}` or null.
void appendGyration(std::string &json, std::string_view name,
                    const std::optional<analysis::Gyration> &g)
{
    // The key goes out before the test, so a missing gyration still leaves `"key": null` in the
    // line instead of dropping the key.
    appendKey(json, name);
    if (!g) {
        json += "null";
        return;
    }
    const NumberMember members[] = {
        {key::lambda1, g->lambda1}, {key::lambda2, g->lambda2}, {key::asphericity, g->asphericity}};
    appendObject(json, members);
}

// `singles` are the discs measured: `discs` themselves, or a double run's
// rounded.
template <class Disc>
MeasuredRun measured(uint32_t seed, aggregation::Engine engine, const aggregation::RunStats &stats,
                     double seconds, std::span<const Disc> discs,
                     std::span<const aggregation::TPERLE> singles)
{
    // The record starts from RunRecord's defaults, and what is not set below keeps them: version
    // stays HAFTPERLEN_VERSION, and profileAtOldRadii stays false. `r` refers into `out`, so
    // filling it fills the value returned.
    MeasuredRun out{{}, analysis::analyse(singles, stats.radius)};
    RunRecord &r = out.record;
    r.entry = aggregation::entryOf(stats.geometry);
    r.seed = seed;
    // Count and radius come from the statistics themselves and the rest of the geometry from
    // stats.geometry, so r.geometry() describes the run by the discs it placed.
    r.count = stats.count;
    r.radius = stats.radius;
    r.launchRadius = stats.geometry.launchRadius;
    r.deflection = stats.geometry.deflection;
    r.precision = stats.geometry.precision;
    r.contact = stats.geometry.contact;
    r.launch = stats.geometry.launch;
    r.motion = stats.geometry.motion;
    r.stick = stats.geometry.stick;
    r.engine = engine;
    r.attempts = stats.attempts;
    r.unreachable = stats.unreachable;
    // These two take `discs` in the type they were grown in. Passing `singles` here would measure
    // and hash the rounded coordinates of a double run.
    r.maxDistance = analysis::maxDistance(discs);
    r.stateHash = aggregation::stateHash(discs, stats);
    r.seconds = seconds;
    // A copy: the record carries the measures on its own, while out.analysis keeps them beside its
    // curves.
    r.measures = out.analysis.measures;
    return out;
}

} // namespace

MeasuredRun measureRun(uint32_t seed, aggregation::Engine engine,
                       const aggregation::RunStats &stats, double seconds,
                       std::span<const aggregation::TPERLE> discs)
{
    // A single run needs no rounding, so the same span serves as the discs grown and the discs
    // measured.
    return measured(seed, engine, stats, seconds, discs, discs);
}

MeasuredRun measureRun(uint32_t seed, aggregation::Engine engine,
                       const aggregation::RunStats &stats, double seconds,
                       std::span<const aggregation::TPERLE64> discs)
{
    // Held in a named local because measured() gets only a span over it; the vector must live
    // until that call has returned.
    const std::vector<aggregation::TPERLE> singles = aggregation::singlesOf(discs);
    return measured(seed, engine, stats, seconds, discs,
                    std::span<const aggregation::TPERLE>(singles));
}

std::string recordJson(const RunRecord &r, Profile profile)
{
    // The first key is put together by hand because appendKey begins with the separator, which
    // would leave a comma right after the brace. Each later member can then go through the append
    // helpers.
    std::string json = "{";
    json += '"';
    json += key::entry;
    json += "\": ";
    json += r.entry ? std::to_string(*r.entry) : "null";
    appendInteger(json, key::seed, r.seed);
    appendInteger(json, key::count, static_cast<uint64_t>(r.count));
    appendInteger(json, key::radius, static_cast<uint64_t>(r.radius));
    appendInteger(json, key::launchRadius, static_cast<uint64_t>(r.launchRadius));
    appendKey(json, key::deflection);
    json += deflectionText(r.deflection);
    appendString(json, key::precision, aggregation::nameOf(r.precision));
    appendString(json, key::contact, aggregation::nameOf(r.contact));
    appendString(json, key::launch, aggregation::nameOf(r.launch));
    appendString(json, key::motion, aggregation::nameOf(r.motion));
    appendKey(json, key::stick);
    appendNumber(json, r.stick);
    appendString(json, key::version, r.version);
    appendString(json, key::engine, aggregation::nameOf(r.engine));
    appendInteger(json, key::attempts, r.attempts);
    appendInteger(json, key::unreachable, r.unreachable);
    appendKey(json, key::maxDistance);
    appendNumber(json, r.maxDistance);
    appendString(json, key::stateHash, aggregation::stateHashText(r.stateHash));
    appendKey(json, key::seconds);
    appendFixed(json, r.seconds, 6);
    // The measures bring their own leading separators, so they can only follow members already
    // written. The closing newline makes the text one complete line of a JSON Lines file.
    appendMeasures(json, r.measures, profile);
    json += "}\n";
    return json;
}

// Walks kRecordFields in table order, so the table fixes both the keys and their order. Each
// field's variant says which member of Measures to read, as a pointer to member in `of`, and which
// form to write it in. std::visit needs a handler for each alternative, so a new kind of field
// must be given one here before this compiles.
void appendMeasures(std::string &json, const analysis::Measures &m, Profile profile)
{
    for (const RecordField &f : kRecordFields) {
        const auto write = Overloaded{
            [](std::monostate) {},
            [&](member::Value v) {
                appendKey(json, f.key);
                appendNumber(json, m.*v.of);
            },
            [&](member::Number v) {
                appendKey(json, f.key);
                appendNumber(json, m.*v.of);
            },
            [&](member::Count v) {
                appendKey(json, f.key);
                // The condition tests whether a count is there, not its value: 0 is written as 0
                // and only a missing count as null. The inner parentheses matter, since a plain
                // `*` binds tighter than `.*`.
                json += m.*v.of ? std::to_string(*(m.*v.of)) : "null";
            },
            [&](member::Profile v) {
                // Omit leaves the key out altogether, whereas a profile that was asked for but is
                // missing is written as null.
                if (profile == Profile::Omit)
                    return;
                appendKey(json, f.key);
                if (m.*v.of)
                    appendNumbers(json, *(m.*v.of));
                else
                    json += "null";
            },
            [&](member::OuterRadius v) {
                // Written only beside a profile that is itself present, and then only if the
                // radius is known, so this key is left out where other fields would show null.
                if (profile == Profile::Include && m.*v.profile && m.*v.of) {
                    appendKey(json, f.key);
                    appendNumber(json, m.*v.of);
                }
            },
            [&](member::Curve v) { appendCurve(json, f.key, v.x, v.y, m.*v.of); },
            [&](member::Bins v) { appendBins(json, f.key, m.*v.of); },
            [&](member::Gyration v) { appendGyration(json, f.key, m.*v.of); },
        };
        std::visit(write, f.member);
    }
}

} // namespace records
