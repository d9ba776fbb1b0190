// SPDX-License-Identifier: GPL-3.0-or-later
// The model's choices and their names, one table each: the names records,
// the tool's options, Python's arguments and the page's address write, their
// parsing, the lists of choices and the refusal texts all come from here. A
// new rule of the run is an enum and its table below, then a member of
// Geometry (geometry.h).
#pragma once

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace aggregation {

enum class Precision {
    Single, // the entries' arithmetic: positions and the march in float
    Double, // the same algorithm with every float a double
};

// Which disc a launch sticks to (the contact rule).
enum class Contact {
    Nearest, // among the discs its line passes within 2R, the one whose centre is
             // nearest the launch point, marched to; discs may overlap
    First,   // the first disc it would touch in flight, placed touching it (hard discs)
};

// Where launches come from (the launch rule).
enum class LaunchRule {
    Aimed, // from the launch circle toward the centre, turned by the deflection
    Lines, // random lines: isotropic direction, impact parameter uniform over a
           // disk about the centre that holds the cluster
};

// How a disc travels to the cluster (the motion rule).
enum class Motion {
    Ballistic, // in a straight flight from the launch circle (contact and launch apply)
    Brownian,  // a random walk from a circle just outside the cluster (aggregation/walk.h)
};

enum class Engine {
    Literal, // steps every launch and march exactly as defined; the reference
    Fast,    // the same run, found without stepping
};

template <class Enum> struct NamedValue {
    Enum value;
    std::string_view name;
};

// Each choice's table: `kind` is what it is called (the record's key, the
// tool's option without its dashes, Python's argument), `table` every value
// with its name, the default first and the rest in the order lists show them.
template <class Enum> struct Names;

template <> struct Names<Precision> {
    static constexpr std::string_view kind = "precision";
    static constexpr NamedValue<Precision> table[] = {{Precision::Single, "single"},
                                                      {Precision::Double, "double"}};
};
template <> struct Names<Contact> {
    static constexpr std::string_view kind = "contact";
    static constexpr NamedValue<Contact> table[] = {{Contact::Nearest, "nearest"},
                                                    {Contact::First, "first"}};
};
template <> struct Names<LaunchRule> {
    static constexpr std::string_view kind = "launch";
    static constexpr NamedValue<LaunchRule> table[] = {{LaunchRule::Aimed, "aimed"},
                                                       {LaunchRule::Lines, "lines"}};
};
template <> struct Names<Motion> {
    static constexpr std::string_view kind = "motion";
    static constexpr NamedValue<Motion> table[] = {{Motion::Ballistic, "ballistic"},
                                                   {Motion::Brownian, "brownian"}};
};
template <> struct Names<Engine> {
    static constexpr std::string_view kind = "engine";
    static constexpr NamedValue<Engine> table[] = {{Engine::Fast, "fast"},
                                                   {Engine::Literal, "literal"}};
};

// The name of a value; empty for a value outside its table.
template <class Enum> constexpr std::string_view nameOf(Enum value)
{
    for (const NamedValue<Enum> &row : Names<Enum>::table)
        if (row.value == value)
            return row.name;
    return {};
}

// The value a name names, exactly as written; nothing for any other text.
template <class Enum> constexpr std::optional<Enum> fromName(std::string_view name)
{
    for (const NamedValue<Enum> &row : Names<Enum>::table)
        if (row.name == name)
            return row.value;
    return std::nullopt;
}

// Every name, in the table's order: a command line's choices.
template <class Enum> std::vector<std::string> namesOf()
{
    std::vector<std::string> names;
    for (const NamedValue<Enum> &row : Names<Enum>::table)
        names.emplace_back(row.name);
    return names;
}

// "{nearest,first}", as the tool's parser lists the choices it refuses a value for.
template <class Enum> std::string choicesText()
{
    std::string text = "{";
    for (const NamedValue<Enum> &row : Names<Enum>::table) {
        if (text.size() > 1)
            text += ',';
        text += row.name;
    }
    text += '}';
    return text;
}

// "nearest or first"; "a, b or c" for three.
template <class Enum> std::string alternativesText()
{
    constexpr size_t n = std::size(Names<Enum>::table);
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += (i == 0       ? ""
                 : i + 1 == n ? " or "
                              : ", ") +
                std::string(Names<Enum>::table[i].name);
    return text;
}

// "contact: wrong not in {nearest,first}", for a value of `Enum` named `name`.
template <class Enum> std::string notAChoice(std::string_view name, std::string_view value)
{
    return std::string(name) + ": " + std::string(value) + " not in " + choicesText<Enum>();
}

} // namespace aggregation
