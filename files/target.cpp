// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/target.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace files::detail {

namespace {

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// N of "/dev/fd/N" or "/proc/self/fd/N", else -1.
int descriptorNamed(std::string_view path)
{
    for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
        if (!startsWith(path, prefix))
            continue;
        const std::string_view number = path.substr(prefix.size());
        int fd = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
        if (error == std::errc() && end == number.data() + number.size() && !number.empty())
            return fd;
    }
    return -1;
}

} // namespace

std::string writeError(const std::string &path, int error)
{
    return "cannot write " + path + ": " + std::strerror(error ? error : EIO);
}

int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

std::string resolveTarget(const std::string &path, Target &target)
{
    target = Target{};
    std::string at = path;
    bool inProc = false;
    for (int hop = 0;; ++hop) {
        // A descriptor named by number is the one this process holds, even
        // where open(2) cannot reach it again (a pipe's other end, a socket).
        if (const int fd = descriptorNamed(at); fd >= 0) {
            target.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            return target.fd >= 0 ? std::string() : writeError(path, errno);
        }
        // Other objects of /proc are written as they are, never replaced.
        if (startsWith(at, "/proc/")) {
            inProc = true;
            break;
        }
        struct stat link;
        if (::lstat(at.c_str(), &link) != 0) {
            if (errno != ENOENT)
                return writeError(path, errno);
            target.path = at; // a new file, or the missing end of a link
            return {};
        }
        if (!S_ISLNK(link.st_mode))
            break;
        if (hop == 40)
            return writeError(path, ELOOP);
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), buffer, sizeof buffer);
        if (n < 0 || n == static_cast<ssize_t>(sizeof buffer))
            return writeError(path, n < 0 ? errno : ENAMETOOLONG);
        const std::string to(buffer, static_cast<size_t>(n));
        const size_t slash = at.rfind('/');
        at = to.front() == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
    }
    if (::stat(at.c_str(), &target.status) != 0)
        return writeError(path, errno);
    // A file the caller could not open for writing is refused, as the
    // shell's > refuses it, though the folder would let it be replaced: a
    // read-only file, another user's in a folder open to all.
    if (S_ISREG(target.status.st_mode) && ::faccessat(AT_FDCWD, at.c_str(), W_OK, AT_EACCESS) != 0)
        return writeError(path, errno);
    target.exists = true;
    target.path = at;
    if (inProc || !S_ISREG(target.status.st_mode)) {
        // A device, a FIFO (waiting for its reader, as a shell's > does).
        target.fd = ::open(at.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (target.fd < 0)
            return writeError(path, errno);
    }
    return {};
}

} // namespace files::detail
