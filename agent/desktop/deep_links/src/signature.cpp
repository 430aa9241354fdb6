/*
 * Checks that a link is inside its time window, names an accepted platform and carries the SHA-256
 * digest of its own query text. One pass over the query collects the named values and the pairs to
 * be signed. The pairs are then sorted by name, serialized and joined with the time, so the order
 * of differently named parameters does not change the digest.
 */
#include "deep_links/signature.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <tuple>
#include <vector>

#include <openssl/evp.h>

#include "url/base64.hpp"

namespace deep_links {
namespace {

// For a repeated key the fields hold the last value, while signed_pairs keeps every occurrence.
struct SignatureValues {
  std::optional<std::string> s, t, e, os, v;
  url::QueryPairs signed_pairs;  // every pair but s, in link order
};

SignatureValues collect(const url::Url& link) {
  SignatureValues values;
  for (auto& [key, value] : url::form_urlencoded_parse(link.query().value_or(""))) {
    if (key == "s") {
      values.s = std::move(value);
      continue;
    }
    // These values are copied, not moved, because the pair itself moves into signed_pairs below.
    if (key == "t") values.t = value;
    if (key == "e") values.e = value;
    if (key == "os") values.os = value;
    if (key == "v") values.v = value;
    values.signed_pairs.emplace_back(std::move(key), std::move(value));
  }
  return values;
}

// An optional "+", then one or more decimal digits, within 64 bits.
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, since unsigned overflow would wrap silently. The maximum is
    // 18446744073709551615: after 1844674407370955161 a last digit of 5 passes, and a 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Non-ASCII letters never lower-case to the ASCII names accepted here, so ASCII lower-casing
// decides exactly as full Unicode lower-casing would.
bool platform_accepted(std::string_view os, const SignCheckOptions& options) {
  const auto lower = ascii_lower(os);
  return std::ranges::find(options.platforms, lower) != options.platforms.end();
}

// The clock is within [t - max_ahead, t + e], compared in whole seconds with the fraction kept.
bool time_valid(std::uint64_t t, std::uint64_t e, std::chrono::system_clock::time_point now,
                std::chrono::seconds max_ahead) {
  // Keeps t + e from wrapping round to a small expiry.
  if (t > std::numeric_limits<std::uint64_t>::max() - e) return false;
  const auto expiry = t + e;
  const auto since_epoch = now.time_since_epoch();
  // A clock before the epoch would become a huge number in the unsigned conversion below.
  if (since_epoch.count() < 0) return false;
  const auto now_secs =
      static_cast<std::uint64_t>(std::chrono::floor<std::chrono::seconds>(since_epoch).count());
  const bool has_fraction = std::chrono::floor<std::chrono::seconds>(since_epoch) != since_epoch;
  // With t = 1000 and e = 10, a clock of 1010 exactly still passes and 1010.2 is refused.
  if (now_secs > expiry || (now_secs == expiry && has_fraction)) return false;
  // With t = 1000 and a max_ahead of 60 s, the link is valid from 940 on.
  return t <= now_secs + static_cast<std::uint64_t>(max_ahead.count());
}

std::string sha256(std::string_view bytes) {
  std::string digest(32, '\0');
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), reinterpret_cast<unsigned char*>(digest.data()), &size, EVP_sha256(),
             nullptr);
  digest.resize(size);
  return digest;
}

// The pairs by name, those of one name in link order: a stable sort without the temporary buffer
// that the standard library's stable sort asks for through a deprecated call.
url::QueryPairs sorted_by_name(url::QueryPairs pairs) {
  std::vector<std::size_t> order(pairs.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Positions are unique, so using them to break ties between equal names gives a stable order
  // from an unstable sort.
  std::ranges::sort(order, [&pairs](std::size_t a, std::size_t b) {
    return std::tie(pairs[a].first, a) < std::tie(pairs[b].first, b);
  });
  url::QueryPairs sorted;
  sorted.reserve(pairs.size());
  for (const std::size_t i : order) sorted.push_back(std::move(pairs[i]));
  return sorted;
}

// The query b=2&t=7&a=1&s=x gives "a=1&b=2&t=7.7". The part after the dot is the number written
// anew, so a t of "007" adds ".7" there and stays "007" among the pairs.
std::optional<std::string> signed_text_of(SignatureValues values) {
  if (!values.t) return std::nullopt;
  const auto t = read_unsigned(*values.t);
  if (!t) return std::nullopt;
  return url::form_urlencoded_serialize(sorted_by_name(std::move(values.signed_pairs))) + "." +
         std::to_string(*t);
}

}  // namespace

std::string_view running_platform() {
#if defined(__linux__)
  return "linux";
#elif defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "macos";
#else
  return "unknown";
#endif
}

// Needs only a readable t; the other signature values may be missing.
std::optional<std::string> signed_text(const url::Url& link) { return signed_text_of(collect(link)); }

bool sign_link_check(const url::Url& link, std::chrono::system_clock::time_point now,
                     const SignCheckOptions& options) {
  auto values = collect(link);
  if (!values.s || !values.t || !values.e || !values.os || !values.v) return false;
  const auto t = read_unsigned(*values.t);
  const auto e = read_unsigned(*values.e);
  if (!t || !e || !time_valid(*t, *e, now, options.max_time_ahead)) return false;
  if (!platform_accepted(*values.os, options)) return false;
  // The signature must be decoded before values is moved into signed_text_of below.
  const auto signature = url::base64url_decode(*values.s);
  // A SHA-256 digest has 32 bytes, so another length cannot match.
  if (!signature || signature->size() != 32) return false;
  const auto text = signed_text_of(std::move(values));
  return text && sha256(*text) == *signature;
}

}  // namespace deep_links
