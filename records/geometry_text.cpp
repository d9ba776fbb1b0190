// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/geometry_text.h"

#include <limits>

#include "files/number_text.h"

namespace records {

// Reads and writes the numbers of a geometry as text. A deflection is held in whole hundredths of
// a degree, "12.5" being 1250, so reading and printing it need no floating point. geometryText
// builds the full description and ends it with modelText, which brings its own leading comma or is
// empty.
std::optional<int32_t> deflectionFromText(std::string_view text)
{
    const size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    const auto digits = [](std::string_view s) {
        for (const char c : s)
            if (c < '0' || c > '9')
                return false;
        return true;
    };
    // The digit test accepts an empty string, so "12." and ".5" are refused by the separate
    // emptiness tests.
    if (whole.empty() || !digits(whole) || !digits(fraction) || fraction.size() > 2 ||
        (point != std::string_view::npos && fraction.empty()))
        return std::nullopt;
    int64_t hundredths = 0;
    for (const char c : whole) {
        hundredths = hundredths * 10 + (c - '0');
        // Checked at each digit, so a long run of digits cannot overflow the 64-bit value.
        if (hundredths > std::numeric_limits<int32_t>::max() / 100)
            return std::nullopt;
    }
    hundredths *= 100;
    // A single decimal is tenths: "2.5" gives 200 + 50, "2.05" gives 200 + 5.
    if (!fraction.empty())
        hundredths += (fraction[0] - '0') * 10 + (fraction.size() > 1 ? fraction[1] - '0' : 0);
    if (hundredths > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(hundredths);
}

std::string deflectionText(int32_t hundredths)
{
    const bool negative = hundredths < 0;
    // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
    // bits.
    const int64_t magnitude = negative ? -int64_t{hundredths} : int64_t{hundredths};
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 100);
    const int64_t rest = magnitude % 100;
    if (rest != 0) {
        text += '.';
        text += static_cast<char>('0' + rest / 10);
        // A trailing zero is dropped: 1250 prints as "12.5", 1205 as "12.05".
        if (rest % 10 != 0)
            text += static_cast<char>('0' + rest % 10);
    }
    return text;
}

std::string stickText(double stick)
{
    char buffer[32];
    const auto result = files::toChars(buffer, buffer + sizeof buffer, stick);
    return std::string(buffer, result.ptr);
}

std::string geometryText(const aggregation::Geometry &g)
{
    std::string text = "count " + std::to_string(g.count) + ", radius " + std::to_string(g.radius) +
                       ", launch radius " + std::to_string(g.launchRadius);
    if (g.motion == aggregation::Motion::Ballistic)
        text += ", deflection " + deflectionText(g.deflection);
    text += ", ";
    text += aggregation::nameOf(g.precision);
    text += modelText(g);
    return text;
}

std::string modelText(const aggregation::Geometry &g)
{
    if (g.motion == aggregation::Motion::Brownian) {
        std::string text = ", motion ";
        text += aggregation::nameOf(g.motion);
        text += ", stick ";
        text += stickText(g.stick);
        return text;
    }
    // The default pair adds nothing; if either differs, both are named.
    if (g.contact == aggregation::Contact::Nearest && g.launch == aggregation::LaunchRule::Aimed)
        return {};
    return ", contact " + std::string(aggregation::nameOf(g.contact)) + ", launch " +
           std::string(aggregation::nameOf(g.launch));
}

} // namespace records
