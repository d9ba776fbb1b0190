// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C and SIGTERM ask the runs to stop, instead of ending the process in
// the middle of a line; a second one ends it at once, after removing the
// temporaries of the files being written. SIGXFSZ is ignored: a write past
// the file-size limit fails and is reported.
#pragma once

#include <atomic>

namespace cli {

// The flag the handlers set; install once, early.
std::atomic<bool> &installStopSignals();

// The signal that asked to stop, 0 for none.
int stopSignal();

// Set by the handlers alone; the flag above is also set when an ensemble stops
// itself. A picture under way is cut short only for a signal: cut short, the
// PNG encoder prints a line of its own, which a failed write should not add
// to its one line.
const std::atomic<bool> &signalled();

} // namespace cli
