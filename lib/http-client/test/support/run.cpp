#include "support/run.hpp"

namespace http_client::testing {

boost::asio::awaitable<std::expected<std::string, Error>> read_all(ResponseStream& stream) {
  std::string body;
  for (;;) {
    auto chunk = co_await stream.next_chunk();
    if (!chunk) co_return std::unexpected(chunk.error());
    if (!*chunk) co_return body;
    body += **chunk;
  }
}

std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

}  // namespace http_client::testing
