#pragma once

// Writing to a connection's socket without the stream's layers: each write is a send that does
// not wait, and only a full socket waits, for at most the write timeout.

#include <chrono>
#include <cstddef>
#include <span>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace http_server {

// The most body bytes written on the calling thread before a write goes through the event loop
// again, so that a fast client does not keep one connection's task from yielding.
inline constexpr std::size_t kWrittenBeforeYield = 1024 * 1024;

// Whether the socket takes bytes again within `timeout` (false: it did not, or it failed).
boost::asio::awaitable<bool> writable_within(boost::asio::ip::tcp::socket& socket,
                                             std::chrono::milliseconds timeout);

// Lets the connection's event loop run the work waiting on it before the caller goes on.
boost::asio::awaitable<void> let_others_run();

// Lets the connection's event loop run its other work once `since_yield` bytes have gone
// without a wait; counts afresh then.
boost::asio::awaitable<void> yield_after_a_run(std::size_t& since_yield);

// Sends all of `bytes`; false when the socket fails, is closed, or takes nothing for `timeout`.
// Counts what went without a wait in `since_yield` (the caller yields between pieces: after
// the last, the connection goes back to the event loop for its next request anyway).
boost::asio::awaitable<bool> send_all(boost::asio::ip::tcp::socket& socket, std::span<const char> bytes,
                                      std::chrono::milliseconds timeout, std::size_t& since_yield);

}  // namespace http_server
