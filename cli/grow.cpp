// SPDX-License-Identifier: GPL-3.0-or-later
// One run or an ensemble: each run's files and record are made on the thread
// that grew it; records, standard output and the summary follow in seed order.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "aggregation/geometry.h"
#include "analysis/measures.h"
#include "cli/commands.h"
#include "cli/plot_loader.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "ensemble/budget.h"
#include "ensemble/runner.h"
#include "files/atomic_file.h"
#include "files/csv.h"
#include "files/line_file.h"
#include "files/standard_output.h"
#include "picture/picture.h"
#include "records/geometry_text.h"
#include "records/run_record.h"
#include "records/summary.h"

namespace cli {

using records::RunRecord;

namespace {

struct RunResult {
    std::string record;                         // the line --jsonl writes
    std::string error;                          // a file of the run that could not be written
    std::string csv;                            // the aggregate, for standard output
    std::optional<analysis::Analysis> analysis; // the curves, for a plot
};

int fail(const std::string &error)
{
    std::cerr << kName << ": " << error << '\n';
    return 1;
}

// The pixels that pictures in the making may hold at once, whatever -j is: a
// PNG is drawn whole in memory (4 bytes a pixel) before it is encoded.
constexpr uint64_t kPictureBudget = uint64_t{512} << 20;

// What ended a run, in words.
std::string failureText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc &) {
        return "out of memory";
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

// "entry 1, seed 7", or "count 500, radius 5, ..., single, seed 7".
QString runName(const GrowOptions &o, uint32_t seed)
{
    const std::string geometry =
        o.entry ? "entry " + std::to_string(*o.entry) : records::geometryText(o.geometry);
    return QString::fromStdString(geometry + ", seed " + std::to_string(seed));
}

// "stopped after 29 of 2000 runs; to go on: --seed 129 --runs 1971". A run
// that reached the launch circle would reach it again: the advice skips its
// seed (`skip` 1), and the ensemble's summary will miss that one seed.
std::string howToGoOn(const GrowOptions &o, uint32_t done, uint32_t skip = 0)
{
    const std::string stopped =
        "stopped after " + std::to_string(done) + " of " + std::to_string(o.runs) + " runs";
    const uint32_t next = done + skip;
    if (next >= o.runs)
        return stopped + "; seed " + std::to_string(o.firstSeed + done) + " was the last";
    return stopped + "; to go on" +
           (skip ? " without seed " + std::to_string(o.firstSeed + done) : std::string()) +
           ": --seed " + std::to_string(o.firstSeed + next) + " --runs " +
           std::to_string(o.runs - next);
}

// Whether `failure` is a run that reached the launch circle.
bool reachedLaunchCircle(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ensemble::LaunchCircleReached &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

std::string checkFolder(const std::string &name)
{
    if (name.empty() || name == "-")
        return {};
    std::filesystem::path folder = std::filesystem::path(name).parent_path();
    if (folder.empty())
        folder = ".";
    struct stat status;
    const int error = ::stat(folder.c_str(), &status) != 0 ? errno
                      : S_ISDIR(status.st_mode)            ? 0
                                                           : ENOTDIR;
    return error ? "cannot write " + name + ": " + std::strerror(error) : std::string();
}

int grow(const GrowOptions &o, std::atomic<bool> &cancel)
{
    const uint32_t lastSeed = o.firstSeed + (o.runs - 1);
    // A run from the clock can be grown again only if its seed is told.
    if (o.seedFromClock && o.runs > 1)
        std::cerr << kName << ": seeds " << o.firstSeed << ".." << lastSeed << " from the clock\n";
    else if (o.seedFromClock)
        std::cerr << kName << ": seed " << o.firstSeed << " from the clock\n";
    // A plot that cannot be made fails before anything is grown or written.
    if (!o.plot.empty())
        if (const std::string error = loadPlotModule(); !error.empty())
            return fail(error);
    for (const std::string &name :
         {nameForSeed(o.csv, o.firstSeed), nameForSeed(o.png, o.firstSeed),
          nameForSeed(o.svg, o.firstSeed), o.jsonl, o.plot})
        if (const std::string error = checkFolder(name); !error.empty())
            return fail(error);
    files::LineFile jsonl;
    if (!o.jsonl.empty())
        if (const std::string error = jsonl.open(o.jsonl); !error.empty())
            return fail(error);

    const bool terminal = isatty(STDERR_FILENO) == 1;
    // Records to the same terminal start on a line of their own.
    const bool outputOnTerminal = terminal && isatty(STDOUT_FILENO) == 1;
    ProgressLine discProgress(o.limit > 0 ? o.limit : o.geometry.count, terminal && o.runs == 1);
    ProgressMeter runProgress(o.runs, "runs", terminal && o.runs > 1);

    ensemble::Plan plan;
    plan.options.entry = o.entry.value_or(0);
    plan.options.geometry = o.geometry;
    plan.options.engine = o.engine;
    plan.options.limit = o.limit;
    plan.firstSeed = o.firstSeed;
    plan.runs = o.runs;
    plan.jobs = o.runs == 1 ? 1 : o.jobs;
    plan.cancel = &cancel;
    if (o.runs == 1)
        plan.drawing = &discProgress;

    ensemble::ByteBudget pictureBudget(kPictureBudget);
    const bool wantPlot = !o.plot.empty();
    // Measures cost about a tenth of a large run's growth: only when asked for.
    const bool wantRecords = o.stats || !o.jsonl.empty() || o.summary || wantPlot;
    auto work = [&](const ensemble::Run &run) {
        RunResult out;
        const bool doubles = !run.discs64.empty();
        std::vector<aggregation::TPERLE> singles;
        if (doubles && (!o.png.empty() || !o.svg.empty()))
            singles = aggregation::singlesOf(run.discs64);
        const std::span<const aggregation::TPERLE> discs = doubles ? singles : run.discs;
        std::optional<analysis::Analysis> measured;
        if (wantRecords) {
            records::MeasuredRun made =
                doubles
                    ? records::measureRun(run.seed, o.engine, run.stats, run.seconds, run.discs64)
                    : records::measureRun(run.seed, o.engine, run.stats, run.seconds, run.discs);
            out.record = records::recordJson(made.record, records::Profile::Include);
            measured = std::move(made.analysis);
        }
        if (!o.csv.empty()) {
            std::string csv =
                doubles ? files::aggregateCsv(run.discs64) : files::aggregateCsv(run.discs);
            if (o.csv == "-")
                out.csv = std::move(csv);
            else
                out.error = files::writeFileAtomically(nameForSeed(o.csv, run.seed), csv);
        }
        // The pictures draw the run's operations again from its discs, and
        // name the run, so that it can be grown again.
        const QString name = runName(o, run.seed);
        for (const auto &[pattern, format] : {std::pair{o.png, "png"}, {o.svg, "svg"}}) {
            if (!out.error.empty() || pattern.empty())
                continue;
            const double devicePixels = double(o.width) * o.height * o.scale * o.scale;
            const uint64_t pixelBytes =
                format == std::string_view("png") ? static_cast<uint64_t>(4 * devicePixels) : 0;
            const auto share = pictureBudget.take(pixelBytes, &cancel);
            if (!share)
                break; // stopped while waiting: the run is not delivered
            // An entry's picture is the window's, clipped at its edges; a
            // cluster of another geometry is scaled to fit when it overflows.
            const auto overflow = aggregation::entryOf(run.stats.geometry) ? picture::Overflow::Clip
                                                                           : picture::Overflow::Fit;
            out.error = picture::savePicture(QString::fromStdString(nameForSeed(pattern, run.seed)),
                                             discs, run.stats.radius, QSize(o.width, o.height),
                                             format, name, o.scale, &signalled(), overflow)
                            .toStdString();
        }
        if (wantPlot)
            out.analysis = std::move(*measured);
        return out;
    };

    // Records are read back from their lines, so that the summary is the one
    // `summarize` makes from the same lines; kept only for a summary (or an
    // ensemble's plot, which draws its means), so that memory does not grow
    // with the runs otherwise.
    const bool keepRecords = o.summary || (wantPlot && o.runs > 1);
    std::vector<RunRecord> records;
    std::optional<analysis::Analysis> single;
    std::string error;
    uint32_t done = 0; // runs whose outputs are all written
    auto deliver = [&](uint32_t index, RunResult &&result) {
        if (outputOnTerminal && (o.stats || o.csv == "-" || o.jsonl == "-")) {
            discProgress.finish();
            runProgress.finish();
        }
        error = result.error;
        if (error.empty() && !result.csv.empty())
            error = files::writeStandardOutput(result.csv);
        if (error.empty() && !o.jsonl.empty())
            error = jsonl.append(result.record);
        RunRecord record;
        std::string unread;
        if (error.empty() && wantRecords &&
            !records::readRecord(
                std::string_view(result.record).substr(0, result.record.size() - 1), record,
                unread))
            error = "internal error: " + unread;
        if (error.empty() && o.stats)
            error = files::writeStandardOutput(records::recordJson(
                record, o.profile ? records::Profile::Include : records::Profile::Omit));
        if (!error.empty())
            return false;
        if (keepRecords)
            records.push_back(std::move(record));
        if (result.analysis)
            single = std::move(result.analysis);
        ++done;
        runProgress.show(index + 1);
        return true;
    };

    const auto started = std::chrono::steady_clock::now();
    ensemble::Outcome outcome;
    try {
        outcome = ensemble::runAll<RunResult>(plan, work, deliver);
    } catch (const std::system_error &e) {
        // Not a single thread could start (out of memory or processes).
        if (e.code() != std::errc::resource_unavailable_try_again)
            throw;
        return fail(std::string("cannot start a thread: ") + e.what());
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    discProgress.finish();
    runProgress.finish();
    // An ensemble cut short says how to grow the rest.
    if (outcome.stopped)
        return fail(o.runs > 1 ? error + "; " + howToGoOn(o, done) : error);
    if (outcome.failure) {
        const std::string failed = "the run of seed " +
                                   std::to_string(o.firstSeed + outcome.delivered) +
                                   " failed: " + failureText(outcome.failure);
        const uint32_t skip = reachedLaunchCircle(outcome.failure) ? 1 : 0;
        return fail(o.runs > 1 ? failed + "; " + howToGoOn(o, done, skip) : failed);
    }

    // One summary of the measures serves the line and the plot.
    std::optional<analysis::MeasureSummary> measures;
    if (o.summary || (wantPlot && o.runs > 1))
        measures = records::measureSummary(records, o.fitRange);
    if (o.summary) {
        if (const std::string e = files::writeStandardOutput(
                records::summaryJson(o.entry, o.geometry, records, wall.count(), *measures));
            !e.empty())
            return fail(e);
    }
    if (measures)
        if (const std::string why = records::profileFitWarning(*measures); !why.empty())
            std::cerr << kName << ": warning: " << why << '\n';
    if (outcome.cancelled) {
        std::cerr << kName << ": " << howToGoOn(o, done) << '\n';
        return 128 + stopSignal();
    }
    if (wantPlot) {
        plots::PlotRequest request{o.plot.c_str(), o.entry.value_or(0), o.firstSeed, lastSeed};
        // A geometry that is no entry is named by its values.
        const std::string geometry = o.entry ? std::string() : records::geometryText(o.geometry);
        if (!o.entry)
            request.geometry = geometry.c_str();
        if (o.runs == 1) {
            request.run = &*single;
        } else {
            request.radius = o.geometry.radius;
            request.summary = &*measures;
        }
        if (const std::string plotError = writePlot(request); !plotError.empty())
            return fail(plotError);
    }
    return 0;
}

} // namespace cli
