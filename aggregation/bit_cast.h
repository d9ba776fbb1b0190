// SPDX-License-Identifier: GPL-3.0-or-later
// std::bit_cast, and where a standard library lacks it the compiler's own,
// which it is built on.
#pragma once

#include <bit>

#ifndef __cpp_lib_bit_cast
namespace std {
template <class To, class From> constexpr To bit_cast(const From &from) noexcept
{
    return __builtin_bit_cast(To, from);
}
} // namespace std
#endif
