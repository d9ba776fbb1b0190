// One aggregation run: seed, then ANZ discs, each drawn as it is placed.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "drawing.h"
#include "random_source.h"

namespace aggregation {

enum class Engine {
    Literal, // steps every launch and march exactly as defined; the reference
    Fast,    // the same run, found without stepping
};

std::string_view engineName(Engine engine);
std::optional<Engine> engineFromName(std::string_view name);

struct RunOptions {
    int entry = 0;
    Engine engine = Engine::Fast;
    int32_t limit = 0;                         // stop after this many discs; 0: all
    const std::atomic<bool> *cancel = nullptr; // checked between placements
};

struct RunStats {
    int32_t count = 0; // discs placed after the seed
    int32_t radius = 0;
    uint64_t attempts = 0;    // every launch drawn, misses included
    uint64_t unreachable = 0; // launches that reached a disc but could never stick
    bool cancelled = false;
};

// Runs one aggregation into PERLEN. An entry outside the table draws and
// places nothing.
RunStats run(const RunOptions &options, RandomSource &random, Drawing &drawing);

} // namespace aggregation
