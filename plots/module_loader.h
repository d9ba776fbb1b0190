// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and loading the plotting module, for the tool's --plot and the
// window's Measures. Free of Qt: the tool links no Qt Charts or Qt Widgets,
// the module brings them along when it is loaded.
#pragma once

#include <filesystem>
#include <string>

#include "plots/plot_request.h"

namespace plots {

// Where the module of the running program is: beside the program in the
// build tree, else the install's library folder relative to the program's
// folder. Never the current folder or the environment, which another user
// could plant.
std::filesystem::path defaultModulePath();

// Loads the module at `path` (dlopen keeps it once loaded, so loading it
// again is cheap) and sets `entry` to its entry point. The error text,
// empty on success; `entry` is left alone on failure.
std::string loadModule(const std::filesystem::path &path, WritePlotFunction *&entry);

} // namespace plots
