// SPDX-License-Identifier: GPL-3.0-or-later
// A measured value as a label prints it: to the digits its standard error
// supports, so that an exact fit does not print the noise of a double.
#pragma once

#include <optional>
#include <string>

namespace records {

// The value shows no more than this many significant digits.
inline constexpr int kMostSignificantDigits = 6;

// "v ± se", the se rounded to two significant digits and v to the same
// decimal place; "v ± <u" when the se lies below the value's sixth
// significant digit u. Without a positive, finite se, v to four significant
// digits; "n/a" for a value that is not finite.
std::string valueWithError(double value, std::optional<double> se);

} // namespace records
