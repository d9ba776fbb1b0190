// One run or an ensemble: each run's files and record are made on the thread
// that grew it; records, standard output and the summary follow in seed order.
#include <chrono>
#include <iostream>
#include <optional>
#include <unistd.h>
#include <vector>

#include "analysis/measures.h"
#include "cli/commands.h"
#include "cli/export.h"
#include "cli/plot_loader.h"
#include "cli/progress.h"
#include "cli/signals.h"
#include "ensemble/runner.h"
#include "picture/picture.h"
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

} // namespace

int grow(const GrowOptions &o, std::atomic<bool> &cancel)
{
    const uint32_t lastSeed = o.firstSeed + (o.runs - 1);
    if (o.seedFromClock && o.runs > 1)
        std::cerr << kName << ": seeds " << o.firstSeed << ".." << lastSeed << " from the clock\n";
    // A plot that cannot be made fails before anything is grown or written.
    if (!o.plot.empty())
        if (const std::string error = loadPlotModule(); !error.empty())
            return fail(error);
    LineFile jsonl;
    if (!o.jsonl.empty())
        if (const std::string error = jsonl.open(o.jsonl); !error.empty())
            return fail(error);

    const aggregation::Settings settings = *aggregation::settingsForEntry(o.entry);
    const bool terminal = isatty(STDERR_FILENO) == 1;
    ProgressLine discProgress(o.limit > 0 ? o.limit : settings.ANZ, terminal && o.runs == 1);
    ProgressMeter runProgress(o.runs, "runs", terminal && o.runs > 1);

    ensemble::Plan plan;
    plan.options.entry = o.entry;
    plan.options.engine = o.engine;
    plan.options.limit = o.limit;
    plan.firstSeed = o.firstSeed;
    plan.runs = o.runs;
    plan.jobs = o.runs == 1 ? 1 : o.jobs;
    plan.cancel = &cancel;
    if (o.runs == 1)
        plan.drawing = &discProgress;

    const bool wantPlot = !o.plot.empty();
    // Measures cost about a tenth of a large run's growth: only when asked for.
    const bool wantRecords = o.stats || !o.jsonl.empty() || o.summary || wantPlot;
    auto work = [&](const ensemble::Run &run) {
        RunResult out;
        std::optional<analysis::Analysis> measured;
        if (wantRecords) {
            measured = analysis::analyse(run.discs, run.stats.radius);
            out.record =
                records::recordJson(records::makeRecord(o.entry, run.seed, o.engine, run.stats,
                                                        run.seconds, run.discs, *measured),
                                    records::Profile::Include);
        }
        if (!o.csv.empty()) {
            std::string csv = aggregateCsv(run.discs);
            if (o.csv == "-")
                out.csv = std::move(csv);
            else
                out.error = writeFileAtomically(nameForSeed(o.csv, run.seed), csv);
        }
        // The pictures draw the run's operations again from its discs.
        for (const auto &[pattern, format] : {std::pair{o.png, "png"}, {o.svg, "svg"}}) {
            if (out.error.empty() && !pattern.empty())
                out.error = picture::savePicture(
                                QString::fromStdString(nameForSeed(pattern, run.seed)), run.discs,
                                run.stats.radius, QSize(o.width, o.height), format, o.scale)
                                .toStdString();
        }
        if (wantPlot)
            out.analysis = std::move(*measured);
        return out;
    };

    // Records are read back from their lines, so that the summary is the one
    // `summarize` makes from the same lines.
    std::vector<RunRecord> records;
    std::optional<analysis::Analysis> single;
    analysis::GrowthEnsemble growth;
    std::string error;
    auto deliver = [&](uint32_t index, RunResult &&result) {
        error = result.error;
        if (error.empty() && !result.csv.empty())
            error = writeStandardOutput(result.csv);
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
            error = writeStandardOutput(records::recordJson(
                record, o.profile ? records::Profile::Include : records::Profile::Omit));
        if (!error.empty())
            return false;
        if (wantRecords)
            records.push_back(std::move(record));
        if (result.analysis) {
            growth.add(result.analysis->growth);
            single = std::move(result.analysis);
        }
        runProgress.show(index + 1);
        return true;
    };

    const auto started = std::chrono::steady_clock::now();
    const ensemble::Outcome outcome = ensemble::runAll<RunResult>(plan, work, deliver);
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
    discProgress.finish();
    runProgress.finish();
    if (outcome.stopped)
        return fail(error);

    if (o.summary)
        if (const std::string e = writeStandardOutput(
                records::summaryJson(o.entry, records, wall.count(), o.fitRange));
            !e.empty())
            return fail(e);
    if (outcome.cancelled) {
        std::cerr << kName << ": stopped after " << outcome.delivered << " of " << o.runs
                  << " runs\n";
        return 128 + stopSignal();
    }
    if (wantPlot) {
        plots::PlotRequest request{o.plot.c_str(), o.entry, o.firstSeed, lastSeed};
        analysis::MeasureSummary summary;
        analysis::MeanCurve rgBySize;
        if (o.runs == 1) {
            request.run = &*single;
        } else {
            summary = records::measureSummary(o.entry, records, o.fitRange);
            rgBySize = growth.rgBySize();
            request.radius = settings.RADIUS;
            request.summary = &summary;
            request.growth = &rgBySize;
        }
        if (const std::string plotError = writePlot(request); !plotError.empty())
            return fail(plotError);
    }
    return 0;
}

} // namespace cli
