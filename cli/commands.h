// SPDX-License-Identifier: GPL-3.0-or-later
// What the tool does once its command line is read.
#pragma once

#include <atomic>
#include <string>

#include "cli/options.h"

namespace cli {

// One run or an ensemble; `cancel` is set to stop. The exit status.
int grow(const GrowOptions &options, std::atomic<bool> &cancel);

// A file's folder must be there before anything is grown or summarized: a
// missing one would fail only after the work. An error text, empty when it
// is there (or `name` is empty or "-").
std::string checkFolder(const std::string &name);

// Merges JSON Lines files into a summary. The exit status.
int summarize(const SummarizeOptions &options);

} // namespace cli
