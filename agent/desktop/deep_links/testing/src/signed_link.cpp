/*
 * Makes links that pass the receiver's own check, by appending the signing keys and hashing the
 * text that deep_links::signed_text derives from the result.
 */
#include "deep_links_testing/signed_link.hpp"

#include <openssl/evp.h>

#include "deep_links/signature.hpp"
#include "url/base64.hpp"
#include "url/url.hpp"

namespace deep_links_testing {

std::string signed_link(const std::string& unsigned_link, std::chrono::system_clock::time_point signed_at,
                        std::chrono::seconds valid_for) {
  const auto t = std::chrono::duration_cast<std::chrono::seconds>(signed_at.time_since_epoch()).count();
  const std::string text = unsigned_link + "&v=1&os=" + std::string(deep_links::running_platform()) +
                           "&e=" + std::to_string(valid_for.count()) + "&t=" + std::to_string(t);
  // Taken after all other keys are in place, since a key added later would break the digest.
  // value() throws if the link does not parse.
  const auto signed_text = deep_links::signed_text(url::Url::parse(text).value()).value();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(signed_text.data(), signed_text.size(), digest, &size, EVP_sha256(), nullptr);
  return text + "&s=" + url::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest), size));
}

}  // namespace deep_links_testing
