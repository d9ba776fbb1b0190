// haftperlen-cli: grows aggregates without a window, one run or an ensemble,
// for reproducible runs, exports and measurements; merges ensembles' records.
#include <variant>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/signals.h"

int main(int argc, char **argv)
{
    std::atomic<bool> &cancel = cli::installStopSignals();
    const auto command = cli::parseCommandLine(argc, argv);
    if (const int *status = std::get_if<int>(&command))
        return *status;
    if (const auto *options = std::get_if<cli::SummarizeOptions>(&command))
        return cli::summarize(*options);
    return cli::grow(std::get<cli::GrowOptions>(command), cancel);
}
