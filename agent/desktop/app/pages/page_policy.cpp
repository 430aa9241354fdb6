/*
 * Builds the content security policy of the pages listed in the configuration and ties it to their
 * HTML. One nonce per call goes into both the markup and the header, so the two must be sent
 * together.
 */
#include "pages/page_policy.hpp"

#include <algorithm>

#include "app_config/app_config.hpp"
#include "runtime/uuid.hpp"

namespace desktop {
namespace {

std::string_view default_sources() {
  for (const auto& [directive, sources] : app_config::kContentSecurityPolicy) {
    if (directive == "default-src") return sources;
  }
  return "'self'";
}

// 122 random bits from the system's generator, in letters and digits.
std::string fresh_nonce() {
  std::string nonce = runtime::uuid_v4();
  std::erase(nonce, '-');
  return nonce;
}

}  // namespace

std::string policy_header(std::span<const std::string> script_hashes, std::string_view nonce) {
  std::string header;
  for (const auto& [directive, sources] : app_config::kContentSecurityPolicy) {
    header += std::string(directive) + " " + std::string(sources) + "; ";
  }
  // A script-src or style-src replaces default-src in the browser instead of adding to it, so the
  // default sources are repeated. With default-src 'self' and one hash H the tail reads
  // "script-src 'self' H; style-src 'self' 'nonce-…'".
  header += "script-src " + std::string(default_sources());
  for (const auto& hash : script_hashes) header += " " + hash;
  header += "; style-src " + std::string(default_sources()) + " 'nonce-" + std::string(nonce) + "'";
  return header;
}

std::optional<std::string> put_under_policy(std::string_view key, std::string& html,
                                            std::span<const std::string> script_hashes) {
  if (std::ranges::find(app_config::kPagesUnderPolicy, key) == app_config::kPagesUnderPolicy.end())
    return std::nullopt;
  const std::string nonce = fresh_nonce();
  const std::string_view placeholder = app_config::kNoncePlaceholder;
  // The search resumes behind the inserted nonce, so replaced text is not scanned again.
  for (auto at = html.find(placeholder); at != std::string::npos;
       at = html.find(placeholder, at + nonce.size())) {
    html.replace(at, placeholder.size(), nonce);
  }
  return policy_header(script_hashes, nonce);
}

}  // namespace desktop
