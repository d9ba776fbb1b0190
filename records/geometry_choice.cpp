// SPDX-License-Identifier: GPL-3.0-or-later
#include "records/geometry_choice.h"

#include <limits>

#include "records/geometry_text.h"

namespace records {

namespace {

// Turns a caller's request into a complete geometry, or into one line of text that says why it is
// refused, worded with that caller's own names. chooseGeometry settles the rules of the run first
// (motion, contact, launch, stick) and hands them to chooseShape, which takes an entry or fills in
// the single values, works out a default launch radius and lets geometryFault judge the result.
// The first check that fails returns its text, so the order of the checks decides which problem is
// named. doubleInstead stands apart: it takes a finished geometry and tries it again in double
// precision.
std::string given(const char *name, const GeometryNames &names, const std::string &value)
{
    return name + std::string(names.between) + value;
}

// "count: 0 is not in 1..100000000", as the tool's parser words a number out of range.
std::string outside(const char *name, int64_t value, int64_t min, int64_t max)
{
    // An empty string means the value is in range, and callers test for that before they narrow
    // the 64-bit value to 32 bits.
    if (value >= min && value <= max)
        return {};
    return std::string(name) + ": " + std::to_string(value) + " is not in " + std::to_string(min) +
           ".." + std::to_string(max);
}

// "1 disc of radius 5", "20 discs of radius 5".
std::string discsOf(int32_t count, int32_t radius)
{
    return std::to_string(count) + (count == 1 ? " disc" : " discs") + " of radius " +
           std::to_string(radius);
}

// What a default launch radius was chosen for: "20 discs of radius 5", and
// the deflection where it raised the radius ("..., deflection 2.5").
std::string chosenFor(const aggregation::Geometry &g)
{
    std::string text = discsOf(g.count, g.radius);
    if (g.launch == aggregation::LaunchRule::Aimed && g.deflection < aggregation::kEntryDeflection)
        text += ", deflection " + deflectionText(g.deflection);
    return text;
}

// Declared ahead because chooseGeometry calls it; the second unnamed namespace below is the same
// one, so this is the function defined there.
std::variant<aggregation::Geometry, std::string>
chooseShape(const GeometryAsked &a, const GeometryNames &names, const aggregation::Geometry &rules);

} // namespace

// Each rule starts at its default and a given name replaces it; the rules are checked against each
// other only once all three names are read.
std::variant<aggregation::Geometry, std::string> chooseGeometry(const GeometryAsked &a,
                                                                const GeometryNames &names)
{
    aggregation::Motion motion = aggregation::Motion::Ballistic;
    if (a.motion) {
        const std::optional<aggregation::Motion> m =
            aggregation::fromName<aggregation::Motion>(*a.motion);
        if (!m)
            return aggregation::notAChoice<aggregation::Motion>(names.motion, *a.motion);
        motion = *m;
    }
    const bool walk = motion == aggregation::Motion::Brownian;
    // The default contact follows the motion, so the motion has to be read first. With Nearest as
    // a walk's default, a request for plain brownian motion would be refused below for a contact
    // nobody gave.
    aggregation::Contact contact =
        walk ? aggregation::Contact::First : aggregation::Contact::Nearest;
    aggregation::LaunchRule launch = aggregation::LaunchRule::Aimed;
    if (a.contact) {
        const std::optional<aggregation::Contact> c =
            aggregation::fromName<aggregation::Contact>(*a.contact);
        if (!c)
            return aggregation::notAChoice<aggregation::Contact>(names.contact, *a.contact);
        contact = *c;
    }
    if (a.launch) {
        const std::optional<aggregation::LaunchRule> l =
            aggregation::fromName<aggregation::LaunchRule>(*a.launch);
        if (!l)
            return aggregation::notAChoice<aggregation::LaunchRule>(names.launch, *a.launch);
        launch = *l;
    }
    // What a walk has no use for, and what only a walk has.
    const std::string withWalk = std::string(" does not go with ") + names.motion + names.between +
                                 std::string(aggregation::nameOf(motion));
    // A walk's default is First, so another contact can only have come from a.contact, which
    // therefore holds a value to quote. Naming "first" explicitly passes.
    if (walk && contact != aggregation::Contact::First)
        return given(names.contact, names, *a.contact) + withWalk +
               ": a walker sticks at first contact";
    if (walk && launch != aggregation::LaunchRule::Aimed)
        return given(names.launch, names, *a.launch) + withWalk +
               ": a walker starts on a circle about the cluster";
    // Any deflection is refused here, whatever its value, while a contact or launch that names the
    // walk's own rule is let through.
    if (walk && a.deflection)
        return given(names.deflection, names, *a.deflection) + withWalk +
               ": a walker is not deflected";
    if (!walk && a.stick)
        return std::string(names.stick) + " goes with " + names.motion + names.between +
               std::string(aggregation::nameOf(aggregation::Motion::Brownian)) + " only";
    // Only these four rules are read from this geometry; chooseShape takes the sizes from an entry
    // or from the request.
    aggregation::Geometry rules;
    rules.contact = contact;
    rules.launch = launch;
    rules.motion = motion;
    rules.stick = a.stick.value_or(1.0);
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (walk && !(rules.stick > 0.0 && rules.stick <= 1.0))
        return std::string(names.stick) + names.between + stickText(rules.stick) +
               ": the sticking probability must be more than 0 and at most 1";
    return chooseShape(a, names, rules);
}

namespace {

// The launch rule chooses the default launch radius: random lines use no deflection.
std::variant<aggregation::Geometry, std::string>
chooseShape(const GeometryAsked &a, const GeometryNames &names, const aggregation::Geometry &rules)
{
    const bool walk = rules.motion == aggregation::Motion::Brownian;
    // Puts the chosen rules on a copy of an entry's geometry; both the plain entry and the base
    // for single values pass through here.
    const auto ruled = [&](aggregation::Geometry g) {
        g.contact = rules.contact;
        g.launch = rules.launch;
        g.motion = rules.motion;
        g.stick = rules.stick;
        if (walk) {
            // An entry's launch circle is a flight's; a walk ends at its own.
            g.deflection = 0;
            g.launchRadius = aggregation::defaultWalkLaunchRadius(g.count, g.radius);
        }
        return g;
    };
    using aggregation::Geometry;
    using Field = aggregation::GeometryFault::Field;
    const int64_t entry = a.entry.value_or(0);
    // This must come before entryGeometry below, whose result is dereferenced without a test. With
    // no entry given the number is 0, which passes.
    if (std::string e = outside(names.entry, entry, 0, aggregation::kEntryCount - 1); !e.empty())
        return e;
    // The order here decides which value a refusal names: with count and precision both given
    // beside an entry, it names count. The contact, launch, motion and stick are left out because
    // they may go with an entry.
    const std::pair<const char *, bool> values[] = {
        {names.count, a.count.has_value()},
        {names.radius, a.radius.has_value()},
        {names.launchRadius, a.launchRadius.has_value()},
        {names.deflection, a.deflection.has_value()},
        {names.precision, a.precision.has_value()},
    };
    const char *first = nullptr;
    for (const auto &[name, has] : values)
        if (!first && has)
            first = name;
    const Geometry ofEntry = ruled(*aggregation::entryGeometry(static_cast<int>(entry)));
    if (!first)
        return ofEntry;
    // Tests whether an entry was given, not its number, so an explicit entry 0 is refused beside a
    // value as well.
    if (a.entry)
        return std::string(names.entry) + " and " + first +
               " do not go together: an entry is a whole geometry (" +
               given(names.entry, names, std::to_string(entry)) + " is " + geometryText(ofEntry) +
               ")";

    constexpr int64_t kInt32 = std::numeric_limits<int32_t>::max();
    // Entry 0 supplies whatever is not given; its launch radius is replaced below once the count,
    // radius and deflection are known.
    Geometry g = ruled(*aggregation::entryGeometry(0));
    if (a.count) {
        if (std::string e = outside(names.count, *a.count, 1, aggregation::kMostCount); !e.empty())
            return e;
        g.count = static_cast<int32_t>(*a.count);
    }
    if (a.radius) {
        // The upper limit only makes the cast below lossless; whether such a radius can be grown
        // is left to geometryFault.
        if (std::string e = outside(names.radius, *a.radius, 1, kInt32); !e.empty())
            return e;
        g.radius = static_cast<int32_t>(*a.radius);
    }
    if (a.launchRadius) {
        if (std::string e =
                outside(names.launchRadius, *a.launchRadius, 1, aggregation::kMostLaunchRadius);
            !e.empty())
            return e;
        g.launchRadius = static_cast<int32_t>(*a.launchRadius);
    }
    if (a.deflection) {
        // Only the form is checked here: "90.5" reads as 9050 hundredths and goes on to the range
        // checks below.
        const std::optional<int32_t> hundredths = deflectionFromText(*a.deflection);
        if (!hundredths)
            return std::string(names.deflection) + ": " + *a.deflection +
                   " is not degrees with at most two decimals, more than 0 and at most 90";
        g.deflection = *hundredths;
    }
    if (a.precision) {
        const std::optional<aggregation::Precision> p =
            aggregation::fromName<aggregation::Precision>(*a.precision);
        if (!p)
            return aggregation::notAChoice<aggregation::Precision>(names.precision, *a.precision);
        g.precision = *p;
    }
    // ruled worked out this radius from entry 0's count and radius, so it is worked out again now
    // that the requested ones are in place.
    if (walk && !a.launchRadius) {
        g.launchRadius = aggregation::defaultWalkLaunchRadius(g.count, g.radius);
        if (g.launchRadius > aggregation::kMostLaunchRadius)
            return std::string(names.launchRadius) + ": give one for " + chosenFor(g) +
                   "; the default would pass " + std::to_string(aggregation::kMostLaunchRadius);
    }
    // The default depends on the deflection; one out of range is named below.
    if (!walk && !a.launchRadius && g.deflection >= 1 &&
        g.deflection <= aggregation::kMostDeflection) {
        // Every given value must already be in g, since the default depends on them. A launch
        // radius the caller gave is never replaced.
        g.launchRadius = aggregation::defaultLaunchRadius(g.count, g.radius, g.deflection,
                                                          g.launch);
        if (g.launchRadius > aggregation::kMostLaunchRadius)
            return std::string(names.launchRadius) + ": give one for " + chosenFor(g) +
                   "; the default would pass " + std::to_string(aggregation::kMostLaunchRadius);
    }

    // The field at fault picks the wording: a value the caller gave is quoted under its name, a
    // default is explained by what it was chosen for.
    const aggregation::GeometryFault fault = aggregation::geometryFault(g);
    switch (fault.field) {
    case Field::None:
        return g;
    case Field::Count:
        return given(names.count, names, std::to_string(g.count)) + ": " + fault.text;
    case Field::Radius:
        return given(names.radius, names, std::to_string(g.radius)) + ": " + fault.text;
    case Field::Deflection:
        // Quotes the angle as the caller wrote it, so "2.50" is not shown as "2.5".
        return given(names.deflection, names, *a.deflection) + ": " + fault.text;
    case Field::Motion: // chooseGeometry refused these rules already
    case Field::Stick:
        return fault.text;
    case Field::LaunchRadius:
        if (a.launchRadius)
            return given(names.launchRadius, names, std::to_string(g.launchRadius)) + ": " +
                   fault.text;
        // A default radius was never typed by the caller, so it is left to the message after the
        // switch.
        break;
    case Field::Precision: {
        const std::string largest = std::to_string(aggregation::largestLaunchRadius(g));
        const std::string doubles =
            given(names.precision, names,
                  std::string(aggregation::nameOf(aggregation::Precision::Double)));
        // A caller who gave the launch radius is told only to ask for double; one who did not is
        // also offered the largest radius this precision carries.
        if (a.launchRadius)
            return given(names.launchRadius, names, std::to_string(g.launchRadius)) + ": " +
                   fault.text + "; give " + doubles;
        // The launch radius was chosen: say which, and what it came from.
        return fault.text + ", and the launch radius chosen for " + chosenFor(g) + " is " +
               std::to_string(g.launchRadius) + ": give " + doubles + " or " + names.launchRadius +
               " up to " + largest;
    }
    }
    // A default launch radius the count and radius cannot have (none yet).
    return std::string(names.launchRadius) + ": the default for " + chosenFor(g) + ", " +
           std::to_string(g.launchRadius) + ", " + fault.text + "; give one";
}

} // namespace

std::optional<DoubleInstead> doubleInstead(const aggregation::Geometry &single)
{
    if (aggregation::geometryProblem(single).empty())
        return std::nullopt;
    aggregation::Geometry d = single;
    d.precision = aggregation::Precision::Double;
    // Changing only the precision shows whether it was the sole obstacle: a geometry with another
    // fault fails again here and gets no suggestion, and so does one that was already in double.
    if (!aggregation::geometryProblem(d).empty())
        return std::nullopt;
    // The limit is asked of the single geometry, not of d, because the note states what single
    // precision carries.
    return DoubleInstead{d, "Single precision carries launch radii up to " +
                                std::to_string(aggregation::largestLaunchRadius(single)) +
                                " px, and this one is " + std::to_string(single.launchRadius) +
                                " px: the run grows in double precision."};
}

} // namespace records
