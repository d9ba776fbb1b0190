// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a run's record back from its JSON line, and refusing one that no
// run of this program can have written.
#include "records/run_record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "aggregation/state_hash.h"
#include "records/geometry_text.h"
#include "records/keys.h"
#include "records/record_fields.h"

namespace records {

namespace {

// A whole number in first..last from a member of the record.
bool readInteger(const FlatObject &object, std::string_view name, uint64_t first, uint64_t last,
                 uint64_t &out, std::string &error)
{
    // A missing key and a value of another kind both stop here, and the message tells the two
    // apart. Every caller passes its own bounds, so the range is part of what the key means.
    const JsonValue *value = object.find(name);
    if (!value || value->kind != JsonValue::Number) {
        error = aboutKey(name, value ? "is not a number" : "is missing");
        return false;
    }
    const char *end = value->text.data() + value->text.size();
    const auto result = std::from_chars(value->text.data(), end, out);
    // Parsing as unsigned refuses a minus sign, and the digits must reach the end of the text:
    // "1e3" stops at the e and "1.5" at the point, so both are refused. A number beyond 64 bits
    // fails through ec. The range tests come last because from_chars leaves out unset when it
    // fails, and callers pass variables they have not initialized.
    if (result.ec != std::errc() || result.ptr != end || out < first || out > last) {
        error = aboutKey(name, "is not a whole number in " + std::to_string(first) + ".." +
                                   std::to_string(last));
        return false;
    }
    return true;
}

// A number that a length or a duration can be: not negative.
bool readSize(const FlatObject &object, std::string_view name, double &out, std::string &error)
{
    const JsonValue *value = object.find(name);
    // The optional folds a missing key and an unusable value into one test; value itself then
    // picks the message.
    const std::optional<double> number = value ? numberOf(*value) : std::nullopt;
    if (!number) {
        error = aboutKey(name, value ? "is not a number" : "is missing");
        return false;
    }
    if (*number < 0) {
        error = aboutKey(name, "is negative");
        return false;
    }
    out = *number;
    return true;
}

// The result is a view of the parsed value's characters, not a copy, so it must be used while the
// object is alive. readRecord copies the version into a string of its own for this reason, and
// turns the engine and the hash into values before it returns.
bool readString(const FlatObject &object, std::string_view name, std::string_view &out,
                std::string &error)
{
    const JsonValue *value = object.find(name);
    if (!value || value->kind != JsonValue::String) {
        error = aboutKey(name, value ? "is not a string" : "is missing");
        return false;
    }
    out = value->text;
    return true;
}

// The strict reader: the key must be there, though its value may be null, which reads as none.
// readAbsentAsNone wraps it for measures that an older record may lack. A true result therefore
// does not promise a number, and a caller that needs one has to test out as well.
bool readOptional(const FlatObject &record, std::string_view key, std::optional<double> &out,
                  std::string &error)
{
    const JsonValue *value = record.find(key);
    if (!value) {
        error = aboutKey(key, "is missing");
        return false;
    }
    if (value->kind == JsonValue::Null) {
        out.reset();
        return true;
    }
    out = numberOf(*value);
    if (!out) {
        error = aboutKey(key, "is not a number");
        return false;
    }
    return true;
}

// The objects of a list member; an absent member (a record older than the
// measure) reads as an empty list.
bool readObjects(const FlatObject &record, std::string_view name,
                 const std::vector<FlatObject> *&out, std::string &error)
{
    // Static, so that the pointer handed out for an empty result stays valid after the return. It
    // is const and shared by all calls.
    static const std::vector<FlatObject> none;
    out = &none;
    const JsonValue *value = record.find(name);
    // An empty list has no element to show whether it was meant for numbers or objects. It arrives
    // as an Array without numbers and counts as an empty list of objects, while [1, 2] falls
    // through to the error below.
    if (!value || (value->kind == JsonValue::Array && value->numbers.empty()))
        return true;
    if (value->kind != JsonValue::Objects) {
        error = aboutKey(name, "is not a list of objects");
        return false;
    }
    // Points into the record, so the caller may use the list only as long as the record lives.
    out = &value->objects;
    return true;
}

// A member of an object of `list`: a number, or null where `nullable`.
bool readMember(const FlatObject &object, std::string_view list, std::string_view name,
                bool nullable, std::optional<double> &out, std::string &error)
{
    const JsonValue *value = object.find(name);
    // A missing key, a null and a wrong kind all leave out empty. The test below lets through just
    // the null, and that only where it is allowed, so with nullable false a true result means out
    // holds a number.
    out = value ? numberOf(*value) : std::nullopt;
    if (out || (nullable && value && value->kind == JsonValue::Null))
        return true;
    error = aboutKey(list, "has an object whose \"" + std::string(name) + "\" is " +
                               (value ? "not a number" : "missing"));
    return false;
}

// x and y are the key names of the two coordinates, taken from the measure's row: the rg_curve row
// passes key::n and key::rg. The order and range of the points are not judged here; nonsense does
// that through curveProblem once the whole record is read. After a failure out may hold the points
// read so far.
bool readCurve(const FlatObject &record, std::string_view name, std::string_view x,
               std::string_view y, std::vector<analysis::CurvePoint> &out, std::string &error)
{
    const std::vector<FlatObject> *objects;
    if (!readObjects(record, name, objects, error))
        return false;
    out.clear();
    for (const FlatObject &o : *objects) {
        std::optional<double> px, py;
        if (!readMember(o, name, x, false, px, error) || !readMember(o, name, y, false, py, error))
            return false;
        // Both reads were made with nullable false, so the two optionals hold numbers here.
        out.push_back({*px, *py});
    }
    return true;
}

// The sd alone may be null and is then stored as none; the bounds and the mean must be numbers.
// Each bin is checked by itself here, while the bound against the number of discs waits for
// nonsense, which knows the count.
bool readBins(const FlatObject &record, std::string_view name, std::vector<analysis::ZoneBin> &out,
              std::string &error)
{
    const std::vector<FlatObject> *objects;
    if (!readObjects(record, name, objects, error))
        return false;
    out.clear();
    for (const FlatObject &o : *objects) {
        std::optional<double> nMin, nMax, mean, sd;
        if (!readMember(o, name, key::nMin, false, nMin, error) ||
            !readMember(o, name, key::nMax, false, nMax, error) ||
            !readMember(o, name, key::mean, false, mean, error) ||
            !readMember(o, name, key::sd, true, sd, error))
            return false;
        // Whole numbers that a double holds exactly.
        if (*nMin != std::floor(*nMin) || *nMax != std::floor(*nMax) || *nMin < 1 ||
            *nMax <= *nMin || *nMax > 0x1p53) {
            error = aboutKey(name, "has a bin that is not 1 <= n_min < n_max");
            return false;
        }
        // The checks above make these casts exact: n_min lies below n_max, and n_max is at most
        // 2^53. A bound such as 1.5 differs from its floor and has already been refused, as has a
        // bin with equal bounds.
        out.push_back({static_cast<int64_t>(*nMin), static_cast<int64_t>(*nMax), *mean, sd});
    }
    return true;
}

// A count of discs: absent (an older record) or null reads as none.
bool readCount(const FlatObject &record, std::string_view name, std::optional<int64_t> &out,
               std::string &error)
{
    out.reset();
    const JsonValue *value = record.find(name);
    if (!value || value->kind == JsonValue::Null)
        return true;
    uint64_t count;
    // The upper bound INT64_MAX is what keeps the cast to a signed count below from overflowing.
    if (!readInteger(record, name, 0, INT64_MAX, count, error))
        return false;
    out = static_cast<int64_t>(count);
    return true;
}

// A number or null; absent (a record older than the measure) reads as none.
bool readAbsentAsNone(const FlatObject &record, std::string_view key, std::optional<double> &out,
                      std::string &error)
{
    // Cleared first, so that a record object used for several lines does not keep the last line's
    // value when this key is absent.
    out.reset();
    return !record.find(key) || readOptional(record, key, out, error);
}

// `{"lambda1", "lambda2", "asphericity"}`, null or absent; eigenvalues that
// are not numbers with 0 <= lambda2 <= lambda1, or an asphericity outside
// [0, 1], are no gyration tensor's.
bool readGyration(const FlatObject &record, std::string_view name,
                  std::optional<analysis::Gyration> &out, std::string &error)
{
    out.reset();
    const JsonValue *value = record.find(name);
    if (!value || value->kind == JsonValue::Null)
        return true;
    if (value->kind != JsonValue::Object) {
        error = aboutKey(name, "is not an object");
        return false;
    }
    // A single object is held as the first element of the value's list of objects, the same
    // storage that a list of objects uses.
    const FlatObject &o = value->objects.front();
    std::optional<double> l1, l2, a;
    if (!readMember(o, name, key::lambda1, false, l1, error) ||
        !readMember(o, name, key::lambda2, false, l2, error) ||
        !readMember(o, name, key::asphericity, true, a, error))
        return false;
    // The comparisons are written as negated conditions so that a NaN, which fails every
    // comparison, is refused too. With lambda1 = 4 and lambda2 = 1 the order holds; swapped, they
    // are refused. The asphericity may be null and is then left unchecked.
    if (!(*l2 >= 0 && *l1 >= *l2) || (a && !(*a >= 0 && *a <= 1))) {
        error = aboutKey(name, "is not 0 <= lambda2 <= lambda1 with an asphericity in 0..1");
        return false;
    }
    out = analysis::Gyration{*l1, *l2, a};
    return true;
}

// The profile's outer radius by disc radius alone, as records carried it
// before it followed the cluster (the entries' radii, which are today's).
std::optional<double> outerRadiusBefore(int32_t radius)
{
    // A disc radius that is not listed gives none, and readRecord then drops the profile instead
    // of guessing its radii. These are the values old records were written with, so they must stay
    // as they are even if today's radii change.
    constexpr std::pair<int32_t, double> kBefore[] = {
        {5, 140.0}, {3, 190.0}, {2, 260.0}, {1, 260.0}};
    for (const auto &[r, outer] : kBefore)
        if (r == radius)
            return outer;
    return std::nullopt;
}

// A curve's points in strictly increasing x, every x above `lowest` and
// every y a finite number not below `least`; empty when they are, else why not.
std::string curveProblem(std::string_view name, const std::vector<analysis::CurvePoint> &curve,
                         double lowest, double least)
{
    // The point is checked before its order. As x must be finite and strictly larger than the one
    // before, two points at the same x are refused. The negated comparison catches a NaN as well.
    for (size_t i = 0; i < curve.size(); ++i) {
        const analysis::CurvePoint &p = curve[i];
        if (!(p.x > lowest) || !std::isfinite(p.x))
            return aboutKey(name, "has a point at " + shortened(std::to_string(p.x)) +
                                      ", not above " + shortened(std::to_string(lowest)));
        if (i > 0 && !(p.x > curve[i - 1].x))
            return aboutKey(name, "has points that do not increase in their x");
        // With least at -INFINITY the second test never holds, and just the demand for a finite
        // value is left. The slopes use it that way, since they may be negative.
        if (!std::isfinite(p.y) || p.y < least)
            return aboutKey(name, "has a value below " + std::to_string(least) + " or not finite");
    }
    return {};
}

// Empty when the numbers of `r` can come from a run; otherwise the first
// that cannot, by its key: the counts in their order (each placed disc took
// an attempt that stuck), distances within the launch circle, curves in
// increasing order of n and r, densities and spreads that are positive.
std::string nonsense(const RunRecord &r)
{
    const analysis::Measures &m = r.measures;
    const uint64_t placed = static_cast<uint64_t>(r.count);
    // This must come before the next check, which subtracts placed from attempts: unsigned numbers
    // would wrap round if attempts were the smaller. With 10 attempts and 7 discs placed,
    // unreachable may be at most 3.
    if (r.attempts < placed)
        return aboutKey(key::attempts, std::to_string(r.attempts) + " is fewer than the " +
                                           std::to_string(placed) +
                                           " discs placed, each of which took one");
    if (r.unreachable > r.attempts - placed)
        return aboutKey(key::unreachable,
                        std::to_string(r.unreachable) + " is more than the " +
                            std::to_string(r.attempts - placed) +
                            " attempts that placed no disc (attempts less count)");
    if (r.maxDistance > r.launchRadius)
        return aboutKey(key::maxDistance, shortened(std::to_string(r.maxDistance)) +
                                              " lies beyond the launch circle, " +
                                              std::to_string(r.launchRadius) + " px");
    // Every centre lies within max_distance of the seed, so within twice
    // that of their centre of mass; the mean square about it is no more than
    // about the seed. A hair of slack for the singles the measures take.
    if (m.rg > r.maxDistance * (1 + 1e-6) + 1e-6)
        return aboutKey(key::rg, "is more than max_distance");
    // Either count may be none in an older record, so each is tested for presence before it is
    // compared. For 100 discs, 12 overlaps with 3 deep ones pass; 3 overlaps with 12 deep ones do
    // not.
    if (m.overlaps && (*m.overlaps > r.count || (m.deepOverlaps && *m.deepOverlaps > *m.overlaps)))
        return aboutKey(key::overlaps, "is not deep_overlaps <= overlaps <= count");
    if (m.densityProfile)
        for (const double rho : *m.densityProfile)
            if (!(rho > 0) || !std::isfinite(rho))
                return aboutKey(key::densityProfile,
                                "holds a density that is not positive: the seed lies inside "
                                "every radius");
    // A run with a count of 999 has 1000 discs, so a bin's n_max and a point of rg_curve may reach
    // 1000 but not 1001.
    const double discs = static_cast<double>(r.count) + 1; // the seed too
    for (const analysis::ZoneBin &b : m.activeZone)
        if (static_cast<double>(b.nMax) > discs || !(b.mean >= 0) || (b.sd && !(*b.sd >= 0)))
            return aboutKey(key::activeZone, "has a bin past the discs placed or a negative "
                                             "mean or sd");
    // lowest is a bound that x must exceed, least one that y may equal. The rows refer to the
    // record's own curves without copying them. A new curve measure is read through the table of
    // fields but is checked here only if it gets a row.
    const struct {
        std::string_view key;
        const std::vector<analysis::CurvePoint> &curve;
        double lowest, least;
    } curves[] = {
        {key::localSlopeMassRadius, m.localSlopeMassRadius, 0, -INFINITY},
        {key::localSlopeGrowth, m.localSlopeGrowth, 0, -INFINITY},
        {key::rgCurve, m.rgCurve, 0, 0},
        {key::correlation, m.correlation, 0, 0},
        {key::activeWidth, m.activeWidth, 0, 0},
        {key::lacunarity, m.lacunarity, 0, 0},
    };
    for (const auto &c : curves)
        if (std::string why = curveProblem(c.key, c.curve, c.lowest, c.least); !why.empty())
            return why;
    // The curve has passed curveProblem by now, so its x are finite and increasing.
    for (const analysis::CurvePoint &p : m.rgCurve)
        if (p.x > discs)
            return aboutKey(key::rgCurve, "has a point past the discs placed");
    return {};
}
} // namespace

// Works in stages: parse the line, read the plain fields and the measures, settle the geometry,
// match the density profile to it, and last test the numbers against each other. The first failure
// sets error and returns false. By then r may be partly overwritten, so a caller must not use it
// after a false result.
bool readRecord(std::string_view line, RunRecord &r, std::string &error)
{
    const std::optional<FlatObject> object = parseFlatObject(line, error);
    if (!object)
        return false;
    constexpr uint64_t kInt32 = std::numeric_limits<int32_t>::max();
    std::optional<uint64_t> entry;
    // Only an explicit null means a run that belongs to no entry. An absent key goes on to
    // readInteger on purpose, which reports it as missing.
    if (const JsonValue *value = object->find(key::entry);
        !value || value->kind != JsonValue::Null) {
        uint64_t e;
        if (!readInteger(*object, key::entry, 0, aggregation::kEntryCount - 1, e, error))
            return false;
        entry = e;
    }
    uint64_t seed, count, radius;
    std::string_view engine, hash;
    // The chain stops at the first bad field, so error names that one. The bounds are what make
    // the later narrowing casts lossless: the seed fits 32 unsigned bits, count and radius a
    // signed 32-bit integer. A count of 0 is accepted, a radius of 0 is not.
    if (!readInteger(*object, key::seed, 0, 0xFFFFFFFF, seed, error) ||
        !readInteger(*object, key::count, 0, kInt32, count, error) ||
        !readInteger(*object, key::radius, 1, kInt32, radius, error) ||
        !readString(*object, key::engine, engine, error) ||
        !readInteger(*object, key::attempts, 0, UINT64_MAX, r.attempts, error) ||
        !readInteger(*object, key::unreachable, 0, UINT64_MAX, r.unreachable, error) ||
        !readSize(*object, key::maxDistance, r.maxDistance, error) ||
        !readString(*object, key::stateHash, hash, error) ||
        !readSize(*object, key::seconds, r.seconds, error) ||
        !readMeasures(*object, r.measures, error))
        return false;
    const std::optional<aggregation::Engine> known =
        aggregation::fromName<aggregation::Engine>(engine);
    if (!known) {
        error =
            aboutKey(key::engine, "is not " + aggregation::alternativesText<aggregation::Engine>());
        return false;
    }
    const std::optional<uint64_t> stateHash = aggregation::stateHashFromText(hash);
    if (!stateHash) {
        error = aboutKey(key::stateHash, "is not 16 hexadecimal digits");
        return false;
    }
    r.stateHash = *stateHash;

    // The rest of the geometry; a record from before runs had one is its entry's.
    // A plain value, not an optional: GCC 12 sees the optional's members as
    // maybe uninitialized.
    const aggregation::Geometry ofEntry =
        aggregation::entryGeometry(entry ? static_cast<int>(*entry) : 0)
            .value_or(aggregation::Geometry{});
    // Starts from the values that hold when a record does not state them. The contact, launch,
    // motion and stick members keep their defaults from Geometry until a key below replaces them.
    aggregation::Geometry g{static_cast<int32_t>(count), static_cast<int32_t>(radius),
                            aggregation::kEntryLaunchRadius, aggregation::kEntryDeflection,
                            aggregation::Precision::Single};
    // The model: absent in records from before there was a choice.
    if (const JsonValue *value = object->find(key::contact)) {
        // A value that is not a string and a name that is unknown both end as none, so they share
        // one message that lists the valid names. The launch and motion rules below are read the
        // same way.
        const std::optional<aggregation::Contact> c =
            value->kind == JsonValue::String
                ? aggregation::fromName<aggregation::Contact>(value->text)
                : std::nullopt;
        if (!c) {
            error = aboutKey(key::contact,
                             "is not " + aggregation::alternativesText<aggregation::Contact>());
            return false;
        }
        g.contact = *c;
    }
    if (const JsonValue *value = object->find(key::launch)) {
        const std::optional<aggregation::LaunchRule> l =
            value->kind == JsonValue::String
                ? aggregation::fromName<aggregation::LaunchRule>(value->text)
                : std::nullopt;
        if (!l) {
            error = aboutKey(key::launch,
                             "is not " + aggregation::alternativesText<aggregation::LaunchRule>());
            return false;
        }
        g.launch = *l;
    }
    if (const JsonValue *value = object->find(key::motion)) {
        const std::optional<aggregation::Motion> m =
            value->kind == JsonValue::String
                ? aggregation::fromName<aggregation::Motion>(value->text)
                : std::nullopt;
        if (!m) {
            error = aboutKey(key::motion,
                             "is not " + aggregation::alternativesText<aggregation::Motion>());
            return false;
        }
        g.motion = *m;
    }
    if (object->find(key::stick)) {
        std::optional<double> stick;
        if (!readOptional(*object, key::stick, stick, error))
            return false;
        // readOptional accepts null, but a sticking chance that is present has to be a number, so
        // null is refused here.
        if (!stick) {
            error = aboutKey(key::stick, "is not a number");
            return false;
        }
        g.stick = *stick;
    }
    std::string version;
    if (object->find(key::version)) {
        std::string_view text;
        if (!readString(*object, key::version, text, error))
            return false;
        version = text;
    }
    // The three keys come together: one of them makes all three required, so a record with just a
    // precision is refused for its missing launch radius. Without an entry they are required in
    // any case, as nothing else would supply them.
    const bool anyGeometry = object->find(key::launchRadius) || object->find(key::deflection) ||
                             object->find(key::precision);
    if (anyGeometry || !entry) {
        uint64_t launchRadius;
        std::string_view precision;
        if (!readInteger(*object, key::launchRadius, 1, kInt32, launchRadius, error))
            return false;
        const JsonValue *deflection = object->find(key::deflection);
        // Taken from the number's text and not from a double, so that its decimals can be judged
        // as written. The result is an integer, which makes the comparison with the entry's
        // deflection below exact.
        const std::optional<int32_t> hundredths =
            deflection && deflection->kind == JsonValue::Number
                ? deflectionFromText(deflection->text)
                : std::nullopt;
        if (!hundredths) {
            error =
                aboutKey(key::deflection,
                         deflection ? "is not degrees with at most two decimals" : "is missing");
            return false;
        }
        if (!readString(*object, key::precision, precision, error))
            return false;
        const std::optional<aggregation::Precision> p =
            aggregation::fromName<aggregation::Precision>(precision);
        if (!p) {
            error = aboutKey(key::precision,
                             "is not " + aggregation::alternativesText<aggregation::Precision>());
            return false;
        }
        g.launchRadius = static_cast<int32_t>(launchRadius);
        g.deflection = *hundredths;
        g.precision = *p;
    }
    if (entry) {
        // What the entry fixes: a run of it cannot have another geometry or more discs.
        const std::string which = "entry " + std::to_string(*entry) + "'s ";
        if (g.radius != ofEntry.radius) {
            error = aboutKey(key::radius, std::to_string(radius) + " is not " + which + "radius " +
                                              std::to_string(ofEntry.radius));
            return false;
        }
        // Fewer discs than the entry's are accepted, unlike a different radius, so a run that
        // stopped short still counts as a run of its entry.
        if (g.count > ofEntry.count) {
            error = aboutKey(key::count, std::to_string(count) + " is more than " + which +
                                             std::to_string(ofEntry.count) + " discs");
            return false;
        }
        if (g.launchRadius != ofEntry.launchRadius || g.deflection != ofEntry.deflection ||
            g.precision != ofEntry.precision) {
            error = "launch_radius, deflection and precision are not " + which;
            return false;
        }
        if (g.contact != ofEntry.contact || g.launch != ofEntry.launch ||
            g.motion != ofEntry.motion || g.stick != ofEntry.stick) {
            error = "contact, launch, motion and stick are not " + which + "(" +
                    std::string(aggregation::nameOf(ofEntry.contact)) + ", " +
                    std::string(aggregation::nameOf(ofEntry.launch)) + ", " +
                    std::string(aggregation::nameOf(ofEntry.motion)) + ", 1)";
            return false;
        }
    } else {
        // A run that placed no disc still had a geometry that can be grown.
        aggregation::Geometry grown = g;
        // Only the copy is raised to one disc; the record keeps its count of 0.
        grown.count = std::max(grown.count, 1);
        if (const std::string problem = aggregation::geometryProblem(grown); !problem.empty()) {
            error = "not a geometry a run can have: " + problem;
            return false;
        }
    }
    // The profile's radii follow the geometry; a record says which it used.
    // One written before says nothing: its radii were those of the old table
    // by disc radius, the same as today's for the entries and kept there.
    const std::optional<double> outer = analysis::profileOuterRadius(g.count, g.radius);
    // Set on each call, so that a flag from an earlier line does not survive in a reused record.
    r.profileAtOldRadii = false;
    // The condition is the density profile; written is just a short name for its outer radius.
    // After this block the two are either both present or both none, which the rest of the program
    // can rely on when it reads one of them.
    if (std::optional<double> &written = r.measures.profileOuterRadius; r.measures.densityProfile) {
        if (!written) {
            const std::optional<double> before = outerRadiusBefore(g.radius);
            // For a disc radius of 3 the old radius was 190, so the profile is kept only if
            // today's rule also gives 190 for this count. The test on before is needed because two
            // empty optionals compare equal.
            if (before && before == outer) {
                written = outer;
            } else {
                // Values taken at other radii cannot be averaged with today's, so they are
                // dropped, and the flag tells the caller that the record did have a profile. The
                // rest of the record stays usable.
                r.measures.densityProfile.reset();
                r.profileAtOldRadii = true;
            }
        } else if (written != outer) {
            // The match is exact, without a tolerance. Where the geometry has no outer radius, a
            // written number differs from none and is refused too.
            error = aboutKey(key::profileOuterRadius,
                             "is not the outer radius of " + std::to_string(count) +
                                 " discs of radius " + std::to_string(radius));
            return false;
        }
    } else {
        // An outer radius without its profile says nothing, so it is dropped rather than refused.
        written.reset();
    }
    // Checked after the block above, so that a profile dropped for its old radii is not also
    // refused for its length.
    const size_t radii = analysis::profileRadii(g.count, g.radius).size();
    if (r.measures.densityProfile && r.measures.densityProfile->size() != radii) {
        error = aboutKey(key::densityProfile, "does not hold the " + std::to_string(radii) +
                                                  " values of " + std::to_string(count) +
                                                  " discs of radius " + std::to_string(radius));
        return false;
    }
    // The geometry is copied into r before the last check because nonsense reads the count and the
    // launch radius from r, not from g.
    r.entry = entry ? std::optional<int>(static_cast<int>(*entry)) : std::nullopt;
    r.seed = static_cast<uint32_t>(seed);
    r.count = g.count;
    r.radius = g.radius;
    r.launchRadius = g.launchRadius;
    r.deflection = g.deflection;
    r.precision = g.precision;
    r.contact = g.contact;
    r.launch = g.launch;
    r.motion = g.motion;
    r.stick = g.stick;
    r.version = std::move(version);
    r.engine = *known;
    if (std::string why = nonsense(r); !why.empty()) {
        error = std::move(why);
        return false;
    }
    return true;
}

// Walks the table of fields and lets the kind of each row's member choose the reader, so a measure
// of an existing kind needs no change here. Rows without a member are passed over; readRecord
// reads those itself, max_distance among them. After a failure m may hold a mix of new and earlier
// values.
bool readMeasures(const FlatObject &record, analysis::Measures &m, std::string &error)
{
    for (const RecordField &f : kRecordFields) {
        // One lambda for each alternative of MeasureMember, all returning bool. A new kind without
        // a lambda here does not compile, because std::visit needs every alternative handled.
        const auto read = Overloaded{
            [](std::monostate) { return true; },
            [&](member::Value v) {
                std::optional<double> value;
                if (!readOptional(record, f.key, value, error))
                    return false;
                // readOptional has already refused an absent key, so an empty value here can only
                // be a null, which this kind does not allow.
                if (!value || *value < 0) {
                    error = aboutKey(f.key, value ? "is negative" : "is null");
                    return false;
                }
                // v.of binds before the .* operator, so this is the member of m that the row's
                // pointer names.
                m.*v.of = *value;
                return true;
            },
            [&](member::Number v) {
                return v.always ? readOptional(record, f.key, m.*v.of, error)
                                : readAbsentAsNone(record, f.key, m.*v.of, error);
            },
            [&](member::Count v) { return readCount(record, f.key, m.*v.of, error); },
            [&](member::Profile v) {
                std::optional<std::vector<double>> &out = m.*v.of;
                out.reset();
                const JsonValue *profile = record.find(f.key);
                if (!profile || profile->kind == JsonValue::Null)
                    return true;
                if (profile->kind != JsonValue::Array) {
                    error = aboutKey(f.key, "is not a list of numbers");
                    return false;
                }
                // Neither the length nor the values are checked here: the length depends on the
                // geometry, which readRecord settles later, and nonsense tests the densities.
                out = profile->numbers;
                return true;
            },
            [&](member::OuterRadius v) {
                // Read on its own merits here. Whether it fits the geometry, or has a profile to
                // belong to, is decided in readRecord.
                std::optional<double> &out = m.*v.of;
                out.reset();
                const JsonValue *outer = record.find(f.key);
                if (!outer || outer->kind == JsonValue::Null)
                    return true;
                out = numberOf(*outer);
                if (!out)
                    error = aboutKey(f.key, "is not a number");
                return out.has_value();
            },
            [&](member::Curve v) { return readCurve(record, f.key, v.x, v.y, m.*v.of, error); },
            [&](member::Bins v) { return readBins(record, f.key, m.*v.of, error); },
            [&](member::Gyration v) { return readGyration(record, f.key, m.*v.of, error); },
        };
        // The reader that failed has already set error with the row's key, so the loop just stops.
        if (!std::visit(read, f.member))
            return false;
    }
    return true;
}

} // namespace records
