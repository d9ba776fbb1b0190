// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/plot_loader.h"

#include "files/atomic_file.h"
#include "plots/module_loader.h"

namespace cli {

namespace {

plots::WritePlotFunction *writeFunction = nullptr;

} // namespace

std::string loadPlotModule()
{
    if (writeFunction)
        return {};
    return plots::loadModule(plots::defaultModulePath(), writeFunction);
}

std::string writePlot(const plots::PlotRequest &request)
{
    if (std::string error = loadPlotModule(); !error.empty())
        return error;
    // The module renders; the file is written here, where a second Ctrl+C
    // knows to remove its temporary.
    std::string bytes;
    plots::PlotRequest rendering = request;
    rendering.rendered = &bytes;
    if (const char *const failure = writeFunction(&rendering))
        return failure;
    return files::writeFileAtomically(request.path, bytes);
}

} // namespace cli
