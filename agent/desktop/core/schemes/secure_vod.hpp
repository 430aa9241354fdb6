// Answers of the secure-vod scheme: the stream route's answer, cut to about a mebibyte and
// turned into a partial answer for exactly the bytes it carries.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "schemes/stream_router.hpp"
#include "webview/trusted_origins.hpp"

namespace desktop {

// Reading the route's body stops once more than this many bytes are collected.
inline constexpr std::size_t kSchemeCollectionLimit = 0xFFFFF;

struct SchemeAnswer {
  int status = 200;
  HeaderList headers;
  std::string body;
};

// The satisfied byte-range form "bytes S-E/T" with S <= E < T.
struct ContentRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::uint64_t complete = 0;
};
std::optional<ContentRange> parse_content_range(std::string_view value);
// An unsigned 64-bit decimal, one leading "+" allowed.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

// Serves one scheme request. The method and body of the request play no part: it is a GET. An
// answer of the route allows the request's Origin to read it when that is one of `trusted`, and no
// other origin.
boost::asio::awaitable<SchemeAnswer> secure_vod_answer(StreamRouter& router, std::string uri,
                                                       HeaderList headers, const TrustedOrigins& trusted);

}  // namespace desktop
