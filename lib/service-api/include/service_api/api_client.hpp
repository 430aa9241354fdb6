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
#include "service_records/service_api_names.hpp"

namespace service_api {

template <class T>
using ApiResult = std::expected<T, SessionApiError>;

// POST "session".
boost::asio::awaitable<ApiResult<CreateSessionResponse>> create_session(const DrmCfg& drm,
                                                                        std::string access_token,
                                                                        CreateSessionRequest request);

// DELETE "session/{id}". An answer outside 200-299 is logged at WARN and still succeeds.
boost::asio::awaitable<ApiResult<void>> close_session(const DrmCfg& drm, std::string access_token,
                                                      std::string session_id);

// GET "bookmark".
boost::asio::awaitable<ApiResult<std::vector<Bookmark>>> fetch_bookmarks(const DrmCfg& drm,
                                                                         std::string access_token);

// PUT "bookmark" with the list as a JSON array. A 2xx answer is success (its body is not read);
// any other status fails as the service's error or the status.
boost::asio::awaitable<ApiResult<void>> store_bookmarks(const DrmCfg& drm, std::string access_token,
                                                        std::vector<Bookmark> bookmarks);

// GET "app/{appId}/callback". None when the application has no callback settings.
boost::asio::awaitable<ApiResult<std::optional<CallbackSettings>>> get_callback_settings(
    const DrmCfg& drm, std::string access_token);

}  // namespace service_api
