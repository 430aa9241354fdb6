// Test builds stand for a kill at a named moment: the process ends at once, as by kill -9, when
// the environment names the moment.
#pragma once

#include <csignal>
#include <cstdlib>

namespace agent_backend {

inline void die_here_in_kill_tests([[maybe_unused]] const char* moment) {
#if AGENT_TEST_SETTINGS
  if (const char* set = std::getenv(moment); set != nullptr && *set != '\0') ::raise(SIGKILL);
#endif
}

}  // namespace agent_backend
