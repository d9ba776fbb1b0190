// haftperlen-cli: grows one aggregate without a window, for reproducible
// runs, exports and measurements.
#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

#include "export.h"
#include "opening_size.h"
#include "picture.h"
#include "progress.h"
#include "random_source.h"
#include "run.h"
#include "store.h"
#include "workspace.h"

namespace {

constexpr const char *kName = "haftperlen-cli";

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

int usageError(const std::string &message)
{
    std::cerr << kName << ": " << message << '\n';
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    CLI::App app{"Grows one aggregate of equal discs by ballistic aggregation, without a window.",
                 kName};
    app.set_version_flag("--version", std::string(kName) + " " + HAFTPERLEN_VERSION);

    int entry = 0;
    int64_t seed = -1;
    int64_t limit = 0;
    std::string engineText = "fast";
    std::string csvPath;
    std::string pngPath;
    std::string svgPath;
    int width = picture::kOpeningSize.width();
    int height = picture::kOpeningSize.height();
    bool wantStats = false;

    app.add_option("-e,--entry", entry, entryHelp())
        ->capture_default_str()
        ->check(CLI::Range(0, aggregation::kEntryCount - 1));
    app.add_option("-s,--seed", seed,
                   "seed for the generator, 0..4294967295 (default: from the clock)")
        ->check(CLI::Range(int64_t{0}, int64_t{0xFFFFFFFF}));
    app.add_option("-n,--limit", limit, "stop after N placed discs, 1..the entry's count");
    app.add_option("--engine", engineText, "fast (default) or literal, the step-by-step reference")
        ->check(CLI::IsMember({"fast", "literal"}));
    app.add_option("--csv", csvPath, "write the aggregate as CSV to FILE; - for standard output");
    app.add_flag("--stats", wantStats, "print the run's statistics as one JSON object");
    app.add_option("--png", pngPath,
                   "write the picture the window would show, without the selector, as PNG");
    app.add_option("--svg", svgPath,
                   "write the same picture as SVG: the frame and one ellipse per disc");
    app.add_option("--width", width, "width of the --png and --svg picture")
        ->capture_default_str()
        ->check(CLI::Range(1, 16384));
    app.add_option("--height", height, "height of the --png and --svg picture")
        ->capture_default_str()
        ->check(CLI::Range(1, 16384));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion &) {
        std::cout << app.version() << '\n';
        return 0;
    } catch (const CLI::ParseError &e) {
        return usageError(e.what());
    }

    const aggregation::Settings settings = *aggregation::settingsForEntry(entry);
    if (app.count("--limit") && (limit < 1 || limit > settings.ANZ))
        return usageError("--limit: " + std::to_string(limit) + " not in 1.." +
                          std::to_string(settings.ANZ) + " for entry " + std::to_string(entry));
    if (csvPath == "-" && wantStats)
        return usageError("--csv - and --stats both want standard output");
    if (app.count("--csv") && csvPath.empty())
        return usageError("--csv: empty file name");
    for (const auto &[option, path] : {std::pair{"--png", pngPath}, std::pair{"--svg", svgPath}}) {
        if (app.count(option) && path.empty())
            return usageError(std::string(option) + ": empty file name");
        if (path == "-")
            return usageError(std::string(option) + ": write to a file, not to standard output");
    }
    if ((app.count("--width") || app.count("--height")) && pngPath.empty() && svgPath.empty())
        return usageError("--width and --height go with --png or --svg");

    const uint32_t seedValue = seed >= 0 ? static_cast<uint32_t>(seed) : aggregation::tickCount();
    std::vector<aggregation::TPERLE> store = aggregation::newStore();
    aggregation::Workspace workspace;
    aggregation::RandomSource random(seedValue);
    aggregation::RunOptions options;
    options.entry = entry;
    options.engine = *aggregation::engineFromName(engineText);
    options.limit = static_cast<int32_t>(limit);

    const int32_t total = limit > 0 ? static_cast<int32_t>(limit) : settings.ANZ;
    ProgressLine progress(total, isatty(STDERR_FILENO) == 1);
    const auto started = std::chrono::steady_clock::now();
    const aggregation::RunStats stats =
        aggregation::run(options, store, workspace, random, progress);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    progress.finish();
    const std::span<const aggregation::TPERLE> discs =
        std::span(store).first(static_cast<size_t>(stats.count) + 1);

    if (!csvPath.empty()) {
        const std::string csv = cli::aggregateCsv(discs);
        const std::string error =
            csvPath == "-" ? cli::writeStandardOutput(csv) : cli::writeFileAtomically(csvPath, csv);
        if (!error.empty()) {
            std::cerr << kName << ": " << error << '\n';
            return 1;
        }
    }
    // The pictures draw the run's operations again from its discs.
    for (const auto &[path, format] : {std::pair{pngPath, "png"}, std::pair{svgPath, "svg"}}) {
        if (path.empty())
            continue;
        const QString error = picture::savePicture(QString::fromStdString(path), discs,
                                                   stats.radius, QSize(width, height), format);
        if (!error.isEmpty()) {
            std::cerr << kName << ": " << error.toStdString() << '\n';
            return 1;
        }
    }
    // Statistics on request, and when nothing else was asked for.
    if (wantStats || (csvPath.empty() && pngPath.empty() && svgPath.empty())) {
        const std::string json =
            cli::statsJson({entry, seedValue, options.engine, stats, elapsed.count(), discs});
        if (const std::string error = cli::writeStandardOutput(json); !error.empty()) {
            std::cerr << kName << ": " << error << '\n';
            return 1;
        }
    }
    return 0;
}
