// The query records of the local server's stream, stream-close and subtitle proxy routes, read
// from the application/x-www-form-urlencoded query of the request target.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "service_records/finish_reason.hpp"
#include "url/url.hpp"

namespace service_records {

struct StreamQuery {
  std::string playback_session;  // "playback-session"; empty names no session
  bool pd = false;               // "pd": limit the length of each answer

  friend bool operator==(const StreamQuery&, const StreamQuery&) = default;
};

struct CloseQuery {
  std::string playback_session;                // "playback-session"
  std::optional<PlaybackFinishReason> reason;  // "reason"

  friend bool operator==(const CloseQuery&, const CloseQuery&) = default;
};

struct ProxyQuery {
  url::Url url;  // "url": the subtitle file to fetch

  friend bool operator==(const ProxyQuery&, const ProxyQuery&) = default;
};

// Why a query did not read: "duplicate field `pd`", "missing field `url`", or the failing value's
// text after its key ("pd: provided string was not `true` or `false`").
class QueryError {
 public:
  explicit QueryError(std::string message, std::string key = {})
      : message_(std::move(message)), key_(std::move(key)) {}
  // The key whose value failed; empty for a duplicate or missing key.
  const std::string& key() const { return key_; }
  const std::string& message() const { return message_; }
  std::string to_string() const { return key_.empty() ? message_ : key_ + ": " + message_; }

  friend bool operator==(const QueryError&, const QueryError&) = default;

 private:
  std::string message_;
  std::string key_;
};

// `query` is the request target's text after the first "?" (empty when there is none).
[[nodiscard]] std::expected<StreamQuery, QueryError> read_stream_query(std::string_view query);
[[nodiscard]] std::expected<CloseQuery, QueryError> read_close_query(std::string_view query);
[[nodiscard]] std::expected<ProxyQuery, QueryError> read_proxy_query(std::string_view query);

}  // namespace service_records
