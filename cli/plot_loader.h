// SPDX-License-Identifier: GPL-3.0-or-later
// Plots through the plotting module, loaded on first use from beside the tool
// or from the tool's own library folder.
#pragma once

#include <string>

#include "plots/plot_request.h"

namespace cli {

// Loads the module, once: a tool asked for a plot calls this before it
// writes anything. The error text, empty on success.
std::string loadPlotModule();

// Writes the request's plot through the module, loading it if need be. The
// error text, empty on success.
std::string writePlot(const plots::PlotRequest &request);

} // namespace cli
