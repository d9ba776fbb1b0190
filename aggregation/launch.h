// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing one launch: launch point, flight direction and the flight line's
// normal. Every operation is rounded to the precision it is written in; a
// run in double precision does the same with every float a double (`Real`).
#pragma once

#include <cassert>
#include <cmath>
#include <limits>
#include <type_traits>

#include "aggregation/exact_arithmetic.h"
#include "aggregation/geometry.h"
#include "aggregation/random_source.h"
#include "aggregation/store.h"
#include "aggregation/trig.h"

namespace aggregation {

// The point and disc types of a run's precision.
template <class Real> struct Precise;
template <> struct Precise<float> {
    using Pos = TPOS;
    using Disc = TPERLE;
};
template <> struct Precise<double> {
    using Pos = TPOS64;
    using Disc = TPERLE64;
};
template <class Real> using PosOf = typename Precise<Real>::Pos;
template <class Real> using DiscOf = typename Precise<Real>::Disc;

template <class Real> struct BasicLaunch {
    PosOf<Real> START;      // on the launch circle
    PosOf<Real> RICHTUNG;   // flight direction, length about the launch radius
    PosOf<Real> NORMALNULL; // unit normal of the flight line
};
using Launch = BasicLaunch<float>;
using Launch64 = BasicLaunch<double>;

// Degrees to radians: divide and double in the run's precision, then times
// pi in double.
template <class Real> double rad(Real degrees)
{
    const Real turns = degrees / static_cast<Real>(360);
    const Real halfTurns = turns * static_cast<Real>(2);
    return static_cast<double>(halfTurns) * 3.141592653589793;
}

// The number of values each of an attempt's two draws can take: the launch
// angle in hundredths of a degree, and the deflection in hundredths from
// -DEG up to DEG less one hundredth (the entries: 9000 values, -45..44.99).
inline constexpr int32_t kAngleDraws = 36000;
inline constexpr int32_t kDeflectionDraws = 2 * kEntryDeflection;
inline constexpr int32_t kMostDeflectionDraws = 2 * kMostDeflection;
constexpr int32_t deflectionDraws(int32_t deflection)
{
    return 2 * deflection;
}

// The angle of the launch point for the first draw, 0..35999 hundredths of
// a degree, in radians.
template <class Real> double launchAngle(int32_t angleDraw)
{
    const Real WINKEL = static_cast<Real>(static_cast<double>(angleDraw) / 100.0);
    return rad(WINKEL);
}

// The launch point for the first draw on the circle of radius `launchRadius`.
template <class Real = float>
PosOf<Real> launchPoint(int32_t angleDraw, int32_t launchRadius = kEntryLaunchRadius)
{
    assert(angleDraw >= 0 && angleDraw < kAngleDraws);
    const SinCos a = sinCos(launchAngle<Real>(angleDraw));
    const double L = launchRadius;
    return {static_cast<Real>(a.c * L), static_cast<Real>(a.s * L)};
}

// The deflection's angle for the second draw, 0..2 * deflection - 1,
// `deflection` in hundredths of a degree, in radians.
template <class Real> double turnAngle(int32_t deflectionDraw, int32_t deflection)
{
    const double DEG = static_cast<double>(deflection) / 100.0;
    const Real DREHWINKEL = static_cast<Real>(static_cast<double>(deflectionDraw) / 100.0 - DEG);
    return rad(DREHWINKEL);
}

// Cosine and sine of the deflection for the second draw.
struct Turn {
    double cb, sb;
};
template <class Real = float>
Turn deflection(int32_t deflectionDraw, int32_t deflection = kEntryDeflection)
{
    assert(deflectionDraw >= 0 && deflectionDraw < deflectionDraws(deflection));
    const SinCos b = sinCos(turnAngle<Real>(deflectionDraw, deflection));
    return {b.c, b.s};
}

// The rest of a launch: the direction turned from the centre, and the normal.
template <class Real> BasicLaunch<Real> launchFrom(PosOf<Real> START, Turn turn)
{
    BasicLaunch<Real> l;
    l.START = START;
    const PosOf<Real> VEKTOR{-l.START.X, -l.START.Y};
    const double vx = VEKTOR.X;
    const double vy = VEKTOR.Y;
    l.RICHTUNG.X = static_cast<Real>(vx * turn.cb - vy * turn.sb);
    l.RICHTUNG.Y = static_cast<Real>(vx * turn.sb + vy * turn.cb);

    const Real LAENGE = std::sqrt(l.RICHTUNG.X * l.RICHTUNG.X + l.RICHTUNG.Y * l.RICHTUNG.Y);
    l.NORMALNULL.X = -l.RICHTUNG.Y / LAENGE;
    l.NORMALNULL.Y = l.RICHTUNG.X / LAENGE;
    return l;
}

// What the launches of a run depend on besides the draws.
struct LaunchShape {
    int32_t launchRadius = kEntryLaunchRadius;
    int32_t deflection = kEntryDeflection; // hundredths of a degree
};

// The launch for the two draws of one attempt.
template <class Real = float>
BasicLaunch<Real> launchFromDraws(int32_t angleDraw, int32_t deflectionDraw, LaunchShape shape = {})
{
    return launchFrom<Real>(launchPoint<Real>(angleDraw, shape.launchRadius),
                            deflection<Real>(deflectionDraw, shape.deflection));
}

// An attempt's two draws; the angle is always drawn first.
struct Draws {
    int32_t angle, deflection;
};
inline Draws drawAttempt(RandomSource &random, int32_t deflection = kEntryDeflection)
{
    const int32_t angle = random.Random(kAngleDraws);
    return {angle, random.Random(deflectionDraws(deflection))};
}

template <class Real = float>
BasicLaunch<Real> drawLaunch(RandomSource &random, LaunchShape shape = {})
{
    const Draws d = drawAttempt(random, shape.deflection);
    return launchFromDraws<Real>(d.angle, d.deflection, shape);
}

// Random lines (launch=lines): two draws per attempt, the direction first,
// then the impact parameter, each one of 2^30 values. The direction is the
// angle 2 pi (k + 1/2) / 2^30; the impact parameter b = B ((k + 1/2) / 2^29 - 1),
// uniform over (-B, B). The line starts L before its foot on the direction
// through the centre: START = -L u + b n, RICHTUNG = L u (as long as an
// aimed launch's), n = u turned a quarter left. Each operation in double,
// START and RICHTUNG then rounded to the run's precision, the normal from
// them as for an aimed launch.
inline constexpr int32_t kLineDraws = int32_t{1} << 30;
struct LineDraws {
    int32_t direction, impact;
};
inline LineDraws drawLine(RandomSource &random)
{
    const int32_t direction = random.Random(kLineDraws);
    return {direction, random.Random(kLineDraws)};
}

// B, the radius of the disk the lines' impact parameters cover: the largest
// centre distance of the discs placed so far (`extent`) plus 3R. A line
// farther than extent + 2R from the centre reaches no disc, so the lines that
// reach one are uniform whatever the margin; the third R keeps rounding from
// cutting off a grazing one.
inline double lineDiskRadius(double extent, int32_t radius)
{
    return extent + 3.0 * static_cast<double>(radius);
}

template <class Real>
BasicLaunch<Real> lineLaunch(LineDraws d, double diskRadius, int32_t launchRadius)
{
    assert(d.direction >= 0 && d.direction < kLineDraws && d.impact >= 0 && d.impact < kLineDraws);
    const double turns = (static_cast<double>(d.direction) + 0.5) / static_cast<double>(kLineDraws);
    const double angle = turns * 6.283185307179586;
    const double ux = std::cos(angle), uy = std::sin(angle);
    const double half = static_cast<double>(kLineDraws / 2);
    const double b = diskRadius * ((static_cast<double>(d.impact) + 0.5) / half - 1.0);
    const double L = launchRadius;
    BasicLaunch<Real> l;
    l.START.X = static_cast<Real>(-L * ux - b * uy);
    l.START.Y = static_cast<Real>(-L * uy + b * ux);
    l.RICHTUNG.X = static_cast<Real>(L * ux);
    l.RICHTUNG.Y = static_cast<Real>(L * uy);
    const Real LAENGE = std::sqrt(l.RICHTUNG.X * l.RICHTUNG.X + l.RICHTUNG.Y * l.RICHTUNG.Y);
    l.NORMALNULL.X = -l.RICHTUNG.Y / LAENGE;
    l.NORMALNULL.Y = l.RICHTUNG.X / LAENGE;
    return l;
}

// First contact (contact=first): a flight's start and unit direction, in
// double, computed once per launch by both engines alike.
struct Flight {
    double sx, sy, ux, uy;
};
template <class Real> Flight flightOf(const BasicLaunch<Real> &l)
{
    const double rx = l.RICHTUNG.X, ry = l.RICHTUNG.Y;
    const double len = std::sqrt(rx * rx + ry * ry);
    return {l.START.X, l.START.Y, rx / len, ry / len};
}

// How far the flight goes (pixels from START) until the moving disc touches
// the disc centred at (px, py): the foot of that centre on the line less
// half the chord of the circle of radius `reach` (2R) about it. Each
// operation in double, rounded on its own; a centre that passed the hit test
// by rounding only, beyond reach, is touched at its foot.
inline double touchDistance(const Flight &f, double px, double py, double reach)
{
    const double dx = px - f.sx, dy = py - f.sy;
    const double along = dx * f.ux + dy * f.uy;
    const double across = dx * f.uy - dy * f.ux;
    const double h2 = reach * reach - across * across;
    return along - std::sqrt(h2 > 0 ? h2 : 0.0);
}

// The moving disc's centre after flying `t` pixels, rounded to the run's precision.
template <class Real> PosOf<Real> touchPoint(const Flight &f, double t)
{
    return {static_cast<Real>(f.sx + t * f.ux), static_cast<Real>(f.sy + t * f.uy)};
}

// The hit test's distance of a centre from the whole flight line.
template <class Real> Real lineDistance(const BasicLaunch<Real> &l, Real px, Real py)
{
    return std::fabs((l.START.X - px) * l.NORMALNULL.X + (l.START.Y - py) * l.NORMALNULL.Y);
}

// Straight distance of a centre from the launch point.
template <class Real> Real launchDistance(const BasicLaunch<Real> &l, Real px, Real py)
{
    const Real dx = px - l.START.X;
    const Real dy = py - l.START.Y;
    return std::sqrt(dx * dx + dy * dy);
}

// The march's increment of FAKTOR: about 0.003 px along the flight line,
// whose direction is about `launchRadius` long. The quotient in double,
// rounded once to the run's precision: 0.000003f for the entries.
template <class Real> Real marchStep(int32_t launchRadius)
{
    return static_cast<Real>(0.003 / static_cast<double>(launchRadius));
}
inline constexpr float STEP = 0.000003f;

// Where the march gives up when a step still changes FAKTOR. A contact needs
// FAKTOR * |RICHTUNG| <= |partner - START| + reach < 2L + L with |RICHTUNG|
// about L, so FAKTOR < 3 at every contact. In single precision the march
// ends where the step no longer changes FAKTOR, which every geometry single
// carries puts beyond 8; in double that point lies far out, so the march
// ends past 4 instead.
template <class Real> constexpr Real marchEnd()
{
    if constexpr (std::is_same_v<Real, float>)
        return std::numeric_limits<float>::infinity();
    else
        return 4.0;
}

// The march's test point for a given FAKTOR: product first, then the sum.
template <class Real> PosOf<Real> testPoint(const BasicLaunch<Real> &l, Real FAKTOR)
{
    return {FAKTOR * l.RICHTUNG.X + l.START.X, FAKTOR * l.RICHTUNG.Y + l.START.Y};
}

// The march's distance of a test point from the partner's centre.
template <class Pos, class Disc> auto partnerDistance(Pos t, const Disc &partner)
{
    const auto dx = t.X - partner.X;
    const auto dy = t.Y - partner.Y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace aggregation
