/*
 * Collects streamed bodies and makes test data to compare them with.
 */
#include "support/run.hpp"

#include "base/try.hpp"

namespace http_client::testing {

boost::asio::awaitable<std::expected<std::string, Error>> read_all(ResponseStream& stream) {
  std::string body;
  for (;;) {
    AGENT_CO_ASSIGN_OR_RETURN(auto chunk, co_await stream.next_chunk());
    if (!chunk) co_return body;
    body += *chunk;
  }
}

std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  // The i / 251 term shifts the 26-letter cycle: index 0 gives 'a', index 260 gives 'b'.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

}  // namespace http_client::testing
