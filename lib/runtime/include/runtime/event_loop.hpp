#pragma once
// How the runtime's event loop is run.

namespace runtime {

// The event loops, each run by a thread of its own (starts the runtime on first use): one a core
// the process was allowed to run on when it started it, at least two.
unsigned event_loop_threads();

}  // namespace runtime
