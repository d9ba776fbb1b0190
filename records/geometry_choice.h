// SPDX-License-Identifier: GPL-3.0-or-later
// The geometry a caller asks for, by an entry or by its values, chosen and
// refused in one place: the tool's options and Python's arguments are one
// rule under two sets of names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "aggregation/geometry.h"

namespace records {

// How a caller names what it is given: "--count" and "--count 5" for the
// tool, "count" and "count=5" for Python.
struct GeometryNames {
    const char *entry, *count, *radius, *launchRadius, *deflection, *precision;
    const char *between; // name and value: " " or "="
    const char *contact, *launch, *motion, *stick;
};
inline constexpr GeometryNames kToolNames{
    "--entry", "--count",   "--radius", "--launch-radius", "--deflection", "--precision",
    " ",       "--contact", "--launch", "--motion",        "--stick"};
inline constexpr GeometryNames kPythonNames{"entry",      "count",     "radius", "launch_radius",
                                            "deflection", "precision", "=",      "contact",
                                            "launch",     "motion",    "stick"};

// What was given; nothing for what was not.
struct GeometryAsked {
    std::optional<int64_t> entry;
    std::optional<int64_t> count, radius, launchRadius;
    std::optional<std::string> deflection; // degrees as written: "12.5"
    std::optional<std::string> precision;  // "single" or "double"
    // The model's rules: "nearest" or "first", "aimed" or "lines".
    std::optional<std::string> contact, launch;
    // "ballistic" or "brownian", and a walk's sticking probability.
    std::optional<std::string> motion;
    std::optional<double> stick;
};

// The geometry asked for: an entry's with an entry or with nothing given;
// otherwise the values given, the rest from entry 0 (count and radius), the
// default launch radius for the count, radius, deflection and launch rule, 45 degrees and single
// precision. An entry goes with none of the values. The deflection is read
// by deflectionFromText. The contact and launch rules go with an entry or
// with values alike (nearest and aimed when not given); an entry's geometry
// under another rule is no longer that entry's. Brownian motion sticks at
// first contact from aimed launches with no deflection (0) and the default
// launch radius defaultWalkLaunchRadius; a contact, launch or deflection
// given with it is refused, and so is a sticking probability without it.
// Otherwise one line naming what was given and why it cannot be grown.
std::variant<aggregation::Geometry, std::string> chooseGeometry(const GeometryAsked &asked,
                                                                const GeometryNames &names);

// A geometry whose launch circle single precision cannot carry and double
// can: that geometry in double, and the sentence that says so. The window's
// Grow Other… and the page grow such a geometry in double when no precision
// was asked for; nothing when single carries it or double cannot either.
struct DoubleInstead {
    aggregation::Geometry geometry;
    std::string note;
};
std::optional<DoubleInstead> doubleInstead(const aggregation::Geometry &single);

} // namespace records
