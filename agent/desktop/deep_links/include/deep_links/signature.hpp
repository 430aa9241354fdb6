// The signature check of streaming and download links: SHA-256 over a canonical text of the
// link's own query values, a signing time with a validity, and the platform of the signing page.
// No secret takes part, so the check proves only that the link was written by a page that knows
// the form; it is kept because the service's pages speak it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace deep_links {

// The name of the platform this build runs on, as a signing page on it writes it (lower case).
std::string_view running_platform();

struct SignCheckOptions {
  // Accepted `os` values, lower case: the service's own platform name and the running one.
  std::vector<std::string> platforms = {"windows", std::string(running_platform())};
  // How far the signing time may lie ahead of the clock. Without a bound a link signed for the
  // far future would never expire.
  std::chrono::seconds max_time_ahead{300};
};

// The text whose SHA-256 the link's `s` must be: every pair but `s`, stably sorted by key bytes,
// written key=value form-urlencoded and joined by "&", then "." and the signing time. None when
// `t` is missing or not an unsigned decimal.
std::optional<std::string> signed_text(const url::Url& link);

// True only when s, t, e, os and v are present, t + e has not passed, t is not too far ahead, the
// platform is accepted and `s` is the unpadded base64url SHA-256 of the signed text.
bool sign_link_check(const url::Url& link, std::chrono::system_clock::time_point now,
                     const SignCheckOptions& options = {});

}  // namespace deep_links
