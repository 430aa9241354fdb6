#pragma once
// Runs an operation against a stopper (a timer, a token); whichever finishes first
// cancels the other, and both have ended when this returns.
//
// Both run on one strand of their own, nested in the caller's executor: Asio
// cancellation slots are not thread-safe, so a slot may only be emitted where its
// operation runs. The group cancels the loser from the winner's completion, which
// this strand serialises with the loser; a cancellation of the caller arrives on the
// caller's executor, which the nested strand is serialised with too. On a plain
// multi-threaded executor the stopper would otherwise cancel the operation from
// another thread while it is still parking.

#include <array>
#include <exception>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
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
  const asio::any_io_executor strand = asio::make_strand(co_await asio::this_coro::executor);
  // Launch from inside the strand, so that both start at once: a branch cancelled
  // while its start is still queued would throw out of co_spawn's entry point.
  co_await asio::dispatch(strand, asio::use_awaitable);
  auto run_operation = asio::co_spawn(strand, store_result<T>(std::move(operation), &result), asio::deferred);
  auto run_stopper = asio::co_spawn(strand, std::move(stopper), asio::deferred);
  auto [order, op_error, stop_error] =
      co_await asio::experimental::make_parallel_group(std::move(run_operation), std::move(run_stopper))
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
