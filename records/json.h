// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON of records and summaries: numbers and keys appended to a line the
// caller has started, and a reader for the flat objects a record is. Numbers
// are written in the shortest form that reads back as the identical double,
// so that anything computed from records read back equals what was computed
// from the records in memory. Whatever is written is valid JSON: a value that
// is missing or not finite is null.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace records {

// A double in the shortest form that reads back identically; null when it
// is missing or not finite.
void appendNumber(std::string &json, std::optional<double> value);
// `[a, b, ...]` of numbers as above.
void appendNumbers(std::string &json, std::span<const double> values);
void appendNumbers(std::string &json, std::span<const std::optional<double>> values);
// A double with `decimals` digits after the point, all of its integer digits
// however many; null when it is not finite.
void appendFixed(std::string &json, double value, int decimals);
// `"key": ` with the separator that follows an earlier member.
void appendKey(std::string &json, std::string_view key);
// `"key": "value"` after an earlier member; the value written as it is
// (names and versions, which need no escapes).
void appendString(std::string &json, std::string_view key, std::string_view value);
// `{"a": 1, "b": null}`: one object of a list, its members numbers as above.
using NumberMember = std::pair<std::string_view, std::optional<double>>;
void appendObject(std::string &json, std::span<const NumberMember> members);

// `"key" what`, for error texts.
std::string aboutKey(std::string_view key, std::string_view what);
// A value as a message echoes it: whole up to `most` characters, else its
// first ones and "...", so that a huge value does not flood the message.
std::string shortened(std::string_view text, size_t most = 40);

class FlatObject;

// One member value of a record's object: a number, string, true/false, null,
// an array of numbers, an array of flat objects (Objects), or one flat object
// (Object, in objects[0]); the members of those objects hold no arrays or
// objects. `text` is the number's token or the string's raw characters
// between the quotes (escapes left as written). An empty array `[]` is an
// Array.
struct JsonValue {
    enum Kind { Null, Number, String, Bool, Array, Objects, Object } kind = Null;
    std::string_view text;
    std::vector<double> numbers;
    std::vector<FlatObject> objects;
};

// The members of one JSON object, in the order written. The values'
// texts point into the line, which must outlive it.
class FlatObject {
public:
    const JsonValue *find(std::string_view key) const;
    std::vector<std::pair<std::string_view, JsonValue>> members;
};

// Parses one line holding an object whose members are values as above, in
// JSON's own grammar: a string's escapes are JSON's (\" \\ \/ \b \f \n \r \t
// \uXXXX), a number has no leading zero ("01") and digits after its point and
// in its exponent. On failure, nothing and a short reason in `error`.
std::optional<FlatObject> parseFlatObject(std::string_view line, std::string &error);

// The number a value holds exactly; nothing for null or another kind.
std::optional<double> numberOf(const JsonValue &value);

} // namespace records
