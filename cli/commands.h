// SPDX-License-Identifier: GPL-3.0-or-later
// What the tool does once its command line is read.
#pragma once

#include <atomic>

#include "cli/options.h"

namespace cli {

// One run or an ensemble; `cancel` is set to stop. The exit status.
int grow(const GrowOptions &options, std::atomic<bool> &cancel);

// Merges JSON Lines files into a summary. The exit status.
int summarize(const SummarizeOptions &options);

} // namespace cli
