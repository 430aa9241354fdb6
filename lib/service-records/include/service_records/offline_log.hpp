// The log of playback runs kept for one caller identity and media until their reports are
// delivered, and its JSON form (the content of an offline log file).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"
#include "service_records/finish_reason.hpp"
#include "service_records/playback_log.hpp"
#include "service_records/value_forms.hpp"
#include "url/url.hpp"

namespace service_records {

// One playback run.
struct OfflinePlaybackLogItem {
  std::string session_id;
  std::optional<Instant> started_at;
  std::optional<Instant> stopped_at;
  std::optional<Duration> position;
  std::optional<Duration> duration;
  std::optional<PlaybackProgress> progress;
  std::optional<PlaybackFinishReason> finish_reason;

  friend bool operator==(const OfflinePlaybackLogItem&, const OfflinePlaybackLogItem&) = default;
};

struct OfflinePlaybackLog {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  url::Url media_url;
  std::vector<OfflinePlaybackLogItem> items;  // oldest first
  std::string auth_key;                       // access token: a secret

  friend bool operator==(const OfflinePlaybackLog&, const OfflinePlaybackLog&) = default;
};

// The log's JSON text. The offline log file needs the access token (Secrets::kInclude); any other
// use writes Secrets::kWithhold, which leaves the "authKey" member out.
std::string write_offline_playback_log(const OfflinePlaybackLog& log, Secrets secrets);
// The bytes of an offline log file: one object (or six-value array), only white space after it.
[[nodiscard]] json::Result<OfflinePlaybackLog> read_offline_playback_log(std::string_view text);

// [{"sessionId":...,...}] with all seven keys of each item, absent values as null.
std::string write_offline_playback_log_items(const std::vector<OfflinePlaybackLogItem>& items);

}  // namespace service_records

template <>
struct json::Fields<service_records::OfflinePlaybackLogItem> {
  using T = service_records::OfflinePlaybackLogItem;
  static constexpr std::string_view name = "OfflinePlaybackLogItem";
  static constexpr bool write_nulls = true;
  static constexpr auto value = std::tuple{
      json::field("sessionId", &T::session_id),
      json::field("startedAt", &T::started_at).with_codec(service_records::InstantCodec{}),
      json::field("stoppedAt", &T::stopped_at).with_codec(service_records::InstantCodec{}),
      json::field("position", &T::position),
      json::field("duration", &T::duration),
      json::field("progress", &T::progress),
      json::field("finishReason", &T::finish_reason),
  };
  // The array form needs all seven values.
  static constexpr bool accepts_array = true;
  static constexpr std::size_t array_min = 7;
};

// Read in object or array form, the latter with all six values. The access token is written only
// by write_offline_playback_log.
template <>
struct json::Fields<service_records::OfflinePlaybackLog> {
  using T = service_records::OfflinePlaybackLog;
  static constexpr std::string_view name = "OfflinePlaybackLog";
  static constexpr bool accepts_array = true;
  static constexpr std::size_t array_min = 6;
  static constexpr auto value = std::tuple{
      json::field("appId", &T::app_id),
      json::field("userId", &T::user_id),
      json::field("userData", &T::user_data).write_null(),
      json::field("mediaUrl", &T::media_url).with_codec(service_records::UrlCodec{}),
      json::field("items", &T::items),
      json::field("authKey", &T::auth_key).read_only(),
  };
};
