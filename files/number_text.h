// SPDX-License-Identifier: GPL-3.0-or-later
// Floating-point numbers to and from text, as std::to_chars and
// std::from_chars give them. The native build calls those; a standard
// library without them (emscripten's, for the page) gets the fallbacks
// below, which give the same text and values.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

#if defined(__EMSCRIPTEN__)
#define HAFTPERLEN_NUMBER_TEXT_FALLBACK 1
#endif

namespace files {

namespace detail {

template <class Real> bool readsBackAs(const std::string &text, Real value)
{
    if constexpr (std::is_same_v<Real, float>)
        return std::strtof(text.c_str(), nullptr) == value;
    else
        return std::strtod(text.c_str(), nullptr) == value;
}

} // namespace detail

// The shortest decimal that reads back as `value` (the nearest such when
// several have as few digits), in fixed or scientific form, whichever is
// shorter, fixed on a tie; a whole number too long for its digits in full.
// Finite values only.
template <class Real> std::to_chars_result shortestFallback(char *first, char *last, Real value)
{
    static_assert(std::is_same_v<Real, float> || std::is_same_v<Real, double>);
    std::string out;
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    if (value == 0) {
        out += '0';
    } else {
        constexpr int kMostDigits = std::is_same_v<Real, float> ? 9 : 17;
        std::string digits;
        int exponent = 0; // of the first digit
        for (int p = 1; p <= kMostDigits && digits.empty(); ++p) {
            char buffer[64];
            std::snprintf(buffer, sizeof buffer, "%.*e", p - 1, static_cast<double>(value));
            std::string nearest;
            const char *c = buffer;
            for (; *c != 'e'; ++c)
                if (*c != '.')
                    nearest += *c;
            const int e = std::atoi(c + 1);
            // The nearest p digits, or when they do not read back, their
            // neighbour on the wider side of the value's interval.
            for (const int step : {0, 1, -1}) {
                std::string candidate = nearest;
                int candidateExponent = e;
                if (step == 1) {
                    int i = p - 1;
                    for (; i >= 0 && candidate[i] == '9'; --i)
                        candidate[i] = '0';
                    if (i < 0) {
                        candidate.insert(candidate.begin(), '1');
                        candidate.pop_back();
                        ++candidateExponent;
                    } else {
                        ++candidate[i];
                    }
                } else if (step == -1) {
                    int i = p - 1;
                    for (; i >= 0 && candidate[i] == '0'; --i)
                        candidate[i] = '9';
                    if (i < 0 || (i == 0 && candidate[0] == '1'))
                        continue; // fewer digits: tried already
                    --candidate[i];
                }
                if (detail::readsBackAs(candidate + 'e' + std::to_string(candidateExponent - p + 1),
                                        value)) {
                    digits = candidate;
                    exponent = candidateExponent;
                    break;
                }
            }
        }
        while (digits.size() > 1 && digits.back() == '0')
            digits.pop_back();
        const int n = static_cast<int>(digits.size());
        std::string scientific = digits.substr(0, 1);
        if (n > 1)
            scientific += '.' + digits.substr(1);
        const int magnitude = std::abs(exponent);
        scientific += exponent < 0 ? "e-" : "e+";
        scientific += (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
        std::string fixed;
        if (exponent < 0)
            fixed = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        else if (n <= exponent + 1)
            fixed = digits + std::string(static_cast<size_t>(exponent + 1 - n), '0');
        else
            fixed = digits.substr(0, static_cast<size_t>(exponent + 1)) + '.' +
                    digits.substr(static_cast<size_t>(exponent + 1));
        if (fixed.size() <= scientific.size()) {
            // A whole number is written as it is, not as its digits and zeros.
            if (n < exponent + 1) {
                char whole[400];
                std::snprintf(whole, sizeof whole, "%.0f", static_cast<double>(value));
                fixed = whole;
            }
            out += fixed;
        } else {
            out += scientific;
        }
    }
    if (out.size() > static_cast<size_t>(last - first))
        return {last, std::errc::value_too_large};
    std::memcpy(first, out.data(), out.size());
    return {first + out.size(), std::errc()};
}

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
#ifdef HAFTPERLEN_NUMBER_TEXT_FALLBACK
    return shortestFallback(first, last, value);
#else
    return std::to_chars(first, last, value);
#endif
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
