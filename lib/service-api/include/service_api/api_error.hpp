// The error of every service API request, and the service's error records.
#pragma once

#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/variant_error.hpp"
#include "http_client/error.hpp"
#include "json/json.hpp"

namespace service_api {

// The failure the service reports: {"name": ..., "message": ...} or [name, message].
struct ErrorData {
  std::string name;
  std::string message;
  friend bool operator==(const ErrorData&, const ErrorData&) = default;
};

// The body of a failed answer: {"error": ErrorData} or [ErrorData].
struct ErrorResponse {
  ErrorData error;
  friend bool operator==(const ErrorResponse&, const ErrorResponse&) = default;
};

namespace session_api_errors {

struct Unauthorized {
  std::string message;
  friend bool operator==(const Unauthorized&, const Unauthorized&) = default;
};
struct Other {
  std::string name;
  std::string message;
  friend bool operator==(const Other&, const Other&) = default;
};
struct SessionNotFound {
  friend bool operator==(const SessionNotFound&, const SessionNotFound&) = default;
};
struct SessionClosed {
  friend bool operator==(const SessionClosed&, const SessionClosed&) = default;
};

}  // namespace session_api_errors

// Converts from any payload, a transport error included (implicit: requests return them as they are).
class SessionApiError : public base::VariantError<session_api_errors::Unauthorized, session_api_errors::Other,
                                                  session_api_errors::SessionNotFound,
                                                  session_api_errors::SessionClosed, http_client::Error> {
 public:
  using VariantError::VariantError;
  using Unauthorized = session_api_errors::Unauthorized;
  using Other = session_api_errors::Other;
  using SessionNotFound = session_api_errors::SessionNotFound;
  using SessionClosed = session_api_errors::SessionClosed;
  using Transport = http_client::Error;

  static SessionApiError unauthorized(std::string message) { return Unauthorized{std::move(message)}; }
  static SessionApiError other(std::string name, std::string message) {
    return Other{std::move(name), std::move(message)};
  }
  // The answer could not be decoded.
  static SessionApiError invalid_response() {
    return other("InvalidResponse", "Unexpected response: Failed to parse response");
  }

  // "Unauthorized: {}", "Other error: name={} message='{}'", "Session not found",
  // "Session closed", or the transport error's own text.
  std::string to_string() const;
  // Unauthorized { message: "..." }, Other { name: "...", message: "..." }, SessionNotFound,
  // SessionClosed, Transport(<the transport error's debug form>).
  std::string debug() const;
};

}  // namespace service_api

template <>
struct json::Fields<service_api::ErrorData> {
  using T = service_api::ErrorData;
  static constexpr std::string_view name = "ErrorData";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{
      json::field("name", &T::name),
      json::field("message", &T::message),
  };
};

template <>
struct json::Fields<service_api::ErrorResponse> {
  using T = service_api::ErrorResponse;
  static constexpr std::string_view name = "ErrorResponse";
  static constexpr bool accepts_array = true;
  static constexpr auto value = std::tuple{
      json::field("error", &T::error),
  };
};
