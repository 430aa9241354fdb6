#pragma once
// Cooperative cancellation shared between tasks. A token is a cheap shared handle;
// `child_token()` is cancelled with its parent but can be cancelled alone.

#include <expected>
#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/format.hpp"
#include "runtime/detail/race.hpp"

namespace runtime {

// The token of a `race` fired before the operation finished.
struct Cancelled {
  friend bool operator==(Cancelled, Cancelled) = default;
};

std::string_view to_string(Cancelled);

namespace detail {
struct TokenState;
}

class CancellationToken {
 public:
  CancellationToken();

  void cancel() const;
  bool is_cancelled() const;
  // Completes once cancelled (at once if already).
  boost::asio::awaitable<void> cancelled() const;
  CancellationToken child_token() const;

 private:
  explicit CancellationToken(std::shared_ptr<detail::TokenState> state);
  std::shared_ptr<detail::TokenState> state_;
};

// Runs `operation` until `token` fires, then cancels it (it stops at its next
// suspension point) and returns Cancelled. An operation that finished anyway keeps
// its result; its exceptions are rethrown.
template <class T>
boost::asio::awaitable<std::expected<T, Cancelled>> race(CancellationToken token,
                                                         boost::asio::awaitable<T> operation) {
  if (token.is_cancelled()) co_return std::unexpected(Cancelled{});
  co_return co_await detail::first_of<T, Cancelled>(token.cancelled(), std::move(operation));
}

}  // namespace runtime
