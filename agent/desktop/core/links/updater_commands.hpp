// The updater page's steps behind its commands ("plugin:updater|check", "|download", "|install";
// their rows are in commands/plugin_commands.cpp) and the page API object they are called
// through, `window.__AGENT_UPDATER__`.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "json/record.hpp"
#include "updater/page_updater.hpp"

namespace desktop {

// The `endpoints` of a check: the first is checked, and it must be a text.
using Endpoints = std::vector<std::optional<std::string>>;

class UpdaterCommands {
 public:
  // `send_to_page` hands a script to the updater window's page; any thread, without waiting.
  UpdaterCommands(updater::PageUpdater& updater, std::function<void(std::string script)> send_to_page);

  // The JSON of the update the first endpoint offers (null for none), else the text the page
  // shows.
  boost::asio::awaitable<std::expected<std::string, std::string>> check(Endpoints endpoints);
  // Downloads the offered package, its progress sent to the page as download events.
  boost::asio::awaitable<std::expected<void, std::string>> download();
  boost::asio::awaitable<std::expected<void, std::string>> install();

 private:
  updater::PageUpdater& updater_;
  std::function<void(std::string)> send_to_page_;
};

// The updater window's page API (ui/player/src/shell/updater-api.js): `window.__AGENT_UPDATER__`.
// Download events: {event: "Started", data: {contentLength}}, {event: "Progress", data:
// {chunkLength}}, {event: "Finished"}.
std::string updater_page_api_script();

// The script that hands one download event (its JSON text) to the page.
std::string updater_event_script(std::string_view event_json);

}  // namespace desktop

// An offered update as the updater page gets it.
template <>
struct json::Fields<updater::OfferedUpdate> {
  using T = updater::OfferedUpdate;
  static constexpr std::string_view name = "Update";
  static constexpr auto value = std::tuple{
      json::field("version", &T::version),
      json::field("currentVersion", &T::current_version),
      json::field("body", &T::notes),
      json::field("date", &T::date),
  };
};
