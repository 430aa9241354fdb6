// The time a server's processes spend on a core, from /proc.
#pragma once

#include <sys/types.h>

#include <chrono>

namespace bench {

// How long the live threads of `pid` and of its children (nginx's workers) have run on a core
// so far, together (the kernel's count of each thread's time on a core).
std::chrono::nanoseconds run_time_with_children(pid_t pid);

}  // namespace bench
