// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/private_mount.h"

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testing_support {

namespace {

std::string namespaceOf(const char *process)
{
    char buffer[128];
    const ssize_t n =
        ::readlink((std::string("/proc/") + process + "/ns/mnt").c_str(), buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Why `step` failed with `error`, and so no private mount namespace can be had.
std::string noNamespace(const char *step, int error)
{
    std::string why = std::string(step) + ": " + std::strerror(error);
    if (::geteuid() != 0)
        return "no private mount namespace: needs root (" + why + ")";
    // Root, but in a chroot: its root folder is no mount point, and so the
    // mounts cannot be made private.
    if (error == EINVAL)
        return "no private mount namespace: the root folder is not a mount point (a chroot?), "
               "so its mounts cannot be made private (" +
               why + ")";
    return "no private mount namespace (" + why + ")";
}

} // namespace

bool inPrivateMountNamespace()
{
    // Process 1's namespace where it may be read, else the parent's: the
    // one this process came from, as `unshare -m` leaves it.
    const std::string own = namespaceOf("self");
    std::string other = namespaceOf("1");
    if (other.empty())
        other = namespaceOf(std::to_string(::getppid()).c_str());
    return !own.empty() && !other.empty() && own != other;
}

std::string enterPrivateMountNamespace()
{
    if (inPrivateMountNamespace())
        return {};
    if (::unshare(CLONE_NEWNS) != 0)
        return noNamespace("unshare", errno);
    // Nothing mounted from here on propagates back.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return noNamespace("making the mounts private", errno);
    return {};
}

std::string mountTmpfs(const std::string &at, const std::string &size)
{
    if (!inPrivateMountNamespace())
        return "not in a private mount namespace";
    // However the namespace was made: nothing mounted here propagates back.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return noNamespace("making the mounts private", errno);
    if (::mount("haftperlen-test", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0)
        return "mount -t tmpfs on " + at + ": " + std::strerror(errno);
    return {};
}

} // namespace testing_support
