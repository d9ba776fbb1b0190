// SPDX-License-Identifier: GPL-3.0-or-later
// The selector's entries: how many discs of what radius each run grows, and
// the fixed outer radius of its density profile. The one table of them: the
// window's selector, the tool's --entry, the store's size and the measures
// all read it here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace aggregation {

// What a run of one entry grows.
struct Settings {
    int32_t ANZ;    // discs added after the seed
    int32_t RADIUS; // disc radius in pixels
};

struct EntryRow {
    Settings settings;
    // The density profile's outer radius in pixels: half the smallest
    // max_distance seen over many seeds of the entry, rounded down to a
    // multiple of 10, so that it lies inside every aggregate in practice
    // (bench/max_distance_survey measures it again).
    double profileOuterRadius;
};

inline constexpr std::array<EntryRow, 4> kEntries = {{
    {{1000, 5}, 140.0},
    {{5000, 3}, 190.0},
    {{20000, 2}, 260.0},
    {{80000, 1}, 260.0},
}};

inline constexpr int kEntryCount = static_cast<int>(kEntries.size());

// The entry index -> its row; nothing for other indices.
constexpr std::optional<EntryRow> entryRow(int entry)
{
    if (entry < 0 || entry >= kEntryCount)
        return std::nullopt;
    return kEntries[static_cast<size_t>(entry)];
}

// The entry index -> count and radius; nothing for other indices.
constexpr std::optional<Settings> settingsForEntry(int entry)
{
    const std::optional<EntryRow> row = entryRow(entry);
    return row ? std::optional<Settings>(row->settings) : std::nullopt;
}

// The largest count any entry asks for.
constexpr int32_t largestCount()
{
    int32_t most = 0;
    for (const EntryRow &row : kEntries)
        most = row.settings.ANZ > most ? row.settings.ANZ : most;
    return most;
}

} // namespace aggregation
