// SPDX-License-Identifier: GPL-3.0-or-later
// The working memory of runs: the fast engine's grids and launch table,
// owned by the caller and kept from one run to the next, so that a run
// allocates nothing once the memory has grown to its size.
#pragma once

#include <atomic>
#include <memory>

namespace aggregation {

class FastGrid;
template <class Real> class BasicLaunchTable;

class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    // Held by a run for its whole length: a second run on the same
    // workspace meanwhile would overwrite the first one's grids, so it
    // throws std::logic_error instead.
    class Lease {
    public:
        explicit Lease(Workspace &workspace);
        ~Lease();
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        FastGrid &grid();
        BasicLaunchTable<float> &launchTable();
        BasicLaunchTable<double> &launchTable64();

    private:
        Workspace &m_workspace;
    };

    // Frees the grids and tables, which the next run makes again: for a
    // worker whose last run is grown, so that measuring it does not hold
    // them too. Throws std::logic_error while a run holds the workspace.
    void release();

private:
    std::atomic<bool> m_inUse{false};
    std::unique_ptr<FastGrid> m_grid;
    std::unique_ptr<BasicLaunchTable<float>> m_table;
    std::unique_ptr<BasicLaunchTable<double>> m_table64;
};

} // namespace aggregation
