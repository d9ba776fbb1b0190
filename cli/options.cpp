#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <thread>

#include "aggregation/random_source.h"
#include "aggregation/store.h"
#include "picture/opening_size.h"
#include "plots/plot_format.h"

namespace cli {

namespace {

constexpr std::string_view kSeedField = "{seed}";
constexpr int64_t kLastSeed = 0xFFFFFFFF;

// "0 = 1000 discs of radius 5, 1 = 5000 of radius 3, ...", from the size table.
std::string entryHelp()
{
    std::string text = "selector entry 0.." + std::to_string(aggregation::kEntryCount - 1) + ":";
    for (int entry = 0; entry < aggregation::kEntryCount; ++entry) {
        const aggregation::Settings s = *aggregation::settingsForEntry(entry);
        text += (entry ? ", " : " ") + std::to_string(entry) + " = " + std::to_string(s.ANZ) +
                " discs of radius " + std::to_string(s.RADIUS);
    }
    return text;
}

} // namespace

std::string parseFitRange(const std::string &text, analysis::FitRange &range)
{
    const std::string bad = "--fit-range: \"" + text +
                            "\" is not RMIN,RMAX in units of the "
                            "disc radius with 0 < RMIN < RMAX";
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return bad;
    const auto number = [](const std::string &part) -> std::optional<double> {
        double v = 0;
        const char *end = part.data() + part.size();
        const auto result = std::from_chars(part.data(), end, v);
        if (part.empty() || result.ec != std::errc() || result.ptr != end || !std::isfinite(v))
            return std::nullopt;
        return v;
    };
    const auto lo = number(text.substr(0, comma)), hi = number(text.substr(comma + 1));
    if (!lo || !hi || !(*lo > 0.0) || !(*lo < *hi))
        return bad;
    range = {*lo, *hi};
    return {};
}

int usageError(const std::string &message)
{
    std::cerr << kName << ": " << message << '\n';
    return 2;
}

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

std::variant<GrowOptions, SummarizeOptions, int> parseCommandLine(int argc, char **argv)
{
    CLI::App app{"Grows aggregates of equal discs by ballistic aggregation, without a window: one "
                 "run, or an ensemble of runs with their measures and summary.",
                 kName};
    app.set_version_flag("--version", std::string(kName) + " " + HAFTPERLEN_VERSION);
    app.footer("Names given to --csv, --png and --svg may hold {seed}, which becomes each "
               "run's seed; with --runs above 1, they need it.\n"
               "Ctrl+C or SIGTERM stops an ensemble after its whole lines, with the summary of "
               "the completed runs if --summary was given (exit status 130 or 143).");

    GrowOptions o;
    o.width = picture::kOpeningSize.width();
    o.height = picture::kOpeningSize.height();
    int64_t seed = -1;
    int64_t limit = 0;
    int64_t runs = 1;
    int64_t jobs = std::max(1u, std::thread::hardware_concurrency());
    std::string engineText = "fast";

    app.add_option("-e,--entry", o.entry, entryHelp())
        ->capture_default_str()
        ->check(CLI::Range(0, aggregation::kEntryCount - 1));
    app.add_option("-s,--seed", seed,
                   "seed for the generator, 0..4294967295 (default: from the clock); an "
                   "ensemble's first seed")
        ->check(CLI::Range(int64_t{0}, kLastSeed));
    app.add_option("-n,--limit", limit, "stop after N placed discs, 1..the entry's count");
    app.add_option("--engine", engineText, "fast (default) or literal, the step-by-step reference")
        ->check(CLI::IsMember({"fast", "literal"}));
    app.add_option("-r,--runs", runs,
                   "grow N runs with the seeds S, S+1, ..., S+N-1; run i is exactly the run "
                   "--seed S+i gives alone")
        ->type_name("N")
        ->capture_default_str();
    app.add_option("-j,--jobs", jobs, "run the runs on K threads (default: the machine's cores)")
        ->type_name("K")
        ->capture_default_str();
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
                 "min and max, the mean density profile and its fit");
    std::string fitRange, summarizeFitRange;
    const char *fitRangeHelp = "fit the mean density profile at the fixed radii r with "
                               "RMIN <= r / radius <= RMAX (default: 4.5 and up)";
    app.add_option("--fit-range", fitRange, fitRangeHelp)->type_name("RMIN,RMAX");
    app.add_option("--plot", o.plot,
                   "plot the measures (one run) or their means (an ensemble) to FILE.png or "
                   "FILE.svg")
        ->type_name("FILE");
    app.add_option("--png", o.png,
                   "write the picture the window would show, without the selector, as PNG")
        ->type_name("FILE");
    app.add_option("--svg", o.svg,
                   "write the same picture as SVG: the frame and one ellipse per disc")
        ->type_name("FILE");
    app.add_option("--width", o.width, "width of the --png and --svg picture")
        ->capture_default_str()
        ->check(CLI::Range(1, 16384));
    app.add_option("--height", o.height, "height of the --png and --svg picture")
        ->capture_default_str()
        ->check(CLI::Range(1, 16384));
    app.add_option("--scale", o.scale,
                   "draw the --png picture at F device pixels per pixel, as the window saves "
                   "it on a display scaled by F (QT_SCALE_FACTOR=F)")
        ->type_name("F")
        ->capture_default_str()
        ->check(CLI::Range(0.25, 8.0));

