// SPDX-License-Identifier: GPL-3.0-or-later
// How many runs may usefully go side by side: the CPUs this process may run
// on, not the machine's. taskset, Slurm and containers narrow the affinity
// mask; a cgroup v2 quota (cpu.max) caps the time, whatever the mask says.
#pragma once

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace ensemble {

// The CPUs a cpu.max line grants ("150000 100000" is 1.5); none for "max ..."
// or a line that is not a quota.
inline std::optional<double> cpuMaxCores(std::string_view line)
{
    const size_t gap = line.find(' ');
    if (gap == std::string_view::npos)
        return std::nullopt;
    const std::string_view quotaText = line.substr(0, gap);
    std::string_view periodText = line.substr(gap + 1);
    while (!periodText.empty() && (periodText.back() == '\n' || periodText.back() == ' '))
        periodText.remove_suffix(1);
    long long quota = 0, period = 0;
    const auto [quotaEnd, quotaError] =
        std::from_chars(quotaText.data(), quotaText.data() + quotaText.size(), quota);
    const auto [periodEnd, periodError] =
        std::from_chars(periodText.data(), periodText.data() + periodText.size(), period);
    if (quotaError != std::errc() || quotaEnd != quotaText.data() + quotaText.size() ||
        periodError != std::errc() || periodEnd != periodText.data() + periodText.size() ||
        quota <= 0 || period <= 0)
        return std::nullopt;
    return static_cast<double>(quota) / static_cast<double>(period);
}

// The whole CPUs the tightest cpu.max grants, from `leaf` up to `top`
// included: a parent's quota binds its children. None where no level sets one.
inline std::optional<int> cgroupCpuLimit(const std::filesystem::path &leaf,
                                         const std::filesystem::path &top)
{
    std::optional<double> tightest;
    for (std::filesystem::path at = leaf;; at = at.parent_path()) {
        std::ifstream in(at / "cpu.max");
        std::string line;
        if (in && std::getline(in, line))
            if (const std::optional<double> cores = cpuMaxCores(line))
                tightest = std::min(tightest.value_or(*cores), *cores);
        if (at == top || at == at.parent_path() || at.native().size() <= top.native().size())
            break;
    }
    if (!tightest)
        return std::nullopt;
    return std::max(1, static_cast<int>(std::ceil(*tightest)));
}

namespace detail {

// This process's cgroup v2 folder and the hierarchy's mount point, from
// /proc; empty where there is no cgroup v2.
inline std::pair<std::filesystem::path, std::filesystem::path> ownCgroup()
{
    std::string relative;
    std::ifstream cgroups("/proc/self/cgroup");
    for (std::string line; std::getline(cgroups, line);)
        if (line.rfind("0::", 0) == 0)
            relative = line.substr(3);
    if (relative.empty())
        return {};
    // mountinfo: id parent major:minor root mount-point options ... - type source ...
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0)
            continue;
        std::istringstream fields(line.substr(0, dash));
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // A mount of a subtree shows the paths below its root.
        if (root != "/" && relative.rfind(root, 0) == 0)
            relative = relative.substr(root.size());
        const std::filesystem::path top(point);
        return {(top / std::filesystem::path(relative).relative_path()).lexically_normal(), top};
    }
    return {};
}

} // namespace detail

// The CPUs this process may run on: its affinity mask, capped by a cgroup v2
// quota where one is set; at least 1.
inline int availableCpus()
{
    int cpus = 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        cpus = CPU_COUNT(&mask);
    if (cpus <= 0)
        cpus = static_cast<int>(std::thread::hardware_concurrency());
    if (const auto [leaf, top] = detail::ownCgroup(); !leaf.empty())
        if (const std::optional<int> limit = cgroupCpuLimit(leaf, top))
            cpus = std::min(cpus, *limit);
    return std::max(cpus, 1);
}

} // namespace ensemble
