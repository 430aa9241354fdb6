/*
 * Carries requests from the awaiting coroutine to the strand that owns the transfers, and results
 * back. A request first obtains the shared multi handle, then run() wraps the coroutine's handler
 * in a waiter, stores it in a new transfer and posts the start. A streamed body repeats that
 * hand-over for each piece it must wait for, while leftovers of a piece are served from the
 * stream's own buffer. Starting, feeding and failing a transfer are posted to the strand, so
 * callers on other threads do not touch it directly.
 */
#include "http_client/client.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/try.hpp"
#include "multi.hpp"
#include "runtime/runtime.hpp"

namespace http_client {

namespace asio = boost::asio;
using detail::LazyMulti;
using detail::Multi;
using detail::Transfer;
using detail::Waiter;

namespace {

// A cancellation signal on the awaiting task removes the transfer at once; the waiter then
// completes with kind Cancelled.
template <class T>
void cancel_on_signal(const Waiter<T>& waiter, const std::shared_ptr<Multi>& multi,
                      const std::shared_ptr<Transfer>& transfer) {
  // Call this before the waiter is moved away, since the slot is taken from it.
  auto slot = waiter.slot();
  if (!slot.is_connected()) return;
  // The handler holds weak pointers, so an armed slot keeps neither the multi handle nor the
  // transfer alive.
  slot.assign([weak_multi = std::weak_ptr<Multi>(multi),
               weak_transfer = std::weak_ptr<Transfer>(transfer)](asio::cancellation_type) {
    auto m = weak_multi.lock();
    if (!m) return;
    asio::post(m->strand(), [m, weak_transfer] {
      // The transfer may have gone between the signal and this step on the strand, hence the
      // second lock.
      if (auto t = weak_transfer.lock()) m->fail(t, Error(Error::Kind::Cancelled, t->url()));
    });
  });
}

// Suspends the caller until the transfer completes its waiter. `Result` picks which waiter is set
// and `mode` how the transfer runs, so the two must agree: WholeResult with Mode::Whole,
// StreamResult with Mode::Stream.
template <class Result>
asio::awaitable<Result> run(std::shared_ptr<Multi> multi, std::shared_ptr<const ClientOptions> options,
                            Request request, Transfer::Mode mode, std::size_t body_limit) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [](auto handler, std::shared_ptr<Multi> multi, std::shared_ptr<const ClientOptions> options,
         Request request, Transfer::Mode mode, std::size_t body_limit) {
        auto transfer = std::make_shared<Transfer>(multi, multi->strand(), std::move(options),
                                                   std::move(request), mode, body_limit);
        Waiter<Result> waiter(std::move(handler));
        cancel_on_signal(waiter, multi, transfer);
        if constexpr (std::is_same_v<Result, Transfer::WholeResult>) {
          transfer->set_whole_waiter(std::move(waiter));
        } else {
          transfer->set_head_waiter(std::move(waiter));
        }
        // Posted last: the waiter and the cancellation handler are in place before the strand can
        // run the transfer.
        asio::post(multi->strand(), [multi, transfer] { multi->start(transfer); });
      },
      asio::use_awaitable, std::move(multi), std::move(options), std::move(request), mode, body_limit);
}

}  // namespace

std::expected<Client, Error> Client::create(ClientOptions options) {
  return create(std::move(options), runtime::executor());
}

std::expected<Client, Error> Client::create(ClientOptions options, asio::any_io_executor executor) {
  return Client(std::make_shared<LazyMulti>(std::move(executor)),
                std::make_shared<const ClientOptions>(std::move(options)));
}

Client::Client(std::shared_ptr<LazyMulti> multi, std::shared_ptr<const ClientOptions> options)
    : multi_(std::move(multi)), options_(std::move(options)) {}

asio::awaitable<std::expected<Response, Error>> Client::send(Request request, std::size_t body_limit) const {
  // Copies keep the multi handle alive for as long as the request runs.
  AGENT_CO_ASSIGN_OR_RETURN(auto multi, co_await multi_->get(request.url));
  co_return co_await run<Transfer::WholeResult>(std::move(multi), options_, std::move(request),
                                                Transfer::Mode::Whole, body_limit);
}

asio::awaitable<std::expected<ResponseStream, Error>> Client::stream(Request request) const {
  AGENT_CO_ASSIGN_OR_RETURN(auto multi, co_await multi_->get(request.url));
  // SIZE_MAX lifts the total body limit, as a stream may be of any length; the stream's buffer
  // limit bounds memory instead.
  co_return co_await run<Transfer::StreamResult>(std::move(multi), options_, std::move(request),
                                                 Transfer::Mode::Stream, SIZE_MAX);
}

