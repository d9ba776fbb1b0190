// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <tuple>

#include "aggregation/random_source.h"
#include "aggregation/store.h"
#include "ensemble/cpus.h"
#include "files/standard_output.h"
#include "picture/opening_size.h"
#include "plots/plot_format.h"
#include "records/geometry_choice.h"
#include "records/geometry_text.h"

namespace cli {

namespace {

// Unlike the geometry fields, which nameForGeometry fills in once for all runs, this one stays in
// the stored names until nameForSeed puts a run's seed in its place.
constexpr std::string_view kSeedField = "{seed}";
// The largest seed a uint32_t holds, kept in 64 bits so that sums such as seed + runs - 1 can pass
// it and be refused instead of wrapping round.
constexpr int64_t kLastSeed = 0xFFFFFFFF;

// "0 = 1000 discs of radius 5, 1 = 5000 of radius 3, ...", from the size table.
std::string entryHelp()
{
    std::string text = "selector entry 0.." + std::to_string(aggregation::kEntryCount - 1) + ":";
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        // The optional is dereferenced unchecked, so every index below kEntryCount must have
        // settings.
        const aggregation::Settings s = *aggregation::settingsForEntry(entry);
        text += (entry ? ", " : " ") + std::to_string(entry) + " = " + std::to_string(s.ANZ) +
                " discs of radius " + std::to_string(s.RADIUS);
    }
    return text;
}

// A whole number as written: decimal digits only, so that a zero-padded 010
// is ten (the C library would read octal) and 0x10 is refused, within
// min..max. CLI11 then reads the value back without its leading zeros.
CLI::Validator decimal(int64_t min, int64_t max)
{
    // The function returns an empty string to accept and a message to refuse. It also rewrites its
    // argument, so options must take it with transform(); CLI11's check() would drop the rewritten
    // text, and the C library's reading of leading zeros could come back.
    return CLI::Validator(
        [min, max](std::string &text) -> std::string {
            // A leading minus passes the digit test, so that -5 is told it is out of range and not
            // that it is no number. A lone "-" has no digits after the sign and is refused here,
            // as is empty text.
            const size_t sign = text.starts_with('-') ? 1 : 0;
            if (text.size() == sign || !std::all_of(text.begin() + sign, text.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; }))
                return text + " is not a decimal number";
            int64_t value = 0;
            const char *end = text.data() + text.size();
            const auto [at, error] = std::from_chars(text.data(), end, value);
            // Digits too many for 64 bits give an error from from_chars, not a wrapped value, so
            // they get the same message as any number out of range.
            if (error != std::errc() || at != end || value < min || value > max)
                return text + " is not in " + std::to_string(min) + ".." + std::to_string(max);
            // "010" goes on as "10", which reads the same whatever base rules the later conversion
            // follows.
            text = std::to_string(value);
            return {};
        },
        "", "decimal");
}

// A number with an optional fraction as written: digits, a point and
// digits, so that nan, inf, 0x1p1, +2, 1e0 and spaces are refused, within
// min..max.
CLI::Validator decimalFraction(double min, double max)
{
    return CLI::Validator(
        [min, max](std::string &text) -> std::string {
            const size_t point = text.find('.');
            // Tests the half-open range from..to and refuses an empty one. So both sides of a
            // point need a digit: "0.5" passes, while ".5", "5." and "1.2.3" do not, the last
            // because its second point falls among the fraction's digits.
            const auto digits = [&](size_t from, size_t to) {
                return from < to && std::all_of(text.begin() + static_cast<ptrdiff_t>(from),
                                                text.begin() + static_cast<ptrdiff_t>(to),
                                                [](char c) { return c >= '0' && c <= '9'; });
            };
            if (point == std::string::npos ? !digits(0, text.size())
                                           : !digits(0, point) || !digits(point + 1, text.size()))
                return text + " is not a decimal number";
            double value = 0;
            // The result code is not looked at, since the shape is already checked. A number
            // beyond a double's range leaves value at 0, which the range test refuses as long as
            // min is above 0, as it is for --scale.
            std::from_chars(text.data(), text.data() + text.size(), value);
            if (!(value >= min && value <= max)) {
                // to_chars writes the fewest digits that read back as the same double, so the
                // bounds of --scale show as 0.25..8, where std::to_string would give
                // 0.250000..8.000000.
                const auto shortest = [](double v) {
                    char buffer[32];
                    return std::string(buffer, std::to_chars(buffer, buffer + 32, v).ptr);
                };
                return text + " is not in " + shortest(min) + ".." + shortest(max);
            }
            return {};
        },
        "", "decimal");
}

// The upper bound for options whose values end in an int32_t, held in 64 bits because decimal()
// takes its limits so.
constexpr int64_t kInt32 = std::numeric_limits<int32_t>::max();

