// SPDX-License-Identifier: GPL-3.0-or-later
// The fields of a run's record, in the order the record writes them: each
// one's key, what kind of value it holds, how a summary combines the runs'
// values, its unit and what it means. The writer's keys and their order,
// the summary's combination of each, and the manual's headings
// (docs/measures.md) are checked against this table (tests/records_test.cpp).
// The measures' rows drive the code: each names its member of
// analysis::Measures, and the writer, the reader and the summary loop over
// them. A new measure is a row here, its member and its computation in
// analysis/, its heading in the manual, and its test.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "analysis/measures.h"
#include "records/keys.h"

namespace records {

// Where a measure lives in analysis::Measures, one descriptor per kind of
// value. What a record older than the measure holds follows from its kind:
// none (null) for a number or count, an empty list for a curve.
namespace member {
using analysis::Measures;
// A number every record has: absent, null or negative is refused (rg).
struct Value {
    double Measures::*of;
};
// A number or null. `always`: every record has it, and one without it is
// refused; otherwise a record without it is older than the measure.
struct Number {
    std::optional<double> Measures::*of;
    bool always = false;
};
// A count of discs, or null.
struct Count {
    std::optional<int64_t> Measures::*of;
};
// The density profile, written only when asked, and its outer radius,
// written with it.
struct Profile {
    std::optional<std::vector<double>> Measures::*of;
};
struct OuterRadius {
    std::optional<double> Measures::*of;
    std::optional<std::vector<double>> Measures::*profile;
};
// `[{x: .., y: ..}, ...]`, by the names of its points' members.
struct Curve {
    std::vector<analysis::CurvePoint> Measures::*of;
    std::string_view x, y;
};
// The active zone's bins, and the gyration tensor's members.
struct Bins {
    std::vector<analysis::ZoneBin> Measures::*of;
};
struct Gyration {
    std::optional<analysis::Gyration> Measures::*of;
};
} // namespace member

// None for a field of the run that is no measure.
using MeasureMember =
    std::variant<std::monostate, member::Value, member::Number, member::Count, member::Profile,
                 member::OuterRadius, member::Curve, member::Bins, member::Gyration>;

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
    MeasureMember member = {};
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
    {key::rg, FieldKind::Number, Combine::Statistics, "px", "the radius of gyration", true,
     member::Value{&analysis::Measures::rg}},
    {key::dMassRadius, FieldKind::Number, Combine::Statistics, "",
     "the mass-radius dimension: the slope of ln N(r) against ln r", true,
     member::Number{&analysis::Measures::dMassRadius, true}},
    {key::dMassRadiusFitSe, FieldKind::Number, Combine::Statistics, "",
     "that slope's standard error from the fit", true,
     member::Number{&analysis::Measures::dMassRadiusFitSe, true}},
    {key::dGrowth, FieldKind::Number, Combine::Statistics, "",
     "the growth dimension: the slope of ln n against ln Rg(n)", true,
     member::Number{&analysis::Measures::dGrowth, true}},
    {key::dGrowthFitSe, FieldKind::Number, Combine::Statistics, "",
     "that slope's standard error from the fit", true,
     member::Number{&analysis::Measures::dGrowthFitSe, true}},
    {key::densityProfile, FieldKind::Numbers, Combine::Profile, "",
     "the mean density inside each of the geometry's 16 radii", true,
     member::Profile{&analysis::Measures::densityProfile}},
    {key::profileOuterRadius, FieldKind::Number, Combine::Profile, "px",
     "the last of the profile's radii", true,
     member::OuterRadius{&analysis::Measures::profileOuterRadius,
                         &analysis::Measures::densityProfile}},
    {key::localSlopeMassRadius, FieldKind::Curve, Combine::MeanCurve, "",
     "local slopes of ln N(r) against ln r, at r", true,
     member::Curve{&analysis::Measures::localSlopeMassRadius, key::r, key::slope}},
    {key::localSlopeGrowth, FieldKind::Curve, Combine::MeanCurve, "",
     "local slopes of ln n against ln Rg(n), at n", true,
     member::Curve{&analysis::Measures::localSlopeGrowth, key::n, key::slope}},
    {key::rgCurve, FieldKind::Curve, Combine::MeanCurve, "px", "Rg(n) of the first n discs", true,
     member::Curve{&analysis::Measures::rgCurve, key::n, key::rg}},
    {key::activeZone, FieldKind::Bins, Combine::MeanCurve, "px",
     "the landing radii's mean and sd in bins of placement", true,
     member::Bins{&analysis::Measures::activeZone}},
    {key::overlaps, FieldKind::Whole, Combine::Statistics, "discs",
     "discs nearer than 2R - 0.01 to an earlier disc", true,
     member::Count{&analysis::Measures::overlaps}},
    {key::deepOverlaps, FieldKind::Whole, Combine::Statistics, "discs",
     "discs nearer than R to an earlier disc", true,
     member::Count{&analysis::Measures::deepOverlaps}},
    {key::correlation, FieldKind::Curve, Combine::MeanCurve, "px^-2",
     "the density-density correlation C(r)", true,
     member::Curve{&analysis::Measures::correlation, key::r, key::c}},
    {key::activeWidth, FieldKind::Curve, Combine::MeanCurve, "px",
     "the active zone's width without its drift, at n", true,
     member::Curve{&analysis::Measures::activeWidth, key::n, key::width}},
    {key::gyration, FieldKind::Object, Combine::Members, "px^2",
     "the gyration tensor's eigenvalues and the asphericity", true,
     member::Gyration{&analysis::Measures::gyration}},
    {key::boxDimension, FieldKind::Number, Combine::Statistics, "", "the box-counting dimension",
     true, member::Number{&analysis::Measures::boxDimension}},
    {key::boxDimensionFitSe, FieldKind::Number, Combine::Statistics, "",
     "its standard error from the fit", true,
     member::Number{&analysis::Measures::boxDimensionFitSe}},
    {key::lacunarity, FieldKind::Curve, Combine::MeanCurve, "",
     "the gliding-box lacunarity at each box side", true,
     member::Curve{&analysis::Measures::lacunarity, key::box, key::lacunarity}},
    {key::coordination, FieldKind::Number, Combine::Statistics, "discs",
     "the mean number of discs within 2R + 0.01 of a disc", true,
     member::Number{&analysis::Measures::coordination}},
};

