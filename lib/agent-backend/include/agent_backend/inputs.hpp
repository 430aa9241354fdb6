#pragma once

// The input records of the local routes: four JSON bodies and three query strings. The HTTP
// server's extractors refuse a request whose input does not fit before the handler runs.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "http_server/extract.hpp"
#include "json/json.hpp"
#include "service_records/finish_reason.hpp"
#include "url/url.hpp"

namespace agent_backend {

struct RemoveInput {
  std::vector<std::int64_t> ids;
};
struct PauseInput {
  std::vector<std::int64_t> ids;
};
struct ResumeInput {
  std::vector<std::int64_t> ids;
};
// A URL read from JSON: a string that parses as an absolute URL; else the parser's reason, ": "
// and the text quoted ("relative URL without a base: \"abc\""). Empty only before it is read.
struct AbsoluteUrl {
  std::optional<url::Url> value;
  const url::Url& get() const { return *value; }
};

struct DownloadInput {
  AbsoluteUrl url;
};

// GET /stream/{file}: `playback-session` (empty when absent), `pd` ("true"/"false", false when absent).
struct StreamQuery {
  std::string playback_session;
  bool pd = false;
  [[nodiscard]] static std::expected<StreamQuery, http_server::QueryError> from_query(
      const http_server::QueryPairs& q);
};

// POST /stream/close: `playback-session` (empty when absent), `reason` (one of the three names).
struct CloseQuery {
  std::string playback_session;
  std::optional<service_records::PlaybackFinishReason> reason;
  [[nodiscard]] static std::expected<CloseQuery, http_server::QueryError> from_query(
      const http_server::QueryPairs& q);
};

// /proxy: `url`, required, an absolute URL.
// The URL rule of the inputs, for query values and JSON strings alike.
[[nodiscard]] std::expected<url::Url, std::string> absolute_url(std::string_view text);

struct ProxyQuery {
  url::Url url;
  [[nodiscard]] static std::expected<ProxyQuery, http_server::QueryError> from_query(
      const http_server::QueryPairs& q);
};

}  // namespace agent_backend

template <>
struct json::Fields<agent_backend::RemoveInput> {
  static constexpr std::string_view name = "RemoveInput";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{json::field("ids", &agent_backend::RemoveInput::ids)};
};
template <>
struct json::Fields<agent_backend::PauseInput> {
  static constexpr std::string_view name = "PauseInput";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{json::field("ids", &agent_backend::PauseInput::ids)};
};
template <>
struct json::Fields<agent_backend::ResumeInput> {
  static constexpr std::string_view name = "ResumeInput";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{json::field("ids", &agent_backend::ResumeInput::ids)};
};
template <>
struct json::Fields<agent_backend::DownloadInput> {
  static constexpr std::string_view name = "DownloadInput";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{json::field("url", &agent_backend::DownloadInput::url)};
};

template <>
struct json::Codec<agent_backend::AbsoluteUrl> {
  [[nodiscard]] static json::Result<agent_backend::AbsoluteUrl> read(json::Reader& r);
  static void write(json::Writer& w, const agent_backend::AbsoluteUrl& v) { w.string(v.get().href()); }
};
