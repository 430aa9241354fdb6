#pragma once
// Memory a process holds only because it has started: the free pages malloc keeps, and the pages
// of the program and its libraries that loading and start-up read. A process that then waits for
// work gives them back; what it uses again comes back from the page cache on the first touch.

#include <cstddef>

namespace base {

struct ReleasedMemory {
  std::size_t objects = 0;        // program and libraries whose read-only pages were let go
  std::size_t mapped_bytes = 0;   // the size of those pages, resident or not
};

// Unmaps the resident pages of every loaded object's read-only segments (code, constants,
// embedded files), which always equal their file, and returns malloc's free pages to the system.
// Written data, relocated tables and objects whose code was patched at load stay as they are.
ReleasedMemory release_idle_memory();

}  // namespace base
