// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/value_text.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace records {

namespace {

std::string printed(const char *format, int decimals, double value)
{
    char buffer[400]; // a double's integer digits fit, whatever its size
    std::snprintf(buffer, sizeof buffer, format, decimals, value);
    const std::string_view text = buffer;
    // A value that rounds to zero prints no sign.
    const bool zero = text.find_first_not_of("-0.") == std::string_view::npos;
    return std::string(zero && text.front() == '-' ? text.substr(1) : text);
}

// `value` rounded to `decimals` places after the point; a negative count
// rounds to tens, hundreds, ...
std::string fixed(double value, int decimals)
{
    if (decimals >= 0)
        return printed("%.*f", decimals, value);
    const double unit = std::pow(10.0, -decimals);
    return printed("%.*f", 0, std::round(value / unit) * unit);
}

// The decimal place of the first significant digit of a positive x: 0 for
// 1..9.99, -1 for 10..99.9, 2 for 0.01..0.0999.
int leadingPlace(double x)
{
    return -static_cast<int>(std::floor(std::log10(x)));
}

} // namespace

std::string valueWithError(double value, std::optional<double> se)
{
    if (!std::isfinite(value))
        return "n/a";
    if (!se || !std::isfinite(*se) || !(*se > 0))
        return printed("%.*g", 4, value);
    // Two significant digits of the se; one place fewer when rounding carries
    // it to a third (0.0996 -> 0.10).
    int decimals = leadingPlace(*se) + 1;
    if (std::round(*se * std::pow(10.0, decimals)) >= 100)
        --decimals;
    if (value != 0) {
        const int last = leadingPlace(std::fabs(value)) + kMostSignificantDigits - 1;
        if (decimals > last)
            return fixed(value, last) + " ± <" + fixed(std::pow(10.0, -last), last);
    }
    return fixed(value, decimals) + " ± " + fixed(*se, decimals);
}

} // namespace records
