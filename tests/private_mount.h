// SPDX-License-Identifier: GPL-3.0-or-later
// Small file systems for write failures: a tmpfs in a mount namespace of the
// test's own, so that a full disc or a device node planted by a test can
// never reach the machine's own file systems and devices.
#pragma once

#include <string>

namespace testing_support {

// True when this process's mount namespace is not the one of process 1 (or,
// where that cannot be read, of its parent).
bool inPrivateMountNamespace();

// Moves this process into a mount namespace of its own whose mounts reach no
// other, as `unshare -m` does. Only while the process has one thread. An
// error text, empty on success.
std::string enterPrivateMountNamespace();

// Mounts a tmpfs of `size` ("64k") on the folder `at`, refusing outside a
// private mount namespace. An error text, empty on success.
std::string mountTmpfs(const std::string &at, const std::string &size);

} // namespace testing_support
