#pragma once

// One request through its redirect hops, on one easy handle. Every member is touched on the
// multi handle's strand only; curl's callbacks run inside curl calls made there.

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <curl/curl.h>

#include "http_client/client.hpp"
#include "waiter.hpp"

namespace http_client::detail {

using Strand = asio::strand<asio::any_io_executor>;
using Clock = std::chrono::steady_clock;

class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  enum class Mode { Whole, Stream };
  using WholeResult = std::expected<Response, Error>;
  using StreamResult = std::expected<ResponseStream, Error>;
  using ChunkResult = std::expected<std::optional<Chunk>, Error>;

  // `body_limit` bounds the body a Whole transfer collects.
  Transfer(std::weak_ptr<Multi> multi, Strand strand, std::shared_ptr<const ClientOptions> options,
           Request request, Mode mode, std::size_t body_limit);
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }
  bool finished() const { return finished_; }
  bool paused() const { return paused_; }
  const std::string& url() const { return request_.url; }

  void set_whole_waiter(Waiter<WholeResult> waiter) { whole_waiter_ = std::move(waiter); }
  void set_head_waiter(Waiter<StreamResult> waiter) { head_waiter_ = std::move(waiter); }

  // Sets the easy handle up for the current hop; an error when the request cannot be sent.
  std::optional<Error> prepare_hop();
  // The current hop ended with `code` (the handle is out of the multi). True when the next
  // redirect hop is due (start it again); otherwise the transfer has finished.
  bool hop_done(CURLcode code);
  // Ends the transfer with an error (the handle must already be out of the multi).
  void finish(Error error);

  // Hands every byte that has arrived to `waiter`, now or once some arrive, as one chunk;
  // `spare` (emptied) becomes the buffer that collects the next ones, so a reader that hands
  // back what it was given allocates nothing. True when the transfer was paused and may take
  // data again (the caller unpauses it).
  bool take_chunk(Waiter<ChunkResult> waiter, Chunk spare);
  void resumed();

  // Read-stall watch: arms the timer for the silence limit, if there is one.
  void watch_stall();
  // True when the silence limit has passed (the caller fails the transfer).
  bool stalled() const;

 private:
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
  static curl_socket_t open_socket(void* self, curlsocktype purpose, curl_sockaddr* address);
  void header_line(std::string_view line);
  void head_complete();
  std::optional<Error> follow_redirect();
  void finish_ok();
  // Completes `waiter` with what has arrived; the spare buffer collects from here on.
  void hand_over(Waiter<ChunkResult>& waiter);

  std::weak_ptr<Multi> multi_;
  Strand strand_;
  std::shared_ptr<const ClientOptions> options_;
  Request request_;
  const Mode mode_;
  CURL* easy_ = nullptr;
  curl_slist* header_list_ = nullptr;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  std::optional<Clock::time_point> deadline_;
  std::uint32_t redirects_ = 0;
  std::string refused_address_;  // the last address of this hop the address filter refused

  // The answer of the current hop.
  ResponseHead head_;
  std::vector<Header> fields_;  // header fields of the answer being read
  bool head_done_ = false;
  bool following_ = false;  // this hop's answer is a redirect that will be followed
  std::string redirect_to_;

  // Whole mode.
  std::string body_;
  Waiter<WholeResult> whole_waiter_;
  const std::size_t body_limit_;
  bool too_large_ = false;  // the transfer was stopped for its body's size

  // Stream mode.
  Waiter<StreamResult> head_waiter_;
  Waiter<ChunkResult> chunk_waiter_;
  // What arrived since the consumer last took; curl is paused once it holds the stream buffer
  // limit, and resumed when the consumer takes it all, so a lagging consumer costs one pause per
  // buffer, not one per piece.
  Chunk incoming_;
  Chunk spare_;  // the consumer's emptied buffer, next to collect in
  bool paused_ = false;

  bool finished_ = false;
  std::optional<Error> failure_;

  asio::steady_timer stall_timer_;
  bool stall_armed_ = false;
  Clock::time_point last_activity_ = Clock::now();
};

}  // namespace http_client::detail
