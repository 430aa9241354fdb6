#pragma once

// The multi handle of one Client, driven by Asio: curl announces the sockets and the timeout it
// wants watched, and the strand runs curl whenever one of them fires.

#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/asio/posix/stream_descriptor.hpp>

#include "transfer.hpp"

namespace http_client::detail {

class Multi : public std::enable_shared_from_this<Multi> {
 public:
  static std::expected<std::shared_ptr<Multi>, Error> create(asio::any_io_executor executor);
  explicit Multi(asio::any_io_executor executor);
  ~Multi();
  Multi(const Multi&) = delete;
  Multi& operator=(const Multi&) = delete;

  const Strand& strand() const { return strand_; }

  // The rest runs on the strand.
  void start(const std::shared_ptr<Transfer>& transfer);
  // Removes the transfer at once and ends it with `error`.
  void fail(const std::shared_ptr<Transfer>& transfer, Error error);
  void next_chunk(const std::shared_ptr<Transfer>& transfer, Waiter<Transfer::ChunkResult> waiter,
                  Chunk spare);
  void check_stall(const std::shared_ptr<Transfer>& transfer);

 private:
  struct Socket {
    curl_socket_t fd;
    asio::posix::stream_descriptor watch;  // a duplicate of fd, for readiness only
    int wanted = 0;
    bool read_due = false;  // a run of curl for this direction is posted
    bool write_due = false;
    bool read_waiting = false;  // a reactor wait for this direction is pending
    bool write_waiting = false;
    bool closed = false;
  };
  using SocketPtr = std::shared_ptr<Socket>;

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void watch(const SocketPtr& socket);
  void socket_ready(const SocketPtr& socket, int direction);
  void forget(curl_socket_t fd);
  void act(curl_socket_t fd, int events);
  void collect_finished();
  bool remove(Transfer& transfer);

  CURLM* multi_ = nullptr;
  Strand strand_;
  asio::steady_timer timer_;
  std::unordered_map<curl_socket_t, SocketPtr> sockets_;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> transfers_;
};

// The multi handle a client and its copies share, made by their first request: a client that
// sends nothing loads no transport. Any number of threads may ask at once; all get the one
// handle, or the same error when it cannot be made.
class LazyMulti {
 public:
  explicit LazyMulti(asio::any_io_executor executor) : executor_(std::move(executor)) {}
  // The handle, made by the first call once libcurl is loaded (the first call of the process
  // waits for its load, off the caller's loop). A cancellation meanwhile ends it with kind
  // Cancelled.
  asio::awaitable<std::expected<std::shared_ptr<Multi>, Error>> get(const std::string& url);

 private:
  std::once_flag once_;
  asio::any_io_executor executor_;
  std::expected<std::shared_ptr<Multi>, Error> multi_;
};

}  // namespace http_client::detail
