#pragma once

// HTTP(S) client on libcurl's multi interface, driven by the process's Asio executor: one
// multi handle per Client, every transfer a set of socket waits and timers on its strand (no
// thread per transfer). A Client is a cheap handle; copies share the multi handle and its
// connections, and may be used from any thread or task at once.
//
//   auto client = http_client::Client::create({.timeout = std::chrono::seconds(30)});
//   auto response = co_await client->send(http_client::Request::get(url));
//   auto stream = co_await client->stream(request);          // returns once the head is in
//   while (auto chunk = co_await stream->next_chunk()) { if (!*chunk) break; use(**chunk); }
//
// Cancelling the awaiting task (an Asio cancellation signal, as runtime aborts and races send)
// or dropping a ResponseStream removes the transfer at once; the request then completes with
// kind Cancelled, and the server sees its connection closed.

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "http_client/error.hpp"
#include "http_client/headers.hpp"
#include "http_client/options.hpp"
#include "http_client/request.hpp"
#include "http_client/response.hpp"
#include "http_client/status.hpp"

namespace http_client {

namespace detail {
class LazyMulti;
class Multi;
class Transfer;
}  // namespace detail

// A piece of a streamed body: whatever had arrived when it was asked for (at most about
// stream_buffer_limit plus one receive).
using Chunk = std::string;

// The body limit of Client::send unless the caller names its own: far above any service
// answer or subtitle file.
inline constexpr std::size_t kDefaultBodyLimit = 32 * 1024 * 1024;

// The body of an answer whose head has arrived, delivered piece by piece. Used by one task at
// a time. Destroying it abandons the transfer.
class ResponseStream {
 public:
  ResponseStream(ResponseStream&&) noexcept;
  ResponseStream& operator=(ResponseStream&&) noexcept;
  ~ResponseStream();

  const ResponseHead& head() const { return head_; }
  int status() const { return head_.status; }
  const HeaderMap& headers() const { return head_.headers; }
  const std::string& url() const { return head_.url; }

  // The next piece of the body; none at its end. An error once the transfer failed (cut short,
  // timeout, stall, cancelled). While nobody asks, at most about stream_buffer_limit bytes are
  // held and the transfer is paused.
  boost::asio::awaitable<std::expected<std::optional<Chunk>, Error>> next_chunk();
  // Copies up to out.size() bytes of the body into `out`; 0 at its end (or for an empty
  // `out`). Bytes already taken from the transfer are served without a wait, so a reader in
  // small pieces costs a hand-over per buffer, not per piece, and allocates nothing.
  boost::asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<char> out);

 private:
  friend class detail::Transfer;
  ResponseStream(std::shared_ptr<detail::Multi> multi, std::shared_ptr<detail::Transfer> transfer,
                 ResponseHead head);
  void abandon();
  // The bytes that have arrived, handing `spare` over to collect the next ones.
  boost::asio::awaitable<std::expected<std::optional<Chunk>, Error>> take(Chunk spare);

  std::shared_ptr<detail::Multi> multi_;
  std::shared_ptr<detail::Transfer> transfer_;
  ResponseHead head_;
  Chunk taken_;               // taken from the transfer, not yet read
  std::size_t taken_at_ = 0;  // how much of it has been read
};

class Client {
 public:
  // A client on the runtime's shared executor. Its transport (libcurl and its multi handle) starts
  // with the first request of the client or a copy, so a client that sends nothing costs
  // nothing; a request that comes while libcurl is still loading waits for it off its event
  // loop. When the transport cannot start, each request fails with kind Other.
  [[nodiscard]] static std::expected<Client, Error> create(ClientOptions options = {});
  // A client whose transfers run on `executor` (through a strand of it).
  [[nodiscard]] static std::expected<Client, Error> create(ClientOptions options,
                                                           boost::asio::any_io_executor executor);

  // Sends the request and reads the whole answer. Statuses are not errors; see
  // Response::status_error. A body (announced or received) of more than `body_limit` bytes
  // ends the request with BodyTooLarge as soon as it shows, so that an endless answer cannot
  // fill the memory; redirect bodies are dropped and do not count.
  boost::asio::awaitable<std::expected<Response, Error>> send(
      Request request, std::size_t body_limit = kDefaultBodyLimit) const;
  // Sends the request and returns once the head of the final answer has arrived.
  boost::asio::awaitable<std::expected<ResponseStream, Error>> stream(Request request) const;

  const ClientOptions& options() const { return *options_; }

 private:
  Client(std::shared_ptr<detail::LazyMulti> multi, std::shared_ptr<const ClientOptions> options);

  std::shared_ptr<detail::LazyMulti> multi_;
  std::shared_ptr<const ClientOptions> options_;
};

// Starts loading libcurl (and the libraries it brings) on the blocking pool, once for the
// process, and returns at once: the first request then finds it loaded, or waits for the
// rest of this load. Without it, the first request of the process starts the load.
void start_loading_transport();

}  // namespace http_client
