#include "exit_signal.hpp"
#include "fatal.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

int main() {
  if (const auto installed = logging::init(); !installed) {
    agent_desktop::fatal(installed.error().to_string());
  }
  const int signal = agent_desktop::wait_for_exit_signal();
  AGENT_LOG_INFO("agent_app", "exit requested", logging::field("signal", signal));
  runtime::shutdown();
  return 0;
}
