// SPDX-License-Identifier: GPL-3.0-or-later
// Each member of a geometry under its record key, to compare geometries
// member by member and say how they differ, and to read or list a choice of
// the run where an address or a dialog names it. A member added to
// aggregation::Geometry (a new rule of the run) is a row here too: the
// static_assert below counts the members.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aggregation/geometry.h"
#include "aggregation/rules.h"
#include "records/geometry_choice.h"
#include "records/geometry_text.h"
#include "records/keys.h"

namespace records {

struct GeometryField {
    std::string_view key;
    bool rule; // a rule of the model (contact, launch, motion, stick), not a size
    bool (*differ)(const aggregation::Geometry &, const aggregation::Geometry &);
    std::string (*text)(const aggregation::Geometry &);
    // A choice's names (aggregation/rules.h), its default first; none for a number.
    std::vector<std::string> (*choices)() = nullptr;
    // Where a choice or the deflection, given as text, is asked for; none
    // for the whole numbers.
    std::optional<std::string> GeometryAsked::*asked = nullptr;
};

inline constexpr GeometryField kGeometryFields[] = {
    {key::count, false, [](const auto &a, const auto &b) { return a.count != b.count; },
     [](const aggregation::Geometry &g) { return std::to_string(g.count); }},
    {key::radius, false, [](const auto &a, const auto &b) { return a.radius != b.radius; },
     [](const aggregation::Geometry &g) { return std::to_string(g.radius); }},
    {key::launchRadius, false,
     [](const auto &a, const auto &b) { return a.launchRadius != b.launchRadius; },
     [](const aggregation::Geometry &g) { return std::to_string(g.launchRadius); }},
    {key::deflection, false,
     [](const auto &a, const auto &b) { return a.deflection != b.deflection; },
     [](const aggregation::Geometry &g) { return deflectionText(g.deflection); }, nullptr,
     &GeometryAsked::deflection},
    {key::precision, false, [](const auto &a, const auto &b) { return a.precision != b.precision; },
     [](const aggregation::Geometry &g) { return std::string(aggregation::nameOf(g.precision)); },
     &aggregation::namesOf<aggregation::Precision>, &GeometryAsked::precision},
    {key::contact, true, [](const auto &a, const auto &b) { return a.contact != b.contact; },
     [](const aggregation::Geometry &g) { return std::string(aggregation::nameOf(g.contact)); },
     &aggregation::namesOf<aggregation::Contact>, &GeometryAsked::contact},
    {key::launch, true, [](const auto &a, const auto &b) { return a.launch != b.launch; },
     [](const aggregation::Geometry &g) { return std::string(aggregation::nameOf(g.launch)); },
     &aggregation::namesOf<aggregation::LaunchRule>, &GeometryAsked::launch},
    {key::motion, true, [](const auto &a, const auto &b) { return a.motion != b.motion; },
     [](const aggregation::Geometry &g) { return std::string(aggregation::nameOf(g.motion)); },
     &aggregation::namesOf<aggregation::Motion>, &GeometryAsked::motion},
    // A number, not a choice: given as a number, not as text.
    {key::stick, true, [](const auto &a, const auto &b) { return a.stick != b.stick; },
     [](const aggregation::Geometry &g) { return stickText(g.stick); }},
};

// A rule of the model is a choice an address, a dialog or a sweep names:
// its row says its names and where it is asked for (tests/records_test.cpp
// holds every row to it; a sanitized build cannot compare the function
// pointers in a constant expression).

namespace detail {
struct AnyMember {
    template <class T> operator T() const;
};
// The number of members an aggregate is initialised from.
template <class T, class... Members> constexpr size_t memberCount()
{
    if constexpr (requires { T{Members{}..., AnyMember{}}; })
        return memberCount<T, Members..., AnyMember>();
    else
        return sizeof...(Members);
}
} // namespace detail

static_assert(detail::memberCount<aggregation::Geometry>() == std::size(kGeometryFields),
              "every member of aggregation::Geometry has its row in kGeometryFields");

// The keys of the members in which any of `geometries` differs from the
// first, in the table's order.
inline std::vector<std::string_view>
differingFields(const std::vector<aggregation::Geometry> &geometries)
{
    std::vector<std::string_view> keys;
    for (const GeometryField &field : kGeometryFields)
        for (const aggregation::Geometry &g : geometries)
            if (field.differ(geometries.front(), g)) {
                keys.push_back(field.key);
                break;
            }
    return keys;
}

// "contact first, launch lines": every rule of the model that is free,
// named. A flight's motion and stick are fixed (ballistic, 1), and so are a
// walk's contact and launch (first, aimed): "motion brownian, stick 0.5".
inline std::string rulesText(const aggregation::Geometry &g)
{
    const bool walk = g.motion == aggregation::Motion::Brownian;
    std::string text;
    for (const GeometryField &field : kGeometryFields) {
        const bool walks = field.key == key::motion || field.key == key::stick;
        if (field.rule && walks == walk) {
            if (!text.empty())
                text += ", ";
            text += field.key;
            text += ' ';
            text += field.text(g);
        }
    }
    return text;
}

} // namespace records
