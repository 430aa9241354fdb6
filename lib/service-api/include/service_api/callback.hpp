// The callback protocol: reports and queries posted to an application's callback server
// (JSON objects tagged by "type"), and its answers (tagged by "result", which must be "Ok").
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "json/json.hpp"
#include "service_api/api_error.hpp"
#include "service_records/finish_reason.hpp"
#include "service_records/offline_log.hpp"
#include "service_records/playback_log.hpp"
#include "service_records/session_records.hpp"
#include "service_records/value_forms.hpp"

namespace service_api {

enum class PlaybackStatus { Started, Stopped };
enum class DownloadStatus { Started, Completed, Canceled, Failed };

std::string_view to_string(PlaybackStatus status);
std::string_view to_string(DownloadStatus status);

// The requests; members in the order they are written after "type". `user_data` absent is
// written as null; `media_url` is passed without query and fragment by the senders.
struct NotifyPlaybackProgress {
  std::string app_id;
  std::string session_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::string media_url;
  service_records::Duration position;
  service_records::Duration duration;
  service_records::PlaybackProgress progress;
};

struct NotifyPlaybackFinish {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::string session_id;
  std::string media_url;
  service_records::Duration position;
  service_records::Duration duration;
  service_records::PlaybackProgress progress;
  service_records::PlaybackFinishReason reason = service_records::PlaybackFinishReason::Ended;
};

struct NotifyPlaybackStatus {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::string session_id;
  std::string media_url;
  PlaybackStatus status = PlaybackStatus::Started;
  service_records::Instant created_at;
};

struct NotifyOfflinePlaybackLog {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::string media_url;
  std::vector<service_records::OfflinePlaybackLogItem> items;
};

struct NotifyDownloadStatus {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::string session_id;
  std::string media_url;
  DownloadStatus status = DownloadStatus::Started;
  service_records::Instant created_at;
};

struct GetBookmarks {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::string session_id;
  std::string media_url;
};

struct UpdateBookmarks {
  std::string app_id;
  std::string user_id;
  std::optional<json::Value> user_data;
  std::string session_id;
  std::string media_url;
  std::vector<service_records::Bookmark> bookmarks;
};

using CallbackRequest =
    std::variant<NotifyPlaybackProgress, NotifyPlaybackFinish, NotifyPlaybackStatus, NotifyOfflinePlaybackLog,
                 NotifyDownloadStatus, GetBookmarks, UpdateBookmarks>;

// The answers, one per request in the same order. Only GetBookmarks' carries data.
struct NotifyPlaybackProgressResponse {};
struct NotifyPlaybackFinishResponse {};
struct NotifyPlaybackStatusResponse {};
struct NotifyOfflinePlaybackLogResponse {};
struct NotifyDownloadStatusResponse {};
struct GetBookmarksResponse {
  std::vector<service_records::Bookmark> bookmarks;
};
struct UpdateBookmarksResponse {};

using CallbackResponse =
    std::variant<NotifyPlaybackProgressResponse, NotifyPlaybackFinishResponse, NotifyPlaybackStatusResponse,
                 NotifyOfflinePlaybackLogResponse, NotifyDownloadStatusResponse, GetBookmarksResponse,
                 UpdateBookmarksResponse>;

// Compact JSON: "type" first, then every member of the variant.
std::string write_callback_request(const CallbackRequest& request);

// The answer to `request`: an object holding "result": "Ok" exactly once (GetBookmarks' also
// "bookmarks"), or an array whose first element is "Ok"; only white space after it.
[[nodiscard]] json::Result<CallbackResponse> read_callback_answer(const CallbackRequest& request,
                                                                  std::string_view body);

// The answer's record name as decode failures name it ("NotifyOfflinePlaybackLog" for that one).
std::string_view answer_name(const CallbackRequest& request);

// Posts `request` to the settings' URL as stored (http or https only), with the bearer credential
// when there is a non-empty one, and decodes the answer. Every failure is the Transport variant:
// the client's error, the status of a 400-599 answer, or a decode failure naming the answer.
// Name the request in a local before awaiting this (GCC 12 and aggregate temporaries).
[[nodiscard]] boost::asio::awaitable<std::expected<CallbackResponse, SessionApiError>> send_callback(
    const service_records::CallbackSettings& settings, const CallbackRequest& request);

}  // namespace service_api

template <>
struct json::Enum<service_api::PlaybackStatus> {
  using E = service_api::PlaybackStatus;
  static constexpr std::array value{json::name(E::Started, "Started"), json::name(E::Stopped, "Stopped")};
};

template <>
struct json::Enum<service_api::DownloadStatus> {
  using E = service_api::DownloadStatus;
  static constexpr std::array value{json::name(E::Started, "Started"), json::name(E::Completed, "Completed"),
                                    json::name(E::Canceled, "Canceled"), json::name(E::Failed, "Failed")};
};
