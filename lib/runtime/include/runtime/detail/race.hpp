#pragma once
// Runs an operation against a stopper (a timer, a token) on the caller's executor;
// whichever finishes first cancels the other, and both have ended when this returns.

#include <array>
#include <exception>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/detail/waiter.hpp"

namespace runtime::detail {

template <class T>
using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

template <class T>
boost::asio::awaitable<void> store_result(boost::asio::awaitable<T> operation,
                                          std::optional<Stored<T>>* out) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(operation);
    out->emplace(true);
  } else {
    out->emplace(co_await std::move(operation));
  }
}

template <class T, class E>
boost::asio::awaitable<std::expected<T, E>> first_of(boost::asio::awaitable<void> stopper,
                                                     boost::asio::awaitable<T> operation) {
  namespace asio = boost::asio;
  std::optional<Stored<T>> result;
  auto ex = co_await asio::this_coro::executor;
  auto [order, op_error, stop_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(ex, store_result<T>(std::move(operation), &result), asio::deferred),
          asio::co_spawn(ex, std::move(stopper), asio::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  co_await throw_if_cancelled();
  if (result) {
    if constexpr (std::is_void_v<T>) {
      co_return std::expected<T, E>{};
    } else {
      co_return std::move(*result);
    }
  }
  if (order[0] == 0 && op_error) std::rethrow_exception(op_error);
  if (!stop_error) co_return std::unexpected(E{});
  // The stopper failed without being cancelled: nothing finished, report why.
  std::rethrow_exception(op_error ? op_error : stop_error);
}

}  // namespace runtime::detail
