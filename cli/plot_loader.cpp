// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/plot_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "files/atomic_file.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// The module's place comes from the tool's own file only: beside it in the
// build tree, else the install's library folder relative to the tool. Never
// the current folder or the environment, which another user could plant.
fs::path modulePath()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path() : self.parent_path();
    const fs::path beside = folder / HAFTPERLEN_PLOT_MODULE;
    if (fs::exists(beside, error))
        return beside;
    return (folder / HAFTPERLEN_PLOT_MODULE_FROM_BIN / HAFTPERLEN_PLOT_MODULE).lexically_normal();
}

plots::WritePlotFunction *writeFunction = nullptr;

} // namespace

std::string loadPlotModule()
{
    if (writeFunction)
        return {};
    const fs::path path = modulePath();
    // Never closed: the module's QApplication lives until the tool exits.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module)
        writeFunction =
            reinterpret_cast<plots::WritePlotFunction *>(dlsym(module, plots::kWritePlotSymbol));
    if (writeFunction)
        return {};
    // dlerror() names the module's file.
    const char *reason = dlerror();
    return std::string("cannot load the plotting module: ") +
           (reason ? reason : path.string() + ": no entry point");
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
