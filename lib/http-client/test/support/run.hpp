#pragma once

#include <string>

#include <gtest/gtest.h>

#include "http_client/client.hpp"

namespace http_client::testing {

// A client on the runtime with proxies off (the environment's proxy must not see test traffic).
inline Client make_client(ClientOptions options = {}) {
  options.proxy = Proxy::off();
  auto client = Client::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return std::move(*client);
}

// Reads a stream to its end; the error if it fails on the way.
boost::asio::awaitable<std::expected<std::string, Error>> read_all(ResponseStream& stream);

// A body of `size` bytes that differ by position, so misplaced bytes show.
std::string pattern(std::size_t size);

}  // namespace http_client::testing
