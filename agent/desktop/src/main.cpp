#include <sys/resource.h>

#include "agent_backend/app.hpp"
#include "asset_lookup.hpp"
#include "data_dir.hpp"
#include "dev_settings.hpp"
#include "exit_signal.hpp"
#include "fatal.hpp"
#include "log/log.hpp"
#include "runtime/runtime.hpp"

namespace {

// Every loopback connection holds a descriptor; allow as many as the system lets us.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main() {
  if (const auto installed = logging::init(); !installed) {
    agent_desktop::fatal(installed.error().to_string());
  }
  raise_descriptor_limit();

  const std::string token = agent_desktop::run_token();
  auto started = runtime::block_on(
      agent_backend::start_backend(token, agent_desktop::app_data_dir(), agent_desktop::ui_asset_lookup()));
  if (!started) agent_desktop::fatal("Failed to setup app: " + started.error().to_string());
  // The shell stores its web view's user agent here once it has set it.
  agent_backend::AppState::global().set_trusted_user_agent(agent_desktop::trusted_user_agent(token));

  const int signal = agent_desktop::wait_for_exit_signal();
  AGENT_LOG_INFO("agent_app", "exit requested", logging::field("signal", signal));
  runtime::block_on(agent_backend::stop_servers());
  runtime::shutdown();
  return 0;
}