// The geometry the options ask for (records::chooseGeometry), or the
// refusal.
std::string chooseGeometry(const CLI::App &app, int entry, int64_t count, int64_t radius,
                           int64_t launchRadius, const std::string &deflection,
                           const std::string &precision, const std::string &contact,
                           const std::string &launch, const std::string &motion, double stick,
                           aggregation::Geometry &geometry)
{
    // A field is filled in just when its option stood on the command line. The variables passed in
    // hold placeholders otherwise, such as a count of 0, and the count of each option is what
    // tells a given value from an untouched one: --entry 0 is a request, a missing --entry is not,
    // though both leave entry at 0.
    records::GeometryAsked asked;
    if (app.count("--entry"))
        asked.entry = entry;
    if (app.count("--count"))
        asked.count = count;
    if (app.count("--radius"))
        asked.radius = radius;
    if (app.count("--launch-radius"))
        asked.launchRadius = launchRadius;
    if (app.count("--deflection"))
        asked.deflection = deflection;
    if (app.count("--precision"))
        asked.precision = precision;
    if (app.count("--contact"))
        asked.contact = contact;
    if (app.count("--launch"))
        asked.launch = launch;
    if (app.count("--motion"))
        asked.motion = motion;
    if (app.count("--stick"))
        asked.stick = stick;
    // Whether the options fit together is decided there, and its text comes back as the refusal.
    // The caller's geometry is written only on success, so after a non-empty return it must not be
    // used.
    auto chosen = records::chooseGeometry(asked, records::kToolNames);
    if (const std::string *refused = std::get_if<std::string>(&chosen))
        return *refused;
    geometry = std::get<aggregation::Geometry>(chosen);
    return {};
}

// A name as the file system would find it, so that "x", "./x" and "d/../x"
// are one file.
std::string normalName(const std::string &name)
{
    // The error_code overload keeps a failing lookup of the working directory from throwing; the
    // name is then compared as given. The rest is work on text alone: the file need not exist,
    // links are not followed, and {seed} passes through like any other characters. In /work,
    // "d/../x" becomes "/work/x".
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return error ? name : absolute.lexically_normal().string();
}

// Runs up to this many have every file name compared; beyond, each name of
// one file with every per-run pattern exactly, and two patterns over this
// many seeds.
constexpr uint64_t kNamesCompared = 100000;

// One named file output, as sameFile compares them. The option is kept for the message and points
// to a string literal, so it needs no owner.
struct Output {
    const char *option;
    std::string pattern; // normalized; {seed} where each run's seed goes
};

// A seed of first..last for which `pattern` names `name`, if any: the seed
// is one of the runs of digits in `name`.
std::optional<uint32_t> seedNaming(const std::string &pattern, const std::string &name,
                                   uint32_t first, uint32_t last)
{
    // Tries every run of up to ten digits, the length of 4294967295, so the work grows with the
    // name's length and not with the number of seeds. For pattern a{seed}.txt, name a12.txt and
    // seeds 1..20, "1" gives a1.txt, which differs, then "12" gives a12.txt and 12 is returned.
    for (size_t at = 0; at < name.size(); ++at)
        for (size_t length = 1; length <= 10 && at + length <= name.size(); ++length) {
            const std::string digits = name.substr(at, length);
            // Looking at the last character is enough, since the shorter lengths have tested those
            // before it. A longer run with a leading zero is given up because nameForSeed writes
            // seeds without padding, so no seed can have produced it.
            if (!std::isdigit(static_cast<unsigned char>(digits.back())) ||
                (length > 1 && digits.front() == '0'))
                break;
            // Ten digits fit in 64 bits but may exceed 32, so the range is tested before the value
            // is narrowed.
            const uint64_t seed = std::stoull(digits);
            // Building the whole name again, rather than comparing around one field, also settles
            // patterns that hold the field twice: {seed}-{seed} names 3-3 but not 3-4.
            if (seed >= first && seed <= last &&
                nameForSeed(pattern, static_cast<uint32_t>(seed)) == name)
                return static_cast<uint32_t>(seed);
        }
    return std::nullopt;
}

