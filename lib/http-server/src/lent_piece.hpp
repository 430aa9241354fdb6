#pragma once

// The next piece of a body whose source lends its buffer.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "http_server/response.hpp"

namespace http_server {

// The bytes the source holds next, at most `left` of them, filled when it holds none; none when
// it fails or ends (before the announced length, when `left` is above 0). They stay in place
// until the caller drops them.
inline boost::asio::awaitable<std::optional<std::span<const char>>> next_lent_piece(BodySource& source,
                                                                                    std::uint64_t left) {
  auto filled = co_await source.fill();
  if (!filled || *filled == 0) co_return std::nullopt;
  const std::span<const char> held = source.held();
  co_return held.first(static_cast<std::size_t>(std::min<std::uint64_t>(held.size(), left)));
}

}  // namespace http_server
