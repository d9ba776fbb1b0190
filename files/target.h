// SPDX-License-Identifier: GPL-3.0-or-later
// Where a write lands: what a name stands for once its symbolic links are
// followed. Shared by the atomic write and the whole-line files.
#pragma once

#include <string>
#include <sys/stat.h>

namespace files::detail {

struct Target {
    // The object is written into as it is (a device, a FIFO, a socket or an
    // open descriptor named through /dev/fd): this descriptor, owned by the
    // caller. -1 for a regular file or a name not yet taken.
    int fd = -1;
    // The regular file at the end of the links, to be replaced or made.
    std::string path;
    bool exists = false;
    struct stat status = {};
};

// Follows `path`'s links to what they name. An error text (naming `path`),
// empty on success; an existing file the caller may not write is an error.
std::string resolveTarget(const std::string &path, Target &target);

// "cannot write PATH: reason", never without a reason.
std::string writeError(const std::string &path, int error);

// Hands all of `data` to write(2), again after an interruption. 0 or the errno.
int writeAll(int fd, const char *data, size_t size);

} // namespace files::detail
