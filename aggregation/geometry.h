// SPDX-License-Identifier: GPL-3.0-or-later
// What a run grows: how many discs of what radius, launched from how far,
// deflected how much, in which precision. The entries of the selector are
// four such geometries; any other can be grown too.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "aggregation/entries.h"
#include "aggregation/rules.h"

namespace aggregation {

struct Geometry {
    int32_t count = 0;        // ANZ: discs placed after the seed
    int32_t radius = 0;       // RADIUS, pixels
    int32_t launchRadius = 0; // WEITE: the launch circle's radius, pixels
    int32_t deflection = 0; // the largest deflection, in hundredths of a degree (4500: 45 degrees)
    Precision precision = Precision::Single;
    // The model's rules; the defaults are the entries'.
    Contact contact = Contact::Nearest;
    LaunchRule launch = LaunchRule::Aimed;
    // Brownian motion walks from a circle that follows the cluster, sticks at
    // first contact (contact first, launch aimed, deflection 0: none) and
    // sticks at a touch with probability `stick`, 0 < stick <= 1; ballistic
    // motion has stick 1.
    Motion motion = Motion::Ballistic;
    double stick = 1.0;
    auto operator<=>(const Geometry &) const = default;
};

// The launch circle of every entry, and their largest deflection.
inline constexpr int32_t kEntryLaunchRadius = 1000;
inline constexpr int32_t kEntryDeflection = 4500;

// The bounds of any geometry: the largest count, launch radius (px) and
// deflection (hundredths of a degree) a run takes.
inline constexpr int32_t kMostCount = 100'000'000;
inline constexpr int32_t kMostLaunchRadius = 100'000'000;
inline constexpr int32_t kMostDeflection = 9000;

// The geometry an entry grows; nothing for an index outside the table.
constexpr std::optional<Geometry> entryGeometry(int entry)
{
    const std::optional<Settings> s = settingsForEntry(entry);
    if (!s)
        return std::nullopt;
    return Geometry{s->ANZ, s->RADIUS, kEntryLaunchRadius, kEntryDeflection, Precision::Single};
}

// The entry whose geometry this is, if any.
constexpr std::optional<int> entryOf(const Geometry &g)
{
    for (int e = 0; e < kEntryCount; ++e)
        if (entryGeometry(e) == g)
            return e;
    return std::nullopt;
}

// How far from the centre the discs of a run of `count` discs of `radius`
// are expected to reach: 2.5 R sqrt(count). Measured max_distance stays
// below it from about 100 discs on (2.28 R sqrt(N) at 1000 discs, falling
// slowly with N); a handful of discs can lie in a line and reach further.
double expectedExtent(int32_t count, int32_t radius);

// The launch radius a geometry gets when none is asked for. At a deflection
// of 45 degrees or more: the entries' for their counts and radii, otherwise
// 5 R sqrt(count) rounded up to a hundred, which keeps the launch circle well
// outside the cluster. A flight line passes the centre at L sin d for its
// deflection d, so below 45 degrees for aimed launches
// the lines would miss the cluster's rim: there the 45-degree radius L45
// grows to L45 sin(45) / sin(D), rounded up to a hundred, so that L sin D,
// the farthest a line passes from the centre, never falls below L45
// sin(45) (at least expectedExtent). Random lines use no deflection: their
// default is L45 whatever it is. Where the rule would pass
// kMostLaunchRadius it is kMostLaunchRadius + 1, which geometryProblem
// refuses: such a geometry has no default, and a caller asks for a launch
// radius instead; so it is for a deflection outside 1 .. kMostDeflection.
int32_t defaultLaunchRadius(int32_t count, int32_t radius, int32_t deflection,
                            LaunchRule launch = LaunchRule::Aimed);

// The largest launch radius runs in `precision` carry: 12582 px in single
// precision, where a larger circle would take the march's steps of about
// 0.003 px to or below the last place of FAKTOR.
int32_t largestLaunchRadius(Precision precision);
// The same for the geometry's motion and radius: walks carry larger radii
// (walkLargestLaunchRadius).
int32_t largestLaunchRadius(const Geometry &geometry);

// The launch radius a walk (motion brownian) gets when none is asked for:
// 5 R count^(5/8) rounded up to a hundred, at least 4R: the end of the run,
// well outside a walk's cluster of `count` discs (its extent grows about as
// count^0.58); the walkers themselves start just outside the cluster.
int32_t defaultWalkLaunchRadius(int32_t count, int32_t radius);

// The smallest launch radius runs of `count` discs of `radius` can grow to
// their count with: 2R + 1 for one disc; for more, 4R. The first disc after
// the seed stops within a hair of 2R from the centre, and a run ends at a
// disc within 2R of the launch circle, so below 4R every run would end after
// its first disc.
int64_t smallestLaunchRadius(int32_t count, int32_t radius);

// The value of a geometry that cannot be grown, and why, in one line
// (`text`, naming no option: the callers name theirs).
struct GeometryFault {
    enum class Field { None, Count, Radius, LaunchRadius, Deflection, Precision, Motion, Stick };
    Field field = Field::None;
    std::string text; // empty for Field::None
};
GeometryFault geometryFault(const Geometry &geometry);

// Empty when runs of `geometry` can be grown; otherwise one line saying why
// not (a value out of range, or a geometry the precision cannot carry,
// naming the largest it carries).
std::string geometryProblem(const Geometry &geometry);

} // namespace aggregation
