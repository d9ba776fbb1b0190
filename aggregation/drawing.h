// SPDX-License-Identifier: GPL-3.0-or-later
// The three drawing operations a run issues, in model coordinates.
#pragma once

#include <cstdint>

namespace aggregation {

class Drawing {
public:
    virtual ~Drawing() = default;
    // White area inside a frame in the pen's colour; then pen and brush
    // black for the seed.
    virtual void clear() = 0;
    // The seed's disc at the model origin, in the brush the clearing left.
    virtual void seedDisc(int32_t radius) = 0;
    // Red disc with black outline for the particle just placed.
    virtual void particleDisc(float x, float y, int32_t radius) = 0;
};

// Drops every operation: for runs that only want the store.
class NullDrawing final : public Drawing {
public:
    void clear() override {}
    void seedDisc(int32_t) override {}
    void particleDisc(float, float, int32_t) override {}
};

} // namespace aggregation
