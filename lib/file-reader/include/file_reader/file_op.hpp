// Runs a file operation on the runtime's blocking pool. The operation returns
// std::expected<T, IoError>; a failure of the pool itself becomes "background task failed".
// Cancelling the awaiting task still ends the wait with operation_aborted, while the operation
// runs to its end: so it must own (or share) everything it touches.
#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "file_reader/io_error.hpp"
#include "runtime/blocking.hpp"

namespace file_reader {

template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_file_op(F operation) {
  using Result = std::invoke_result_t<F&>;
  try {
    co_return co_await runtime::spawn_blocking(std::move(operation));
  } catch (const boost::system::system_error& e) {
    if (e.code() == boost::asio::error::operation_aborted) throw;
  } catch (...) {}
  co_return Result(std::unexpected(IoError::background_task_failed()));
}

}  // namespace file_reader
