#pragma once
// How the runtime's event loop is run.

#include <chrono>

namespace runtime {

// The event loops, each run by a thread of its own (starts the runtime on first use): one a core
// the process was allowed to run on when it started it, at least two.
unsigned event_loop_threads();

// Keeps the calling event loop awake for `period` from now (or until a later end asked for
// before): it polls its sockets and timers instead of sleeping on them, so that what arrives
// meanwhile is taken up at once rather than after the wake-up of an idle core, which on some
// machines (virtual ones above all) takes longer than the work itself. The kernel still shares
// the core with other threads meanwhile.
// For the moments when more work is about to come, such as the next request of a connection
// that was just answered. Nothing off the runtime's threads, or for a period of 0 or less.
// The time on a core that the loops spend polling with nothing to do is bounded for the whole
// process, however often and by whom this is called: a quarter of one core, with up to 50 ms
// saved up while they slept; a loop that has spent it sleeps (waking as the budget refills)
// for the rest of its period.
void stay_awake(std::chrono::microseconds period);

}  // namespace runtime
