// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing one launch: launch point, flight direction and the flight line's
// normal. Every operation is rounded to the precision it is written in.
#pragma once

#include <cassert>
#include <cmath>

#include "aggregation/exact_arithmetic.h"
#include "aggregation/random_source.h"
#include "aggregation/store.h"

namespace aggregation {

struct Launch {
    TPOS START;      // on the launch circle
    TPOS RICHTUNG;   // flight direction, length about WEITE
    TPOS NORMALNULL; // unit normal of the flight line
};

// Degrees to radians: divide and double in single, then times pi in double.
inline double rad(float degrees)
{
    const float turns = degrees / 360.0f;
    const float halfTurns = turns * 2.0f;
    return static_cast<double>(halfTurns) * 3.141592653589793;
}

// The number of values each of an attempt's two draws can take.
inline constexpr int32_t kAngleDraws = 36000;
inline constexpr int32_t kDeflectionDraws = 9000;

// The launch point for the first draw, 0..35999 hundredths of a degree.
inline TPOS launchPoint(int32_t angleDraw)
{
    assert(angleDraw >= 0 && angleDraw < kAngleDraws);
    const float WINKEL = static_cast<float>(static_cast<double>(angleDraw) / 100.0);
    const double a = rad(WINKEL);
    return {static_cast<float>(std::cos(a) * static_cast<double>(WEITE)),
            static_cast<float>(std::sin(a) * static_cast<double>(WEITE))};
}

// Cosine and sine of the deflection for the second draw, 0..8999.
struct Turn {
    double cb, sb;
};
inline Turn deflection(int32_t deflectionDraw)
{
    assert(deflectionDraw >= 0 && deflectionDraw < kDeflectionDraws);
    const float DREHWINKEL = static_cast<float>(static_cast<double>(deflectionDraw) / 100.0 - 45.0);
    const double b = rad(DREHWINKEL);
    return {std::cos(b), std::sin(b)};
}

// The rest of a launch: the direction turned from the centre, and the normal.
inline Launch launchFrom(TPOS START, Turn turn)
{
    Launch l;
    l.START = START;
    const TPOS VEKTOR{-l.START.X, -l.START.Y};
    const double vx = VEKTOR.X;
    const double vy = VEKTOR.Y;
    l.RICHTUNG.X = static_cast<float>(vx * turn.cb - vy * turn.sb);
    l.RICHTUNG.Y = static_cast<float>(vx * turn.sb + vy * turn.cb);

    const float LAENGE = std::sqrt(l.RICHTUNG.X * l.RICHTUNG.X + l.RICHTUNG.Y * l.RICHTUNG.Y);
    l.NORMALNULL.X = -l.RICHTUNG.Y / LAENGE;
    l.NORMALNULL.Y = l.RICHTUNG.X / LAENGE;
    return l;
}

// The launch for the two draws of one attempt.
inline Launch launchFromDraws(int32_t angleDraw, int32_t deflectionDraw)
{
    return launchFrom(launchPoint(angleDraw), deflection(deflectionDraw));
}

// An attempt's two draws; the angle is always drawn first.
struct Draws {
    int32_t angle, deflection;
};
inline Draws drawAttempt(RandomSource &random)
{
    const int32_t angle = random.Random(kAngleDraws);
    return {angle, random.Random(kDeflectionDraws)};
}

inline Launch drawLaunch(RandomSource &random)
{
    const Draws d = drawAttempt(random);
    return launchFromDraws(d.angle, d.deflection);
}

// The hit test's distance of a centre from the whole flight line.
inline float lineDistance(const Launch &l, float px, float py)
{
    return std::fabs((l.START.X - px) * l.NORMALNULL.X + (l.START.Y - py) * l.NORMALNULL.Y);
}

// Straight distance of a centre from the launch point.
inline float launchDistance(const Launch &l, float px, float py)
{
    const float dx = px - l.START.X;
    const float dy = py - l.START.Y;
    return std::sqrt(dx * dx + dy * dy);
}

// The march's increment of FAKTOR.
inline constexpr float STEP = 0.000003f;

// The march's test point for a given FAKTOR: product first, then the sum.
inline TPOS testPoint(const Launch &l, float FAKTOR)
{
    return {FAKTOR * l.RICHTUNG.X + l.START.X, FAKTOR * l.RICHTUNG.Y + l.START.Y};
}

// The march's distance of a test point from the partner's centre.
inline float partnerDistance(TPOS t, const TPERLE &partner)
{
    const float dx = t.X - partner.X;
    const float dy = t.Y - partner.Y;
    return std::sqrt(dx * dx + dy * dy);
}

} // namespace aggregation
