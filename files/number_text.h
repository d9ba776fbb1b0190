// SPDX-License-Identifier: GPL-3.0-or-later
// Floating-point numbers to and from text, as std::to_chars and
// std::from_chars give them. Every build has std::to_chars for floating
// point (the page's libc++ 19 too); a standard library without the
// floating-point std::from_chars (libc++ 19, for the page) reads with strtod,
// which gives the same values.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>
#include <version>

#if !defined(__cpp_lib_to_chars)
#define HAFTPERLEN_NUMBER_TEXT_FALLBACK 1
#endif

namespace files {

// A double from the start of [first, last) as std::from_chars reads it in
// its general format: no leading space, '+', "0x" or "inf"/"nan" text
// (callers check for those).
inline std::from_chars_result fromCharsFallback(const char *first, const char *last, double &value)
{
    const std::string text(first, last);
    char *end = nullptr;
    const double read = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return {first, std::errc::invalid_argument};
    if (std::isinf(read))
        return {first + (end - text.c_str()), std::errc::result_out_of_range};
    value = read;
    return {first + (end - text.c_str()), std::errc()};
}

template <class Real> std::to_chars_result toChars(char *first, char *last, Real value)
{
    return std::to_chars(first, last, value);
}

inline std::from_chars_result fromChars(const char *first, const char *last, double &value)
{
#ifdef HAFTPERLEN_NUMBER_TEXT_FALLBACK
    return fromCharsFallback(first, last, value);
#else
    return std::from_chars(first, last, value);
#endif
}

} // namespace files
