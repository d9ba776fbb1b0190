// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

bool namesStandardOutput(const std::string &name)
{
    // stat follows /dev/stdout and /dev/fd/1 to the object itself, and
    // never waits for a FIFO's reader as opening it would.
    struct stat out, named;
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(name.c_str(), &named) != 0)
        return false;
    const bool nullDevice = S_ISCHR(named.st_mode) && named.st_rdev == makedev(1, 3);
    return named.st_dev == out.st_dev && named.st_ino == out.st_ino && !nullDevice;
}

} // namespace files
