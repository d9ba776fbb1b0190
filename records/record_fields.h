// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a run's record, in the order the record writes them: each
// one's key, what kind of value it holds, how a summary combines the runs'
// values, its unit and what it means. The writer's keys and their order,
// the summary's combination of each, and the manual's headings
// (docs/measures.md) are checked against this table (tests/records_test.cpp):
// a new measure is a row here, its computation in analysis/, and its test.
#pragma once

#include <string_view>

#include "records/keys.h"

namespace records {

enum class FieldKind {
    Whole,   // a whole number (null for an entry that is none)
    Number,  // a number, null where it is missing
    Name,    // a string: a name from a table of choices, a version, a hash
    Numbers, // a list of numbers
    Curve,   // a list of {x, y} objects
    Bins,    // the active zone's list of {n_min, n_max, mean, sd}
    Object,  // one object of numbers
};

enum class Combine {
    Geometry,   // the summary's head: the runs' shared geometry and model
    RunOnly,    // each run's own; the summary leaves it out or gives its range
    Statistics, // {n, mean, sd, se, min, max} over the runs
    MeanCurve,  // at each x any run has: {x, runs, mean, se}
    Profile,    // the mean profile at the geometry's radii, and its fit
    Members,    // each member's statistics
    Total,      // summed over the runs (seconds)
};

struct RecordField {
    std::string_view key;
    FieldKind kind;
    Combine summary;
    std::string_view unit; // empty for a pure number or a name
    std::string_view meaning;
    bool measure; // one of the measures (analysis::Measures) the manual defines
};

inline constexpr RecordField kRecordFields[] = {
    {key::entry, FieldKind::Whole, Combine::Geometry, "", "the entry the geometry is, or null",
     false},
    {key::seed, FieldKind::Whole, Combine::RunOnly, "", "the generator's seed", false},
    {key::count, FieldKind::Whole, Combine::Geometry, "discs", "discs placed after the seed",
     false},
    {key::radius, FieldKind::Whole, Combine::Geometry, "px", "the discs' radius", false},
    {key::launchRadius, FieldKind::Whole, Combine::Geometry, "px", "the launch circle's radius",
     false},
    {key::deflection, FieldKind::Number, Combine::Geometry, "degrees",
     "the largest deflection, at most two decimals", false},
    {key::precision, FieldKind::Name, Combine::Geometry, "", "single or double arithmetic", false},
    {key::contact, FieldKind::Name, Combine::Geometry, "", "the contact rule", false},
    {key::launch, FieldKind::Name, Combine::Geometry, "", "the launch rule", false},
    {key::motion, FieldKind::Name, Combine::Geometry, "", "the motion rule: ballistic or brownian",
     false},
    {key::stick, FieldKind::Number, Combine::Geometry, "",
     "the chance that a walker's touch sticks (1 for ballistic runs)", false},
    {key::version, FieldKind::Name, Combine::Geometry, "",
     "the program that wrote the record (a summary lists its records' versions)", false},
    {key::engine, FieldKind::Name, Combine::RunOnly, "", "the engine that grew the run", false},
    {key::attempts, FieldKind::Whole, Combine::Statistics, "launches",
     "every launch drawn, misses included", false},
    {key::unreachable, FieldKind::Whole, Combine::Statistics, "launches",
     "launches that reached a disc but could never stick", false},
    {key::maxDistance, FieldKind::Number, Combine::Statistics, "px",
     "the largest centre distance from the seed", true},
    {key::stateHash, FieldKind::Name, Combine::RunOnly, "",
     "the run's fingerprint: FNV-1a over its discs and counts", false},
    {key::seconds, FieldKind::Number, Combine::Total, "s", "the growth alone", false},
    {key::rg, FieldKind::Number, Combine::Statistics, "px", "the radius of gyration", true},
    {key::dMassRadius, FieldKind::Number, Combine::Statistics, "",
     "the mass-radius dimension: the slope of ln N(r) against ln r", true},
    {key::dMassRadiusFitSe, FieldKind::Number, Combine::Statistics, "",
     "that slope's standard error from the fit", true},
    {key::dGrowth, FieldKind::Number, Combine::Statistics, "",
     "the growth dimension: the slope of ln n against ln Rg(n)", true},
    {key::dGrowthFitSe, FieldKind::Number, Combine::Statistics, "",
     "that slope's standard error from the fit", true},
    {key::densityProfile, FieldKind::Numbers, Combine::Profile, "",
     "the mean density inside each of the geometry's 16 radii", true},
    {key::profileOuterRadius, FieldKind::Number, Combine::Profile, "px",
     "the last of the profile's radii", true},
    {key::localSlopeMassRadius, FieldKind::Curve, Combine::MeanCurve, "",
     "local slopes of ln N(r) against ln r, at r", true},
    {key::localSlopeGrowth, FieldKind::Curve, Combine::MeanCurve, "",
     "local slopes of ln n against ln Rg(n), at n", true},
    {key::rgCurve, FieldKind::Curve, Combine::MeanCurve, "px", "Rg(n) of the first n discs", true},
    {key::activeZone, FieldKind::Bins, Combine::MeanCurve, "px",
     "the landing radii's mean and sd in bins of placement", true},
    {key::overlaps, FieldKind::Whole, Combine::Statistics, "discs",
     "discs nearer than 2R - 0.01 to an earlier disc", true},
    {key::deepOverlaps, FieldKind::Whole, Combine::Statistics, "discs",
     "discs nearer than R to an earlier disc", true},
    {key::correlation, FieldKind::Curve, Combine::MeanCurve, "px^-2",
     "the density-density correlation C(r)", true},
    {key::activeWidth, FieldKind::Curve, Combine::MeanCurve, "px",
     "the active zone's width without its drift, at n", true},
    {key::gyration, FieldKind::Object, Combine::Members, "px^2",
     "the gyration tensor's eigenvalues and the asphericity", true},
    {key::boxDimension, FieldKind::Number, Combine::Statistics, "", "the box-counting dimension",
     true},
    {key::boxDimensionFitSe, FieldKind::Number, Combine::Statistics, "",
     "its standard error from the fit", true},
    {key::lacunarity, FieldKind::Curve, Combine::MeanCurve, "",
     "the gliding-box lacunarity at each box side", true},
};

} // namespace records
