// SPDX-License-Identifier: GPL-3.0-or-later
// The random walk's rules (motion brownian), shared by its two engines: what
// a walk grows, where a walker starts, how far it jumps, how it steps near
// the cluster, touches, sticks, and how it is brought back from far away.
// Every value is computed in double, each operation rounded on its own; the
// discs' centres are the run's precision, widened exactly. docs/brownian.md
// states the same rules in words.
#pragma once

#include <cstdint>
#include <string>

#include "aggregation/directions.h"
#include "aggregation/exact_arithmetic.h"
#include "aggregation/geometry.h"
#include "aggregation/launch.h"
#include "aggregation/random_source.h"

namespace aggregation {

// What a walk grows.
struct WalkParams {
    int32_t count = 0;  // discs placed after the seed
    int32_t radius = 0; // R, pixels
    // The growth ends at a disc within 2R of this circle (as a ballistic run's
    // at its launch circle): the picture's size. The walkers themselves start
    // on a circle that follows the cluster (launchCircle).
    int32_t launchRadius = 0;
    Precision precision = Precision::Single;
    // The chance that a touch sticks, 0 < stick <= 1.
    double stick = 1.0;
    bool operator==(const WalkParams &) const = default;
};

// Empty when walks of `params` can be grown; otherwise one line saying why
// not, naming no option.
std::string walkProblem(const WalkParams &params);

// The largest launch radius walks in `precision` carry with discs of
// `radius`: in single, where a float's last place at the launch radius is at
// most R / 256, so that rounding a placed centre moves it by at most R / 512.
int32_t walkLargestLaunchRadius(Precision precision, int32_t radius);

// A point of the walk, in pixels about the seed.
struct WalkPoint {
    double x, y;
};

// The step length near the cluster, R / 2: a walker closer than this to
// touching steps this far in a straight line instead of jumping.
inline double walkStep(int32_t radius)
{
    return 0.5 * static_cast<double>(radius);
}

// The distance of centres that touch: 2R.
inline double touchReach(int32_t radius)
{
    return 2.0 * static_cast<double>(radius);
}

// The launch circle's radius a for a cluster whose farthest centre lies
// `extent` from the seed's: extent + 3R, a radius clear of every disc a
// walker could touch (those lie within extent + 2R).
inline double launchCircle(double extent, int32_t radius)
{
    return extent + 3.0 * static_cast<double>(radius);
}

// A walker whose squared distance from the seed's centre, x * x + y * y, is
// at least (a + R) * (a + R) is brought back to the launch circle: from
// beyond it, the walk would meet the circle first anyway.
inline double farSquared(double a, int32_t radius)
{
    const double far = a + static_cast<double>(radius);
    return far * far;
}

// The walker's first point: direction(k) times a, k its draw.
inline WalkPoint launchOn(double a, Direction z)
{
    return {a * z.c, a * z.s};
}

// A jump of `free` pixels in direction z: the walk's exit point from the
// largest circle about the walker that holds no disc it could touch, which a
// Brownian walker leaves at a uniformly distributed point.
inline WalkPoint jumpFrom(WalkPoint w, double free, Direction z)
{
    return {w.x + free * z.c, w.y + free * z.s};
}

// Where a Brownian walker at w, r = sqrt(x * x + y * y) from the centre,
// first meets the circle of radius a < r about the centre, for the uniform
// direction z = (c, s) of a draw: the exterior Poisson kernel's law, as the
// image of z under the Moebius map of the unit circle that takes 0 to
// p = a / r, m = (z + p) / (1 + p z), a complex quotient written out so that
// no difference of nearly equal values enters it as p nears 1:
//   p = a / r
//   nx = c + p, ny = s, dx = 1 + p * c, dy = p * s
//   d2 = dx * dx + dy * dy
//   mx = (nx * dx + ny * dy) / d2,  my = (ny * dx - nx * dy) / d2
//   ex = x / r, ey = y / r
//   the point: (a * (ex * mx - ey * my), a * (ey * mx + ex * my)).
inline WalkPoint returnFrom(WalkPoint w, double r, double a, Direction z)
{
    const double p = a / r;
    const double nx = z.c + p, ny = z.s;
    const double dx = 1.0 + p * z.c, dy = p * z.s;
    const double d2 = dx * dx + dy * dy;
    const double mx = (nx * dx + ny * dy) / d2;
    const double my = (ny * dx - nx * dy) / d2;
    const double ex = w.x / r, ey = w.y / r;
    return {a * (ex * mx - ey * my), a * (ey * mx + ex * my)};
}

// The free distance of a walker whose nearest centre lies at squared
// distance `nearestSquared` (dx * dx + dy * dy, dx = x - X, dy = y - Y, the
// least over every disc): sqrt of it less 2R.
inline double freeDistance(double nearestSquared, int32_t radius)
{
    return std::sqrt(nearestSquared) - touchReach(radius);
}

// Whether a step of `length` along the flight f (start and unit direction)
// touches the disc centred at (px, py), and after how far (`t`): the moving
// centre comes within 2R of it somewhere along the step. As first contact
// computes it (touchDistance): the touch lies `along` the flight less half
// the chord of the circle of reach about the centre; it is reached when
//   across * across <= reach * reach (the line passes within reach),
//   touchDistance <= length           (no later than the step's end), and
//   along >= 0 or dx * dx + dy * dy <= reach * reach
//                                     (ahead, or the walker already within reach),
// with dx = px - sx, dy = py - sy, along = dx * ux + dy * uy,
// across = dx * uy - dy * ux; `t` is touchDistance, or 0 where that is
// negative (a walker within reach, by rounding, touches where it is).
inline bool stepTouches(const Flight &f, double length, double px, double py, double reach,
                        double &t)
{
    const double dx = px - f.sx, dy = py - f.sy;
    const double across = dx * f.uy - dy * f.ux;
    if (!(across * across <= reach * reach))
        return false;
    const double touch = touchDistance(f, px, py, reach);
    if (!(touch <= length))
        return false;
    const double along = dx * f.ux + dy * f.uy;
    if (!(along >= 0.0 || dx * dx + dy * dy <= reach * reach))
        return false;
    t = touch > 0.0 ? touch : 0.0;
    return true;
}

// The walker's point after a step of `length` that touched nothing.
inline WalkPoint stepEnd(const Flight &f, double length)
{
    return {f.sx + length * f.ux, f.sy + length * f.uy};
}

// The sticking draw, made at each touch when stick < 1 (none at stick = 1):
// the touch sticks when the draw k, 0 <= k < 2^30, has k < stick * 2^30.
inline constexpr int32_t kStickDraws = int32_t{1} << 30;
inline bool sticks(int32_t draw, double stick)
{
    return static_cast<double>(draw) < stick * static_cast<double>(kStickDraws);
}

// Counts of what the walkers did, for the run's record and the benchmarks.
struct WalkCounts {
    uint64_t jumps = 0;   // jumps to the edge of an empty circle
    uint64_t steps = 0;   // straight steps near the cluster, touches included
    uint64_t returns = 0; // returns from beyond 2a to the launch circle
    uint64_t bounces = 0; // touches that did not stick
    bool operator==(const WalkCounts &) const = default;
};

} // namespace aggregation
