// SPDX-License-Identifier: GPL-3.0-or-later
// The selector's entries: how many discs of what radius each run grows. The
// one table of them: the window's selector, the tool's --entry and the
// store's size all read it here.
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
};

inline constexpr std::array<EntryRow, 4> kEntries = {{
    {{1000, 5}},
    {{5000, 3}},
    {{20000, 2}},
    {{80000, 1}},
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