// "--csv and --jsonl both name a2.txt" when two outputs would write one
// file, one over the other; empty when none do.
std::string sameFile(const std::vector<Output> &outputs, uint32_t first, uint32_t last)
{
    auto clash = [](const Output &a, const Output &b, const std::string &name) {
        return std::string(a.option) + " and " + b.option + " both name " + name;
    };
    // The difference is one less than the number of runs, so exactly 100000 runs still have all
    // their names compared.
    const bool compareAll = uint64_t{last} - first < kNamesCompared;
    for (size_t i = 0; i < outputs.size(); ++i) {
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            const Output &a = outputs[i], &b = outputs[j];
            const bool aFixed = a.pattern.find(kSeedField) == std::string::npos;
            const bool bFixed = b.pattern.find(kSeedField) == std::string::npos;
            if (aFixed && bFixed) {
                // Different texts may still be one file through a link, which the file system can
                // tell for files that exist. For files not there yet equivalent() reports an error
                // and returns false; without the error argument it would throw.
                std::error_code error;
                if (a.pattern == b.pattern ||
                    std::filesystem::equivalent(a.pattern, b.pattern, error))
                    return clash(a, b, a.pattern);
            } else if (aFixed || bFixed) {
                // No list of names is needed here, so this case is exact for any number of runs.
                const Output &fixed = aFixed ? a : b, &pattern = aFixed ? b : a;
                if (seedNaming(pattern.pattern, fixed.pattern, first, last))
                    return clash(a, b, fixed.pattern);
            } else if (a.pattern == b.pattern) {
                // Equal patterns meet at every seed; the first seed's name serves as the example
                // in the message.
                return clash(a, b, nameForSeed(a.pattern, first));
            } else {
                // Two patterns may meet at different seeds: a{seed} and a1{seed}.
                std::map<std::string, uint32_t> names;
                // The last seed compared, itself included. The shortened form is used only when
                // last is at least 100000 above first, so the sum stays below last and cannot
                // wrap.
                const uint32_t end = compareAll ? last : first + (kNamesCompared - 1);
                // The loop leaves from its end and has no condition in its head: with end at
                // 4294967295, seed <= end would hold for every uint32_t and the loop would run for
                // ever.
                for (uint32_t seed = first;; ++seed) {
                    names.emplace(nameForSeed(a.pattern, seed), seed);
                    if (seed == end)
                        break;
                }
                // Each of the second pattern's names is looked up among all of the first's,
                // whatever the seed. With a{seed}, a1{seed} and seeds 1..12, the first gives a1 to
                // a12 and the second gives a11 already at seed 1, which is the clash reported.
                for (uint32_t seed = first;; ++seed) {
                    const std::string name = nameForSeed(b.pattern, seed);
                    if (names.contains(name))
                        return clash(a, b, name);
                    if (seed == end)
                        break;
                }
            }
        }
    }
    return {};
}

} // namespace

