// The updater page's commands ("plugin:updater|check", "|download", "|install") and the page
// API object they are called through, `window.__AGENT_UPDATER__`.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/command_call.hpp"
#include "updater/page_updater.hpp"

namespace desktop {

class UpdaterCommands {
 public:
  // `send_to_page` hands a script to the updater window's page; any thread, without waiting.
  UpdaterCommands(updater::PageUpdater& updater, std::function<void(std::string script)> send_to_page);

  // Answers through the call's responder, from a task on the runtime.
  void invoke(CommandCall call);

 private:
  updater::PageUpdater& updater_;
  std::function<void(std::string)> send_to_page_;
};

// The script of the updater window: `window.__AGENT_UPDATER__.check({endpoints})` answers null
// or an update with `version`, `currentVersion`, `body`, `date`, `download(onEvent)`,
// `install()` and `downloadAndInstall(onEvent)`. Download events: {event: "Started", data:
// {contentLength}}, {event: "Progress", data: {chunkLength}}, {event: "Finished"}.
std::string updater_page_api_script();

// The script that hands one download event (its JSON text) to the page.
std::string updater_event_script(std::string_view event_json);

}  // namespace desktop
