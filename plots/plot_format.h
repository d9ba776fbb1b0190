// SPDX-License-Identifier: GPL-3.0-or-later
// Which picture format a plot's file name asks for. Header-only and free of
// Qt, so that the tool can refuse a name up front without loading the
// plotting module.
#pragma once

#include <algorithm>
#include <optional>
#include <string_view>

namespace plots {

enum class Format { Png, Svg };

// The format a plot's file name asks for by its extension (.png or .svg, in
// any case); nothing for another, so that a caller can refuse it up front.
inline std::optional<Format> plotFormat(std::string_view path)
{
    const auto endsWith = [path](std::string_view extension) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return path.size() >= extension.size() &&
               std::equal(extension.begin(), extension.end(),
                          path.end() - static_cast<std::ptrdiff_t>(extension.size()),
                          [&](char e, char p) { return e == lower(p); });
    };
    if (endsWith(".png"))
        return Format::Png;
    if (endsWith(".svg"))
        return Format::Svg;
    return std::nullopt;
}

} // namespace plots
