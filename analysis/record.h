// One run's measures as JSON: the keys, a writer that appends them to a
// record the caller has started, and a reader for the flat objects we write.
// Numbers are written in the shortest form that reads back as the identical
// double, so that anything computed from records read back equals what was
// computed from the records in memory.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/measures.h"

namespace analysis {

// The keys of one run's measures, in the order they are written.
namespace key {
inline constexpr std::string_view rg = "rg";
inline constexpr std::string_view dMassRadius = "d_mass_radius";
inline constexpr std::string_view dMassRadiusSe = "d_mass_radius_se";
inline constexpr std::string_view dGrowth = "d_growth";
inline constexpr std::string_view dGrowthSe = "d_growth_se";
inline constexpr std::string_view densityProfile = "density_profile";
// Only in a summary: the fit of the mean density profile.
inline constexpr std::string_view profileFit = "profile_fit";
} // namespace key

// A double in the shortest form that reads back identically; null when it
// is missing or not finite.
void appendNumber(std::string &json, std::optional<double> value);
// `[a, b, ...]` of numbers as above.
void appendNumbers(std::string &json, std::span<const double> values);
// `"key": ` with the separator that follows an earlier member.
void appendKey(std::string &json, std::string_view key);

// `"key" what`, for error texts.
std::string aboutKey(std::string_view key, std::string_view what);

enum class Profile { Include, Omit };

// Appends `, "rg": ..., ..., "density_profile": [...]` to an object whose
// earlier members are already written; null for each value that is missing.
void appendMeasures(std::string &json, const Measures &measures,
                    Profile profile = Profile::Include);

// One member value of a flat object: a number, string, true/false, null, or
// an array of numbers. `text` is the number's token or the string's raw
// characters between the quotes (escapes left as written).
struct JsonValue {
    enum Kind { Null, Number, String, Bool, Array } kind = Null;
    std::string_view text;
    std::vector<double> numbers;
};

// The members of one flat JSON object, in the order written. The values'
// texts point into the line, which must outlive it.
class FlatObject {
public:
    const JsonValue *find(std::string_view key) const;
    std::vector<std::pair<std::string_view, JsonValue>> members;
};

// Parses one line holding a flat object. On failure, nothing and a short
// reason in `error`.
std::optional<FlatObject> parseFlatObject(std::string_view line, std::string &error);

// The number a value holds exactly; nothing for null or another kind.
std::optional<double> numberOf(const JsonValue &value);

// Reads the measures' keys from a parsed record; an absent density_profile
// reads as missing. False, with a reason in `error`, when another key is
// absent or a key holds the wrong kind of value.
bool readMeasures(const FlatObject &record, Measures &measures, std::string &error);

} // namespace analysis
