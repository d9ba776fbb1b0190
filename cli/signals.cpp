// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/signals.h"

#include <csignal>

#include "files/atomic_file.h"

namespace cli {

namespace {

std::atomic<bool> g_stop{false};
std::atomic<bool> g_signalled{false};
volatile std::sig_atomic_t g_signal = 0;
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onStopSignal(int signal)
{
    if (g_signal != 0) {
        // The second: end now, as the signal would have, without leaving a
        // half-written temporary behind.
        files::removeTemporaries();
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
        ::raise(signal); // delivered once this handler returns
        return;
    }
    g_signal = signal;
    g_signalled.store(true);
    g_stop.store(true);
}

} // namespace

std::atomic<bool> &installStopSignals()
{
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Past the file-size limit a write fails with EFBIG, which is reported
    // and leaves the earlier file, instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    return g_stop;
}

int stopSignal()
{
    return g_signal;
}

const std::atomic<bool> &signalled()
{
    return g_signalled;
}

} // namespace cli
