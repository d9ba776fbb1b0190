// SPDX-License-Identifier: GPL-3.0-or-later
// haftperlen-cli: grows aggregates without a window, one run or an ensemble,
// for reproducible runs, exports and measurements; merges ensembles' records.
#include <QThread>

#include <exception>
#include <iostream>
#include <new>
#include <variant>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/signals.h"

int main(int argc, char **argv)
{
    // Qt takes the first thread that uses it for the main thread. Pictures are
    // drawn on the ensemble's threads, and the plot's application object must
    // be made on the main thread: so Qt meets this thread first.
    QThread::currentThread();
    std::atomic<bool> &cancel = cli::installStopSignals();
    // Out of memory here, or anything else unforeseen, ends the tool with one
    // line rather than an abort.
    try {
        const auto command = cli::parseCommandLine(argc, argv);
        if (const int *status = std::get_if<int>(&command))
            return *status;
        if (const auto *options = std::get_if<cli::SummarizeOptions>(&command))
            return cli::summarize(*options);
        return cli::grow(std::get<cli::GrowOptions>(command), cancel);
    } catch (const std::bad_alloc &) {
        std::cerr << cli::kName << ": out of memory\n";
    } catch (const std::exception &e) {
        std::cerr << cli::kName << ": " << e.what() << '\n';
    }
    return 1;
}
