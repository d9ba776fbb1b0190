/*
 * Builds the flat record of a finished run, writes it as a single JSON line and parses such a line
 * back. makeRecord fills the struct, recordJson appends its members in a fixed order, and
 * readRecord looks them up by name and checks them before accepting the line. Both directions
 * share the key constants, so a member added or changed on one side needs the same change on the
 * other. The read helpers return false with the reason in error, and the first failure ends the
 * read.
 */
#include "cli/run_record.h"

#include <charconv>
#include <cstdio>

#include "aggregation/state_hash.h"

namespace cli {

namespace {

void appendInteger(std::string &json, std::string_view name, uint64_t value)
{
    analysis::appendKey(json, name);
    json += std::to_string(value);
}

// Rounds to six decimals, so 12.5 becomes 12.500000 and finer digits do not survive a round trip.
// The value must be finite, as JSON has no number for inf or nan.
void appendFixed(std::string &json, std::string_view name, double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    analysis::appendKey(json, name);
    json += buffer;
}

// The value goes in unescaped, so it must hold no quote, backslash or control character.
void appendString(std::string &json, std::string_view name, std::string_view value)
{
    analysis::appendKey(json, name);
    json += '"';
    json += value;
    json += '"';
}

// A whole number in first..last from a member of the record.
bool readInteger(const analysis::FlatObject &object, std::string_view name, uint64_t first,
                 uint64_t last, uint64_t &out, std::string &error)
{
    const analysis::JsonValue *value = object.find(name);
    if (!value || value->kind != analysis::JsonValue::Number) {
        error = analysis::aboutKey(name, value ? "is not a number" : "is missing");
        return false;
    }
    const char *end = value->text.data() + value->text.size();
    const auto result = std::from_chars(value->text.data(), end, out);
    // from_chars stops at the first non-digit, so 12.0 fails the end check, and -1 fails outright
    // for an unsigned target. The error test comes first because a failed parse leaves out unset.
    if (result.ec != std::errc() || result.ptr != end || out < first || out > last) {
        error = analysis::aboutKey(name, "is not a whole number in " + std::to_string(first) +
                                             ".." + std::to_string(last));
        return false;
    }
    return true;
}

bool readDouble(const analysis::FlatObject &object, std::string_view name, double &out,
                std::string &error)
{
    const analysis::JsonValue *value = object.find(name);
    const std::optional<double> number = value ? analysis::numberOf(*value) : std::nullopt;
    if (!number) {
        error = analysis::aboutKey(name, value ? "is not a number" : "is missing");
        return false;
    }
    out = *number;
    return true;
}

bool readString(const analysis::FlatObject &object, std::string_view name, std::string_view &out,
                std::string &error)
{
    const analysis::JsonValue *value = object.find(name);
    if (!value || value->kind != analysis::JsonValue::String) {
        error = analysis::aboutKey(name, value ? "is not a string" : "is missing");
        return false;
    }
    // A view, not a copy: it must not outlive the text it points into.
    out = value->text;
    return true;
}

} // namespace

// Counters are copied from stats, while the distance and the hash are computed from discs, so both
// must come from the same run.
RunRecord makeRecord(int entry, uint32_t seed, aggregation::Engine engine,
                     const aggregation::RunStats &stats, double seconds,
                     std::span<const aggregation::TPERLE> discs, const analysis::Analysis &analysis)
{
    RunRecord r;
    r.entry = entry;
    r.seed = seed;
    r.count = stats.count;
    r.radius = stats.radius;
    r.engine = engine;
    r.attempts = stats.attempts;
    r.unreachable = stats.unreachable;
    r.maxDistance = analysis::maxDistance(discs);
    r.stateHash = aggregation::stateHash(discs, stats);
    r.seconds = seconds;
    r.measures = analysis.measures;
    return r;
}

std::string recordJson(const RunRecord &r, analysis::Profile profile)
{
    std::string json = "{";
    json += '"';
    json += key::entry;
    json += "\": ";
    json += std::to_string(r.entry);
    appendInteger(json, key::seed, r.seed);
    appendInteger(json, key::count, static_cast<uint64_t>(r.count));
    appendInteger(json, key::radius, static_cast<uint64_t>(r.radius));
    appendString(json, key::engine, aggregation::engineName(r.engine));
    appendInteger(json, key::attempts, r.attempts);
    appendInteger(json, key::unreachable, r.unreachable);
    appendFixed(json, key::maxDistance, r.maxDistance);
    // Sixteen digits and the terminator. Zero padding keeps the width readRecord insists on: 0x1f
    // is written as 000000000000001f.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.stateHash));
    appendString(json, key::stateHash, hash);
    appendFixed(json, key::seconds, r.seconds);
    analysis::appendMeasures(json, r.measures, profile);
    json += "}\n";
    return json;
}

bool readRecord(std::string_view line, RunRecord &r, std::string &error)
{
    const std::optional<analysis::FlatObject> object = analysis::parseFlatObject(line, error);
    if (!object)
        return false;
    uint64_t entry, seed, count, radius;
    std::string_view engine, hash;
    // The chain stops at the first bad member, so error names that one. Some members go straight
    // into r, which may therefore be partly overwritten when this returns false.
    if (!readInteger(*object, key::entry, 0, aggregation::kEntryCount - 1, entry, error) ||
        !readInteger(*object, key::seed, 0, 0xFFFFFFFF, seed, error) ||
        !readInteger(*object, key::count, 0, aggregation::MAX, count, error) ||
        !readInteger(*object, key::radius, 1, aggregation::WEITE, radius, error) ||
        !readString(*object, key::engine, engine, error) ||
        !readInteger(*object, key::attempts, 0, UINT64_MAX, r.attempts, error) ||
        !readInteger(*object, key::unreachable, 0, UINT64_MAX, r.unreachable, error) ||
        !readDouble(*object, key::maxDistance, r.maxDistance, error) ||
        !readString(*object, key::stateHash, hash, error) ||
        !readDouble(*object, key::seconds, r.seconds, error) ||
        !analysis::readMeasures(*object, r.measures, error))
        return false;
    const std::optional<aggregation::Engine> known = aggregation::engineFromName(engine);
    if (!known) {
        error = analysis::aboutKey(key::engine, "is not fast or literal");
        return false;
    }
    const char *hashEnd = hash.data() + hash.size();
    const auto parsed = std::from_chars(hash.data(), hashEnd, r.stateHash, 16);
    // The length test refuses short hashes such as 1f, which parse well enough; sixteen
    // hexadecimal digits fill 64 bits exactly and cannot overflow.
    if (hash.size() != 16 || parsed.ec != std::errc() || parsed.ptr != hashEnd) {
        error = analysis::aboutKey(key::stateHash, "is not 16 hexadecimal digits");
        return false;
    }
    // The bounds checked above let these values narrow without loss.
    r.entry = static_cast<int>(entry);
    r.seed = static_cast<uint32_t>(seed);
    r.count = static_cast<int32_t>(count);
    r.radius = static_cast<int32_t>(radius);
    r.engine = *known;
    return true;
}

} // namespace cli
