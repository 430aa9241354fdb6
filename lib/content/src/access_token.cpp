/*
 * Reads the claims from an access token by cutting out its middle part, decoding it and parsing
 * the JSON. Any step that fails yields none, so a caller never gets partly filled claims.
 */
#include "content/access_token.hpp"

#include "json/json.hpp"
#include "url/base64.hpp"

namespace {

struct Claims {
  std::string app_id;
  std::string user_id;
  std::optional<std::string> env;
  std::optional<std::int64_t> exp;
};

}  // namespace

template <>
struct json::Fields<Claims> {
  static constexpr std::string_view name = "Claims";
  static constexpr auto value = std::tuple{
      json::field("appId", &Claims::app_id),
      json::field("userId", &Claims::user_id),
      json::field("env", &Claims::env),
      json::field("exp", &Claims::exp),
  };
};

namespace content {

std::optional<AccessTokenClaims> read_access_token(std::string_view token) {
  auto first = token.find('.');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = token.find('.', first + 1);
  // Exactly two dots are required. In "aa.bb.cc" they are at 2 and 5, so the payload is the 2
  // characters from index 3.
  if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
    return std::nullopt;
  auto payload = url::base64url_decode(token.substr(first + 1, second - first - 1));
  if (!payload) return std::nullopt;
  auto claims = json::from_str<Claims>(*payload);
  if (!claims) return std::nullopt;

  AccessTokenClaims out{std::move(claims->app_id), std::move(claims->user_id), std::move(claims->env),
                        std::nullopt};
  if (claims->exp) {
    out.expires_on = service_records::instant_from_unix_secs(*claims->exp);
    // An expiry that cannot be represented rejects the whole token; dropping it would make the
    // token look as if it had none.
    if (!out.expires_on) return std::nullopt;
  }
  return out;
}

}  // namespace content
