// Who plays, as the video service knows the caller, and the access token of that caller.
#pragma once

#include <optional>
#include <string>

#include "content/item.hpp"
#include "service_records/item_cfg.hpp"
#include "url/url.hpp"

namespace playback {

struct CallerIdentity {
  std::string app_id;
  std::string user_id;
  url::Url media_url;
  std::optional<std::string> env;

  // The identity as the service client takes it (application, user and environment).
  service_records::DrmCfg drm() const;
  // `media_url` without its query and fragment: the form reports and offline logs carry.
  url::Url report_media_url() const;

  friend bool operator==(const CallerIdentity&, const CallerIdentity&) = default;
};

// `url` without its query and fragment.
url::Url without_query_and_fragment(const url::Url& url);

// An identity with the credential its service requests send.
struct Caller {
  CallerIdentity identity;
  std::string access_token;  // a secret: never logged
};

// The caller that an item configuration names for the media `url`, with the access token that
// belongs to it: a token of the form the content library reads (content/access_token.hpp) whose
// claims are the configuration's application, user and environment. None without a drm part.
std::optional<Caller> caller_from_item_cfg(const service_records::ItemCfg& cfg, const url::Url& url);

// The caller of a content record: the claims of its stored access token, with the URL the medium
// was downloaded from as media URL (never the local file's URL) and the stored token itself. None
// when the record has no readable token or names no download URL.
std::optional<Caller> caller_from_content(const content::ContentItem& item);

// The access token that belongs to an identity, in the claims form (see caller_from_item_cfg).
std::string make_access_token(const CallerIdentity& identity);

}  // namespace playback
