// The agent's requests to the service API. Each finds its URL through api_url, builds its own
// client, sends once with the access token as bearer credential, and decodes the answer.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "service_api/api_error.hpp"
#include "service_records/item_cfg.hpp"
#include "service_records/playback_log.hpp"
#include "service_records/session_records.hpp"

namespace service_api {

template <class T>
using ApiResult = std::expected<T, SessionApiError>;

// POST "session".
[[nodiscard]] boost::asio::awaitable<ApiResult<service_records::CreateSessionResponse>> create_session(
    const service_records::DrmCfg& drm, std::string access_token,
    service_records::CreateSessionRequest request);

// DELETE "session/{id}". An answer outside 200-299 is logged at WARN and still succeeds.
[[nodiscard]] boost::asio::awaitable<ApiResult<void>> close_session(const service_records::DrmCfg& drm,
                                                                    std::string access_token,
                                                                    std::string session_id);

// GET "bookmark".
[[nodiscard]] boost::asio::awaitable<ApiResult<std::vector<service_records::Bookmark>>> fetch_bookmarks(
    const service_records::DrmCfg& drm, std::string access_token);

// PUT "bookmark" with the list as a JSON array. A 2xx answer is success (its body is not read);
// any other status fails as the service's error or the status.
[[nodiscard]] boost::asio::awaitable<ApiResult<void>> store_bookmarks(
    const service_records::DrmCfg& drm, std::string access_token,
    std::vector<service_records::Bookmark> bookmarks);

// GET "app/{appId}/callback". None when the application has no callback settings.
[[nodiscard]] boost::asio::awaitable<ApiResult<std::optional<service_records::CallbackSettings>>>
get_callback_settings(const service_records::DrmCfg& drm, std::string access_token);

}  // namespace service_api
