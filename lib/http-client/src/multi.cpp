#include "multi.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "curl_library.hpp"

namespace http_client::detail {

std::expected<std::shared_ptr<Multi>, Error> Multi::create(asio::any_io_executor executor) {
  auto multi = std::make_shared<Multi>(std::move(executor));
  if (!multi->multi_) return std::unexpected(Error(Error::Kind::Other, {}, "cannot create a multi handle"));
  return multi;
}

asio::awaitable<std::expected<std::shared_ptr<Multi>, Error>> LazyMulti::get(const std::string& url) {
  CurlLoad library;
  try {
    library = co_await await_curl();
  } catch (const boost::system::system_error&) {
    co_return std::unexpected(Error(Error::Kind::Cancelled, url));
  }
  if (!library) co_return std::unexpected(Error(Error::Kind::Other, url, library.error()));
  // Making the handle once the library is there blocks on nothing.
  std::call_once(once_, [this] { multi_ = Multi::create(std::move(executor_)); });
  if (!multi_) co_return std::unexpected(Error(multi_.error().kind(), url, multi_.error().detail()));
  co_return multi_;
}

Multi::Multi(asio::any_io_executor executor)
    : multi_(curl().multi_init()), strand_(asio::make_strand(executor)), timer_(strand_) {
  if (!multi_) return;
  curl().multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Multi::on_socket);
  curl().multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl().multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Multi::on_timer);
  curl().multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
}

Multi::~Multi() {
  // Every user (Client, ResponseStream, pending operation) is gone, so no transfer is left
  // waiting; whatever curl still holds (idle connections) is closed here.
  if (multi_) {
    for (auto& [easy, transfer] : transfers_) curl().multi_remove_handle(multi_, easy);
    transfers_.clear();
    curl().multi_cleanup(multi_);
  }
  while (!sockets_.empty()) forget(sockets_.begin()->first);
}

void Multi::start(const std::shared_ptr<Transfer>& transfer) {
  if (transfer->finished()) return;  // cancelled before it began
  if (auto error = transfer->prepare_hop()) {
    transfer->finish(std::move(*error));
    return;
  }
  if (curl().multi_add_handle(multi_, transfer->easy()) != CURLM_OK) {
    transfer->finish(Error(Error::Kind::Other, transfer->url(), "cannot start the transfer"));
    return;
  }
  transfers_[transfer->easy()] = transfer;
  transfer->watch_stall();
}

bool Multi::remove(Transfer& transfer) {
  auto it = transfers_.find(transfer.easy());
  if (it == transfers_.end()) return false;
  auto keep = std::move(it->second);  // stays alive through curl's last callbacks
  transfers_.erase(it);
  curl().multi_remove_handle(multi_, transfer.easy());
  return true;
}

void Multi::fail(const std::shared_ptr<Transfer>& transfer, Error error) {
  remove(*transfer);
  transfer->finish(std::move(error));
}

void Multi::next_chunk(const std::shared_ptr<Transfer>& transfer, Waiter<Transfer::ChunkResult> waiter,
                       Chunk spare) {
  const bool resume = transfer->take_chunk(std::move(waiter), std::move(spare));
  if (!resume || transfer->finished() || !transfers_.contains(transfer->easy())) return;
  if (transfer->paused()) {
    transfer->resumed();
    // May hand over the piece curl held back at once, through the body callback.
    curl().easy_pause(transfer->easy(), CURLPAUSE_CONT);
  }
}

void Multi::check_stall(const std::shared_ptr<Transfer>& transfer) {
  if (transfer->finished() || !transfers_.contains(transfer->easy())) return;
  if (transfer->paused()) return;  // the consumer lags; the watch restarts on resume
  if (transfer->stalled()) {
    fail(transfer, Error(Error::Kind::Timeout, transfer->url(), "no data received within the read timeout"));
    return;
  }
  transfer->watch_stall();
}

int Multi::on_timer(CURLM*, long timeout_ms, void* self) {
  auto* multi = static_cast<Multi*>(self);
  if (timeout_ms < 0) {
    multi->timer_.cancel();
    return 0;
  }
  multi->timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  multi->timer_.async_wait(
      asio::bind_executor(multi->strand_, [weak = multi->weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        if (auto m = weak.lock()) m->act(CURL_SOCKET_TIMEOUT, 0);
      }));
  return 0;
}

