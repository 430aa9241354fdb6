// One accepted deep link carried out: streaming and download links are resolved and end in the
// main UI's navigation or the error dialog; an open link first closes every playback session.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "deep_links/handler.hpp"
#include "link_tasks/resolve.hpp"

namespace link_tasks {

// Lives as long as any task it was handed to.
struct LinkTaskContext {
  deep_links::MainWindowUi& ui;
  ResolveSettings resolve;
  std::function<boost::asio::awaitable<void>()> close_all_sessions;
  // Origins of the agent's own servers and of the service's sites: where an open link's page
  // may show in the main window (any other goes to the default browser).
  std::vector<std::string> own_origins;
  std::vector<std::string> site_origins;
  // The local server's plain HTTP URL without its trailing "/".
  std::string base_url;
};

boost::asio::awaitable<void> run_link_task(const LinkTaskContext& context, deep_links::LinkTask task);

}  // namespace link_tasks
