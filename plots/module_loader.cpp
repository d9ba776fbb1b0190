// SPDX-License-Identifier: GPL-3.0-or-later
#include "plots/module_loader.h"

#include <dlfcn.h>

#include <system_error>

namespace fs = std::filesystem;

namespace plots {

fs::path defaultModulePath()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    const fs::path folder = error ? fs::path() : self.parent_path();
    const fs::path beside = folder / HAFTPERLEN_PLOT_MODULE;
    if (fs::exists(beside, error))
        return beside;
    return (folder / HAFTPERLEN_PLOT_MODULE_FROM_BIN / HAFTPERLEN_PLOT_MODULE).lexically_normal();
}

std::string loadModule(const fs::path &path, WritePlotFunction *&entry)
{
    // Never closed: the module's QApplication, if it made one, lives until
    // the program exits.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    WritePlotFunction *found =
        module ? reinterpret_cast<WritePlotFunction *>(dlsym(module, kWritePlotSymbol)) : nullptr;
    if (found) {
        entry = found;
        return {};
    }
    // dlerror() names the module's file.
    const char *reason = dlerror();
    return std::string("cannot load the plotting module: ") +
           (reason ? reason : path.string() + ": no entry point");
}

} // namespace plots