ResponseStream::ResponseStream(std::shared_ptr<Multi> multi, std::shared_ptr<Transfer> transfer,
                               ResponseHead head)
    : multi_(std::move(multi)), transfer_(std::move(transfer)), head_(std::move(head)) {}

ResponseStream::ResponseStream(ResponseStream&&) noexcept = default;

ResponseStream& ResponseStream::operator=(ResponseStream&& other) noexcept {
  if (this != &other) {
    // The transfer held so far is given up first; overwriting the pointers alone would drop it
    // without cancelling it and possibly off the strand.
    abandon();
    multi_ = std::move(other.multi_);
    transfer_ = std::move(other.transfer_);
    head_ = std::move(other.head_);
    taken_ = std::move(other.taken_);
    taken_at_ = std::exchange(other.taken_at_, 0);
  }
  return *this;
}

ResponseStream::~ResponseStream() { abandon(); }

void ResponseStream::abandon() {
  // Both pointers are null after a move or an earlier call, which makes a repeated call harmless.
  if (!multi_ || !transfer_) return;
  // The transfer is released on the strand, where curl may still be using it.
  const auto strand = multi_->strand();
  // The strand was copied beforehand because the captures empty multi_, and the order in which
  // arguments are evaluated is not fixed. The closure now holds the stream's references and lets
  // them go on the strand.
  asio::post(strand, [multi = std::move(multi_), transfer = std::move(transfer_)] {
    if (!transfer->finished()) multi->fail(transfer, Error(Error::Kind::Cancelled, transfer->url()));
  });
}

// `spare` lends its storage to the next piece, so steady small reads can reuse buffers. The posted
// step holds its own references to the multi handle and the transfer, so both last until it has
// run, even if the stream is destroyed first.
asio::awaitable<std::expected<std::optional<Chunk>, Error>> ResponseStream::take(Chunk spare) {
  using Result = Transfer::ChunkResult;
  if (!multi_ || !transfer_)
    co_return std::unexpected(Error(Error::Kind::Other, head_.url, "stream no longer usable"));
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(Result)>(
      [](auto handler, std::shared_ptr<Multi> multi, std::shared_ptr<Transfer> transfer, Chunk spare) {
        Waiter<Result> waiter(std::move(handler));
        cancel_on_signal(waiter, multi, transfer);
        asio::post(multi->strand(),
                   [multi, transfer, waiter = std::move(waiter), spare = std::move(spare)]() mutable {
                     multi->next_chunk(transfer, std::move(waiter), std::move(spare));
                   });
      },
      asio::use_awaitable, multi_, transfer_, std::move(spare));
}

asio::awaitable<std::expected<std::optional<Chunk>, Error>> ResponseStream::next_chunk() {
  // After read_some took 4 bytes of a 10-byte piece, this returns the other 6 without asking the
  // transfer, so the two ways of reading can be mixed without losing bytes.
  if (taken_at_ < taken_.size()) {  // left over from read_some
    Chunk rest = taken_.substr(taken_at_);
    taken_.clear();
    taken_at_ = 0;
    co_return std::optional<Chunk>(std::move(rest));
  }
  co_return co_await take(Chunk());
}

asio::awaitable<std::expected<std::size_t, Error>> ResponseStream::read_some(std::span<char> out) {
  if (out.empty()) co_return std::size_t{0};
  // A loop, because an empty piece would leave both sides at 0: it asks again, and a result of 0
  // for a non-empty `out` means the end alone.
  while (taken_at_ == taken_.size()) {
    auto next = co_await take(std::move(taken_));
    // A moved-from string has unspecified content. Resetting it and the offset restores taken_at_
    // <= taken_.size() before the returns below, so a later call asks the transfer again.
    taken_ = Chunk();
    taken_at_ = 0;
    if (!next) co_return std::unexpected(std::move(next.error()));
    if (!*next) co_return std::size_t{0};
    taken_ = std::move(**next);
  }
  // A 10-byte piece read with a 4-byte `out` gives 4, 4 and 2; a call does not go on to the next
  // piece to fill `out`.
  const std::size_t n = std::min(out.size(), taken_.size() - taken_at_);
  std::memcpy(out.data(), taken_.data() + taken_at_, n);
  taken_at_ += n;
  co_return n;
}

}  // namespace http_client
