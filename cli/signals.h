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

} // namespace cli