// Returns an empty string and sets range when the text is accepted, or returns the message and
// leaves range as it was, so a default in it survives. "2,8" gives 2 to 8 and "8," gives 8 to
// infinity; "8", ",8" and "1,2,3" are refused, the last because the second part is not a number to
// its end.
std::string parseFitRange(const std::string &text, analysis::FitRange &range)
{
    const std::string bad = "--fit-range: \"" + text +
                            "\" is not RMIN,RMAX in units of the "
                            "disc radius with 0 < RMIN < RMAX, or RMIN, for no upper bound";
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return bad;
    // from_chars reads "inf" and "nan" as numbers, hence the test for finite values: an open upper
    // bound is written by leaving it out, not as "8,inf". It skips no spaces and ignores the
    // locale, so a comma cannot be a decimal sign here.
    const auto number = [](const std::string &part) -> std::optional<double> {
        double v = 0;
        const char *end = part.data() + part.size();
        const auto result = std::from_chars(part.data(), end, v);
        if (part.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    // "8,": no upper bound, as the default.
    const auto lo = number(text.substr(0, comma));
    const auto hi =
        comma + 1 == text.size() ? std::optional<double>(INFINITY) : number(text.substr(comma + 1));
    if (!lo || !hi || !(*lo > 0.0) || !(*lo < *hi))
        return bad;
    range = {*lo, *hi};
    return {};
}

// The status 2 sets usage errors apart from the 1 that main returns after an exception.
// parseCommandLine hands it on as the int of its variant.
int usageError(const std::string &message)
{
    std::cerr << kName << ": " << message << '\n';
    return 2;
}

// Replaces every {seed} and leaves a pattern without one unchanged. The search goes on behind the
// field in the pattern, so inserted digits are not searched again. seedNaming relies on the seed
// being written plainly, without padding.
std::string nameForSeed(const std::string &pattern, uint32_t seed)
{
    std::string out;
    const std::string value = std::to_string(seed);
    size_t from = 0;
    for (size_t at; (at = pattern.find(kSeedField, from)) != std::string::npos;
         from = at + kSeedField.size())
        out += pattern.substr(from, at - from) + value;
    return out + pattern.substr(from);
}

// Fills the geometry fields into pattern in place, leaves {seed} alone and returns an empty
// string, or a refusal when {entry} is used for a geometry that is no entry. {entry} comes last in
// the table, so other fields may already be replaced by then; the caller must stop on a refusal.
// {count} takes the discs placed, not the geometry's count: --count 20000 --limit 500 gives 500.
std::string nameForGeometry(std::string &pattern, const aggregation::Geometry &g, int32_t placed)
{
    const std::optional<int> entry = aggregation::entryOf(g);
    const std::pair<std::string_view, std::string> fields[] = {
        {"{count}", std::to_string(placed)},
        {"{radius}", std::to_string(g.radius)},
        {"{launch_radius}", std::to_string(g.launchRadius)},
        {"{deflection}", records::deflectionText(g.deflection)},
        {"{precision}", std::string(aggregation::nameOf(g.precision))},
        {"{entry}", entry ? std::to_string(*entry) : std::string()},
    };
    for (const auto &[field, value] : fields) {
        if (pattern.find(field) == std::string::npos)
            continue;
        if (field == "{entry}" && !entry)
            return std::string(field) + " in " + pattern + ", but " + records::geometryText(g) +
                   " is no entry";
        std::string out;
        size_t from = 0;
        for (size_t at; (at = pattern.find(field, from)) != std::string::npos;
             from = at + field.size())
            out += pattern.substr(from, at - from) + value;
        pattern = out + pattern.substr(from);
    }
    return {};
}

// Has to run before nameForGeometry, while the fields still stand in the name: that function
// passes over what it does not know, and a misspelt field would end up in a file name. An empty
// pattern has no problem, so options not given pass.
std::string fieldProblem(const std::string &pattern, bool perRun)
{
    static constexpr std::string_view kFields[] = {
        kSeedField,     "{count}",     "{radius}", "{launch_radius}",
        "{deflection}", "{precision}", "{entry}",
    };
    for (size_t at = 0; at < pattern.size(); ++at) {
        if (pattern[at] == '}')
            return pattern + ": a } that closes no {";
        if (pattern[at] != '{')
            continue;
        // Searching for either brace finds an opening one inside a field, so "{a{seed}" is
        // reported as not closed instead of as an unknown field.
        const size_t close = pattern.find_first_of("{}", at + 1);
        if (close == std::string::npos || pattern[close] == '{')
            return pattern + ": a { that is not closed";
        const std::string_view field = std::string_view(pattern).substr(at, close + 1 - at);
        if (std::find(std::begin(kFields), std::end(kFields), field) == std::end(kFields))
            return pattern + ": " + std::string(field) +
                   " is no field (they are {seed}, {count}, {radius}, {launch_radius}, "
                   "{deflection}, {precision} and {entry})";
        if (field == kSeedField && !perRun)
            return pattern + ": {seed} means nothing here, one file for every run";
        // Continues behind the closing brace, which the test at the top of the loop would
        // otherwise report as closing nothing.
        at = close;
    }
    return {};
}

// Returns what to run, or an int exit status when nothing is left to run: 0 after help or version,
// 2 after a usage error. CLI11 first checks each value by itself. A summarize command then leaves
// early, and for growing runs the rules between options follow: the geometry, the names built from
// it, the seeds, who writes to standard output, and last whether two outputs are one file. Later
// steps use what earlier ones settled, so their order matters.
std::variant<GrowOptions, SummarizeOptions, int> parseCommandLine(int argc, char **argv)
{
    CLI::App app{"Grows aggregates of equal discs by ballistic aggregation, without a window: one "
                 "run, or an ensemble of runs with their measures and summary.",
                 kName};
    app.set_version_flag("-v,--version", std::string(kName) + " " + HAFTPERLEN_VERSION);
    app.footer("Without --entry and the geometry options, runs grow entry 0. --entry E is that "
               "entry's whole geometry and goes with none of --count, --radius, "
               "--launch-radius, --deflection and --precision; any of those grows the geometry "
               "they give, a geometry equal to an entry's being that entry.\n"
               "Names given to --csv, --png and --svg may hold {seed}, which becomes each "
               "run's seed; with --runs above 1, they need it. Every file name may hold "
               "{count} (the discs each run places), {radius}, {launch_radius}, {deflection}, "
               "{precision} and, for an entry, {entry}; any other brace is a usage error.\n"
               "Example: haftperlen-cli --count 20000 --radius 1 --deflection 22.5 --seed 1 "
               "--runs 10 --jsonl 'runs-{count}-{deflection}.jsonl'\n"
               "Ctrl+C or SIGTERM stops an ensemble after its whole lines, with the summary of "
               "the completed runs if --summary was given (exit status 130 or 143).");

    GrowOptions o;
    o.width = picture::kOpeningSize.width();
    o.height = picture::kOpeningSize.height();
    // Here and for the limit below, the starting value lies outside what the validator admits, -1
    // against 0 and up, 0 against 1 and up, and so means "not given" in the steps after parsing.
    int64_t seed = -1;
    int64_t limit = 0;
    int64_t runs = 1;
    int64_t jobs = ensemble::availableCpus();
    std::string engineText(aggregation::nameOf(aggregation::Engine::Fast));
    int entry = 0;
    int64_t count = 0, radius = 0, launchRadius = 0;
    std::string deflection, precision, contact, launch, motion;
    double stick = 1.0;

    app.add_option("-e,--entry", entry, entryHelp())
        ->type_name("E")
        ->capture_default_str()
        ->transform(decimal(0, aggregation::kEntryCount - 1));
    app.add_option("--count", count,
                   "grow N discs, with the other geometry options a geometry of its own "
                   "(default: entry 0's 1000), at most " +
                       std::to_string(aggregation::kMostCount) + "; not with --entry")
        ->type_name("N")
        ->transform(decimal(1, aggregation::kMostCount));
    app.add_option("--radius", radius, "the discs' radius in pixels (default: entry 0's 5)")
        ->type_name("R")
        ->transform(decimal(1, kInt32));
    app.add_option(
           "--launch-radius", launchRadius,
           "the launch circle's radius in pixels, at least 4 R (2 R + 1 for one disc), "
           "at most " +
               std::to_string(aggregation::kMostLaunchRadius) +
               " (default: 1000 for the entries' counts and radii, "
               "otherwise 5 R sqrt(N) rounded up to a hundred; for aimed launches below 45 "
               "degrees of deflection that times sin 45 / sin DEG, rounded up to a hundred, so "
               "that flight lines, which pass at most L sin DEG from the centre, cross the "
               "whole cluster; see the manual)")
        ->type_name("L")
        ->transform(decimal(1, aggregation::kMostLaunchRadius));
    // Taken as text and not checked here; it goes to records::chooseGeometry as typed, whose
    // refusal becomes the usage error.
    app.add_option("--deflection", deflection,
                   "the largest deflection in degrees, at most two decimals, more than 0 and at "
                   "most 90 (default: 45)")
        ->type_name("DEG");
    app.add_option("--precision", precision,
                   "single (default, the entries' arithmetic) or double, for clusters single "
                   "cannot carry")
        ->check(CLI::IsMember(aggregation::namesOf<aggregation::Precision>()));
    app.add_option("--contact", contact,
                   "nearest (default: the disc whose centre is nearest the launch point among "
                   "those the line passes within 2 R) or first (the first disc touched in "
                   "flight, hard discs); with an entry or any geometry")
        ->check(CLI::IsMember(aggregation::namesOf<aggregation::Contact>()));
    app.add_option("--launch", launch,
                   "aimed (default: from the launch circle toward the centre, turned by up to "
                   "the deflection) or lines (random lines: isotropic direction, impact "
                   "parameter uniform over a disk holding the cluster; the deflection unused)")
        ->check(CLI::IsMember(aggregation::namesOf<aggregation::LaunchRule>()));
    app.add_option("--motion", motion,
                   "ballistic (default: straight flights) or brownian (random walks from a "
                   "circle just outside the cluster, sticking at first contact; no --deflection, "
                   "--contact nearest or --launch lines; default launch radius 5 R N^(5/8) "
                   "rounded up to a hundred; see docs/brownian.md)")
        ->check(CLI::IsMember(aggregation::namesOf<aggregation::Motion>()));
    // Has no range check of its own; chooseGeometry passes the value on and returns any refusal.
    app.add_option("--stick", stick,
                   "with --motion brownian: the chance that a touch sticks, more than 0 and at "
                   "most 1 (default: 1); a touch that does not stick walks on")
        ->type_name("P");
    app.add_option("-s,--seed", seed,
                   "seed for the generator, 0..4294967295, in decimal (default: from the "
                   "clock, told on standard error); an ensemble's first seed")
        ->type_name("S")
        ->transform(decimal(0, kLastSeed));
    // Bounded only by the integer type for now, because the disc count is not known until the
    // geometry has been chosen. The real upper bound is tested after that.
    app.add_option("-n,--limit", limit, "stop after N placed discs, 1..the count")
        ->type_name("N")
        ->transform(decimal(1, kInt32));
    app.add_option("--engine", engineText, "fast (default) or literal, the step-by-step reference")
        ->check(CLI::IsMember(aggregation::namesOf<aggregation::Engine>()));
    app.add_option("-r,--runs", runs,
                   "grow N runs with the seeds S, S+1, ..., S+N-1; run i is exactly the run "
                   "--seed S+i gives alone")
        ->type_name("N")
        ->capture_default_str()
        ->transform(decimal(1, kLastSeed));
    app.add_option("-j,--jobs", jobs,
                   "run the runs on K threads, 1..1024 (default: the CPUs this process may run "
                   "on, as its CPU affinity and a cgroup CPU quota allow)")
        ->type_name("K")
        ->capture_default_str()
        ->transform(decimal(1, 1024));
    app.add_option("--csv", o.csv, "write each aggregate as CSV to FILE; - for standard output")
        ->type_name("FILE");
    app.add_flag("--stats", o.stats,
                 "print each run's statistics and measures as one JSON line (the default "
                 "when nothing else is asked for)");
    app.add_flag("--profile", o.profile, "with --stats, also print each run's density_profile");
    app.add_option("--jsonl", o.jsonl,
                   "write each run's record, density_profile included, as one JSON line to "
                   "FILE, in seed order; - for standard output")
        ->type_name("FILE");
    app.add_flag("--summary", o.summary,
                 "print one JSON object summarizing the runs: each measure's mean, sd, se, "
                 "min and max, the mean density profile and its fit (generalised least "
                 "squares, with gamma_sys; null with a warning outside the clusters or for "
                 "fewer than 5 runs)");
    // Two strings, since --fit-range exists both for growing runs and for summarize, and each is
    // parsed in its own branch below.
    std::string fitRange, summarizeFitRange;
    // The default from the fit's own range.
    char fitMin[32];
    std::snprintf(fitMin, sizeof fitMin, "%g", analysis::FitRange{}.min);
    std::string fitRangeHelp = "fit the mean density profile at the fixed radii r with "
                               "RMIN <= r / radius <= RMAX; RMIN, leaves it open above (default: ";
    fitRangeHelp.append(fitMin).append(",); with --summary or the --plot of more than one run");
    app.add_option("--fit-range", fitRange, fitRangeHelp)->type_name("RMIN,RMAX");
    app.add_option("--plot", o.plot,
                   "plot the measures (one run) or their means (an ensemble) to FILE.png or "
                   "FILE.svg")
        ->type_name("FILE");
    app.add_option("--png", o.png,
                   "write the picture the window would show, without the selector, as PNG")
        ->type_name("FILE");
    app.add_option("--svg", o.svg,
                   "write the same picture as SVG: the frame and one circle per disc")
        ->type_name("FILE");
    app.add_option("--width", o.width, "width of the --png and --svg picture, 1..16384")
        ->type_name("W")
        ->capture_default_str()
        ->transform(decimal(1, 16384));
    app.add_option("--height", o.height, "height of the --png and --svg picture, 1..16384")
        ->type_name("H")
        ->capture_default_str()
        ->transform(decimal(1, 16384));
    // Takes its validator with check(), as decimalFraction leaves the text as it was written.
    app.add_option("--scale", o.scale,
                   "draw the --png picture at F device pixels per pixel, as the window saves "
                   "it on a display scaled by F (QT_SCALE_FACTOR=F)")
        ->type_name("F")
        ->capture_default_str()
        ->check(decimalFraction(0.25, 8.0));

    SummarizeOptions s;
    CLI::App *summarize = app.add_subcommand(
        "summarize", "merge the JSON Lines files of runs (from --jsonl, on one machine or many) "
                     "into one summary per geometry, the one --summary prints");
    summarize->add_option("FILE", s.files,
                          "JSON Lines files written by --jsonl; - for standard input");
    summarize
        ->add_option("--plot", s.plot,
                     "plot the mean N(r), Rg(n), the density profile with its fit and the local "
                     "slopes (or a sweep across several geometries) to FILE.png or FILE.svg")
        ->type_name("FILE");
    summarize->add_option("--fit-range", summarizeFitRange, fitRangeHelp)->type_name("RMIN,RMAX");
    summarize->footer(
        "Groups the runs by geometry: count (the discs each run placed), radius, launch radius, "
        "deflection, precision, contact, launch, motion and stick. Prints one summary per group "
        "on standard output, one JSON object a line, in order of count, then radius, launch "
        "radius, deflection, precision, contact, launch, motion and stick; runs cut short by "
        "--limit are a group of their own count. Refuses, with exit status 1 and the file and "
        "line, a seed twice "
        "within a geometry and a line that is not a run's record (a radius not its entry's, a "
        "negative seconds, rg or max_distance included); blank lines at a file's end are "
        "skipped. Warns about seeds missing from the range, about runs without a "
        "density_profile, which the mean profile leaves out, and about records of several "
        "program versions in one summary. --plot draws one geometry's ensemble, or for several "
        "a sweep: "
        "the local slope of N(r) at the largest radius of every run and d_mass_radius, "
        "mean ± 2 SE, against the count, or against the deflection when the count is shared. "
        "Groups that differ in count and share a deflection are a sweep: each line carries "
        "sweep_point (where its local slope is read, from how many runs) and the same "
        "extrapolation, D_loc = d_infinity - a N^-omega fitted with bootstrap errors (null, "
        "with a warning, from fewer than 4 counts or a count of 1 run); the plot draws the fit.\n"
        "Example, a finite-size sweep: parallel haftperlen-cli --count {} --radius 1 --seed 1 "
        "--runs 10 --jsonl 'sweep-{}.jsonl' ::: 1000 10000 100000; haftperlen-cli summarize "
        "sweep-*.jsonl");
    // No subcommand means growing runs, so none is allowed, and at most one.
    app.require_subcommand(0, 1);

    try {
        // CLI11 reports help and version as exceptions derived from ParseError. They must be
        // caught ahead of it, or asking for help would end as a usage error with status 2.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // The subcommand's usage line begins with the program's name.
        std::cout << (app.got_subcommand(summarize) ? summarize->help(kName) : app.help());
        return 0;
    } catch (const CLI::CallForVersion &) {
        std::cout << app.version() << '\n';
        return 0;
    } catch (const CLI::ParseError &e) {
        return usageError(e.what());
    }

    // An empty name passes because it stands for an option not given. An empty name that was given
    // is caught by a separate test in each branch.
    auto checkPlot = [](const std::string &option, const std::string &name) {
        return name.empty() || plots::plotFormat(name)
                   ? std::string()
                   : option + ": " + name + " does not end in .png or .svg";
    };

    if (app.got_subcommand(summarize)) {
        // A parsed subcommand guarantees that argv[1] exists. Options of the main command placed
        // before it, as in --seed 3 summarize a.jsonl, would parse well and then have no effect,
        // so they are refused.
        if (std::string(argv[1]) != "summarize")
            return usageError("summarize takes no options before it");
        if (s.files.empty())
            return usageError("summarize: no files given");
        if (summarize->count("--plot") && s.plot.empty())
            return usageError("--plot: empty file name");
        if (const std::string error = checkPlot("--plot", s.plot); !error.empty())
            return usageError(error);
        if (summarize->count("--fit-range"))
            if (const std::string error = parseFitRange(summarizeFitRange, s.fitRange);
                !error.empty())
                return usageError(error);
        return s;
    }

    if (app.count("--fit-range")) {
        if (const std::string error = parseFitRange(fitRange, o.fitRange); !error.empty())
            return usageError(error);
        // Only a summary and an ensemble's plot fit the mean profile.
        if (!o.summary && (o.plot.empty() || runs == 1))
            return usageError("--fit-range goes with --summary or with the --plot of more than "
                              "one run: nothing else is fitted");
    }
    if (const std::string error =
            chooseGeometry(app, entry, count, radius, launchRadius, deflection, precision, contact,
                           launch, motion, stick, o.geometry);
        !error.empty())
        return usageError(error);
    // Found from the geometry, not from --entry, so a geometry spelt out in full that equals an
    // entry's is treated as that entry.
    o.entry = aggregation::entryOf(o.geometry);
    if (app.count("--limit") && (limit < 1 || limit > o.geometry.count))
        return usageError(
            "--limit: " + std::to_string(limit) + " not in 1.." + std::to_string(o.geometry.count) +
            " for " +
            (o.entry ? "entry " + std::to_string(*o.entry) : records::geometryText(o.geometry)));
    // The fields every run shares go into the names now; {seed} per run,
    // in the files each run writes.
    const int32_t placed = limit > 0 ? static_cast<int32_t>(limit) : o.geometry.count;
    // The pointers let the loop rewrite the names in o, so the tests further down see the finished
    // names. With --count 20000 --radius 1, a-{count}-{radius}-{seed}.csv becomes
    // a-20000-1-{seed}.csv. --jsonl and --plot write one file for all runs, hence false for them.
    for (const auto &[option, name, perRun] :
         {std::tuple<const char *, std::string *, bool>{"--csv", &o.csv, true},
          {"--png", &o.png, true},
          {"--svg", &o.svg, true},
          {"--jsonl", &o.jsonl, false},
          {"--plot", &o.plot, false}}) {
        if (const std::string error = fieldProblem(*name, perRun); !error.empty())
            return usageError(std::string(option) + ": " + error);
        if (const std::string error = nameForGeometry(*name, o.geometry, placed); !error.empty())
            return usageError(std::string(option) + ": " + error);
    }
    // From seed 4294967290, 6 runs end exactly at 4294967295 and pass, while 7 are refused. A seed
    // from the clock is still -1 here and is chosen to fit later.
    if (seed >= 0 && seed + runs - 1 > kLastSeed)
        return usageError("--seed " + std::to_string(seed) + " with --runs " +
                          std::to_string(runs) + " passes seed 4294967295");
    // An empty string counts as "not given" everywhere else, so without this test --csv "" would
    // be ignored without a word.
    for (const char *option : {"--csv", "--png", "--svg", "--jsonl", "--plot"})
        if (app.count(option) && app[option]->as<std::string>().empty())
            return usageError(std::string(option) + ": empty file name");
    for (const auto &[option, name] :
         {std::pair{"--csv", o.csv}, {"--png", o.png}, {"--svg", o.svg}}) {
        // Also refuses --csv - for several runs, as "-" holds no {seed}.
        if (runs > 1 && !name.empty() && name.find(kSeedField) == std::string::npos)
            return usageError(std::string(option) + ": " + name +
                              " needs {seed} in it when --runs is above 1");
    }
    for (const auto &[option, name] : {std::pair{"--png", o.png}, {"--svg", o.svg}})
        if (name == "-")
            return usageError(std::string(option) + ": write to a file, not to standard output");
    if (const std::string error = checkPlot("--plot", o.plot); !error.empty())
        return usageError(error);
    // Asks whether the options were given, not what they hold, because both have default sizes.
    if ((app.count("--width") || app.count("--height")) && o.png.empty() && o.svg.empty())
        return usageError("--width and --height go with --png or --svg");
    if (app.count("--scale") && o.png.empty())
        return usageError("--scale goes with --png");
    // Limits the picture in device pixels, after scaling: a width of 8192 at scale 2 gives 16384
    // and passes, 8193 gives 16386 and is refused.
    if (std::lround(o.width * o.scale) > 16384 || std::lround(o.height * o.scale) > 16384)
        return usageError("--scale: the picture would be wider or higher than 16384 pixels");
    // Comes before stats is switched on by default, so --profile alone is refused too.
    if (o.profile && !o.stats)
        return usageError("--profile goes with --stats");
    // One claimant of standard output at most, however it is named.
    std::vector<std::string> onStandardOutput;
    for (const auto &[option, name] : {std::pair{"--csv", o.csv},
                                       {"--png", o.png},
                                       {"--svg", o.svg},
                                       {"--jsonl", o.jsonl},
                                       {"--plot", o.plot}}) {
        // A name with {seed} in it is a file of each run's, never standard output.
        if (name == "-" || (!name.empty() && name.find(kSeedField) == std::string::npos &&
                            files::namesStandardOutput(name)))
            onStandardOutput.push_back(std::string(option) + " " + name);
    }
    if (o.stats)
        onStandardOutput.push_back("--stats");
    if (o.summary)
        onStandardOutput.push_back("--summary");
    // Tested before the default below turns stats on. That happens only when no other output was
    // asked for, so it cannot add a second claimant.
    if (onStandardOutput.size() > 1)
        return usageError(onStandardOutput[0] + " and " + onStandardOutput[1] +
                          " both want standard output");
    // Records on request, and when nothing else was asked for.
    if (o.csv.empty() && o.png.empty() && o.svg.empty() && o.jsonl.empty() && o.plot.empty() &&
        !o.summary)
        o.stats = true;

    // The casts from here on lose nothing: limit is at most the geometry's count, runs at most
    // 4294967295 and jobs at most 1024. A limit of 0 stays for "no limit given".
    o.limit = static_cast<int32_t>(limit);
    o.engine = *aggregation::fromName<aggregation::Engine>(engineText);
    o.runs = static_cast<uint32_t>(runs);
    o.jobs = static_cast<int>(jobs);
    // The first seed is then the tick count modulo the number of possible starts. For 10 runs that
    // is 4294967287, so the highest start is 4294967286 and its tenth run has seed 4294967295.
    o.seedFromClock = seed < 0;
    // A seed from the clock leaves room for the whole range.
    o.firstSeed =
        seed >= 0
            ? static_cast<uint32_t>(seed)
            : static_cast<uint32_t>(aggregation::tickCount() % (uint64_t{kLastSeed} + 2 - o.runs));

    // Two outputs naming one file would lose one of them.
    std::vector<Output> outputs;
    // Only these copies are normalized; the names in o stay as typed. "-" is left out, since it
    // would otherwise turn into the path of a file called "-".
    for (const auto &[option, name] : {std::pair{"--csv", o.csv},
                                       {"--png", o.png},
                                       {"--svg", o.svg},
                                       {"--jsonl", o.jsonl},
                                       {"--plot", o.plot}})
        if (!name.empty() && name != "-")
            outputs.push_back({option, normalName(name)});
    // Needs the final first seed, since whether two patterns meet depends on the seeds. The last
    // seed cannot wrap: a given seed was tested against runs above, and one from the clock was
    // chosen to leave room.
    if (const std::string error = sameFile(outputs, o.firstSeed, o.firstSeed + (o.runs - 1));
        !error.empty())
        return usageError(error);
    return o;
}

} // namespace cli
