/*
 * Answers a media request by asking the router and collecting the streamed body into one string,
 * up to a limit. As that can be shorter than what the route announced, a successful answer's
 * status, length and range are worked out anew from the bytes at hand. The request's origin
 * decides only whether the answer lets that page read it; the route is asked either way.
 */
#include "schemes/secure_vod.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fmt/format.h>

namespace desktop {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool visible_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; });
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number over 64 bits ends here: 18446744073709551616 gives nullopt, not a wrapped value.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The first match wins. The result points into `headers` and is valid only while they stay
// unchanged.
std::optional<std::string_view> header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

SchemeAnswer error_answer(std::string_view message) {
  return SchemeAnswer{500, {{"content-type", "text/plain; charset=utf-8"}}, std::string(message)};
}

}  // namespace

std::optional<ContentRange> parse_content_range(std::string_view value) {
  if (!visible_ascii(value)) return std::nullopt;
  constexpr std::string_view kUnit = "bytes ";
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  const auto dash = value.find('-');
  const auto slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) {
    return std::nullopt;
  }
  auto first = parse_u64(value.substr(0, dash));
  auto last = parse_u64(value.substr(dash + 1, slash - dash - 1));
  auto complete = parse_u64(value.substr(slash + 1));
  // "bytes 0-499/1000" passes; "bytes 0-1000/1000" does not, since the last byte can be 999 at
  // most, and neither does "*" for an unknown size.
  if (!first || !last || !complete || *first > *last || *last >= *complete) return std::nullopt;
  return ContentRange{*first, *last, *complete};
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!visible_ascii(value)) return std::nullopt;
  if (value.starts_with('+')) value.remove_prefix(1);
  return parse_u64(value);
}

boost::asio::awaitable<SchemeAnswer> secure_vod_answer(StreamRouter& router, std::string uri,
                                                       HeaderList headers, const TrustedOrigins& trusted) {
  auto parsed = url::Url::parse(uri);
  if (!parsed) co_return error_answer(parsed.error().to_string());
  // A page of another origin reads the media only when it is one the agent trusts.
  std::optional<std::string> reader;
  if (auto origin = header(headers, "origin"); origin && trusted.lists(*origin))
    reader = std::string(*origin);

  RouteAnswer routed = co_await router.get(*parsed, headers);

  std::string body;
  if (routed.body) {
    // The limit is checked before each read, so the body can exceed it by up to one frame.
    while (body.size() <= kSchemeCollectionLimit) {
      auto frame = co_await routed.body->next();
      // The end, or a failure part-way: what was collected is answered.
      if (!frame || !*frame) break;
      body += **frame;
    }
    routed.body.reset();  // stops the route's read of the media
  }

  SchemeAnswer answer;
  answer.status = routed.status;
  const std::uint64_t n = body.size();
  // An empty body must stay out of this branch, as n - 1 would wrap.
  if (routed.status >= 200 && routed.status <= 299 && n > 0) {
    const auto range = header(routed.headers, "content-range").and_then(parse_content_range);
    const auto length = header(routed.headers, "content-length").and_then(parse_content_length);
    if (range) {
      answer.status = 206;
      // The start is the route's, the end follows from what was collected: 4000 bytes of
      // 1000-9999/10000 are named 1000-4999/10000.
      answer.headers.emplace_back("content-range", fmt::format("bytes {}-{}/{}", range->first,
                                                               range->first + n - 1, range->complete));
    } else if (length) {
      // Without a range the body is taken to start at byte 0: 4000 bytes of a length of 10000
      // become 0-3999/10000. A complete body is answered as 206 too.
      answer.status = 206;
      answer.headers.emplace_back("content-range", fmt::format("bytes 0-{}/{}", n - 1, *length));
    } else {
      answer.status = 200;
    }
    answer.headers.emplace_back("content-length", std::to_string(n));
  } else if (routed.status >= 200 && routed.status <= 299) {
    // Nothing collected: no byte range to name.
    answer.headers.emplace_back("content-length", "0");
  }
  // The route's own values of these three are dropped, so they cannot contradict the ones set
  // here. The moves empty the strings, so this comes after the range and length were parsed.
  for (auto& [name, value] : routed.headers) {
    if (iequals(name, "content-length") || iequals(name, "content-range") ||
        iequals(name, "access-control-allow-origin")) {
      continue;
    }
    answer.headers.emplace_back(std::move(name), std::move(value));
  }
  if (reader) answer.headers.emplace_back("access-control-allow-origin", std::move(*reader));
  // Sent with or without a trusted origin, since the answer differs by origin and a cache must
  // keep the two apart.
  answer.headers.emplace_back("vary", "Origin");
  answer.body = std::move(body);
  co_return answer;
}

}  // namespace desktop
