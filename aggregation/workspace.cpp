// SPDX-License-Identifier: GPL-3.0-or-later
#include "aggregation/workspace.h"

#include <cstdlib>
#include <stdexcept>

#include "aggregation/fast_grid.h"
#include "aggregation/launch_table.h"

namespace aggregation {

// Lends one run at a time its working memory, making each part on first request and keeping it for
// later runs. A Lease claims m_inUse for its lifetime, and both the accessors and release() reach
// the pointers through one. The constructor and destructor are defined here, where the types that
// the pointers delete are complete.
Workspace::Workspace() = default;
Workspace::~Workspace() = default;

Workspace::Lease::Lease(Workspace &workspace) : m_workspace(workspace)
{
    // The exchange returns the former value, so of two rival claims just one sees false. Acquire
    // pairs with the release store in ~Lease, which makes the previous run's writes visible to
    // this one.
    if (m_workspace.m_inUse.exchange(true, std::memory_order_acquire)) {
#ifdef __cpp_exceptions
        // A constructor that throws runs no destructor, so the failed claim does not clear the
        // holder's flag.
        throw std::logic_error("a workspace serves one run at a time");
#else
        std::abort(); // the page's build, without exceptions: one run at a time anyway
#endif
    }
}

Workspace::Lease::~Lease()
{
    m_workspace.m_inUse.store(false, std::memory_order_release);
}

void Workspace::release()
{
    const Lease lease(*this);
    m_grid.reset();
    m_table.reset();
    m_table64.reset();
}

FastGrid &Workspace::Lease::grid()
{
    if (!m_workspace.m_grid)
        m_workspace.m_grid = std::make_unique<FastGrid>();
    return *m_workspace.m_grid;
}

LaunchTable &Workspace::Lease::launchTable()
{
    if (!m_workspace.m_table)
        m_workspace.m_table = std::make_unique<LaunchTable>();
    return *m_workspace.m_table;
}

LaunchTable64 &Workspace::Lease::launchTable64()
{
    if (!m_workspace.m_table64)
        m_workspace.m_table64 = std::make_unique<LaunchTable64>();
    return *m_workspace.m_table64;
}

} // namespace aggregation
