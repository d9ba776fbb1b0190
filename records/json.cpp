// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/json.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "files/number_text.h"

namespace records {

// The text is appended up to result.ptr because the conversion leaves no terminator. The shortest
// exact form of a double needs at most 24 characters, as in -2.2250738585072014e-308, so the
// buffer has room to spare.
void appendNumber(std::string &json, std::optional<double> value)
{
    if (!value || !std::isfinite(*value)) {
        json += "null";
        return;
    }
    char buffer[32];
    const auto result = files::toChars(buffer, buffer + sizeof buffer, *value);
    json.append(buffer, result.ptr);
}

// An empty span gives "[]". A value that is not finite becomes null in its place, so the positions
// of the others do not shift.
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

void appendNumbers(std::string &json, std::span<const std::optional<double>> values)
{
    json += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            json += ", ";
        appendNumber(json, values[i]);
    }
    json += ']';
}

void appendFixed(std::string &json, double value, int decimals)
{
    if (!std::isfinite(value)) {
        json += "null";
        return;
    }
    // Measured first: a large value has hundreds of integer digits.
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    const size_t at = json.size();
    // snprintf also writes a terminating null, so the string grows by one more than the length and
    // is then cut back. 12.5 with two decimals measures 5, grows by 6 and ends as the five
    // characters "12.50".
    json.resize(at + static_cast<size_t>(length) + 1);
    std::snprintf(json.data() + at, static_cast<size_t>(length) + 1, "%.*f", decimals, value);
    json.resize(at + static_cast<size_t>(length));
}

// The comma comes first, so the object must already hold a member; right after '{' this would give
// invalid JSON. The key is not escaped.
void appendKey(std::string &json, std::string_view key)
{
    json += ", \"";
    json += key;
    json += "\": ";
}

void appendString(std::string &json, std::string_view key, std::string_view value)
{
    appendKey(json, key);
    json += '"';
    json += value;
    json += '"';
}

// Writes its own separators instead of using appendKey, since the first member must have no comma
// before it. Without members the result is "{}".
void appendObject(std::string &json, std::span<const NumberMember> members)
{
    json += '{';
    for (size_t i = 0; i < members.size(); ++i) {
        json += i == 0 ? "\"" : ", \"";
        json += members[i].first;
        json += "\": ";
        appendNumber(json, members[i].second);
    }
    json += '}';
}

