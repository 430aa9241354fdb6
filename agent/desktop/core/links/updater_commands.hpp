// The updater page's steps behind its commands ("plugin:updater|check", "|download", "|install";
// their rows are in commands/plugin_commands.cpp) and the page API object they are called
// through, `window.__AGENT_UPDATER__`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "json/record.hpp"
#include "json/variant.hpp"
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

// What the updater page hears of the package's download: its start with the size the host
// announced, if any, each chunk's length, and its end.
namespace update_event {
struct Started {
  std::optional<std::uint64_t> content_length;
};
struct Progress {
  std::uint64_t chunk_length = 0;
};
struct Finished {};
}  // namespace update_event
using UpdateEvent = std::variant<update_event::Started, update_event::Progress, update_event::Finished>;

// The updater window's page API (ui/player/src/shell/updater-api.js): `window.__AGENT_UPDATER__`.
std::string updater_page_api_script();

// The script that hands one download event to the page (ui/player/src/shell/updater-event.js).
std::string updater_event_script(const UpdateEvent& event);

}  // namespace desktop

// {"event":"Started","data":{"contentLength":102400}}, {"event":"Progress","data":{"chunkLength":
// 16384}}, {"event":"Finished"}.
template <>
struct json::Variants<desktop::UpdateEvent> {
  static constexpr std::string_view name = "UpdateEvent";
  static constexpr std::string_view tag = "event";
  static constexpr std::string_view content = "data";
  static constexpr auto value = std::tuple{json::alternative<desktop::update_event::Started>("Started"),
                                           json::alternative<desktop::update_event::Progress>("Progress"),
                                           json::alternative<desktop::update_event::Finished>("Finished")};
};
template <>
struct json::Fields<desktop::update_event::Started> {
  static constexpr bool write_nulls = true;  // an unknown size as null
  static constexpr auto value =
      std::tuple{json::field("contentLength", &desktop::update_event::Started::content_length)};
};
template <>
struct json::Fields<desktop::update_event::Progress> {
  static constexpr auto value =
      std::tuple{json::field("chunkLength", &desktop::update_event::Progress::chunk_length)};
};
template <>
struct json::Fields<desktop::update_event::Finished> {
  static constexpr auto value = std::tuple{};
};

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
