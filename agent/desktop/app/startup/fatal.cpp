/*
 * Prints the message, then leaves through _Exit, so no destructors or atexit handlers run.
 */
#include "startup/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace desktop {

void fatal(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace desktop