// A linear search; the pointer is into members and is lost when members grows or the object goes
// away.
const JsonValue *FlatObject::find(std::string_view key) const
{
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

std::string shortened(std::string_view text, size_t most)
{
    if (text.size() <= most)
        return std::string(text);
    // The dots count towards the limit: 41 characters with a limit of 40 become 37 and "...". The
    // test keeps most - 3 from wrapping around; a limit of 3 or less leaves just the dots.
    return std::string(text.substr(0, most > 3 ? most - 3 : 0)) + "...";
}

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the JSON number that starts `text`; 0 where none does:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
size_t numberLength(std::string_view text)
{
    // For "-12.5e3," i goes to 1 after the sign, 3 after the digits, 5 after the fraction and 7
    // after the exponent, so the length is 7. Text after the number is left to the caller.
    size_t i = 0;
    const auto digits = [&] {
        const size_t from = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        return i - from;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    // A leading zero stands alone: "01" has length 1, and the parser then fails on the "1" where
    // it expects a comma or a closing bracket.
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (digits() == 0)
        return 0;
    // Once a point is seen, digits must follow: "12." gives 0, not the length of "12". The
    // exponent below is held to the same rule.
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (digits() == 0)
            return 0;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return 0;
    }
    return i;
}

// A recursive descent over one cursor, m_pos, which the methods move forward as they accept text.
// object() calls value(), which calls object() again with nested set; since a nested value()
// refuses '[' and '{', the recursion ends at the second level, however deep the input goes.
class Parser {
public:
    explicit Parser(std::string_view text) : m_text(text) {}

    // The line's object; `nested` for an object inside a list or a member,
    // which ends at its '}' and holds no arrays or objects.
    std::optional<FlatObject> object(std::string &error, bool nested = false)
    {
        FlatObject out;
        if (!take('{'))
            return fail(error, "expected '{'");
        // An empty object ends here. Otherwise each comma must be followed by another key, so
        // {"a": 1,} fails at the brace.
        if (!take('}')) {
            do {
                std::string_view name;
                if (!string(name))
                    return fail(error, "expected a key in quotes");
                if (!take(':'))
                    return fail(error, "expected ':' after a key");
                JsonValue value;
                if (!this->value(value, nested))
                    return fail(error, aboutKey(name, "has a bad value"));
                // Repeated keys are refused, since find() would return only the first of them.
                if (out.find(name))
                    return fail(error, aboutKey(name, "appears twice"));
                out.members.emplace_back(name, std::move(value));
            } while (take(','));
            if (!take('}'))
                return fail(error, "expected ',' or '}'");
        }
        // The text after a nested object belongs to the caller, which goes on from here; only the
        // outermost object must be followed by nothing but white space.
        if (nested)
            return out;
        skipSpace();
        if (m_pos != m_text.size())
            return fail(error, "text after the object");
        return out;
    }

private:
    // Returns the empty result so that a caller can fail in one statement. The column counts from
    // 1 and is where the cursor stopped, which after a bad value can lie inside that value.
    std::optional<FlatObject> fail(std::string &error, std::string reason)
    {
        error = std::move(reason) + " at column " + std::to_string(m_pos + 1);
        return std::nullopt;
    }

    void skipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }

    // White space is skipped even when the character does not match, so after a false result the
    // cursor stands on the next character that counts.
    bool take(char c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Does not look at what follows the word: "nullx" passes here and fails at the "x", where
    // object() expects a comma or a brace.
    bool word(std::string_view w)
    {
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
            // The cast matters where char is signed: bytes of 0x80 and above would be negative
            // there and be refused as control characters.
            if (static_cast<unsigned char>(m_text[m_pos]) < 0x20)
                return false;
            if (m_text[m_pos] == '\\' && !escape())
                return false;
            if (m_text[m_pos] != '\\')
                ++m_pos;
        }
        if (m_pos >= m_text.size())
            return false;
        out = m_text.substr(start, m_pos - start);
        ++m_pos;
        return true;
    }

    // One escape at a backslash, passed over: JSON's, and no other ("\q").
    bool escape()
    {
        const std::string_view rest = m_text.substr(m_pos + 1);
        if (rest.empty())
            return false;
        if (rest[0] == 'u') {
            if (rest.size() < 5 || !std::all_of(rest.begin() + 1, rest.begin() + 5, [](char c) {
                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                }))
                return false;
            // Six characters: the backslash, the "u" and four hexadecimal digits. The digits are
            // checked but not decoded, since the text keeps its escapes as written.
            m_pos += 6;
            return true;
        }
        if (std::string_view("\"\\/bfnrt").find(rest[0]) == std::string_view::npos)
            return false;
        m_pos += 2;
        return true;
    }

    bool number(std::string_view &token, double &out)
    {
        skipSpace();
        const size_t start = m_pos;
        // JSON's numbers only: no '+', "inf", "nan", leading zeros or bare points.
        const size_t length = numberLength(m_text.substr(m_pos));
        if (length == 0)
            return false;
        const char *first = m_text.data() + m_pos;
        const char *last = first + length;
        const auto result = files::fromChars(first, last, out);
        // The conversion must succeed and use up exactly the token that numberLength measured;
        // anything else refuses the value.
        if (result.ec != std::errc() || result.ptr != last)
            return false;
        m_pos += static_cast<size_t>(result.ptr - first);
        token = m_text.substr(start, m_pos - start);
        return true;
    }

    // On failure v may be partly filled, its kind already set; object() then drops it and returns
    // nothing.
    bool value(JsonValue &v, bool nested)
    {
        skipSpace();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '"') {
            v.kind = JsonValue::String;
            return string(v.text);
        }
        if ((c == '[' || c == '{') && nested)
            return false;
        if (c == '{') {
            v.kind = JsonValue::Object;
            // The inner reason is dropped, because object() reports the failure under the outer
            // member's key as a bad value.
            std::string ignored;
            std::optional<FlatObject> inner = object(ignored, true);
            if (!inner)
                return false;
            v.objects.push_back(std::move(*inner));
            return true;
        }
        if (c == '[') {
            ++m_pos;
            v.kind = JsonValue::Array;
            if (take(']'))
                return true;
            skipSpace();
            // The first element decides the kind of the whole list. After an object each further
            // element must be an object, and after a number a number, so a mixed list is refused.
            if (m_pos < m_text.size() && m_text[m_pos] == '{') {
                v.kind = JsonValue::Objects;
                do {
                    std::string ignored;
                    std::optional<FlatObject> inner = object(ignored, true);
                    if (!inner)
                        return false;
                    v.objects.push_back(std::move(*inner));
                } while (take(','));
                return take(']');
            }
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
            // Only the token is kept for a single number, and numberOf() converts it on demand;
            // the numbers of an array are stored as doubles at once.
            double ignored;
            v.kind = JsonValue::Number;
            return number(v.text, ignored);
        }
        // For a Bool the text is what tells true from false, as the kind is the same for both.
        v.text = m_text.substr(start, m_pos - start);
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

} // namespace

// The parser is a temporary, but the result does not depend on it: its views point into the line
// itself.
std::optional<FlatObject> parseFlatObject(std::string_view line, std::string &error)
{
    return Parser(line).object(error);
}

// Converts the token again from the line, which must still be alive. The end of the conversion
// needs no check for values from the parser, whose number() has already matched the whole token.
std::optional<double> numberOf(const JsonValue &value)
{
    if (value.kind != JsonValue::Number)
        return std::nullopt;
    double out;
    const auto result =
        files::fromChars(value.text.data(), value.text.data() + value.text.size(), out);
    if (result.ec != std::errc())
        return std::nullopt;
    return out;
}

} // namespace records