    SummarizeOptions s;
    CLI::App *summarize = app.add_subcommand(
        "summarize", "merge the JSON Lines files of runs of one entry (from --jsonl, on one "
                     "machine or many) into the summary --summary prints");
    summarize->add_option("FILE", s.files,
                          "JSON Lines files written by --jsonl; - for standard input");
    summarize
        ->add_option("--plot", s.plot,
                     "plot the mean N(r) and the mean density profile with its fit to FILE.png or "
                     "FILE.svg")
        ->type_name("FILE");
    summarize->add_option("--fit-range", summarizeFitRange, fitRangeHelp)->type_name("RMIN,RMAX");
    summarize->footer("Prints the summary on standard output. Refuses, with exit status 1 and the "
                      "file and line, runs of different entries or counts, a seed twice and a "
                      "line that is not a run's record (a radius not its entry's, a negative "
                      "seconds, rg or max_distance included); blank lines at a file's end are "
                      "skipped. Warns about seeds missing from the range and about runs without "
                      "a density_profile, which the mean profile leaves out.");
    app.require_subcommand(0, 1);

    try {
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

    auto checkPlot = [](const std::string &option, const std::string &name) {
        return name.empty() || plots::plotFormat(name)
                   ? std::string()
                   : option + ": " + name + " does not end in .png or .svg";
    };

    if (app.got_subcommand(summarize)) {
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

    if (app.count("--fit-range"))
        if (const std::string error = parseFitRange(fitRange, o.fitRange); !error.empty())
            return usageError(error);
    const aggregation::Settings settings = *aggregation::settingsForEntry(o.entry);
    if (app.count("--limit") && (limit < 1 || limit > settings.ANZ))
        return usageError("--limit: " + std::to_string(limit) + " not in 1.." +
                          std::to_string(settings.ANZ) + " for entry " + std::to_string(o.entry));
    if (runs < 1 || runs > kLastSeed + 1)
        return usageError("--runs: " + std::to_string(runs) + " is not a count of runs");
    if (jobs < 1 || jobs > 1024)
        return usageError("--jobs: " + std::to_string(jobs) + " not in 1..1024");
    if (seed >= 0 && seed + runs - 1 > kLastSeed)
        return usageError("--seed " + std::to_string(seed) + " with --runs " +
                          std::to_string(runs) + " passes seed 4294967295");
    for (const char *option : {"--csv", "--png", "--svg", "--jsonl", "--plot"})
        if (app.count(option) && app[option]->as<std::string>().empty())
            return usageError(std::string(option) + ": empty file name");
    for (const auto &[option, name] :
         {std::pair{"--csv", o.csv}, {"--png", o.png}, {"--svg", o.svg}}) {
        if (runs > 1 && !name.empty() && name.find(kSeedField) == std::string::npos)
            return usageError(std::string(option) + ": " + name +
                              " needs {seed} in it when --runs is above 1");
    }
    for (const auto &[option, name] : {std::pair{"--png", o.png}, {"--svg", o.svg}})
        if (name == "-")
            return usageError(std::string(option) + ": write to a file, not to standard output");
    if (const std::string error = checkPlot("--plot", o.plot); !error.empty())
        return usageError(error);
    if ((app.count("--width") || app.count("--height")) && o.png.empty() && o.svg.empty())
        return usageError("--width and --height go with --png or --svg");
    if (app.count("--scale") && o.png.empty())
        return usageError("--scale goes with --png");
    if (std::lround(o.width * o.scale) > 16384 || std::lround(o.height * o.scale) > 16384)
        return usageError("--scale: the picture would be wider or higher than 16384 pixels");
    if (o.profile && !o.stats)
        return usageError("--profile goes with --stats");
    // One claimant of standard output at most.
    std::vector<std::string> onStandardOutput;
    if (o.csv == "-")
        onStandardOutput.push_back("--csv -");
    if (o.stats)
        onStandardOutput.push_back("--stats");
    if (o.jsonl == "-")
        onStandardOutput.push_back("--jsonl -");
    if (o.summary)
        onStandardOutput.push_back("--summary");
    if (onStandardOutput.size() > 1)
        return usageError(onStandardOutput[0] + " and " + onStandardOutput[1] +
                          " both want standard output");
    // Records on request, and when nothing else was asked for.
    if (o.csv.empty() && o.png.empty() && o.svg.empty() && o.jsonl.empty() && o.plot.empty() &&
        !o.summary)
        o.stats = true;

    o.limit = static_cast<int32_t>(limit);
    o.engine = *aggregation::engineFromName(engineText);
    o.runs = static_cast<uint32_t>(runs);
    o.jobs = static_cast<int>(jobs);
    o.seedFromClock = seed < 0;
    // A seed from the clock leaves room for the whole range.
    o.firstSeed =
        seed >= 0
            ? static_cast<uint32_t>(seed)
            : static_cast<uint32_t>(aggregation::tickCount() % (uint64_t{kLastSeed} + 2 - o.runs));
    return o;
}

} // namespace cli
