// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace files {

std::string writeStandardOutput(std::string_view contents)
{
    errno = 0;
    const size_t written = std::fwrite(contents.data(), 1, contents.size(), stdout);
    if (written != contents.size() || std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno ? errno : EIO;
        std::clearerr(stdout);
        return std::string("cannot write standard output: ") + std::strerror(error);
    }
    return {};
}

} // namespace files
