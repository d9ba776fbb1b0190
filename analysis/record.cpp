/*
 * Turns one run's measures into JSON members and reads them back. Writing goes straight into the
 * caller's string, where appendMeasures pairs each key with a number, a list or null. Reading
 * takes two steps: parseFlatObject walks the line once with a Parser and keeps number members as
 * unconverted tokens, then readMeasures looks the keys up and converts them through numberOf.
 * Failures come back as an empty result or false, with the reason in the caller's error string.
 */
#include "analysis/record.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace analysis {

void appendNumber(std::string &json, std::optional<double> value)
{
    // JSON has no infinity or NaN, so these become null and read back as missing.
    if (!value || !std::isfinite(*value)) {
        json += "null";
        return;
    }
    // The shortest form of a double needs at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room. to_chars writes no terminator, hence the append up
    // to result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, *value);
    json.append(buffer, result.ptr);
}

void appendNumbers(std::string &json, std::span<const double> values)
{
    json += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            json += ", ";
        appendNumber(json, values[i]);
    }
    json += ']';
}

void appendKey(std::string &json, std::string_view key)
{
    // The leading comma means the object must already hold a member. The key goes in unescaped, so
    // it must contain no quote or backslash.
    json += ", \"";
    json += key;
    json += "\": ";
}

void appendMeasures(std::string &json, const Measures &m, Profile profile)
{
    appendKey(json, key::rg);
    appendNumber(json, m.rg);
    appendKey(json, key::dMassRadius);
    appendNumber(json, m.dMassRadius);
    appendKey(json, key::dMassRadiusSe);
    appendNumber(json, m.dMassRadiusSe);
    appendKey(json, key::dGrowth);
    appendNumber(json, m.dGrowth);
    appendKey(json, key::dGrowthSe);
    appendNumber(json, m.dGrowthSe);
    // Omit leaves the key out altogether, while Include writes null for a missing profile;
    // readMeasures takes both as no profile.
    if (profile == Profile::Omit)
        return;
    appendKey(json, key::densityProfile);
    if (m.densityProfile)
        appendNumbers(json, *m.densityProfile);
    else
        json += "null";
}

const JsonValue *FlatObject::find(std::string_view key) const
{
    // A linear search over the members. The pointer returned goes stale once members is changed.
    for (const auto &[name, value] : members)
        if (name == key)
            return &value;
    return nullptr;
}

// `"key" what`, for error texts.
std::string aboutKey(std::string_view key, std::string_view what)
{
    std::string text = "\"";
    text += key;
    text += "\" ";
    text += what;
    return text;
}

namespace {

class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    std::optional<FlatObject> object(std::string &error)
    {
        FlatObject out;
        if (!take('{'))
            return fail(error, "expected '{'");
        if (!take('}')) {
            // A comma must be followed by another key, so {"a": 1,} fails at the closing brace.
            do {
                std::string_view name;
                if (!string(name))
                    return fail(error, "expected a key in quotes");
                if (!take(':'))
                    return fail(error, "expected ':' after a key");
                JsonValue value;
                if (!this->value(value))
                    return fail(error, aboutKey(name, "has a bad value"));
                // Checked before the member is added, or the name would find itself. Names are
                // compared as written, without decoding escapes.
                if (out.find(name))
                    return fail(error, aboutKey(name, "appears twice"));
                out.members.emplace_back(name, std::move(value));
            } while (take(','));
            if (!take('}'))
                return fail(error, "expected ',' or '}'");
        }
        // Trailing white space such as a line end is accepted; anything else after the brace is
        // refused.
        skipSpace();
        if (m_pos != m_text.size())
            return fail(error, "text after the object");
        return out;
    }

private:
    std::optional<FlatObject> fail(std::string &error, std::string reason)
    {
        // Columns count from 1 at the place where parsing stopped: for "  x", take skips two
        // spaces and the error names column 3.
        error = std::move(reason) + " at column " + std::to_string(m_pos + 1);
        return std::nullopt;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }

    bool take(char c)
    {
        // White space is skipped even when c does not follow, which is harmless because it carries
        // no meaning between tokens.
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool word(std::string_view w)
    {
        // A mismatch leaves m_pos alone, so value can try the next word from the same place.
        // substr shortens near the end of the text but needs m_pos within it, which value has
        // checked.
        if (m_text.substr(m_pos, w.size()) != w)
            return false;
        m_pos += w.size();
        return true;
    }

    bool string(std::string_view &out)
    {
        if (!take('"'))
            return false;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != '"') {
            // Without the cast, bytes of UTF-8 text would be negative where char is signed and be
            // refused as control characters.
            if (static_cast<unsigned char>(m_text[m_pos]) < 0x20)
                return false;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. The step of 2 may pass the end of the text, which the >= test below catches.
            m_pos += m_text[m_pos] == '\\' ? 2 : 1;
        }
        if (m_pos >= m_text.size())
            return false;
        out = m_text.substr(start, m_pos - start);
        ++m_pos;
        return true;
    }

