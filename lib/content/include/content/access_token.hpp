#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service_records/value_forms.hpp"

namespace content {

// What an item's access token says about its caller: a token is three base64url parts joined by
// "." whose middle part is a JSON object with the claims "appId", "userId", and optionally "env"
// and "exp" (Unix seconds).
struct AccessTokenClaims {
  std::string app_id;
  std::string user_id;
  std::optional<std::string> env;
  std::optional<service_records::Instant> expires_on;

  friend bool operator==(const AccessTokenClaims&, const AccessTokenClaims&) = default;
};

// The claims, or none when the token is not of that form.
std::optional<AccessTokenClaims> read_access_token(std::string_view token);

}  // namespace content