// std::visit over a row's member with one lambda per kind.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};
template <class... F> Overloaded(F...) -> Overloaded<F...>;

// The kind and the combination each kind of member has.
constexpr bool memberFits(const RecordField &f)
{
    struct Fits {
        const RecordField &f;
        constexpr bool operator()(std::monostate) const { return true; }
        constexpr bool number() const
        {
            return f.kind == FieldKind::Number && f.summary == Combine::Statistics;
        }
        constexpr bool operator()(member::Value) const { return number(); }
        constexpr bool operator()(member::Number) const { return number(); }
        constexpr bool operator()(member::Count) const
        {
            return f.kind == FieldKind::Whole && f.summary == Combine::Statistics;
        }
        constexpr bool operator()(member::Profile) const
        {
            return f.kind == FieldKind::Numbers && f.summary == Combine::Profile;
        }
        constexpr bool operator()(member::OuterRadius) const
        {
            return f.kind == FieldKind::Number && f.summary == Combine::Profile;
        }
        constexpr bool operator()(member::Curve) const
        {
            return f.kind == FieldKind::Curve && f.summary == Combine::MeanCurve;
        }
        constexpr bool operator()(member::Bins) const
        {
            return f.kind == FieldKind::Bins && f.summary == Combine::MeanCurve;
        }
        constexpr bool operator()(member::Gyration) const
        {
            return f.kind == FieldKind::Object && f.summary == Combine::Members;
        }
    };
    return std::visit(Fits{f}, f.member);
}

// Every measure names its member of analysis::Measures but max_distance,
// which is the run's own (of its discs as grown, RunRecord::maxDistance);
// no other field names one.
constexpr bool measureRowsNameTheirMembers()
{
    for (const RecordField &f : kRecordFields) {
        const bool named = !std::holds_alternative<std::monostate>(f.member);
        if (named != (f.measure && f.key != key::maxDistance) || !memberFits(f))
            return false;
    }
    return true;
}
static_assert(measureRowsNameTheirMembers());

} // namespace records
