/*
 * Builds a caller, meaning an identity plus an access token, from an item configuration or from a
 * stored content record. Both ways strip the query and fragment from the media URL, so that
 * identities for the same media compare equal. A configuration gets a token made here, while a
 * content record keeps the one it holds.
 */
#include "playback/identity.hpp"

#include "content/access_token.hpp"
#include "json/writer.hpp"
#include "url/base64.hpp"

namespace playback {

service_records::DrmCfg CallerIdentity::drm() const {
  service_records::DrmCfg cfg;
  cfg.app_id = app_id;
  cfg.user_id = user_id;
  cfg.env = env;
  return cfg;
}

url::Url CallerIdentity::report_media_url() const { return without_query_and_fragment(media_url); }

url::Url without_query_and_fragment(const url::Url& url) {
  url::Url out = url;
  out.set_fragment(std::nullopt);
  out.set_query(std::nullopt);
  return out;
}

// Builds an unsigned JWT: header, claims, and a trailing dot before an empty signature part. The
// env claim is left out altogether when there is no environment.
std::string make_access_token(const CallerIdentity& identity) {
  json::Writer claims;
  claims.begin_object();
  claims.key("appId");
  claims.string(identity.app_id);
  claims.key("userId");
  claims.string(identity.user_id);
  if (identity.env) {
    claims.key("env");
    claims.string(*identity.env);
  }
  claims.end_object();
  return url::base64url_encode(std::string(R"({"alg":"none","typ":"JWT"})")) + "." +
         url::base64url_encode(claims.str()) + ".";
}

std::optional<Caller> caller_from_item_cfg(const service_records::ItemCfg& cfg, const url::Url& url) {
  if (!cfg.drm) return std::nullopt;
  CallerIdentity identity{cfg.drm->app_id, cfg.drm->user_id, without_query_and_fragment(url), cfg.drm->env};
  // Must come before the return, which moves the identity away.
  auto token = make_access_token(identity);
  return Caller{std::move(identity), std::move(token)};
}

// Application, user and environment come from the claims inside the stored token, so a record
// whose token cannot be read yields no caller.
std::optional<Caller> caller_from_content(const content::ContentItem& item) {
  if (!item.auth_key || !item.media_url) return std::nullopt;
  auto claims = content::read_access_token(*item.auth_key);
  if (!claims) return std::nullopt;
  return Caller{CallerIdentity{claims->app_id, claims->user_id, without_query_and_fragment(*item.media_url),
                               claims->env},
                *item.auth_key};
}

}  // namespace playback
