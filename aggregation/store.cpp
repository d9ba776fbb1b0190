#include "aggregation/store.h"

namespace aggregation {

TPERLE PERLEN[MAX + 1];

std::optional<Settings> settingsForEntry(int entry)
{
    static constexpr Settings kTable[kEntryCount] = {
        {1000, 5},
        {5000, 3},
        {20000, 2},
        {80000, 1},
    };
    if (entry < 0 || entry >= kEntryCount)
        return std::nullopt;
    return kTable[entry];
}

} // namespace aggregation