    bool number(std::string_view &token, double &out)
    {
        skipSpace();
        const size_t start = m_pos;
        // JSON numbers start with '-' or a digit (no '+', "inf" or "nan").
        if (m_pos >= m_text.size() ||
            !(m_text[m_pos] == '-' || std::isdigit(static_cast<unsigned char>(m_text[m_pos]))))
            return false;
        const char *first = m_text.data() + m_pos;
        const char *last = m_text.data() + m_text.size();
        // Reads the longest number at this place and stops at the comma or bracket after it. A
        // value beyond a double's range, such as 1e999, is an error here.
        const auto result = std::from_chars(first, last, out);
        if (result.ec != std::errc())
            return false;
        m_pos += static_cast<size_t>(result.ptr - first);
        token = m_text.substr(start, m_pos - start);
        return true;
    }

    bool value(JsonValue &v)
    {
        skipSpace();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '"') {
            v.kind = JsonValue::String;
            // The opening quote is still unread, because string takes it itself.
            return string(v.text);
        }
        if (c == '[') {
            ++m_pos;
            v.kind = JsonValue::Array;
            // Handles the empty list first, since the loop below demands a number at the start and
            // after each comma.
            if (take(']'))
                return true;
            do {
                std::string_view token;
                double number;
                if (!this->number(token, number))
                    return false;
                v.numbers.push_back(number);
            } while (take(','));
            return take(']');
        }
        const size_t start = m_pos;
        if (word("null")) {
            v.kind = JsonValue::Null;
        } else if (word("true") || word("false")) {
            v.kind = JsonValue::Bool;
        } else {
            // The conversion here just validates the token and finds its end; numberOf converts
            // the kept text again when the value is wanted.
            double ignored;
            v.kind = JsonValue::Number;
            return number(v.text, ignored);
        }
        // For true and false the kind is Bool either way, so the text is what tells them apart.
        v.text = m_text.substr(start, m_pos - start);
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

bool readOptional(const FlatObject &record, std::string_view key, std::optional<double> &out,
                  std::string &error)
{
    const JsonValue *value = record.find(key);
    if (!value) {
        error = aboutKey(key, "is missing");
        return false;
    }
    // A null is a valid missing value and clears whatever out held, whereas an absent key is an
    // error.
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

} // namespace

std::optional<FlatObject> parseFlatObject(std::string_view line, std::string &error)
{
    return Parser(line).object(error);
}

std::optional<double> numberOf(const JsonValue &value)
{
    if (value.kind != JsonValue::Number)
        return std::nullopt;
    double out;
    const auto result =
        std::from_chars(value.text.data(), value.text.data() + value.text.size(), out);
    if (result.ec != std::errc())
        return std::nullopt;
    return out;
}

bool readMeasures(const FlatObject &record, Measures &m, std::string &error)
{
    // rg is read into a local optional because, unlike the other numbers, it may not be null. The
    // chain stops at the first failure, so on false some fields of m may already be replaced.
    std::optional<double> rg;
    if (!readOptional(record, key::rg, rg, error) ||
        !readOptional(record, key::dMassRadius, m.dMassRadius, error) ||
        !readOptional(record, key::dMassRadiusSe, m.dMassRadiusSe, error) ||
        !readOptional(record, key::dGrowth, m.dGrowth, error) ||
        !readOptional(record, key::dGrowthSe, m.dGrowthSe, error))
        return false;
    if (!rg) {
        error = aboutKey(key::rg, "is null");
        return false;
    }
    m.rg = *rg;
    // Cleared first, so that an m used for an earlier record does not keep that record's profile
    // when this one has none.
    m.densityProfile.reset();
    if (const JsonValue *profile = record.find(key::densityProfile)) {
        if (profile->kind == JsonValue::Array)
            m.densityProfile = profile->numbers;
        else if (profile->kind != JsonValue::Null) {
            error = aboutKey(key::densityProfile, "is not a list of numbers");
            return false;
        }
    }
    return true;
}

} // namespace analysis
