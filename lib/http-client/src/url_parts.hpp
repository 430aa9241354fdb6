#pragma once

#include <optional>
#include <string>

namespace http_client::detail {

// The origin of an absolute URL, as curl's parser reads it: scheme and host in lower case, and
// the port with the scheme's default filled in.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<UrlParts> url_parts(const std::string& url);
bool same_origin(const UrlParts& a, const UrlParts& b);

}  // namespace http_client::detail
