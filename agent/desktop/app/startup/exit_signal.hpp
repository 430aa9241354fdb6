#pragma once

namespace desktop {

// Blocks the calling thread until the process receives SIGINT or SIGTERM; returns the signal.
// The handlers are installed on the shared runtime before it waits.
int wait_for_exit_signal();

}  // namespace desktop
