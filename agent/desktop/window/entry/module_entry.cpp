/*
 * Forwards to run_desktop under an unmangled C name, moving the options and callback along.
 */
#include "shell/run_desktop.hpp"

extern "C" int agent_window_run(int argc, char** argv, desktop::DesktopOptions options,
                                desktop::StartBackend start_backend) {
  return desktop::run_desktop(argc, argv, std::move(options), std::move(start_backend));
}
