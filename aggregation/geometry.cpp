// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "aggregation/launch.h"
#include "aggregation/trig.h"
#include "aggregation/walk.h"

namespace aggregation {

double expectedExtent(int32_t count, int32_t radius)
{
    return 2.5 * radius * std::sqrt(static_cast<double>(count));
}

namespace {

// sin(D) for D in hundredths of a degree.
double sineOfHundredths(int32_t hundredths)
{
    return sinCos(hundredthsInRadians(hundredths)).s;
}

double roundedUpToHundreds(double value)
{
    return std::ceil(value / 100.0) * 100.0;
}

} // namespace

int32_t defaultLaunchRadius(int32_t count, int32_t radius, int32_t deflection, LaunchRule launch)
{
    if (deflection < 1 || deflection > kMostDeflection)
        return kMostLaunchRadius + 1;
    double chosen = -1;
    for (const EntryRow &row : kEntries)
        if (row.settings.ANZ == count && row.settings.RADIUS == radius)
            chosen = kEntryLaunchRadius;
    // Five radii per square root of the count, rounded up to a hundred.
    if (chosen < 0)
        chosen = std::max<double>(
            roundedUpToHundreds(5.0 * radius * std::sqrt(static_cast<double>(count))),
            2.0 * radius + 1.0);
    // Aimed lines pass at most L sin D from the centre: below 45 degrees the
    // radius grows to keep the reach it has at 45.
    if (launch == LaunchRule::Aimed && deflection < kEntryDeflection)
        chosen = roundedUpToHundreds(chosen * sineOfHundredths(kEntryDeflection) /
                                     sineOfHundredths(deflection));
    return chosen > kMostLaunchRadius ? kMostLaunchRadius + 1 : static_cast<int32_t>(chosen);
}

namespace {

// Whether runs in precision `Real` carry launch radius L: the march's step
// must move FAKTOR by more than its last place at every FAKTOR a contact can
// need (below 3, see marchEnd), and move the test point by more than the
// last place of coordinates out to 2L.
template <class Real> bool carries(int32_t L)
{
    const Real step = marchStep<Real>(L);
    const Real contact = 3;
    const Real faktorPlace = std::nextafter(contact, static_cast<Real>(4)) - contact;
    const Real far = static_cast<Real>(2.0 * L);
    const double coordinatePlace =
        static_cast<double>(std::nextafter(far, std::numeric_limits<Real>::infinity()) - far);
    return step > faktorPlace && static_cast<double>(step) * L > coordinatePlace;
}

} // namespace

int32_t largestLaunchRadius(Precision precision)
{
    if (precision == Precision::Double)
        return kMostLaunchRadius;
    // Carrying fails from one radius on and never returns (the step shrinks,
    // the last places grow): search for that radius.
    static const int32_t largest = [] {
        int32_t lo = 1, hi = kMostLaunchRadius; // carries(lo), perhaps not carries(hi)
        if (carries<float>(hi))
            return hi;
        while (hi - lo > 1) {
            const int32_t mid = lo + (hi - lo) / 2;
            (carries<float>(mid) ? lo : hi) = mid;
        }
        return lo;
    }();
    return largest;
}

int32_t largestLaunchRadius(const Geometry &g)
{
    return g.motion == Motion::Brownian ? walkLargestLaunchRadius(g.precision, g.radius)
                                        : largestLaunchRadius(g.precision);
}

int32_t defaultWalkLaunchRadius(int32_t count, int32_t radius)
{
    const double chosen = std::max<double>(
        roundedUpToHundreds(5.0 * radius * std::pow(static_cast<double>(count), 0.625)),
        4.0 * radius);
    return chosen > kMostLaunchRadius ? kMostLaunchRadius + 1 : static_cast<int32_t>(chosen);
}

int64_t smallestLaunchRadius(int32_t count, int32_t radius)
{
    return count > 1 ? 4 * int64_t{radius} : 2 * int64_t{radius} + 1;
}

GeometryFault geometryFault(const Geometry &g)
{
    using Field = GeometryFault::Field;
    if (g.count < 1 || g.count > kMostCount)
        return {Field::Count,
                "the count must be at least 1 and at most " + std::to_string(kMostCount)};
    if (g.radius < 1)
        return {Field::Radius, "the radius must be at least 1"};
    const bool walk = g.motion == Motion::Brownian;
    if (walk) {
        // What a walk has no use for is refused, not ignored.
        if (g.contact != Contact::First) {
            std::string text = "brownian motion sticks at first contact: contact ";
            text += nameOf(Contact::First);
            return {Field::Motion, text};
        }
        if (g.launch != LaunchRule::Aimed) {
            std::string text = "brownian motion starts on a circle about the cluster: launch ";
            text += nameOf(LaunchRule::Aimed);
            return {Field::Motion, text};
        }
        if (g.deflection != 0)
            return {Field::Deflection, "brownian motion has no deflection"};
        if (!(g.stick > 0.0 && g.stick <= 1.0))
            return {Field::Stick, "the sticking probability must be more than 0 and at most 1"};
    } else {
        if (g.deflection < 1 || g.deflection > kMostDeflection)
            return {Field::Deflection, "the deflection must be more than 0 and at most 90 degrees"};
        if (g.stick != 1.0)
            return {Field::Stick, "a sticking probability other than 1 needs brownian motion"};
    }
    if (g.launchRadius > kMostLaunchRadius)
        return {Field::LaunchRadius,
                "the launch radius must be at most " + std::to_string(kMostLaunchRadius)};
    if (g.launchRadius < smallestLaunchRadius(g.count, g.radius))
        return {Field::LaunchRadius,
                g.count > 1 ? "the launch radius must be at least 4 * radius for more than one "
                              "disc (" +
                                  std::to_string(smallestLaunchRadius(g.count, g.radius)) +
                                  "): below, every run ends at the launch circle after one disc"
                            : "the launch radius must be at least 2 * radius + 1 (" +
                                  std::to_string(smallestLaunchRadius(g.count, g.radius)) + ")"};
    const int32_t largest = largestLaunchRadius(g);
    if (g.launchRadius > largest) {
        std::string text(nameOf(g.precision));
        if (walk) {
            text += " precision carries walks of radius ";
            text += std::to_string(g.radius);
            text += " to launch radii up to ";
        } else {
            text += " precision carries launch radii up to ";
        }
        text += std::to_string(largest);
        text += " px";
        return {Field::Precision, text};
    }
    return {};
}

std::string geometryProblem(const Geometry &g)
{
    const GeometryFault fault = geometryFault(g);
    if (fault.field == GeometryFault::Field::Precision)
        return fault.text + "; use --precision double";
    return fault.text;
}

} // namespace aggregation