int Multi::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
  auto* multi = static_cast<Multi*>(self);
  if (what == CURL_POLL_REMOVE) {
    multi->forget(fd);
    return 0;
  }
  auto& socket = multi->sockets_[fd];
  if (!socket) {
    // Watching a duplicate keeps curl's own descriptor untouched by Asio.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
      multi->sockets_.erase(fd);
      return -1;
    }
    socket = std::make_shared<Socket>(Socket{fd, asio::posix::stream_descriptor(multi->strand_, copy)});
  }
  socket->wanted = what;
  multi->watch(socket);
  return 0;
}

void Multi::forget(curl_socket_t fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  SocketPtr socket = std::move(it->second);
  sockets_.erase(it);
  socket->closed = true;
  boost::system::error_code ignored;
  socket->watch.cancel(ignored);
  const int copy = socket->watch.release();
  if (copy >= 0) ::close(copy);
}

// Asio's reactor reports edges; curl expects levels (data left unread after a paused or partial
// read must wake it again, and no new edge comes when the sender is blocked). So the reactor wait
// is queued first and readiness is polled afterwards: an edge that came before the wait was
// queued is caught by the poll, one that comes later completes the wait. A spare wake-up only
// costs curl a read that finds nothing.
void Multi::watch(const SocketPtr& socket) {
  if (socket->closed) return;
  const bool want_read = socket->wanted & CURL_POLL_IN;
  const bool want_write = socket->wanted & CURL_POLL_OUT;
  if (!want_read && !want_write) return;

  auto self = weak_from_this();
  auto arm = [&](bool& waiting, asio::posix::descriptor_base::wait_type type, int direction) {
    if (waiting) return;
    waiting = true;
    socket->watch.async_wait(
        type, asio::bind_executor(strand_, [self, socket, direction](boost::system::error_code ec) {
          (direction == CURL_CSELECT_IN ? socket->read_waiting : socket->write_waiting) = false;
          if (ec || socket->closed) return;
          if (auto m = self.lock()) m->socket_ready(socket, direction);
        }));
  };
  if (want_read) arm(socket->read_waiting, asio::posix::descriptor_base::wait_read, CURL_CSELECT_IN);
  if (want_write) arm(socket->write_waiting, asio::posix::descriptor_base::wait_write, CURL_CSELECT_OUT);

  const bool probe_read = want_read && !socket->read_due;
  const bool probe_write = want_write && !socket->write_due;
  if (!probe_read && !probe_write) return;
  pollfd probe{socket->fd, static_cast<short>((probe_read ? POLLIN : 0) | (probe_write ? POLLOUT : 0)), 0};
  if (::poll(&probe, 1, 0) <= 0) return;
  auto post_ready = [&](bool& due, int direction) {
    due = true;
    asio::post(strand_, [self, socket, direction] {
      (direction == CURL_CSELECT_IN ? socket->read_due : socket->write_due) = false;
      if (socket->closed) return;
      if (auto m = self.lock()) m->socket_ready(socket, direction);
    });
  };
  if (probe_read && (probe.revents & (POLLIN | POLLHUP | POLLERR)))
    post_ready(socket->read_due, CURL_CSELECT_IN);
  if (probe_write && (probe.revents & (POLLOUT | POLLHUP | POLLERR)))
    post_ready(socket->write_due, CURL_CSELECT_OUT);
}

void Multi::socket_ready(const SocketPtr& socket, int direction) {
  const int wanted_bit = direction == CURL_CSELECT_IN ? CURL_POLL_IN : CURL_POLL_OUT;
  if (!(socket->wanted & wanted_bit)) return;  // no longer of interest
  act(socket->fd, direction);
  watch(socket);
}

void Multi::act(curl_socket_t fd, int events) {
  if (!multi_) return;
  int running = 0;
  curl().multi_socket_action(multi_, fd, events, &running);
  collect_finished();
}

void Multi::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl().multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    auto it = transfers_.find(easy);
    if (it == transfers_.end()) continue;
    std::shared_ptr<Transfer> transfer = std::move(it->second);
    transfers_.erase(it);
    curl().multi_remove_handle(multi_, easy);
    if (transfer->hop_done(code)) start(transfer);
  }
}

}  // namespace http_client::detail
